#include <windows.h>
#include "core/text.h"

// Line feeds are widened and the capacity is kept, character by character;
// a surrogate pair is never split.
int _CopyWideText(LPCWSTR pwszSrc, LPWSTR pwszDst, DWORD cchDst)
{
    if (cchDst == 0)
        return 0;
    DWORD cch = 0;
    const WCHAR *p = pwszSrc ? pwszSrc : L"";
    for (; *p; p++) {
        if (*p == L'\n') {
            if (cch + 1 >= cchDst)
                break;
            pwszDst[cch++] = L'\r';
        }
        DWORD cchChar = IS_HIGH_SURROGATE(p[0]) && IS_LOW_SURROGATE(p[1]) ? 2 : 1;
        if (cch + cchChar >= cchDst)
            break;
        pwszDst[cch++] = *p;
        if (cchChar == 2)
            pwszDst[cch++] = *++p;
    }
    pwszDst[cch] = L'\0';
    int bWhole = *p == L'\0';
    SetLastError(bWhole ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER);
    return bWhole;
}

// The text is converted whole: under a multi-byte code page (UTF-8 among
// them) a byte is a character only together with its neighbours.
static int _WidenIn(UINT cp, LPCSTR pszSrc, LPWSTR pwszDst, DWORD cchDst)
{
    if (cchDst == 0)
        return 0;
    pwszDst[0] = L'\0';
    const char *psz = pszSrc ? pszSrc : "";
    int cchWide = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, psz, -1, NULL, 0);
    if (cchWide == 0) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);     // never another name
        return 0;
    }
    WCHAR *pwszWide = (WCHAR *)LocalAlloc(LMEM_FIXED, cchWide * sizeof(WCHAR));
    if (!pwszWide) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, psz, -1, pwszWide, cchWide);
    int bWhole = _CopyWideText(pwszWide, pwszDst, cchDst);
    LocalFree(pwszWide);
    SetLastError(bWhole ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER);
    return bWhole;
}

int _WidenText(LPCSTR pszSrc, LPWSTR pwszDst, DWORD cchDst)
{
    return _WidenIn(GetACP(), pszSrc, pwszDst, cchDst);
}

int _WidenPath(LPCSTR pszSrc, LPWSTR pwszDst, DWORD cchDst)
{
    return _WidenIn(_FileCodePage(), pszSrc, pwszDst, cchDst);
}
