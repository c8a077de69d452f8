// The Palm Desktop libraries reached through the 32-bit helper: a 64-bit
// process cannot load them. A handle or entry point here is the helper's
// 32-bit value with the helper's generation above it, so that one from an
// ended helper is never sent to the next.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "core/library.h"
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "helper/channel.h"
#include "palm/palm_library.h"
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
// the helper could not make.
#define NAMED_ENTRIES_MAX 64
static struct { const void *pvEntry; char szName[64]; } grgNamed[NAMED_ENTRIES_MAX];
static int gcNamed;

static void _NameEntry(const void *pvEntry, const char *pszName)
{
    for (int i = 0; i < gcNamed; i++)
        if (grgNamed[i].pvEntry == pvEntry)
            return;
    int i = gcNamed < NAMED_ENTRIES_MAX ? gcNamed++ : NAMED_ENTRIES_MAX - 1;
    grgNamed[i].pvEntry = pvEntry;
    _CutText(grgNamed[i].szName, sizeof(grgNamed[i].szName), pszName);
}

static const char *_EntryName(const void *pvEntry)
{
    for (int i = 0; i < gcNamed; i++)
        if (grgNamed[i].pvEntry == pvEntry)
            return grgNamed[i].szName;
    return "an entry point";
}

// "loading NAME", the file part of a path, for the trace.
static void _Doing(char *pszDoing, size_t cbDoing, const char *pszVerb, const char *pszPath)
{
    snprintf(pszDoing, cbDoing, "%s %s", pszVerb, pszPath + _FolderPartLen(pszPath));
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
    char szDoing[MAX_PATH + 16];
    _Doing(szDoing, sizeof(szDoing), "loading", pszName);
    return (HMODULE)_AskHandle(OP_LOAD_BY_NAME, pszName, (DWORD)strlen(pszName) + 1, TRUE,
                               szDoing);
}

// The path is made whole here, against this process's current folder.
HMODULE _LoadPalmLibraryAtW(const WCHAR *pwszPath)
{
    WCHAR wszFull[MAX_PATH];
    if (!_FullLibraryPathW(pwszPath, wszFull))
        return NULL;
    char szPath[MAX_PATH], szDoing[MAX_PATH + 16];
    _NarrowText(wszFull, szPath, sizeof(szPath));
    _Doing(szDoing, sizeof(szDoing), "loading", szPath);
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
    char szDoing[300];
    snprintf(szDoing, sizeof(szDoing), "looking up %s", pszName);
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

// Has the helper call pfn with the items; its result, or -1 when the call
// could not be made (a text too long for the channel is traced).
static int _Call(const void *pfn, const CALLITEM *rgItem, DWORD cItems)
{
    DWORD dwEntry;
    if (!_Remote(pfn, &dwEntry))
        return -1;
    DWORD cbBody = sizeof(CALL_HEADER) + cItems * sizeof(CALL_ARG), cbAnswer = sizeof(int);
    for (DWORD i = 0; i < cItems; i++) {
        if (rgItem[i].dwKind == ARG_VALUE)
            continue;
        cbBody += rgItem[i].dwValue;
        if (rgItem[i].dwKind == ARG_BUFFER)
            cbAnswer += rgItem[i].dwValue;
    }
    if (cbBody > CHANNEL_BODY_MAX) {
        _Trace(2, "Failed - call of %lu bytes, more than helper %s takes (%lu)\n",
               (unsigned long)cbBody, HELPER_FILE_NAME, (unsigned long)CHANNEL_BODY_MAX);
        return -1;
    }
    BYTE *pbBody = (BYTE *)malloc(cbBody);
    BYTE *pbAnswer = (BYTE *)malloc(cbAnswer);
    int nResult = -1;
    if (pbBody && pbAnswer) {
        CALL_HEADER call = { dwEntry, cItems };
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
        char szDoing[96];
        snprintf(szDoing, sizeof(szDoing), "calling %s", _EntryName(pfn));
        if (_HelperRequest(OP_CALL, pbBody, cbBody, pbAnswer, cbAnswer, FALSE, szDoing)) {
            memcpy(&nResult, pbAnswer, sizeof(nResult));
            DWORD ibAnswer = sizeof(nResult);
            for (DWORD i = 0; i < cItems; i++)
                if (rgItem[i].dwKind == ARG_BUFFER) {
                    memcpy(rgItem[i].pvOut, pbAnswer + ibAnswer, rgItem[i].dwValue);
                    ibAnswer += rgItem[i].dwValue;
                }
        }
    } else {
        _Trace(2, "Failed - no memory for a call through helper %s\n", HELPER_FILE_NAME);
    }
    free(pbBody);
    free(pbAnswer);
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

int _CallUserEntry(int (WINAPI *pfn)(UINT, char *, short *), UINT nUser, char *pszUser,
                   int cbUser, short *psSize)
{
    CALLITEM rgItem[] = { _Value(nUser), _Buffer(pszUser, (DWORD)cbUser),
                          _Buffer(psSize, sizeof(short)) };
    return _Call(_Entry(pfn), rgItem, 3);
}
