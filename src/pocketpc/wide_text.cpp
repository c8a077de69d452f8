#include "pocketpc/transfer.h"

// One character of pszSrc widened into *pwc; returns the bytes it took. A
// double-byte character of the ANSI code page is taken whole.
static int _WidenChar(const char *pszSrc, WCHAR *pwc)
{
    BYTE b = (BYTE)pszSrc[0];
    if (b < 0x80) {
        *pwc = b;
        return 1;
    }
    int cb = IsDBCSLeadByte(b) && pszSrc[1] ? 2 : 1;
    if (!MultiByteToWideChar(CP_ACP, 0, pszSrc, cb, pwc, 1))
        *pwc = L'?';
    return cb;
}

int _WidenText(LPCSTR pszSrc, LPWSTR pwszDst, DWORD cchDst)
{
    if (cchDst == 0)
        return 0;
    DWORD cch = 0;
    const char *p = pszSrc ? pszSrc : "";
    while (*p) {
        WCHAR wc;
        int cb = _WidenChar(p, &wc);
        if (wc == L'\n') {
            if (cch + 1 >= cchDst)
                break;
            pwszDst[cch++] = L'\r';
        }
        if (cch + 1 >= cchDst)
            break;
        pwszDst[cch++] = wc;
        p += cb;
    }
    pwszDst[cch] = L'\0';
    return *p == '\0';
}
