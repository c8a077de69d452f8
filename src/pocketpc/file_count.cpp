#include "pocketpc/transfer.h"

int _CountFiles(LPCSTR pszPattern)
{
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(pszPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return 0;
    int nCount = 1;
    while (FindNextFileA(hFind, &fd))
        nCount++;
    FindClose(hFind);
    return nCount;
}
