#include "core/trace.h"
#include "pocketpc/transfer.h"

int _CountFiles(LPCWSTR pwszPattern, int *pnFiles)
{
    *pnFiles = 0;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(pwszPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return 0;
    int nCount = 0;
    do {
        nCount++;
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            (*pnFiles)++;
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return nCount;
}

// Only a name or folder that is not there means that nothing matches; a
// search refused (access denied, a share gone, a bad name) says why.
void _TraceNoMatch(LPCSTR pszPattern, DWORD dwError)
{
    if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND ||
        dwError == ERROR_NO_MORE_FILES)
        _Trace(1, "Failed - nothing matches %s\n", pszPattern);
    else
        _Trace(1, "Failed - could not list %s: error %lu\n", pszPattern, dwError);
}
