// Queueing files for the handheld: every match of a wildcard goes to the
// install aide, for the user's next HotSync. The files are found by their
// wide names; the install aide takes 8-bit paths, which it opens with the
// host's 8-bit file calls, so each found file is handed over by a path of
// the file code page that names exactly it.
#include <string.h>
#include "core/file_search.h"
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "core/trace_text.h"
#include "palm/palm.h"
#include "Dockhand.h"

#define PLT_ACCEPTED_TOO (-512)     // an answer of the install aide that counts as success

// The 8-bit path of the file at pwszPath: its short path (plain ASCII on
// a volume that keeps short names). 0 where the volume keeps none, so that
// the short path is the long one still, or where that one is too long.
static int _ShortAnsiPath(const WCHAR *pwszPath, char *pszDst)
{
    WCHAR wszShort[MAX_PATH];
    DWORD cch = GetShortPathNameW(pwszPath, wszShort, MAX_PATH);
    if (cch > 0 && cch < MAX_PATH && _NarrowPath(wszShort, pszDst, MAX_PATH))
        return 1;
    DWORD dwError = GetLastError();
    CTraceText shown(pwszPath);
    const char *pszShown = shown.Text();
    if (cch == 0)
        _Trace(1, "Failed - no short path for %s: error %lu\n", pszShown, dwError);
    else if (cch >= MAX_PATH)
        _Trace(1, "Failed - short path of %s longer than %d characters\n", pszShown, MAX_PATH - 1);
    else if (dwError == ERROR_INSUFFICIENT_BUFFER)
        _Trace(1, "Failed - path of %s longer than %d bytes, and it has no short path that fits\n",
               pszShown, MAX_PATH - 1);
    else
        _Trace(1, "Failed - %s has no short name that code page %u can write\n", pszShown,
               _FileCodePage());
    return 0;
}

// A pattern as the search takes it, and as the install aide and the trace
// see it: szFile the 8-bit path (the caller's own bytes from the 8-bit
// export) when bExact says that it is exactly the wide one and fits;
// pszShown the text for the trace, whole (each line cuts it to its share).
struct QUEUEPATTERN {
    WCHAR       wszFile[MAX_PATH];
    char        szFile[MAX_PATH];
    BOOL        bExact;
    const char *pszShown;
};

// The 8-bit path of the entry pwszName of the folder that pPattern names:
// the folder part as the caller wrote it and the name as the code page
// writes it, where both are exact and fit the 8-bit limit in bytes; else
// the short path. Under a multi-byte code page a path of fewer than 260
// characters may take more bytes than that. 1 when there is one; else 0
// with a trace line: the entry is passed over, as PPCInstallFile passes
// over a match whose path does not fit, and never handed over cut.
static int _EntryPath(const QUEUEPATTERN *pPattern, const WCHAR *pwszName, char *pszPath)
{
    size_t cchDir = _FolderPartLenW(pPattern->wszFile);
    if (cchDir + wcslen(pwszName) >= MAX_PATH) {
        _Trace(1, "Failed - path of %s longer than %d characters\n", CTraceText(pwszName).Text(),
               MAX_PATH - 1);
        return 0;
    }
    char szName[MAX_PATH];
    if (pPattern->bExact && _NarrowPath(pwszName, szName, sizeof(szName))) {
        size_t cbDir = _FolderPartLen(pPattern->szFile);
        if (cbDir + strlen(szName) < MAX_PATH) {
            memcpy(pszPath, pPattern->szFile, cbDir);
            strcpy(pszPath + cbDir, szName);
            return 1;
        }
    }
    WCHAR wszPath[MAX_PATH];
    memcpy(wszPath, pPattern->wszFile, cchDir * sizeof(WCHAR));
    lstrcpyW(wszPath + cchDir, pwszName);
    return _ShortAnsiPath(wszPath, pszPath);
}

// Hands szPath over. 0 when accepted, else the install aide's answer.
static int _InstallEntry(PLTINSTALLFILE pfnInstall, LPCSTR pszUser, const char *szPath)
{
    CTracePair texts(pszUser, szPath);
    _Trace(1, "Calling PltInstallFile with %s %s\n", texts.First(), texts.Second());
    int nAnswer = _CallTwoTextEntry(pfnInstall, pszUser, szPath);
    if (nAnswer == 0 || nAnswer == PLT_ACCEPTED_TOO)
        return 0;
    _Trace(1, "failed - error %d\n", nAnswer);
    return nAnswer;
}

// The "." and ".." entries that a wildcard such as "*" yields with a
// folder's files: never files that a caller means, and an install aide
// refuses them.
static BOOL _IsDotEntry(const WCHAR *pwszName)
{
    return !wcscmp(pwszName, L".") || !wcscmp(pwszName, L"..");
}

