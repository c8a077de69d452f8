// The Palm Desktop libraries reached through the 32-bit helper: a 64-bit
// process cannot load them. A handle or entry point here is the helper's
// 32-bit value with the helper's generation above it, so that one from an
// ended helper is never sent to the next.
#include <stdlib.h>
#include <string.h>
#include "core/library.h"
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "helper/channel.h"
#include "palm/palm.h"
#include "palm/x64/helper_channel.h"

static void *_Token(DWORD dwRemote)
{
    if (!dwRemote)
        return NULL;
    return (void *)(((ULONG_PTR)_HelperGeneration() << 32) | dwRemote);
}

static int _Remote(const void *pv, DWORD *pdwRemote)
{
    if (!pv || ((ULONG_PTR)pv >> 32) != _HelperGeneration()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    *pdwRemote = (DWORD)(ULONG_PTR)pv;
    return 1;
}

// The names of the entry points looked up, for the trace of a call that
// the helper could not make: the Palm code's own texts, which live as long
// as the library, so that only a handle and a pointer into the library are
// kept. A slot of an ended helper's entry point is taken again when none
// is free.
#define NAMED_ENTRIES_MAX 64
static struct { const void *pvEntry; const char *pszName; } grgNamed[NAMED_ENTRIES_MAX];

static void _NameEntry(const void *pvEntry, const char *pszName)
{
    int iFree = -1;
    for (int i = 0; i < NAMED_ENTRIES_MAX; i++) {
        if (grgNamed[i].pvEntry == pvEntry)
            return;
        DWORD dwRemote;
        if (iFree < 0 && (!grgNamed[i].pvEntry || !_Remote(grgNamed[i].pvEntry, &dwRemote)))
            iFree = i;
    }
    if (iFree >= 0) {
        grgNamed[iFree].pvEntry = pvEntry;
        grgNamed[iFree].pszName = pszName;
    }
}

static const char *_EntryName(const void *pvEntry)
{
    for (const auto &named : grgNamed)
        if (named.pvEntry == pvEntry)
            return named.pszName;
    return "an entry point";
}

// "loading NAME", the file part of a path, for the trace.
#define DOING_SIZE 300
static void _Doing(char *pszDoing, const char *pszVerb, const char *pszPath)
{
    _CutText(pszDoing, DOING_SIZE, pszVerb);
    size_t cch = strlen(pszDoing);
    _CutText(pszDoing + cch, DOING_SIZE - cch, pszPath + _FolderPartLen(pszPath));
}

// A request whose answer is a handle: NULL with the helper's error when it
// gave none.
static void *_AskHandle(DWORD dwOp, const void *pBody, DWORD cbBody, BOOL bRestart,
                        const char *pszDoing)
{
    ANSWER_LOAD ans;
    if (!_HelperRequest(dwOp, pBody, cbBody, &ans, sizeof(ans), bRestart, pszDoing))
        return NULL;
    if (!ans.dwHandle) {
        SetLastError(ans.dwError);
        return NULL;
    }
    return _Token(ans.dwHandle);
}

// A load by name is where a search starts, so it may start a new helper
// after a fault.
HMODULE _LoadPalmLibrary(const char *pszName)
{
    char szDoing[DOING_SIZE];
    _Doing(szDoing, "loading ", pszName);
    return (HMODULE)_AskHandle(OP_LOAD_BY_NAME, pszName, (DWORD)strlen(pszName) + 1, TRUE,
                               szDoing);
}

// The path is made whole here, against this process's current folder.
HMODULE _LoadPalmLibraryAtW(const WCHAR *pwszPath)
{
    WCHAR wszFull[MAX_PATH];
    if (!_FullLibraryPathW(pwszPath, wszFull))
        return NULL;
    char szPath[MAX_PATH], szDoing[DOING_SIZE];
    _NarrowText(wszFull, szPath, sizeof(szPath));
    _Doing(szDoing, "loading ", szPath);
    DWORD cbPath = (DWORD)(lstrlenW(wszFull) + 1) * sizeof(WCHAR);
    return (HMODULE)_AskHandle(OP_LOAD_AT, wszFull, cbPath, FALSE, szDoing);
}

HMODULE _LoadPalmLibraryAt(const char *pszPath)
{
    WCHAR wszPath[MAX_PATH];
    if (!_WidenPath(pszPath, wszPath, MAX_PATH))
        return NULL;
    return _LoadPalmLibraryAtW(wszPath);
}

BOOL _PalmLibraryLost(HMODULE hModule)
{
    DWORD dwModule;
    return _HelperFaulted() || !_Remote(hModule, &dwModule);
}

void _FreePalmLibrary(HMODULE hModule)
{
    DWORD dwModule;
    if (_Remote(hModule, &dwModule))
        _HelperRequest(OP_FREE, &dwModule, sizeof(dwModule), NULL, 0, FALSE,
                       "releasing a library");
}

void *_PalmProcAddress(HMODULE hModule, const char *pszName)
{
    BYTE rgb[sizeof(DWORD) + 256];
    DWORD dwModule;
    size_t cchName = _TextLen(pszName, sizeof(rgb) - sizeof(DWORD));
    if (!_Remote(hModule, &dwModule))
        return NULL;
    if (cchName == sizeof(rgb) - sizeof(DWORD)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return NULL;
    }
    memcpy(rgb, &dwModule, sizeof(dwModule));
    memcpy(rgb + sizeof(DWORD), pszName, cchName + 1);
    char szDoing[DOING_SIZE];
    _Doing(szDoing, "looking up ", pszName);
    void *pvEntry = _AskHandle(OP_PROC, rgb, (DWORD)(sizeof(DWORD) + cchName + 1), FALSE, szDoing);
    if (pvEntry)
        _NameEntry(pvEntry, pszName);
    return pvEntry;
}

// The install aide goes before the Conduit Manager, as in the x86 library.
// At the process's end nothing is asked: the helper only loses its pipe
// and its job, and ends with them.
void _ReleasePalmLibraries(BOOL bProcessEnds)
{
    if (!bProcessEnds) {
        _HelperDetaching();
        _FreePalmLibrary(ghInstAid);
        _FreePalmLibrary(ghCondMgr);
    }
    ghInstAid = NULL;
    ghCondMgr = NULL;
    _EndHelper(bProcessEnds);
}

// One argument of a call as it crosses: a value, a text (NULL goes as the
// value 0) or a buffer whose content comes back.
struct CALLITEM {
    DWORD dwKind;
    DWORD dwValue;          // the value, or the byte count
    const void *pvIn;
    void *pvOut;
};

static CALLITEM _Value(DWORD dw) { return CALLITEM{ ARG_VALUE, dw, NULL, NULL }; }

static CALLITEM _Text(const char *psz)
{
    if (!psz)
        return _Value(0);
    return CALLITEM{ ARG_TEXT, (DWORD)_TextLen(psz, CHANNEL_BODY_MAX), psz, NULL };
}

static CALLITEM _Buffer(void *pv, DWORD cb) { return CALLITEM{ ARG_BUFFER, cb, pv, pv }; }

// The room that a series of cCalls calls of the items takes on the channel:
// its body and its answer.
static void _SeriesSize(const CALLITEM *rgItem, DWORD cItems, DWORD *pcbBody, DWORD *pcbAnswer)
{
    *pcbBody = sizeof(CALL_HEADER) + cItems * sizeof(CALL_ARG);
    *pcbAnswer = sizeof(DWORD);
    for (DWORD i = 0; i < cItems; i++) {
        if (rgItem[i].dwKind == ARG_VALUE)
            continue;
        *pcbBody += rgItem[i].dwValue;
        if (rgItem[i].dwKind == ARG_BUFFER)
            *pcbAnswer += rgItem[i].dwValue;
    }
}

static void _PutSeries(BYTE *pbBody, const CALL_HEADER &call, const CALLITEM *rgItem, DWORD cItems)
{
    memcpy(pbBody, &call, sizeof(call));
    DWORD ib = sizeof(call);
    for (DWORD i = 0; i < cItems; i++) {
        CALL_ARG arg = { rgItem[i].dwKind, rgItem[i].dwValue };
        memcpy(pbBody + ib, &arg, sizeof(arg));
        ib += sizeof(arg);
        if (rgItem[i].dwKind != ARG_VALUE) {
            memcpy(pbBody + ib, rgItem[i].pvIn, rgItem[i].dwValue);
            ib += rgItem[i].dwValue;
        }
    }
}

// Hands each call's answer and buffers back from the helper's answer;
// returns the calls made.
static int _TakeSeries(const BYTE *pbAnswer, const CALLITEM *rgItem, DWORD cArgs, DWORD cCalls,
                       int *rgnAnswer)
{
    DWORD cMade;
    memcpy(&cMade, pbAnswer, sizeof(cMade));
    if (cMade > cCalls)
        cMade = cCalls;
    DWORD ib = sizeof(cMade);
    for (DWORD n = 0; n < cMade; n++) {
        memcpy(&rgnAnswer[n], pbAnswer + ib, sizeof(int));
        ib += sizeof(int);
        for (DWORD i = n * cArgs; i < (n + 1) * cArgs; i++)
            if (rgItem[i].dwKind == ARG_BUFFER) {
                memcpy(rgItem[i].pvOut, pbAnswer + ib, rgItem[i].dwValue);
                ib += rgItem[i].dwValue;
            }
    }
    return (int)cMade;
}

// Has the helper call pfn cCalls times, with cArgs items each, in one
// request, until the stop rule says so (STOP_UNLESS: after the first answer
// that is neither nAccept1 nor nAccept2). Returns the calls made, each
// answer in rgnAnswer. A series that could not be made (a text too long
// for the channel is traced) answers -1 for its first call, and for every
// call without a stop rule.
static int _CallSeries(const void *pfn, const CALLITEM *rgItem, DWORD cArgs, DWORD cCalls,
                       DWORD dwStop, int nAccept1, int nAccept2, int *rgnAnswer)
{
    int cMade = 0;
    DWORD dwEntry, cbBody, cbAnswer;
    _SeriesSize(rgItem, cArgs * cCalls, &cbBody, &cbAnswer);
    cbAnswer += cCalls * sizeof(int);
    BYTE *pbBody = NULL, *pbAnswer = NULL;
    if (!_Remote(pfn, &dwEntry)) {
    } else if (cbBody > CHANNEL_BODY_MAX || cbAnswer > CHANNEL_BODY_MAX) {
        _Trace(2, "Failed - call of %lu bytes, more than helper %s takes (%lu)\n",
               (unsigned long)cbBody, HELPER_FILE_NAME, (unsigned long)CHANNEL_BODY_MAX);
    } else if (!(pbBody = (BYTE *)malloc(cbBody)) || !(pbAnswer = (BYTE *)malloc(cbAnswer))) {
        _Trace(2, "Failed - no memory for a call through helper %s\n", HELPER_FILE_NAME);
    } else {
        CALL_HEADER call = { dwEntry, cArgs, cCalls, dwStop, nAccept1, nAccept2 };
        _PutSeries(pbBody, call, rgItem, cArgs * cCalls);
        char szDoing[DOING_SIZE];
        _Doing(szDoing, "calling ", _EntryName(pfn));
        if (_HelperRequest(OP_CALL, pbBody, cbBody, pbAnswer, cbAnswer, FALSE, szDoing))
            cMade = _TakeSeries(pbAnswer, rgItem, cArgs, cCalls, rgnAnswer);
    }
    free(pbBody);
    free(pbAnswer);
    if (cMade == 0) {
        cMade = dwStop == STOP_NONE ? (int)cCalls : 1;
        for (int n = 0; n < cMade; n++)
            rgnAnswer[n] = -1;
    }
    return cMade;
}

// Has the helper call pfn with the items once; its result, or -1 when the
// call could not be made.
static int _Call(const void *pfn, const CALLITEM *rgItem, DWORD cItems)
{
    int nResult;
    _CallSeries(pfn, rgItem, cItems, 1, STOP_NONE, 0, 0, &nResult);
    return nResult;
}

template <typename F> static const void *_Entry(F pfn)
{
    return reinterpret_cast<const void *>(pfn);
}

int _CallPathEntry(int (WINAPI *pfn)(char *, int *), char *pszPath, int cbPath, int *pcbPath)
{
    CALLITEM rgItem[] = { _Buffer(pszPath, (DWORD)cbPath), _Buffer(pcbPath, sizeof(int)) };
    return _Call(_Entry(pfn), rgItem, 2);
}

int _CallTextEntry(int (WINAPI *pfn)(const char *), const char *psz)
{
    CALLITEM rgItem[] = { _Text(psz) };
    return _Call(_Entry(pfn), rgItem, 1);
}

int _CallTextNumberEntry(int (WINAPI *pfn)(const char *, int), const char *psz, int n)
{
    CALLITEM rgItem[] = { _Text(psz), _Value((DWORD)n) };
    return _Call(_Entry(pfn), rgItem, 2);
}

int _CallTwoTextEntry(int (WINAPI *pfn)(const char *, const char *), const char *psz1,
                      const char *psz2)
{
    CALLITEM rgItem[] = { _Text(psz1), _Text(psz2) };
    return _Call(_Entry(pfn), rgItem, 2);
}

int _CallThreeTextEntry(int (WINAPI *pfn)(const char *, const char *, const char *),
                        const char *psz1, const char *psz2, const char *psz3)
{
    CALLITEM rgItem[] = { _Text(psz1), _Text(psz2), _Text(psz3) };
    return _Call(_Entry(pfn), rgItem, 3);
}

int _CallCountEntry(int (WINAPI *pfn)(void)) { return _Call(_Entry(pfn), NULL, 0); }


int _CallTwoTextSeries(int (WINAPI *pfn)(const char *, const char *), const char *psz1,
                       const char *const *rgpsz2, int cCalls, int nAccept1, int nAccept2,
                       int *rgnAnswer)
{
    CALLITEM *rgItem = (CALLITEM *)malloc(sizeof(CALLITEM) * 2 * (size_t)cCalls);
    if (!rgItem) {
        _Trace(2, "Failed - no memory for a call through helper %s\n", HELPER_FILE_NAME);
        rgnAnswer[0] = -1;
        return 1;
    }
    for (int n = 0; n < cCalls; n++) {
        rgItem[2 * n] = _Text(psz1);
        rgItem[2 * n + 1] = _Text(rgpsz2[n]);
    }
    int cMade = _CallSeries(_Entry(pfn), rgItem, 2, (DWORD)cCalls, STOP_UNLESS, nAccept1, nAccept2,
                            rgnAnswer);
    free(rgItem);
    return cMade;
}

int _CallUserSeries(int (WINAPI *pfn)(UINT, char *, short *), UINT nFirst, int cCalls,
                    char *pszUsers, int cbUser, short *psSizes, int *rgnAnswer)
{
    CALLITEM rgItem[3 * USER_SERIES_MAX];
    if (cCalls > USER_SERIES_MAX)
        cCalls = USER_SERIES_MAX;
    for (int n = 0; n < cCalls; n++) {
        rgItem[3 * n] = _Value(nFirst + (UINT)n);
        rgItem[3 * n + 1] = _Buffer(pszUsers + (size_t)n * cbUser, (DWORD)cbUser);
        rgItem[3 * n + 2] = _Buffer(&psSizes[n], sizeof(short));
    }
    return _CallSeries(_Entry(pfn), rgItem, 3, (DWORD)cCalls, STOP_NONE, 0, 0, rgnAnswer);
}
