// The Palm Desktop libraries loaded and called in this process.
#include "core/library.h"
#include "core/module.h"
#include "palm/palm_library.h"

HMODULE _LoadPalmLibrary(const char *pszName) { return _LoadSystemLibrary(pszName); }
HMODULE _LoadPalmLibraryAtW(const WCHAR *pwszPath) { return _LoadLibraryAtW(pwszPath); }
HMODULE _LoadPalmLibraryAt(const char *pszPath) { return _LoadLibraryAt(pszPath); }
void _FreePalmLibrary(HMODULE hModule) { FreeLibrary(hModule); }
BOOL _PalmLibraryLost(HMODULE) { return FALSE; }

void *_PalmProcAddress(HMODULE hModule, const char *pszName)
{
    return reinterpret_cast<void *>(GetProcAddress(hModule, pszName));
}

void _ReleasePalmLibraries(BOOL)
{
    if (ghInstAid)
        FreeLibrary(ghInstAid);
    if (ghCondMgr)
        FreeLibrary(ghCondMgr);
    ghInstAid = NULL;
    ghCondMgr = NULL;
}

int _CallPathEntry(int (WINAPI *pfn)(char *, int *), char *pszPath, int, int *pcbPath)
{
    return pfn(pszPath, pcbPath);
}

int _CallTextEntry(int (WINAPI *pfn)(const char *), const char *psz) { return pfn(psz); }

int _CallTextNumberEntry(int (WINAPI *pfn)(const char *, int), const char *psz, int n)
{
    return pfn(psz, n);
}

int _CallTwoTextEntry(int (WINAPI *pfn)(const char *, const char *), const char *psz1,
                      const char *psz2)
{
    return pfn(psz1, psz2);
}

int _CallThreeTextEntry(int (WINAPI *pfn)(const char *, const char *, const char *),
                        const char *psz1, const char *psz2, const char *psz3)
{
    return pfn(psz1, psz2, psz3);
}

int _CallCountEntry(int (WINAPI *pfn)(void)) { return pfn(); }

int _CallUserEntry(int (WINAPI *pfn)(UINT, char *, short *), UINT nUser, char *pszUser, int,
                   short *psSize)
{
    return pfn(nUser, pszUser, psSize);
}
