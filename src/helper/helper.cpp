// Dockhand32.exe: the 32-bit helper of the x64 library. It loads the 32-bit
// Palm Desktop libraries in its own 32-bit view of the system, calls their
// entry points on the library's behalf and sends back what each call
// answered and wrote. It has no window and no console, talks only through
// the pipe that its command line names, and ends when the library closes
// its end (or the library's process goes).
#include <stdlib.h>
#include <string.h>
#include "core/library.h"
#include "helper/channel.h"

#define LOOKUPS_MAX 64                   // entry points that the library may call
#define MODULES_MAX 16                   // libraries loaded at once

static HANDLE ghPipe;
static DWORD  grgdwModules[MODULES_MAX];  // what the loads gave, once per load
static int    gcModules;
static struct { DWORD dwModule, dwEntry, cArgs; } grgEntries[LOOKUPS_MAX];  // what OP_PROC
static int    gcEntries;                                     // gave: only these are called

// The entry points of the Palm Desktop libraries that the library calls,
// with the 32-bit words that each takes: a call is made only with its
// entry point's own count, so that no call unbalances the stack.
static const struct { const char *pszName; DWORD cArgs; } krgEntryShapes[] = {
    {"CmGetHotSyncExecPath", 2},     {"CmInstallCreator", 2},     {"CmSetCreatorTitle", 2},
    {"CmSetCreatorDirectory", 2},    {"CmSetCreatorFile", 2},     {"CmSetCreatorRemote", 2},
    {"CmSetCreatorName", 2},         {"CmSetCreatorPriority", 2}, {"CmSetCreatorValueString", 3},
    {"CmRemoveConduitByCreatorID", 1}, {"PltGetUserCount", 0},    {"PltGetUser", 3},
    {"PltInstallFile", 2},
};

static BOOL _Answer(DWORD dwOp, const void *pBody, DWORD cbBody)
{
    return _SendOnPipe(_PlainTransfer, ghPipe, dwOp, pBody, cbBody);
}

static BOOL _Refuse(DWORD dwError)
{
    return _Answer(OP_REFUSED, &dwError, sizeof(dwError));
}

// Keeps a loaded module in the table; one that does not fit is released.
static HMODULE _Keep(HMODULE hModule)
{
    if (!hModule)
        return NULL;
    if (gcModules == MODULES_MAX) {
        FreeLibrary(hModule);
        SetLastError(ERROR_TOO_MANY_MODULES);
        return NULL;
    }
    grgdwModules[gcModules++] = (DWORD)(ULONG_PTR)hModule;
    return hModule;
}

static BOOL _IsModule(DWORD dwModule)
{
    for (int i = 0; i < gcModules; i++)
        if (grgdwModules[i] == dwModule)
            return TRUE;
    return FALSE;
}

// Takes one load of dwModule out of the table, and with its last load the
// entry points looked up in it; FALSE when the table holds none.
static BOOL _Forget(DWORD dwModule)
{
    for (int i = 0; i < gcModules; i++)
        if (grgdwModules[i] == dwModule) {
            grgdwModules[i] = grgdwModules[--gcModules];
            for (int j = gcEntries; !_IsModule(dwModule) && j-- > 0;)
                if (grgEntries[j].dwModule == dwModule)
                    grgEntries[j] = grgEntries[--gcEntries];
            return TRUE;
        }
    return FALSE;
}

static BOOL _AnswerLoad(DWORD dwOp, const void *pv)
{
    ANSWER_LOAD ans = { (DWORD)(ULONG_PTR)pv, pv ? 0 : GetLastError() };
    return _Answer(dwOp, &ans, sizeof(ans));
}

// The argument count of an entry point that OP_PROC gave, or -1.
static int _EntryArgs(DWORD dwEntry)
{
    for (int i = 0; i < gcEntries; i++)
        if (grgEntries[i].dwEntry == dwEntry)
            return (int)grgEntries[i].cArgs;
    return -1;
}

// The argument count of a named entry point, or -1 for one that no call
// takes.
static int _ShapeArgs(const char *pszName)
{
    for (const auto &shape : krgEntryShapes)
        if (!strcmp(shape.pszName, pszName))
            return (int)shape.cArgs;
    return -1;
}

