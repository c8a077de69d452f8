#include "core/file_search.h"
#include "core/trace.h"

BOOL _NothingMatches(DWORD dwError)
{
    return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ||
           dwError == ERROR_NO_MORE_FILES;
}

int _NextMatchW(HANDLE hFind, WIN32_FIND_DATAW *pfd, LPCSTR pszPattern)
{
    if (FindNextFileW(hFind, pfd))
        return 1;
    DWORD dwError = GetLastError();
    if (dwError == ERROR_NO_MORE_FILES)
        return 0;
    _Trace(1, "Failed - listing %s stopped with error %lu\n", pszPattern, dwError);
    return -1;
}
