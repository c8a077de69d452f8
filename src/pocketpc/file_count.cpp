#include "core/file_search.h"
#include "pocketpc/transfer.h"

// Counted by the walk that sends them, quietly: the caller traces.
int _CountFiles(LPCWSTR pwszPattern, int *pnFiles)
{
    *pnFiles = 0;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = _FirstMatchW(pwszPattern, &fd, NULL);
    if (hFind == INVALID_HANDLE_VALUE)
        return 0;
    int nCount = 0;
    do {
        nCount++;
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            (*pnFiles)++;
    } while (_NextMatchW(hFind, &fd, NULL) > 0);
    FindClose(hFind);
    return nCount;
}
