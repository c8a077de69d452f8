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

// The system's lead bytes of a double-byte code page; UTF-8's own
// continuation bytes, which the system does not count as a character's.
const char *_NextCharIn(UINT cp, const char *p)
{
    if (!*p)
        return p;
    if (cp != CP_UTF8)
        return CharNextExA((WORD)cp, p, 0);
    do
        p++;
    while ((*p & 0xC0) == 0x80);
    return p;
}

void _CutText(char *pszDst, size_t cbDst, const char *psz)
{
    if (_CopyText(pszDst, cbDst, psz))
        return;
    UINT cp = GetACP();
    size_t cb = 0;
    for (const char *p = psz; *p;) {
        const char *pNext = _NextCharIn(cp, p);
        if ((size_t)(pNext - psz) >= cbDst)
            break;
        cb = pNext - psz;
        p = pNext;
    }
    memcpy(pszDst, psz, cb);
    pszDst[cb] = '\0';
}

UINT _FileCodePage(void)
{
    return AreFileApisANSI() ? GetACP() : GetOEMCP();
}

size_t _FolderPartLen(const char *pszPath)
{
    UINT cp = _FileCodePage();
    size_t cch = 0;
    for (const char *p = pszPath; *p; p = _NextCharIn(cp, p))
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

// One character (a surrogate pair: two units) at pwch into pszChar, which
// has room for any; *pbExact says whether it was written as itself. No
// best fit: a look-alike is the default character. UTF-8 writes every
// character but a lone surrogate, and takes no default character: that one
// becomes the replacement character.
// WC_ERR_INVALID_CHARS is Vista's; only a UTF-8 code page (Windows 10's)
// asks for it.
static const DWORD s_dwNoLoneSurrogate = 0x00000080;

static int _NarrowChar(UINT cp, const WCHAR *pwch, int cch, char *pszChar, int cbChar, BOOL *pbExact)
{
    BOOL bUsedDefault = FALSE;
    int cb = cp == CP_UTF8
                 ? WideCharToMultiByte(cp, s_dwNoLoneSurrogate, pwch, cch, pszChar, cbChar, NULL, NULL)
                 : WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, pwch, cch, pszChar, cbChar, NULL,
                                       &bUsedDefault);
    *pbExact = cb > 0 && !bUsedDefault;
    if (cb == 0)
        cb = WideCharToMultiByte(cp, 0, pwch, cch, pszChar, cbChar, NULL, NULL);
    if (cb == 0) {          // no answer at all: shown as unknown
        pszChar[0] = '?';
        cb = 1;
    }
    return cb;
}

// Character by character, so that a text is cut at a whole one with no
// memory but the destination's: a name is shown even where the heap is
// exhausted. The characters past the cut are still looked at, so that the
// answer says whether the text could be written at all.
static int _NarrowIn(UINT cp, const WCHAR *pwsz, char *pszDst, size_t cbDst)
{
    if (cbDst == 0)
        return 0;
    pszDst[0] = '\0';
    if (!pwsz) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BOOL bExact = TRUE, bWhole = TRUE;
    size_t cb = 0;
    for (const WCHAR *p = pwsz; *p;) {
        int cch = IS_HIGH_SURROGATE(p[0]) && IS_LOW_SURROGATE(p[1]) ? 2 : 1;
        char szChar[16];
        BOOL bCharExact;
        int cbChar = _NarrowChar(cp, p, cch, szChar, sizeof(szChar), &bCharExact);
        bExact &= bCharExact;
        bWhole &= cb + cbChar < cbDst;
        if (bWhole) {
            memcpy(pszDst + cb, szChar, cbChar);
            cb += cbChar;
        }
        p += cch;
    }
    pszDst[cb] = '\0';
    SetLastError(!bExact ? ERROR_NO_UNICODE_TRANSLATION
                         : !bWhole ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS);
    return bExact && bWhole;
}

int _NarrowText(const wchar_t *pwsz, char *pszDst, size_t cbDst)
{
    return _NarrowIn(GetACP(), pwsz, pszDst, cbDst);
}

int _NarrowPath(const wchar_t *pwsz, char *pszDst, size_t cbDst)
{
    return _NarrowIn(_FileCodePage(), pwsz, pszDst, cbDst);
}
