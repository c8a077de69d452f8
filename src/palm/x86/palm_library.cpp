// The Palm Desktop libraries loaded and called in this process.
#include <string.h>
#include "core/library.h"
#include "core/module.h"
#include "palm/palm.h"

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


int _CallTwoTextSeries(int (WINAPI *pfn)(const char *, const char *), const char *psz1,
                       const char *const *rgpsz2, int cCalls, int nAccept1, int nAccept2,
                       int *rgnAnswer)
{
    for (int n = 0; n < cCalls; n++) {
        rgnAnswer[n] = pfn(psz1, rgpsz2[n]);
        if (rgnAnswer[n] != nAccept1 && rgnAnswer[n] != nAccept2)
            return n + 1;
    }
    return cCalls;
}

int _CallUserSeries(int (WINAPI *pfn)(UINT, char *, short *), UINT nFirst, int cCalls,
                    char *pszUsers, int cbUser, short *psSizes, int *rgnAnswer)
{
    // Each name goes into a room of its own with slack past its end, as
    // the helper gives one: a library that writes past the name writes
    // into the slack, never into the next name's room.
    char rgbRoom[USER_ROOM_MAX + 4096];
    if (cCalls > USER_SERIES_MAX)
        cCalls = USER_SERIES_MAX;
    size_t cbRoom = cbUser < USER_ROOM_MAX ? (size_t)cbUser : USER_ROOM_MAX;
    for (int n = 0; n < cCalls; n++) {
        char *pszUser = pszUsers + (size_t)n * cbUser;
        memset(rgbRoom, 0, sizeof(rgbRoom));
        memcpy(rgbRoom, pszUser, cbRoom);
        rgnAnswer[n] = pfn(nFirst + (UINT)n, rgbRoom, &psSizes[n]);
        memcpy(pszUser, rgbRoom, cbRoom);
    }
    return cCalls;
}
