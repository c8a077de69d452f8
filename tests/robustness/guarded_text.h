// A text placed at the very end of a readable page run, right before a
// page that may not be touched: reading or writing past its terminator
// faults at once. Remembers the text to show that nothing changed it.
#pragma once
#include <windows.h>
#include <string>

class GuardedText {
public:
    explicit GuardedText(const std::string &text) : m_text(text)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        size_t cbPage = si.dwPageSize;
        size_t cbData = ((text.size() + 1 + cbPage - 1) / cbPage) * cbPage;
        m_pBase = (char *)VirtualAlloc(nullptr, cbData + cbPage, MEM_RESERVE | MEM_COMMIT,
                                       PAGE_READWRITE);
        DWORD dwOld;
        VirtualProtect(m_pBase + cbData, cbPage, PAGE_NOACCESS, &dwOld);
        m_psz = m_pBase + cbData - (text.size() + 1);
        memcpy(m_psz, text.c_str(), text.size() + 1);
    }
    ~GuardedText() { VirtualFree(m_pBase, 0, MEM_RELEASE); }
    GuardedText(const GuardedText &) = delete;
    GuardedText &operator=(const GuardedText &) = delete;

    const char *Get() const { return m_psz; }
    bool Unchanged() const { return memcmp(m_psz, m_text.c_str(), m_text.size() + 1) == 0; }

private:
    std::string m_text;
    char *m_pBase = nullptr;
    char *m_psz = nullptr;
};
