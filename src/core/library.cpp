#include "core/library.h"
#include "core/text.h"

int _FullLibraryPathW(const WCHAR *pwszPath, WCHAR *pwszFull)
{
    DWORD cch = GetFullPathNameW(pwszPath, MAX_PATH, pwszFull, NULL);
    if (cch == 0)
        return 0;
    if (cch >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    return 1;
}

HMODULE _LoadLibraryAtW(const WCHAR *pwszPath)
{
    // The flag is defined for a full path only.
    WCHAR wszFull[MAX_PATH];
    if (!_FullLibraryPathW(pwszPath, wszFull))
        return NULL;
    return LoadLibraryExW(wszFull, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE _LoadLibraryAt(const char *pszPath)
{
    WCHAR wszPath[MAX_PATH];
    if (!_WidenPath(pszPath, wszPath, MAX_PATH))
        return NULL;
    return _LoadLibraryAtW(wszPath);
}

HMODULE _LoadSystemLibrary(const char *pszName)
{
    HMODULE h = LoadLibraryExA(pszName, NULL,
                               LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
    if (h || GetLastError() != ERROR_INVALID_PARAMETER)
        return h;
    // A Windows without those flags: the system folder's copy, never a
    // search that reaches the host's or the current folder.
    char szPath[MAX_PATH];
    UINT cch = GetSystemDirectoryA(szPath, MAX_PATH);
    if (cch == 0)
        return NULL;
    if (cch >= MAX_PATH || !_AppendText(szPath, MAX_PATH, "\\") ||
        !_AppendText(szPath, MAX_PATH, pszName)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return NULL;
    }
    return _LoadLibraryAt(szPath);
}