static FARPROC _LookUp(const BYTE *pb, DWORD cb)
{
    if (cb < sizeof(DWORD) + 1 || pb[cb - 1] != '\0')
        return NULL;
    DWORD dwModule;
    memcpy(&dwModule, pb, sizeof(dwModule));
    if (!_IsModule(dwModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return NULL;
    }
    const char *pszName = (const char *)pb + sizeof(DWORD);
    int cArgs = _ShapeArgs(pszName);
    if (cArgs < 0) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return NULL;
    }
    FARPROC pfn = GetProcAddress((HMODULE)(ULONG_PTR)dwModule, pszName);
    if (pfn && _EntryArgs((DWORD)(ULONG_PTR)pfn) < 0) {
        if (gcEntries == LOOKUPS_MAX) {
            SetLastError(ERROR_TOO_MANY_NAMES);
            return NULL;
        }
        grgEntries[gcEntries].dwModule = dwModule;
        grgEntries[gcEntries].cArgs = (DWORD)cArgs;
        grgEntries[gcEntries++].dwEntry = (DWORD)(ULONG_PTR)pfn;
    }
    return pfn;
}

typedef int (WINAPI *ENTRY0)(void);
typedef int (WINAPI *ENTRY1)(DWORD);
typedef int (WINAPI *ENTRY2)(DWORD, DWORD);
typedef int (WINAPI *ENTRY3)(DWORD, DWORD, DWORD);
typedef int (WINAPI *ENTRY4)(DWORD, DWORD, DWORD, DWORD);

// Every entry point of the Palm libraries takes 32-bit words, so one that
// takes n of them is called as ENTRYn.
static int _Invoke(DWORD dwEntry, const DWORD *rgdw, DWORD cArgs)
{
    void *pv = (void *)(ULONG_PTR)dwEntry;
    switch (cArgs) {
    case 0: return ((ENTRY0)pv)();
    case 1: return ((ENTRY1)pv)(rgdw[0]);
    case 2: return ((ENTRY2)pv)(rgdw[0], rgdw[1]);
    case 3: return ((ENTRY3)pv)(rgdw[0], rgdw[1], rgdw[2]);
    default: return ((ENTRY4)pv)(rgdw[0], rgdw[1], rgdw[2], rgdw[3]);
    }
}

// Reads the arguments of one call at pb + *pib into rgArg and rgpData (a
// text's or buffer's bytes); FALSE for a body that holds no such call.
static BOOL _ParseCall(const BYTE *pb, DWORD cb, DWORD *pib, DWORD cArgs, CALL_ARG *rgArg,
                       const BYTE **rgpData)
{
    DWORD ib = *pib;
    for (DWORD i = 0; i < cArgs; i++) {
        if (cb - ib < sizeof(CALL_ARG))
            return FALSE;
        memcpy(&rgArg[i], pb + ib, sizeof(CALL_ARG));
        ib += sizeof(CALL_ARG);
        rgpData[i] = NULL;
        if (rgArg[i].dwKind == ARG_VALUE)
            continue;
        if ((rgArg[i].dwKind != ARG_TEXT && rgArg[i].dwKind != ARG_BUFFER) ||
            rgArg[i].dwValue > cb - ib)
            return FALSE;
        rgpData[i] = pb + ib;
        ib += rgArg[i].dwValue;
    }
    *pib = ib;
    return TRUE;
}

