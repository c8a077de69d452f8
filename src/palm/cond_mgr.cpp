// The Conduit Manager: finding and loading CondMgr.dll, and the Palm core
// folder that it reports.
#include <string.h>
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "palm/palm.h"
#include "Dockhand.h"

static const WCHAR kwszPrivateCopy[] = L".\\CondMgr.dll";   // appended to the local path
static const char kInstalledCopy[] = "\\CondMgr.dll";         // appended to the core folder

#define CCH_PRIVATE_COPY (sizeof(kwszPrivateCopy) / sizeof(WCHAR))

// Loads the private copy from the local folder pwszLocal (NULL: one that
// could not be taken, pszWhy says why). NULL when nothing loads.
static HMODULE _LoadPrivateCopy(const WCHAR *pwszLocal, const char *pszWhy)
{
    WCHAR wszCand[MAX_PATH];
    if (!pwszLocal || !_CopyWide(wszCand, MAX_PATH - (CCH_PRIVATE_COPY - 1), pwszLocal)) {
        if (pszWhy)
            _Trace(1, "Failed - local path %s, my copy not tried\n", pszWhy);
        else
            _Trace(1, "Failed - local path longer than %d characters, my copy not tried\n",
                   MAX_PATH - (int)CCH_PRIVATE_COPY);
        return NULL;
    }
    lstrcatW(wszCand, kwszPrivateCopy);                    // fits: checked above
    char szCand[MAX_PATH];
    _NarrowText(wszCand, szCand, sizeof(szCand));
    _Trace(2, "Attempt to load my copy using path %s\n", szCand);
    HMODULE hPrivate = _LoadPalmLibraryAtW(wszCand);
    if (!hPrivate) {
        DWORD dwError = GetLastError();
        _Trace(2, "Couldn't load my CondMgr.dll\n");
        _Trace(2, "Failed - loading %s gave error %lu\n", szCand, dwError);
    }
    return hPrivate;
}

// Asks the private copy where Palm Desktop is, releases it and loads the
// Conduit Manager installed there.
static HMODULE _LoadInstalledCopy(HMODULE hPrivate)
{
    _Trace(2, "Loaded my version of CondMgr.dll\n");
    _Trace(2, "Use it to find the Palm core path:\n");
    char szCand[MAX_PATH];
    if (!_GetCorePath(hPrivate, szCand, MAX_PATH)) {
        _Trace(2, "_GetCorePath() failed - unloading CondMgr.dll\n");
        _FreePalmLibrary(hPrivate);
        return NULL;
    }
    _Trace(2, "Palm core path = \"%s\"\n", szCand);
    _FreePalmLibrary(hPrivate);

    if (!_AppendText(szCand, MAX_PATH, kInstalledCopy)) {
        _Trace(1, "Failed - Palm core path longer than %d characters\n",
               MAX_PATH - (int)sizeof(kInstalledCopy));
        return NULL;
    }
    HMODULE hInstalled = _LoadPalmLibraryAt(szCand);
    if (hInstalled) {
        _Trace(2, "Loaded %s\n", szCand);
    } else {
        DWORD dwError = GetLastError();
        _Trace(2, "Failed to load host CondMgr, must use our conduit manager\n");
        _Trace(2, "Failed - loading %s gave error %lu\n", szCand, dwError);
    }
    return hInstalled;
}

// The local folder to look in: a given non-empty path replaces the stored
// one. One that cannot be kept is still the one asked for: NULL then, with
// *ppszWhy saying why when it is no text of the code page or no memory was
// left to widen it (NULL: too long).
static const WCHAR *_TakeLocalPath(const char *szLocalPath, const char **ppszWhy)
{
    *ppszWhy = NULL;
    if (!szLocalPath || !szLocalPath[0])
        return gwszLocalPath;
    WCHAR wszGiven[MAX_PATH];
    if (_WidenPath(szLocalPath, wszGiven, MAX_PATH)) {
        _CopyWide(gwszLocalPath, MAX_PATH, wszGiven);
        return gwszLocalPath;
    }
    DWORD dwError = GetLastError();
    if (dwError == ERROR_NO_UNICODE_TRANSLATION)
        *ppszWhy = "is no text of the ANSI code page";
    else if (dwError == ERROR_NOT_ENOUGH_MEMORY)
        *ppszWhy = "could not be widened: no memory";
    return NULL;
}

// The same for a wide export's path, which is kept as it is.
static const WCHAR *_TakeLocalPathW(const WCHAR *pwszLocalPath)
{
    if (!pwszLocalPath || !pwszLocalPath[0])
        return gwszLocalPath;
    return _CopyWide(gwszLocalPath, MAX_PATH, pwszLocalPath) ? gwszLocalPath : NULL;
}

