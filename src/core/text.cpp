#include <string.h>
#include <windows.h>
#include "core/text.h"

size_t _TextLen(const char *psz, size_t cchMax)
{
    const void *pEnd = memchr(psz, '\0', cchMax);
    return pEnd ? (size_t)((const char *)pEnd - psz) : cchMax;
}

int _CopyText(char *pszDst, size_t cbDst, const char *psz)
{
    if (!psz || cbDst == 0)
        return 0;
    size_t cch = _TextLen(psz, cbDst);
    if (cch >= cbDst)
        return 0;
    memcpy(pszDst, psz, cch + 1);
    return 1;
}

int _CopyWide(WCHAR *pwszDst, size_t cchDst, const WCHAR *pwsz)
{
    if (!pwsz)
        return 0;
    size_t cch = 0;
    while (cch < cchDst && pwsz[cch])
        cch++;
    if (cch >= cchDst)
        return 0;
    memcpy(pwszDst, pwsz, (cch + 1) * sizeof(WCHAR));
    return 1;
}

int _AppendText(char *pszDst, size_t cbDst, const char *psz)
{
    size_t cchDst = _TextLen(pszDst, cbDst);
    if (cchDst >= cbDst)
        return 0;
    return _CopyText(pszDst + cchDst, cbDst - cchDst, psz);
}

void _CutText(char *pszDst, size_t cbDst, const char *psz)
{
    if (_CopyText(pszDst, cbDst, psz))
        return;
    size_t cb = 0;
    for (const char *p = psz; *p;) {
        const char *pNext = CharNextA(p);
        if ((size_t)(pNext - psz) >= cbDst)
            break;
        cb = pNext - psz;
        p = pNext;
    }
    memcpy(pszDst, psz, cb);
    pszDst[cb] = '\0';
}

size_t _FolderPartLen(const char *pszPath)
{
    size_t cch = 0;
    for (const char *p = pszPath; *p; p = CharNextA(p))
        if (*p == '\\' || *p == '/' || *p == ':')
            cch = p - pszPath + 1;
    return cch;
}

size_t _FolderPartLenW(const WCHAR *pwszPath)
{
    size_t cch = 0;
    for (size_t i = 0; pwszPath[i]; i++)
        if (pwszPath[i] == L'\\' || pwszPath[i] == L'/' || pwszPath[i] == L':')
            cch = i + 1;
    return cch;
}

int _NarrowText(const wchar_t *pwsz, char *pszDst, size_t cbDst)
{
    if (cbDst == 0)
        return 0;
    pszDst[0] = '\0';
    if (!pwsz)
        return 0;
    // UTF-8 writes every character but a lone surrogate, and takes no
    // default character: there only an invalid text is not itself.
    UINT cp = GetACP();
    BOOL bUsedDefault = FALSE;
    BOOL *pbUsedDefault = cp == CP_UTF8 ? NULL : &bUsedDefault;
    DWORD dwFlags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
    int cb = WideCharToMultiByte(CP_ACP, dwFlags, pwsz, -1, NULL, 0, NULL, pbUsedDefault);
    BOOL bExact = cb > 0 && !bUsedDefault;
    if (cb == 0) {          // an invalid UTF-8 text: written with replacements
        dwFlags = 0;
        cb = WideCharToMultiByte(CP_ACP, 0, pwsz, -1, NULL, 0, NULL, NULL);
        if (cb == 0)
            return 0;
    }
    char *psz = (char *)LocalAlloc(LMEM_FIXED, cb);
    if (!psz)
        return 0;
    WideCharToMultiByte(CP_ACP, dwFlags, pwsz, -1, psz, cb, NULL, NULL);
    BOOL bWhole = (size_t)cb <= cbDst;
    _CutText(pszDst, cbDst, psz);
    LocalFree(psz);
    return bExact && bWhole;
}
