// Checks that a call wrote nowhere it should not: its texts each end right
// before a page that cannot be touched and must be unchanged afterwards,
// the library's own data may change only where it keeps its state, and
// every heap must still be sound.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace robust {

// A text whose terminator is the last byte before a no-access page, so that
// reading past it faults. A null text gives a null pointer.
class GuardedText {
public:
    explicit GuardedText(const std::string *pText);
    ~GuardedText();
    GuardedText(const GuardedText &) = delete;
    GuardedText &operator=(const GuardedText &) = delete;
    LPCSTR Get() const { return m_psz; }
    bool Unchanged() const;
private:
    BYTE *m_pBase = nullptr;
    char *m_psz = nullptr;
    std::string m_text;
};

struct ByteRange {
    const BYTE *p;
    size_t cb;
};

// The writable sections of a loaded module.
class ModuleData {
public:
    explicit ModuleData(HMODULE h);
    std::vector<BYTE> Take() const;
    // Describes what changed between two takes, leaving out the bytes in
    // allowed, and a 32-bit word that went from 0 to a handle of a loaded
    // module or an address in one (a library loaded, an entry point looked
    // up) or to pValue (a text the call returned). Empty when nothing else.
    std::string Changes(const std::vector<BYTE> &before, const std::vector<BYTE> &after,
                        const std::vector<ByteRange> &allowed, const void *pValue) const;
    // The first place in the sections that holds text and its terminator.
    const BYTE *Find(const std::string &text) const;
private:
    std::vector<ByteRange> m_sections;
};

// Every heap of the process passes HeapValidate.
bool HeapsValid();

// Runs fn with a filled area in this frame, above the callee's own: a write
// past the callee's stack buffers that did not crash shows there.
template <typename F> __attribute__((noinline)) DWORD_PTR CallWithCanary(F fn, bool *pbCanary)
{
    volatile BYTE rgbCanary[8192];
    for (size_t i = 0; i < sizeof(rgbCanary); i++)
        rgbCanary[i] = (BYTE)(0xA5 ^ i);
    DWORD_PTR r = fn();
    *pbCanary = true;
    for (size_t i = 0; i < sizeof(rgbCanary); i++)
        *pbCanary = *pbCanary && rgbCanary[i] == (BYTE)(0xA5 ^ i);
    return r;
}

}  // namespace robust
