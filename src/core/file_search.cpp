#include "core/file_search.h"
#include "core/trace.h"

// The end of a listing: 0 at its regular end, else -1 with a trace line.
static int _ListingEnd(LPCSTR pszPattern)
{
    DWORD dwError = GetLastError();
    if (dwError == ERROR_NO_MORE_FILES)
        return 0;
    _Trace(1, "Failed - listing %s stopped with error %lu\n", pszPattern, dwError);
    return -1;
}

int _NextMatch(HANDLE hFind, WIN32_FIND_DATAA *pfd, LPCSTR pszPattern)
{
    return FindNextFileA(hFind, pfd) ? 1 : _ListingEnd(pszPattern);
}

int _NextMatchW(HANDLE hFind, WIN32_FIND_DATAW *pfd, LPCSTR pszPattern)
{
    return FindNextFileW(hFind, pfd) ? 1 : _ListingEnd(pszPattern);
}
