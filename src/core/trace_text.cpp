#include <string.h>
#include "core/trace_text.h"

static const char s_szCut[] = "...";
#define CB_CUT (sizeof(s_szCut) - 1)

void _CutInMiddle(const char *psz, char *pszDst, size_t cbDst)
{
    if (_CopyText(pszDst, cbDst, psz))
        return;
    // Its end: at most half of what the cut mark leaves, from the first
    // character boundary that leaves no more. A double-byte code page is
    // read from the start: a trail byte may look like a lead byte.
    size_t cb = strlen(psz), cbHalf = (cbDst - 1 - CB_CUT) / 2;
    UINT cp = GetACP();
    const char *pTail = psz;
    while (pTail < psz + cb && (size_t)(psz + cb - pTail) > cbHalf)
        pTail = _NextCharIn(cp, pTail);
    size_t cbTail = psz + cb - pTail;
    // Its start, in what the end leaves, cut at a whole character.
    _CutText(pszDst, cbDst - CB_CUT - cbTail, psz);
    size_t cbHead = strlen(pszDst);
    memcpy(pszDst + cbHead, s_szCut, CB_CUT);
    memcpy(pszDst + cbHead + CB_CUT, pTail, cbTail + 1);
}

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

size_t _TraceBytesOf(LPCSTR psz)
{
    return psz ? strlen(psz) : 0;
}

// Measured character by character, so that a text of any length is
// measured and cut with no memory but the destination's.
size_t _TraceBytesOf(LPCWSTR pwsz)
{
    size_t cbAll = 0;
    for (const WCHAR *p = pwsz; p && *p; p += _CharLen(p))
        cbAll += _CharBytes(p, _CharLen(p));
    return cbAll;
}

size_t _PairShare(size_t cbOther)
{
    size_t cbHalf = CB_TRACE_PAIR_MAX / 2;
    size_t cbShare = CB_TRACE_PAIR_MAX - (cbOther < cbHalf ? cbOther : cbHalf);
    return cbShare < CB_TRACE_PATH_MAX ? cbShare : CB_TRACE_PATH_MAX;
}

void _TraceTextOf(LPCWSTR pwsz, char *pszDst, size_t cbDst)
{
    size_t cbMax = cbDst - 1;
    if (_TraceBytesOf(pwsz) <= cbMax) {
        _NarrowText(pwsz ? pwsz : L"", pszDst, cbDst);
        return;
    }
    // Its end: half of what the cut mark leaves, from the last character
    // back, a surrogate pair never split.
    size_t cbHalf = (cbMax - CB_CUT) / 2, cbTail = 0;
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
    _NarrowText(pwsz, pszDst, cbDst - CB_CUT - cbTail);
    size_t cbHead = strlen(pszDst);
    memcpy(pszDst + cbHead, s_szCut, CB_CUT);
    _NarrowText(pwsz + iTail, pszDst + cbHead + CB_CUT, cbTail + 1);
}
