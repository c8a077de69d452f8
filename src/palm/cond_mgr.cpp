// The Conduit Manager: finding and loading CondMgr.dll, and the Palm core
// folder that it reports.
#include <string.h>
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "palm/palm.h"
#include "Dockhand.h"

static const char kPrivateCopy[] = ".\\CondMgr.dll";     // appended to the local path
static const char kInstalledCopy[] = "\\CondMgr.dll";    // appended to the core folder

// Loads the private copy from the local path, building its path in pszCand
// (MAX_PATH bytes). NULL when the path does not fit or nothing loads.
static HMODULE _LoadPrivateCopy(const char *pszLocal, char *pszCand)
{
    if (!_CopyText(pszCand, MAX_PATH, pszLocal) || !_AppendText(pszCand, MAX_PATH, kPrivateCopy)) {
        _Trace(1, "Failed - local path longer than %d characters, my copy not tried\n",
               MAX_PATH - (int)sizeof(kPrivateCopy));
        return NULL;
    }
    _Trace(2, "Attempt to load my copy using path %s\n", pszCand);
    HMODULE hPrivate = LoadLibraryA(pszCand);
    if (!hPrivate) {
        DWORD dwError = GetLastError();
        _Trace(2, "Couldn't load my CondMgr.dll\n");
        _Trace(2, "Failed - loading %s gave error %lu\n", pszCand, dwError);
    }
    return hPrivate;
}

// Asks the private copy where Palm Desktop is, releases it and loads the
// Conduit Manager installed there. pszCand (MAX_PATH bytes) is reused.
static HMODULE _LoadInstalledCopy(HMODULE hPrivate, char *pszCand)
{
    _Trace(2, "Loaded my version of CondMgr.dll\n");
    _Trace(2, "Use it to find the Palm core path:\n");
    if (!_GetCorePath(hPrivate, pszCand, MAX_PATH)) {
        _Trace(2, "_GetCorePath() failed - unloading CondMgr.dll\n");
        FreeLibrary(hPrivate);
        return NULL;
    }
    _Trace(2, "Palm core path = \"%s\"\n", pszCand);
    FreeLibrary(hPrivate);

    if (!_AppendText(pszCand, MAX_PATH, kInstalledCopy)) {
        _Trace(1, "Failed - Palm core path longer than %d characters\n",
               MAX_PATH - (int)sizeof(kInstalledCopy));
        return NULL;
    }
    HMODULE hInstalled = LoadLibraryA(pszCand);
    if (hInstalled) {
        _Trace(2, "Loaded %s\n", pszCand);
    } else {
        DWORD dwError = GetLastError();
        _Trace(2, "Failed to load host CondMgr, must use our conduit manager\n");
        _Trace(2, "Failed - loading %s gave error %lu\n", pszCand, dwError);
    }
    return hInstalled;
}

int _LoadCondMgr(const char *szLocalPath)
{
    if (ghCondMgr)
        return 1;

    // A given path replaces the stored one. One too long to keep is still
    // the one asked for: building the candidate from it fails below.
    const char *pszLocal = gszLocalPath;
    if (szLocalPath && szLocalPath[0] &&
        !_CopyText(gszLocalPath, sizeof(gszLocalPath), szLocalPath))
        pszLocal = szLocalPath;

    _Trace(2, "Loading CondMgr...\n");
    ghCondMgr = LoadLibraryA("CondMgr.dll");
    if (ghCondMgr) {
        _Trace(2, "Loaded CondMgr.dll using system path\n");
        return 1;
    }
    _Trace(2, "Didn't find CondMgr.dll in system path\n");

    char szCand[MAX_PATH];
    HMODULE hPrivate = _LoadPrivateCopy(pszLocal, szCand);
    if (!hPrivate)
        return 0;
    ghCondMgr = _LoadInstalledCopy(hPrivate, szCand);
    return ghCondMgr != NULL;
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
    int nResult = pfnGetPath(szExe, &cbLeft);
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
