#include "import_patch.h"
#include <string.h>

namespace dh {

// The slot of dll!name in the import directory dir of the image at pBase,
// whose thunks are of type THUNK (32 bits in PE32, 64 bits in PE32+). The
// names are read from the lookup table, as the address table holds the
// bound addresses once the image is loaded.
template <typename THUNK>
static void *_FindSlot(BYTE *pBase, const IMAGE_DATA_DIRECTORY &dir, const char *dll,
                       const char *name, THUNK ordinalFlag)
{
    if (!dir.VirtualAddress || !dir.Size)
        return nullptr;
    auto *pDesc = (IMAGE_IMPORT_DESCRIPTOR *)(pBase + dir.VirtualAddress);
    for (; pDesc->Name; pDesc++) {
        if ((dll && lstrcmpiA((const char *)(pBase + pDesc->Name), dll)) ||
            !pDesc->OriginalFirstThunk)
            continue;
        auto *pLookup = (THUNK *)(pBase + pDesc->OriginalFirstThunk);
        auto *pSlot = (THUNK *)(pBase + pDesc->FirstThunk);
        for (; *pLookup; pLookup++, pSlot++) {
            if (*pLookup & ordinalFlag)
                continue;
            auto *pByName = (IMAGE_IMPORT_BY_NAME *)(pBase + (DWORD)*pLookup);
            if (!strcmp((const char *)pByName->Name, name))
                return pSlot;
        }
    }
    return nullptr;
}

void *ImportSlot(HMODULE hModule, const char *dll, const char *name)
{
    // A module loaded as an image resource has its low bits set.
    BYTE *pBase = (BYTE *)((ULONG_PTR)hModule & ~(ULONG_PTR)3);
    auto *pDos = (IMAGE_DOS_HEADER *)pBase;
    if (!pBase || pDos->e_magic != IMAGE_DOS_SIGNATURE)
        return nullptr;
    // The signature and the file header are the same in both formats; the
    // optional header's magic tells which follows.
    auto *pNt32 = (IMAGE_NT_HEADERS32 *)(pBase + pDos->e_lfanew);
    if (pNt32->Signature != IMAGE_NT_SIGNATURE)
        return nullptr;
    if (pNt32->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        const IMAGE_OPTIONAL_HEADER32 &opt = pNt32->OptionalHeader;
        if (opt.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
            return nullptr;
        return _FindSlot<DWORD>(pBase, opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT], dll,
                                name, IMAGE_ORDINAL_FLAG32);
    }
    if (pNt32->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        const IMAGE_OPTIONAL_HEADER64 &opt = ((IMAGE_NT_HEADERS64 *)pNt32)->OptionalHeader;
        if (opt.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
            return nullptr;
        return _FindSlot<ULONGLONG>(pBase, opt.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT], dll,
                                    name, IMAGE_ORDINAL_FLAG64);
    }
    return nullptr;
}

// The optional header's magic of this program's own format.
static WORD _OwnMagic()
{
    return sizeof(void *) == 8 ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC;
}

static void _Write(const void **ppSlot, const void *p)
{
    DWORD dwOld;
    VirtualProtect(ppSlot, sizeof(*ppSlot), PAGE_READWRITE, &dwOld);
    *ppSlot = p;
    VirtualProtect(ppSlot, sizeof(*ppSlot), dwOld, &dwOld);
}

ImportPatch::ImportPatch(HMODULE hModule, const char *dll, const char *name, const void *pfn)
{
    auto *pDos = (IMAGE_DOS_HEADER *)hModule;
    if (!hModule || ((IMAGE_NT_HEADERS32 *)((BYTE *)hModule + pDos->e_lfanew))
                            ->OptionalHeader.Magic != _OwnMagic())
        return;
    m_ppSlot = (const void **)ImportSlot(hModule, dll, name);
    if (!m_ppSlot)
        return;
    m_pOriginal = *m_ppSlot;
    _Write(m_ppSlot, pfn);
}

ImportPatch::~ImportPatch()
{
    if (m_ppSlot)
        _Write(m_ppSlot, m_pOriginal);
}

DWORD SearchFault::s_dwError;

SearchFault::SearchFault(HMODULE hModule, DWORD dwError)
    : m_patch(hModule, "KERNEL32.dll", "FindFirstFileW", (const void *)&_FindFirst)
{
    s_dwError = dwError;
}

HANDLE WINAPI SearchFault::_FindFirst(LPCWSTR, LPWIN32_FIND_DATAW)
{
    SetLastError(s_dwError);
    return INVALID_HANDLE_VALUE;
}

static ListingFault *s_pListingFault;

ListingFault::ListingFault(HMODULE hModule, const std::wstring &name, DWORD dwError)
    : m_name(name), m_dwError(dwError),
      m_patch(hModule, "KERNEL32.dll", "FindNextFileW", (const void *)&_FindNext)
{
    s_pListingFault = this;
}

ListingFault::~ListingFault() { s_pListingFault = nullptr; }

BOOL WINAPI ListingFault::_FindNext(HANDLE hFind, LPWIN32_FIND_DATAW pfd)
{
    if (!FindNextFileW(hFind, pfd))
        return FALSE;
    ListingFault *p = s_pListingFault;
    if (p && p->m_name == pfd->cFileName) {
        p->m_nFailures++;
        SetLastError(p->m_dwError);
        return FALSE;
    }
    return TRUE;
}

}  // namespace dh
