/*
 * Counts what a wildcard matches, and traces why a listing gave nothing.
 */
#include "core/file_search.h"
#include "core/trace.h"
#include "pocketpc/transfer.h"

int _CountFiles(LPCWSTR pwszPattern, int *pnFiles)
{
    *pnFiles = 0;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(pwszPattern, &fd);
    // No call may come between: _AnyFile reads the search's error through GetLastError after this
    // 0.
    if (hFind == INVALID_HANDLE_VALUE)
        return 0;
    int nCount = 0;
    do {
        nCount++;
        // One folder and two files return 3, with *pnFiles 2.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            (*pnFiles)++;
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return nCount;
}

void _TraceNoMatch(LPCSTR pszPattern, DWORD dwError)
{
    if (_NothingMatches(dwError))
        _Trace(1, "Failed - nothing matches %s\n", pszPattern);
    else
        _Trace(1, "Failed - could not list %s: error %lu\n", pszPattern, dwError);
}
