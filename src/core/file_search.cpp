#include "core/file_search.h"
#include "core/trace.h"

int _NextMatch(HANDLE hFind, WIN32_FIND_DATAA *pfd, LPCSTR pszPattern)
{
    if (FindNextFileA(hFind, pfd))
        return 1;
    DWORD dwError = GetLastError();
    if (dwError == ERROR_NO_MORE_FILES)
        return 0;
    _Trace(1, "Failed - listing %s stopped with error %lu\n", pszPattern, dwError);
    return -1;
}