// Makes one call with its parsed arguments and appends its result and each
// buffer's bytes, as the call left them, at pbAnswer + *pibAnswer. FALSE
// when no memory was left for the arguments' copies.
static BOOL _MakeCall(DWORD dwEntry, DWORD cArgs, const CALL_ARG *rgArg, const BYTE *const *rgpData,
                      BYTE *pbAnswer, DWORD *pibAnswer, int *pnResult)
{
    DWORD rgdwArgs[CHANNEL_ARGS_MAX] = { 0 };
    BYTE *rgpbOwn[CHANNEL_ARGS_MAX] = { NULL };
    BOOL bOk = TRUE;
    for (DWORD i = 0; i < cArgs && bOk; i++) {
        if (rgArg[i].dwKind == ARG_VALUE) {
            rgdwArgs[i] = rgArg[i].dwValue;
            continue;
        }
        // A copy of its own, cleared past its end: a text ends there, and a
        // library that writes past a buffer writes into the slack.
        rgpbOwn[i] = (BYTE *)calloc(1, rgArg[i].dwValue + CHANNEL_SLACK);
        bOk = rgpbOwn[i] != NULL;
        if (bOk)
            memcpy(rgpbOwn[i], rgpData[i], rgArg[i].dwValue);
        rgdwArgs[i] = (DWORD)(ULONG_PTR)rgpbOwn[i];
    }
    if (bOk) {
        *pnResult = _Invoke(dwEntry, rgdwArgs, cArgs);
        memcpy(pbAnswer + *pibAnswer, pnResult, sizeof(int));
        *pibAnswer += sizeof(int);
        for (DWORD i = 0; i < cArgs; i++)
            if (rgArg[i].dwKind == ARG_BUFFER) {
                memcpy(pbAnswer + *pibAnswer, rgpbOwn[i], rgArg[i].dwValue);
                *pibAnswer += rgArg[i].dwValue;
            }
    }
    for (DWORD i = 0; i < CHANNEL_ARGS_MAX; i++)
        free(rgpbOwn[i]);
    return bOk;
}

// The answer's size for the series of calls that follows the header: the
// count made, then each call's result and buffers. 0 for a body that is no
// such series.
static DWORD _AnswerSize(const CALL_HEADER *pCall, const BYTE *pb, DWORD cb)
{
    CALL_ARG rgArg[CHANNEL_ARGS_MAX];
    const BYTE *rgpData[CHANNEL_ARGS_MAX];
    DWORD ib = sizeof(CALL_HEADER), cbAnswer = sizeof(DWORD);
    for (DWORD n = 0; n < pCall->cCalls; n++) {
        if (!_ParseCall(pb, cb, &ib, pCall->cArgs, rgArg, rgpData))
            return 0;
        cbAnswer += sizeof(int);
        for (DWORD i = 0; i < pCall->cArgs; i++)
            if (rgArg[i].dwKind == ARG_BUFFER)
                cbAnswer += rgArg[i].dwValue;
        if (cbAnswer > CHANNEL_BODY_MAX)
            return 0;
    }
    return ib == cb ? cbAnswer : 0;
}

// Whether a series goes on after a call that answered nResult.
static BOOL _GoesOn(const CALL_HEADER *pCall, int nResult)
{
    return pCall->dwStop != STOP_UNLESS || nResult == pCall->nAccept1 ||
           nResult == pCall->nAccept2;
}

// Performs OP_CALL on its body: a series of calls of one entry point, made
// in order until its stop rule says so. A body that is no series of an
// entry point that OP_PROC gave, with that entry point's argument count,
// is refused before any call. FALSE when the pipe broke.
static BOOL _Call(const BYTE *pb, DWORD cb)
{
    CALL_HEADER call;
    if (cb < sizeof(call))
        return _Refuse(ERROR_BAD_ARGUMENTS);
    memcpy(&call, pb, sizeof(call));
    if (call.cArgs > CHANNEL_ARGS_MAX || _EntryArgs(call.dwEntry) != (int)call.cArgs ||
        call.cCalls == 0 || call.cCalls > CHANNEL_CALLS_MAX)
        return _Refuse(ERROR_BAD_ARGUMENTS);
    DWORD cbAnswer = _AnswerSize(&call, pb, cb);
    if (!cbAnswer)
        return _Refuse(ERROR_BAD_ARGUMENTS);
    BYTE *pbAnswer = (BYTE *)calloc(1, cbAnswer);
    if (!pbAnswer)
        return _Refuse(ERROR_NOT_ENOUGH_MEMORY);
    CALL_ARG rgArg[CHANNEL_ARGS_MAX];
    const BYTE *rgpData[CHANNEL_ARGS_MAX];
    DWORD ib = sizeof(call), ibAnswer = sizeof(DWORD), cMade = 0;
    for (BOOL bGoOn = TRUE; bGoOn && cMade < call.cCalls; cMade++) {
        int nResult = 0;
        _ParseCall(pb, cb, &ib, call.cArgs, rgArg, rgpData);     // parsed once already
        if (!_MakeCall(call.dwEntry, call.cArgs, rgArg, rgpData, pbAnswer, &ibAnswer, &nResult))
            break;
        bGoOn = _GoesOn(&call, nResult);
    }
    memcpy(pbAnswer, &cMade, sizeof(cMade));
    BOOL bOk = _Answer(OP_CALL, pbAnswer, cbAnswer);
    free(pbAnswer);
    return bOk;
}

