#include "core/file_search.h"
#include "core/trace.h"

BOOL _NothingMatches(DWORD dwError)
{
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ||
           dwError == ERROR_NO_MORE_FILES;
}

int _NextMatchHeldW(HANDLE hFind, WIN32_FIND_DATAW *pfd, LPCSTR pszPattern, TRACELINE *pWhy)
{
    if (FindNextFileW(hFind, pfd))
        return 1;
    DWORD dwError = GetLastError();
    if (dwError == ERROR_NO_MORE_FILES)
        return 0;
    _HoldTrace(pWhy, "Failed - listing %s stopped with error %lu\n", pszPattern, dwError);
    return -1;
}

int _NextMatchW(HANDLE hFind, WIN32_FIND_DATAW *pfd, LPCSTR pszPattern)
{
    TRACELINE why;
    int nNext = _NextMatchHeldW(hFind, pfd, pszPattern, &why);
    if (nNext < 0)
        _TraceHeld(1, &why);
    return nNext;
}
