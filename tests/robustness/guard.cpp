#include "guard.h"
#include <stdio.h>
#include <string.h>

namespace robust {

static const size_t kPage = 4096;

GuardedText::GuardedText(const std::string *pText)
{
    // A null text leaves both pointers null, so Unchanged holds and the destructor has nothing to
    // release.
    if (!pText)
        return;
    m_text = *pText;
    // Rounded up to whole pages, as protection works by page: 4095 characters and the terminator
    // fill one page, 4096 characters need two.
    size_t cbText = (m_text.size() + 1 + kPage - 1) / kPage * kPage;
    m_pBase = (BYTE *)VirtualAlloc(nullptr, cbText + kPage, MEM_COMMIT | MEM_RESERVE,
                                   PAGE_READWRITE);
    DWORD dwOld;
    VirtualProtect(m_pBase + cbText, kPage, PAGE_NOACCESS, &dwOld);
    m_psz = (char *)m_pBase + cbText - (m_text.size() + 1);
    memcpy(m_psz, m_text.c_str(), m_text.size() + 1);
}

GuardedText::~GuardedText()
{
    if (m_pBase)
        VirtualFree(m_pBase, 0, MEM_RELEASE);
}

bool GuardedText::Unchanged() const
{
    return !m_psz || memcmp(m_psz, m_text.c_str(), m_text.size() + 1) == 0;
}

ModuleData::ModuleData(HMODULE h)
{
    BYTE *pBase = (BYTE *)h;
    const IMAGE_DOS_HEADER *pDos = (const IMAGE_DOS_HEADER *)pBase;
    const IMAGE_NT_HEADERS *pNt = (const IMAGE_NT_HEADERS *)(pBase + pDos->e_lfanew);
    // Sizes are cut to whole words because Changes copies word by word: with 8-byte words, 0x1236
    // becomes 0x1230 and the last 6 bytes are left out.
    const IMAGE_SECTION_HEADER *pSec = IMAGE_FIRST_SECTION(pNt);
    for (WORD i = 0; i < pNt->FileHeader.NumberOfSections; i++, pSec++)
        if (pSec->Characteristics & IMAGE_SCN_MEM_WRITE)
            m_sections.push_back({pBase + pSec->VirtualAddress,
                                  pSec->Misc.VirtualSize & ~(DWORD)(sizeof(ULONG_PTR) - 1)});
}

std::vector<BYTE> ModuleData::Take() const
{
    std::vector<BYTE> all;
    for (const ByteRange &s : m_sections)
        all.insert(all.end(), s.p, s.p + s.cb);
    return all;
}

static bool _InModule(ULONG_PTR dwValue)
{
    MEMORY_BASIC_INFORMATION mbi;
    return dwValue && VirtualQuery((LPCVOID)(ULONG_PTR)dwValue, &mbi, sizeof(mbi)) &&
           mbi.State == MEM_COMMIT && mbi.Type == MEM_IMAGE;
}

static bool _Allowed(const BYTE *p, const std::vector<ByteRange> &allowed)
{
    for (const ByteRange &r : allowed)
        if (p >= r.p && p < r.p + r.cb)
            return true;
    return false;
}

// On x64 a Palm library's handle is no module of this process: it is the
// 32-bit helper's value with the helper's count (a small number) above it.
static bool _IsHelperHandle(ULONG_PTR v)
{
    unsigned long long ull = v;
    return sizeof(v) == 8 && (ull >> 32) != 0 && (ull >> 32) < 0x100 && (ull & 0xFFFFFFFFull) != 0;
}

std::string ModuleData::Changes(const std::vector<BYTE> &before, const std::vector<BYTE> &after,
                                const std::vector<ByteRange> &allowed, const void *pValue) const
{
    std::string out;
    size_t at = 0;
    // Word by word, a word as wide as a pointer: a handle or pointer that
    // the library stores fills one.
    const size_t cbWord = sizeof(ULONG_PTR);
    for (const ByteRange &s : m_sections) {
        for (size_t off = 0; off < s.cb; off += cbWord, at += cbWord) {
            ULONG_PTR dwOld, dwNew;
            memcpy(&dwOld, &before[at], cbWord);
            memcpy(&dwNew, &after[at], cbWord);
            if (dwOld == dwNew || (dwOld == 0 && (_InModule(dwNew) || _IsHelperHandle(dwNew))) ||
                (pValue && dwNew == (ULONG_PTR)pValue))
                continue;
            bool bOutside = false;
            for (size_t i = 0; i < cbWord; i++)
                bOutside |= before[at + i] != after[at + i] && !_Allowed(s.p + off + i, allowed);
            if (!bOutside || out.size() > 300)
                continue;
            char sz[96];
            snprintf(sz, sizeof(sz), " [%p: %llX -> %llX]", (const void *)(s.p + off),
                     (unsigned long long)dwOld, (unsigned long long)dwNew);
            out += sz;
        }
    }
    return out;
}

const BYTE *ModuleData::Find(const std::string &text) const
{
    // The strict comparison leaves room for the terminator, which must match too.
    for (const ByteRange &s : m_sections)
        for (size_t off = 0; off + text.size() < s.cb; off++)
            if (memcmp(s.p + off, text.c_str(), text.size() + 1) == 0)
                return s.p + off;
    return nullptr;
}

bool HeapsValid()
{
    HANDLE rgh[256];
    DWORD n = GetProcessHeaps(256, rgh);
    for (DWORD i = 0; i < n && i < 256; i++)
        if (!HeapValidate(rgh[i], 0, nullptr))
            return false;
    return true;
}

}  // namespace robust