// Serves one request; FALSE ends the helper (the channel is gone, or its
// messages cannot be told apart any more). A request that it does not
// take is refused.
static BOOL _Serve(void)
{
    // The header and what came with it in one read, the rest after it.
    BYTE rgbFirst[CHANNEL_SMALL];
    CHANNEL_HEADER hdr;
    int cbHave = _ReceiveOnPipe(_PlainTransfer, ghPipe, &hdr, rgbFirst,
                                sizeof(rgbFirst) - sizeof(hdr));
    if (cbHave < 0 || hdr.dwMagic != CHANNEL_MAGIC || hdr.cbBody > CHANNEL_BODY_MAX ||
        (DWORD)cbHave > hdr.cbBody)
        return FALSE;
    BYTE *pb = (BYTE *)malloc(hdr.cbBody + sizeof(WCHAR));
    if (pb)
        memcpy(pb, rgbFirst, cbHave);
    if (!pb || !_ReadPipe(_PlainTransfer, ghPipe, pb + cbHave, hdr.cbBody - cbHave)) {
        free(pb);
        return FALSE;
    }
    BOOL bOk = -1;
    DWORD cb = hdr.cbBody;
    DWORD dwModule = 0;
    if (cb >= sizeof(DWORD))
        memcpy(&dwModule, pb, sizeof(dwModule));
    switch (hdr.dwOp) {
    case OP_LOAD_BY_NAME:
        if (cb && pb[cb - 1] == '\0')
            bOk = _AnswerLoad(hdr.dwOp, _Keep(_LoadSystemLibrary((const char *)pb)));
        break;
    case OP_LOAD_AT:
        if (cb >= sizeof(WCHAR) && cb % sizeof(WCHAR) == 0 && !pb[cb - 1] && !pb[cb - 2])
            bOk = _AnswerLoad(hdr.dwOp, _Keep(_LoadLibraryAtW((const WCHAR *)pb)));
        break;
    case OP_FREE:
        if (cb == sizeof(DWORD)) {
            if (_Forget(dwModule))
                FreeLibrary((HMODULE)(ULONG_PTR)dwModule);
            bOk = _Answer(hdr.dwOp, NULL, 0);
        }
        break;
    case OP_PROC:
        bOk = _AnswerLoad(hdr.dwOp, (void *)_LookUp(pb, cb));
        break;
    case OP_CALL:
        bOk = _Call(pb, cb);
        break;
    default:
        bOk = _Refuse(ERROR_INVALID_FUNCTION);
        break;
    }
    if (bOk == -1)              // a known request with a body that is none of its own
        bOk = _Refuse(ERROR_BAD_ARGUMENTS);
    free(pb);
    return bOk;
}

// A Palm library that crashes ends the helper at once: no error-report
// window keeps it alive with its pipe open, and the library sees the end.
static LONG WINAPI _EndAtCrash(EXCEPTION_POINTERS *pInfo)
{
    TerminateProcess(GetCurrentProcess(), pInfo->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR pszCmdLine, int)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(_EndAtCrash);
    // What the libraries write to a standard handle goes nowhere.
    SetStdHandle(STD_INPUT_HANDLE, NULL);
    SetStdHandle(STD_OUTPUT_HANDLE, NULL);
    SetStdHandle(STD_ERROR_HANDLE, NULL);
    ghPipe = _OpenChannel(pszCmdLine);
    if (!ghPipe)
        return 1;
    while (_Serve()) {
    }
    return 0;
}
