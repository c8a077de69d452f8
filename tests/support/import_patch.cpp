#include "import_patch.h"
#include <string.h>

namespace dh {

// The import address table entry of the function, or null.
static void **_FindSlot(HMODULE hModule, const char *pszFunction)
{
    if (!hModule)
        return nullptr;
    BYTE *pBase = (BYTE *)hModule;
    IMAGE_NT_HEADERS *pNt = (IMAGE_NT_HEADERS *)(pBase + ((IMAGE_DOS_HEADER *)pBase)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return nullptr;
    for (IMAGE_IMPORT_DESCRIPTOR *pDesc = (IMAGE_IMPORT_DESCRIPTOR *)(pBase + dir.VirtualAddress);
         pDesc->Name; pDesc++) {
        IMAGE_THUNK_DATA *pNames = (IMAGE_THUNK_DATA *)(pBase + (pDesc->OriginalFirstThunk
                                                                     ? pDesc->OriginalFirstThunk
                                                                     : pDesc->FirstThunk));
        IMAGE_THUNK_DATA *pSlots = (IMAGE_THUNK_DATA *)(pBase + pDesc->FirstThunk);
        for (; pNames->u1.AddressOfData; pNames++, pSlots++) {
            if (IMAGE_SNAP_BY_ORDINAL(pNames->u1.Ordinal))
                continue;
            IMAGE_IMPORT_BY_NAME *pName = (IMAGE_IMPORT_BY_NAME *)(pBase + pNames->u1.AddressOfData);
            if (strcmp((const char *)pName->Name, pszFunction) == 0)
                return (void **)&pSlots->u1.Function;
        }
    }
    return nullptr;
}

static void _Write(void **pSlot, void *pfn)
{
    DWORD dwOld;
    VirtualProtect(pSlot, sizeof(void *), PAGE_READWRITE, &dwOld);
    *pSlot = pfn;
    VirtualProtect(pSlot, sizeof(void *), dwOld, &dwOld);
}

ImportPatch::ImportPatch(HMODULE hModule, const char *pszFunction, const void *pfnNew)
{
    m_pSlot = _FindSlot(hModule, pszFunction);
    if (m_pSlot) {
        m_pfnOld = *m_pSlot;
        _Write(m_pSlot, const_cast<void *>(pfnNew));
    }
}

ImportPatch::~ImportPatch()
{
    if (m_pSlot)
        _Write(m_pSlot, m_pfnOld);
}

}  // namespace dh
