#include "core/trace_text.h"

static const char s_szCut[] = "...";

// The length of the character at pwch: a surrogate pair is one.
static int _CharLen(const WCHAR *pwch)
{
    return IS_HIGH_SURROGATE(pwch[0]) && IS_LOW_SURROGATE(pwch[1]) ? 2 : 1;
}

// The bytes that the character at pwch takes in the ANSI code page, as
// _NarrowText writes it.
static size_t _CharBytes(const WCHAR *pwch, int cch)
{
    WCHAR wsz[3] = {pwch[0], cch == 2 ? pwch[1] : L'\0', L'\0'};
    char sz[16];
    _NarrowText(wsz, sz, sizeof(sz));
    return lstrlenA(sz);
}

void _TraceTextOf(LPCWSTR pwsz, char *pszDst, size_t cbDst)
{
    size_t cbAll = 0;
    for (const WCHAR *p = pwsz; p && *p; p += _CharLen(p))
        cbAll += _CharBytes(p, _CharLen(p));
    if (cbAll <= CB_TRACE_PATH_MAX) {
        _NarrowText(pwsz, pszDst, cbDst);
        return;
    }
    // Its end: half of what the cut mark leaves, from the last character
    // back, a surrogate pair never split.
    size_t cbHalf = (CB_TRACE_PATH_MAX - (sizeof(s_szCut) - 1)) / 2, cbTail = 0;
    int iTail = lstrlenW(pwsz);
    while (iTail > 0) {
        int cch = iTail > 1 && IS_LOW_SURROGATE(pwsz[iTail - 1]) &&
                          IS_HIGH_SURROGATE(pwsz[iTail - 2]) ? 2 : 1;
        size_t cb = _CharBytes(pwsz + iTail - cch, cch);
        if (cbTail + cb > cbHalf)
            break;
        cbTail += cb;
        iTail -= cch;
    }
    // Its start, in what the end leaves: _NarrowText cuts at a whole
    // character.
    char szHead[CB_TRACE_PATH_MAX + 1], szTail[CB_TRACE_PATH_MAX + 1];
    _NarrowText(pwsz, szHead, CB_TRACE_PATH_MAX - (sizeof(s_szCut) - 1) - cbTail + 1);
    _NarrowText(pwsz + iTail, szTail, sizeof(szTail));
    char sz[CB_TRACE_PATH_MAX + 1];
    wsprintfA(sz, "%s%s%s", szHead, s_szCut, szTail);
    _CutText(pszDst, cbDst, sz);
}