// Hands every match of the pattern over until one is refused. An entry that
// has no 8-bit path is passed over and fails the call at the end. -1 when
// nothing matches but "." and "..".
static int _InstallMatches(PLTINSTALLFILE pfnInstall, LPCSTR pszUser, const QUEUEPATTERN *pPattern)
{
    WIN32_FIND_DATAW fd;
    HANDLE hFind = _FirstMatchW(pPattern->wszFile, &fd, pPattern->pszShown);
    if (hFind == INVALID_HANDLE_VALUE)
        return -1;
    int nResult = 0, nSeen = 0, nNext = 1;
    BOOL bPassedOver = FALSE;
    do {
        if (_IsDotEntry(fd.cFileName))
            continue;           // on to the next entry
        nSeen++;
        char szPath[MAX_PATH];
        if (_EntryPath(pPattern, fd.cFileName, szPath))
            nResult = _InstallEntry(pfnInstall, pszUser, szPath);
        else
            bPassedOver = TRUE;
    } while (nResult == 0 && (nNext = _NextMatchW(hFind, &fd, pPattern->pszShown)) > 0);
    FindClose(hFind);
    if (nNext < 0)
        return -1;              // the entries handed over so far stay queued
    if (nSeen == 0) {
        _Trace(1, "Failed - nothing but \".\" and \"..\" matches %s\n",
               CTraceText(pPattern->pszShown).Text());
        return -1;
    }
    return nResult != 0 ? nResult : bPassedOver ? -1 : 0;
}

// The part that both exports share, once the install aide's load was tried
// (bLoaded: with success).
static int _QueueFiles(int bLoaded, LPCSTR pszUser, const QUEUEPATTERN *pPattern)
{
    if (!bLoaded) {
        _Trace(1, "Failed - could not load InstAid.dll\n");
        return -1;
    }
    int nResult = -1;
    PLTINSTALLFILE pfnInstall = _Proc<PLTINSTALLFILE>(ghInstAid, "PltInstallFile");
    if (pfnInstall)
        nResult = _InstallMatches(pfnInstall, pszUser, pPattern);
    else
        _Trace(1, "Failed - InstAide.dll lacks PltInstallFile\n");
    _Trace(1, "Returning:%X\n", nResult);
    return nResult;
}

// The first lines of both exports: the call and the check that both texts
// are given and not empty.
static BOOL _ArgsGiven(const void *pUser, BOOL bUserText, const void *pFile, BOOL bFileText)
{
    _Trace(0, "InstallFile()\n");
    if (pUser && pFile && bUserText && bFileText)
        return TRUE;
    _Trace(1, "Failed - lpszFile=%I64d;ghInstAid=%I64d;lpszUser=%I64d\n", _TracePtr(pFile),
           _TracePtr(ghInstAid), _TracePtr(pUser));
    return FALSE;
}

// A text that cannot be taken: nothing is loaded or queued.
static int _Refused(void)
{
    _Trace(1, "Returning:%X\n", -1);
    return -1;
}

extern "C" int WINAPI InstallFile(LPCSTR szLocalPath, LPCSTR lpszUser, LPCSTR lpszFile)
{
    if (!_ArgsGiven(lpszUser, lpszUser && lpszUser[0], lpszFile, lpszFile && lpszFile[0]))
        return -1;
    // Whole text, counted in characters: under a multi-byte code page a
    // byte is a character only together with its neighbours, and a path of
    // 259 characters may take more bytes than the 8-bit path holds; the
    // files of such a pattern go by their short paths.
    QUEUEPATTERN pattern;
    pattern.pszShown = lpszFile;
    if (!_WidenPath(lpszFile, pattern.wszFile, MAX_PATH)) {
        DWORD dwError = GetLastError();
        if (dwError == ERROR_NO_UNICODE_TRANSLATION)
            _Trace(1, "Failed - lpszFile %s is no text of code page %u\n", CTraceText(lpszFile).Text(),
                   _FileCodePage());
        else if (dwError == ERROR_NOT_ENOUGH_MEMORY)
            _Trace(1, "Failed - no memory to widen lpszFile\n");
        else
            _Trace(1, "Failed - lpszFile longer than %d characters\n", MAX_PATH - 1);
        return _Refused();
    }
    pattern.bExact = _CopyText(pattern.szFile, sizeof(pattern.szFile), lpszFile);
    return _QueueFiles(_LoadInstAid(szLocalPath), lpszUser, &pattern);
}

extern "C" int WINAPI InstallFileW(LPCWSTR szLocalPath, LPCWSTR lpszUser, LPCWSTR lpszFile)
{
    if (!_ArgsGiven(lpszUser, lpszUser && lpszUser[0], lpszFile, lpszFile && lpszFile[0]))
        return -1;
    // The user name is no path: the install aide knows its users by names
    // of the ANSI code page.
    char szUser[MAX_PATH];
    if (!_NarrowText(lpszUser, szUser, sizeof(szUser))) {
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER)
            _Trace(1, "Failed - user name %s... longer than %d bytes\n", szUser, MAX_PATH - 1);
        else
            _Trace(1, "Failed - user name %s cannot be written in code page %u\n", szUser, GetACP());
        return _Refused();
    }
    QUEUEPATTERN pattern;
    if (!_CopyWide(pattern.wszFile, MAX_PATH, lpszFile)) {
        _Trace(1, "Failed - lpszFile longer than %d characters\n", MAX_PATH - 1);
        return _Refused();
    }
    char szShown[CB_SHOWN_PATH];
    _NarrowText(lpszFile, szShown, sizeof(szShown));
    pattern.pszShown = szShown;
    pattern.bExact = _NarrowPath(lpszFile, pattern.szFile, sizeof(pattern.szFile));
    return _QueueFiles(_LoadInstAidW(szLocalPath), szUser, &pattern);
}
