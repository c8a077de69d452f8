#include "core/file_search.h"
#include "core/trace.h"
#include "core/trace_text.h"

void _TraceSearchFailure(LPCSTR pszShown, DWORD dwError)
{
    if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ||
        dwError == ERROR_NO_MORE_FILES)
        _Trace(1, "Failed - nothing matches %s\n", CTraceText(pszShown).Text());
    else
        _Trace(1, "Failed - could not list %s: error %lu\n", CTraceText(pszShown).Text(), dwError);
}

HANDLE _FirstMatchW(LPCWSTR pwszPattern, WIN32_FIND_DATAW *pfd, LPCSTR pszShown)
{
    HANDLE hFind = FindFirstFileW(pwszPattern, pfd);
    if (hFind == INVALID_HANDLE_VALUE && pszShown) {
        DWORD dwError = GetLastError();
        _TraceSearchFailure(pszShown, dwError);
        SetLastError(dwError);
    }
    return hFind;
}

int _NextMatchW(HANDLE hFind, WIN32_FIND_DATAW *pfd, LPCSTR pszShown)
{
    if (FindNextFileW(hFind, pfd))
        return 1;
    DWORD dwError = GetLastError();
    if (dwError == ERROR_NO_MORE_FILES)
        return 0;
    if (pszShown)
        _Trace(1, "Failed - listing %s stopped with error %lu\n", CTraceText(pszShown).Text(),
               dwError);
    return -1;
}
