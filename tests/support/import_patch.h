// Import table patches: a test puts a function of its own where a loaded
// module calls a system function, to give the answers of a faulty system.
#pragma once
#include <windows.h>
#include <string>

namespace dh {

// The import address table slot through which the image at hModule calls
// dll!name (imported by name; dll nullptr: from whichever library), or
// nullptr when it imports no such thing.
// Reads either PE format, PE32 and PE32+, whatever this program's own is.
void *ImportSlot(HMODULE hModule, const char *dll, const char *name);

// Puts pfn into the slot of dll!name for the life of the object, then the
// old address back. Only an image of this program's own format is patched.
class ImportPatch {
public:
    ImportPatch(HMODULE hModule, const char *dll, const char *name, const void *pfn);
    // The import name from whichever library it comes.
    ImportPatch(HMODULE hModule, const char *name, const void *pfn)
        : ImportPatch(hModule, nullptr, name, pfn) {}
    ~ImportPatch();
    ImportPatch(const ImportPatch &) = delete;
    ImportPatch &operator=(const ImportPatch &) = delete;
    bool Patched() const { return m_ppSlot != nullptr; }
    // The function that was imported, for the replacement to call.
    template <typename F> F Original() const { return (F)m_pOriginal; }
private:
    const void **m_ppSlot = nullptr;
    const void *m_pOriginal = nullptr;
};

// A search that cannot start: the module's FindFirstFileW fails with
// dwError. One at a time.
class SearchFault {
public:
    SearchFault(HMODULE hModule, DWORD dwError);
    bool Patched() const { return m_patch.Patched(); }
private:
    static HANDLE WINAPI _FindFirst(LPCWSTR pwszPattern, LPWIN32_FIND_DATAW pfd);
    static DWORD s_dwError;
    ImportPatch m_patch;
};

// A listing that fails part way, as an unreadable disc or a share that
// drops does: the module's FindNextFileW answers FALSE with dwError where
// it would yield the entry named name. One at a time.
class ListingFault {
public:
    ListingFault(HMODULE hModule, const std::wstring &name, DWORD dwError);
    ~ListingFault();
    bool Patched() const { return m_patch.Patched(); }
    int Failures() const { return m_nFailures; }    // the answers with dwError
private:
    static BOOL WINAPI _FindNext(HANDLE hFind, LPWIN32_FIND_DATAW pfd);
    std::wstring m_name;
    DWORD m_dwError;
    int m_nFailures = 0;
    ImportPatch m_patch;
};

}  // namespace dh
