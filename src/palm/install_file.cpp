// Queueing files for the handheld: every match of a wildcard goes to the
// install aide, for the user's next HotSync.
#include <string.h>
#include "core/file_search.h"
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "palm/palm.h"
#include "Dockhand.h"

#define PLT_ACCEPTED_TOO (-512)     // an answer of the install aide that counts as success

// Hands the entry szName of the folder szDir over. 0 when accepted, the
// install aide's answer when refused, -1 when the path does not fit.
static int _InstallEntry(PLTINSTALLFILE pfnInstall, LPCSTR lpszUser, const char *szDir,
                         const char *szName)
{
    char szPath[MAX_PATH];
    if (!_CopyText(szPath, sizeof(szPath), szDir) || !_AppendText(szPath, sizeof(szPath), szName)) {
        _Trace(1, "Failed - path of %s longer than %d characters\n", szName, MAX_PATH - 1);
        return -1;      // never a cut path
    }
    _Trace(1, "Calling PltInstallFile with %s %s\n", lpszUser, szPath);
    int nAnswer = pfnInstall(lpszUser, szPath);
    if (nAnswer == 0 || nAnswer == PLT_ACCEPTED_TOO)
        return 0;
    _Trace(1, "failed - error %d\n", nAnswer);
    return nAnswer;
}

// The "." and ".." entries that a wildcard such as "*" yields with a
// folder's files: never files that a caller means, and an install aide
// refuses them.
static BOOL _IsDotEntry(const char *szName)
{
    return !strcmp(szName, ".") || !strcmp(szName, "..");
}

// Hands every match of lpszFile over until one is refused. -1 when nothing
// matches but "." and "..".
static int _InstallMatches(PLTINSTALLFILE pfnInstall, LPCSTR lpszUser, LPCSTR lpszFile)
{
    char szDir[MAX_PATH];
    if (!_CopyText(szDir, sizeof(szDir), lpszFile)) {
        _Trace(1, "Failed - lpszFile longer than %d characters\n", MAX_PATH - 1);
        return -1;
    }
    szDir[_FolderPartLen(szDir)] = '\0';

    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(lpszFile, &fd);
    if (hFind == INVALID_HANDLE_VALUE) {
        _Trace(1, "Failed - nothing matches %s\n", lpszFile);
        return -1;
    }
    int nResult = 0, nHanded = 0, nNext = 1;
    do {
        if (_IsDotEntry(fd.cFileName))
            continue;           // on to the next entry
        nHanded++;
        nResult = _InstallEntry(pfnInstall, lpszUser, szDir, fd.cFileName);
    } while (nResult == 0 && (nNext = _NextMatch(hFind, &fd, lpszFile)) > 0);
    FindClose(hFind);
    if (nNext < 0)
        return -1;              // the entries handed over so far stay queued
    if (nHanded == 0) {
        _Trace(1, "Failed - nothing but \".\" and \"..\" matches %s\n", lpszFile);
        return -1;
    }
    return nResult;
}

extern "C" int WINAPI InstallFile(LPCSTR szLocalPath, LPCSTR lpszUser, LPCSTR lpszFile)
{
    _Trace(0, "InstallFile()\n");
    if (!lpszUser || !lpszFile || !lpszUser[0] || !lpszFile[0]) {
        _Trace(1, "Failed - lpszFile=%I64d;ghInstAid=%I64d;lpszUser=%I64d\n",
               _TracePtr(lpszFile), _TracePtr(ghInstAid), _TracePtr(lpszUser));
        return -1;
    }
    if (!_LoadInstAid(szLocalPath)) {
        _Trace(1, "Failed - could not load InstAid.dll\n");
        return -1;
    }
    int nResult = -1;
    PLTINSTALLFILE pfnInstall = _Proc<PLTINSTALLFILE>(ghInstAid, "PltInstallFile");
    if (pfnInstall)
        nResult = _InstallMatches(pfnInstall, lpszUser, lpszFile);
    else
        _Trace(1, "Failed - InstAide.dll lacks PltInstallFile\n");
    _Trace(1, "Returning:%X\n", nResult);
    return nResult;
}

// Interim: narrowed to the ANSI code page until the files are found by
// their wide names.
extern "C" int WINAPI InstallFileW(LPCWSTR szLocalPath, LPCWSTR lpszUser, LPCWSTR lpszFile)
{
    char szLocal[MAX_PATH], szUser[MAX_PATH], szFile[MAX_PATH];
    _NarrowText(szLocalPath, szLocal, sizeof(szLocal));
    _NarrowText(lpszUser, szUser, sizeof(szUser));
    _NarrowText(lpszFile, szFile, sizeof(szFile));
    return InstallFile(szLocalPath ? szLocal : NULL, lpszUser ? szUser : NULL,
                       lpszFile ? szFile : NULL);
}