// The search itself, with the local folder taken (see _TakeLocalPath).
static int _LoadCondMgrFrom(const WCHAR *pwszLocal, const char *pszWhy)
{
    _Trace(2, "Loading CondMgr...\n");
    ghCondMgr = _LoadPalmLibrary("CondMgr.dll");
    if (ghCondMgr) {
        _Trace(2, "Loaded CondMgr.dll using system path\n");
        return 1;
    }
    DWORD dwError = GetLastError();
    _Trace(2, "Didn't find CondMgr.dll in system path\n");
    _Trace(2, "Failed - loading CondMgr.dll gave error %lu\n", dwError);

    HMODULE hPrivate = _LoadPrivateCopy(pwszLocal, pszWhy);
    if (!hPrivate)
        return 0;
    ghCondMgr = _LoadInstalledCopy(hPrivate);
    return ghCondMgr != NULL;
}

int _LoadCondMgr(const char *szLocalPath)
{
    if (ghCondMgr)
        return 1;
    const char *pszWhy;
    const WCHAR *pwszLocal = _TakeLocalPath(szLocalPath, &pszWhy);
    return _LoadCondMgrFrom(pwszLocal, pszWhy);
}

int _LoadCondMgrW(const WCHAR *pwszLocalPath)
{
    if (ghCondMgr)
        return 1;
    return _LoadCondMgrFrom(_TakeLocalPathW(pwszLocalPath), NULL);
}

int _NeedCondMgr(const char *szLocalPath)
{
    if (_LoadCondMgr(szLocalPath))
        return 1;
    _Trace(1, "Failed - could not load CondMgr.dll\n");
    return 0;
}

// Traces the answer of CmGetHotSyncExecPath; 1 when it gave a whole path.
static int _CheckExecPathAnswer(int nResult, int bWhole, const char *pszPath, int cbPath,
                                int cbLeft)
{
    if (nResult == ERR_BUFFER_TOO_SMALL) {
        _Trace(2, "CmGetHotSyncExecPath failed ERR_BUFFER_TOO_SMALL: required size %d\n", cbLeft);
        return 0;
    }
    if (nResult != 0) {
        _Trace(2, "CmGetHotSyncExecPath failed with result %d\n", nResult);
        return 0;
    }
    if (!bWhole) {
        _Trace(1, "Failed - CmGetHotSyncExecPath path longer than %d characters\n", cbPath - 1);
        return 0;
    }
    _Trace(2, "CmGetHotSyncExecPath returned path = %s, length %d\n", pszPath, cbLeft);
    return 1;
}

int _GetCorePath(HMODULE hCondMgr, char *pszPath, int cbPath)
{
    _Trace(1, "_GetCorePath()\n");
    if (!hCondMgr || !pszPath || cbPath <= 0)
        return 0;
    CMGETHOTSYNCEXECPATH pfnGetPath = _Proc<CMGETHOTSYNCEXECPATH>(hCondMgr, "CmGetHotSyncExecPath");
    if (!pfnGetPath) {
        _Trace(2, "Failed to get CmGetHotSyncExecPath procaddress\n");
        return 0;
    }
    // The answer goes into a cleared buffer of its own: an answer that
    // writes nothing is then an empty path, never what pszPath held (in the
    // search through the private copy, that copy's own path), and pszPath
    // keeps the folder of the last lookup that found one.
    char szExe[MAX_PATH];
    ZeroMemory(szExe, sizeof(szExe));
    int cbAsk = cbPath < MAX_PATH ? cbPath : MAX_PATH;
    int cbLeft = cbAsk;
    int nResult = _CallPathEntry(pfnGetPath, szExe, sizeof(szExe), &cbLeft);
    if (_PalmLibraryLost(hCondMgr))
        return 0;
    int bWhole = _TextLen(szExe, cbAsk) < (size_t)cbAsk;
    if (!bWhole)
        szExe[0] = '\0';          // a cut path is never handed on
    if (!_CheckExecPathAnswer(nResult, bWhole, szExe, cbAsk, cbLeft))
        return 0;

    // The program's folder: the path up to its last separator, found by
    // characters, so that the trail byte 0x5C of a double-byte character is
    // no separator. A drive's colon stays (a path without a folder is kept).
    size_t cchFolder = _FolderPartLen(szExe);
    if (cchFolder && szExe[cchFolder - 1] != ':')
        szExe[cchFolder - 1] = '\0';
    if (!szExe[0]) {
        _Trace(2, "CmGetHotSyncExecPath path is empty\n");
        return 0;
    }
    return _CopyText(pszPath, cbPath, szExe);     // fits: shorter than cbAsk
}

extern "C" LPSTR WINAPI GetCorePath(LPCSTR szLocalPath)
{
    _Trace(0, "GetCorePath()\n");
    if (_NeedCondMgr(szLocalPath) && !_GetCorePath(ghCondMgr, gszCorePath, sizeof(gszCorePath)))
        _Trace(1, "Failed - CondMgr.dll gave no Palm core path\n");
    return gszCorePath;
}
