// The helper process and its pipe. The pipe is made without an inheritable
// handle, so no process that this one starts can take it; the helper opens
// it by its name and proves at once that it is the process started here.
// A job object that kills on close ends the helper with this process even
// when no detach comes.
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "helper/channel.h"
#include "palm/palm.h"
#include "palm/x64/helper_channel.h"

enum { END_BROKE, END_ENDED, END_LATE };

static HANDLE     ghHelperProcess;
static HANDLE     ghHelperJob;
static HANDLE     ghPipe;
static OVERLAPPED gov;                  // the one pipe operation under way, and its event
static DWORD      gdwHelperGeneration;
static DWORD      gdwHelperFault;       // the error of the last fault, 0 while none
static HANDLE     ghLock;               // a mutex: one request at a time
static DWORD      gdwRequestThread;     // the thread inside a request, 0 for none
static BOOL       gbDetaching;
static DWORD      gdwWaitStart, gmsWaitLimit;
static int        gnWaitEnd;            // why the last transfer failed

DWORD _HelperGeneration(void) { return gdwHelperGeneration; }

BOOL _HelperFaulted(void) { return gdwHelperFault != 0; }

void _HelperDetaching(void) { gbDetaching = TRUE; }

// The helper's full path: the folder of this library's own file.
static int _HelperPath(WCHAR *pwszPath, char *pszShown)
{
    DWORD cch = GetModuleFileNameW(ghModule, pwszPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return 0;
    size_t cchFolder = _FolderPartLenW(pwszPath);
    pwszPath[cchFolder] = L'\0';
    if (cchFolder + sizeof(HELPER_FILE_NAME) > MAX_PATH)
        return 0;
    MultiByteToWideChar(CP_ACP, 0, HELPER_FILE_NAME, -1, pwszPath + cchFolder,
                        (int)(MAX_PATH - cchFolder));
    _NarrowText(pwszPath, pszShown, MAX_PATH);
    return 1;
}

static void _CloseHandle(HANDLE *ph)
{
    if (*ph) {
        CloseHandle(*ph);
        *ph = NULL;
    }
}

// Closes the channel; the helper ends at its end of the pipe. msWait: how
// long it may take before it is ended.
static void _CloseHelper(DWORD msWait)
{
    _CloseHandle(&ghPipe);
    _CloseHandle(&gov.hEvent);
    if (ghHelperProcess) {
        if (WaitForSingleObject(ghHelperProcess, msWait) == WAIT_TIMEOUT)
            TerminateProcess(ghHelperProcess, ERROR_BROKEN_PIPE);
        _CloseHandle(&ghHelperProcess);
    }
    _CloseHandle(&ghHelperJob);
}

// A fault of the channel: the helper goes, and with it every handle that it
// gave, the loaded libraries' too.
static int _Fault(DWORD dwError)
{
    _CloseHelper(0);
    gdwHelperFault = dwError;
    ghCondMgr = NULL;
    ghInstAid = NULL;
    SetLastError(dwError);
    return 0;
}

// Waits for hEvent within the limit of the request under way, and on the
// helper's process; serves the messages sent to this thread meanwhile,
// unless the last detach runs. FALSE with gnWaitEnd when it did not come.
static BOOL _WaitFor(HANDLE hEvent)
{
    HANDLE rgh[2] = { hEvent, ghHelperProcess };
    for (;;) {
        DWORD msWait = INFINITE;
        if (gmsWaitLimit != INFINITE) {
            DWORD msPassed = GetTickCount() - gdwWaitStart;
            if (msPassed >= gmsWaitLimit) {
                gnWaitEnd = END_LATE;
                return FALSE;
            }
            msWait = gmsWaitLimit - msPassed;
        }
        DWORD cWait = rgh[1] ? 2 : 1;
        DWORD dw = gbDetaching ? WaitForMultipleObjects(cWait, rgh, FALSE, msWait)
                               : MsgWaitForMultipleObjects(cWait, rgh, FALSE, msWait, QS_SENDMESSAGE);
        if (dw == WAIT_OBJECT_0)
            return TRUE;
        if (dw == WAIT_OBJECT_0 + 1 && cWait == 2) {
            gnWaitEnd = END_ENDED;
            return FALSE;
        }
        if (dw == WAIT_OBJECT_0 + cWait) {
            MSG msg;
            PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        } else if (dw != WAIT_TIMEOUT) {
            gnWaitEnd = END_BROKE;
            return FALSE;
        }
    }
}

// The library's transfer on the pipe: overlapped, so that the wait for it
// is _WaitFor's.
static BOOL _AwaitTransfer(HANDLE hPipe, BOOL bWrite, void *pv, DWORD cb, DWORD *pcbDone)
{
    *pcbDone = 0;
    ResetEvent(gov.hEvent);
    gov.Offset = gov.OffsetHigh = 0;
    BOOL bOk = bWrite ? WriteFile(hPipe, pv, cb, NULL, &gov) : ReadFile(hPipe, pv, cb, NULL, &gov);
    if (!bOk && GetLastError() != ERROR_IO_PENDING) {
        gnWaitEnd = END_BROKE;
        return FALSE;
    }
    if (!_WaitFor(gov.hEvent)) {
        CancelIo(hPipe);
        GetOverlappedResult(hPipe, &gov, pcbDone, TRUE);
        return FALSE;
    }
    if (!GetOverlappedResult(hPipe, &gov, pcbDone, FALSE) || *pcbDone == 0) {
        gnWaitEnd = END_BROKE;
        return FALSE;
    }
    return TRUE;
}

static void _BeginWait(DWORD msLimit)
{
    gdwWaitStart = GetTickCount();
    gmsWaitLimit = msLimit;
}

// The end of a request that got no answer: a helper that ended, or one
// that did not answer in time, which is ended now.
static int _NoAnswer(const char *pszDoing)
{
    if (gnWaitEnd == END_LATE)
        _Trace(2, "Failed - helper %s gave no answer within %lu ms while %s, ended it\n",
               HELPER_FILE_NAME, (unsigned long)gmsWaitLimit, pszDoing);
    else
        _Trace(2, "Failed - helper %s ended while %s\n", HELPER_FILE_NAME, pszDoing);
    return _Fault(gnWaitEnd == END_LATE ? ERROR_TIMEOUT : ERROR_BROKEN_PIPE);
}

// A job that ends the helper when its last handle closes, with this
// process at the latest. NULL where none can be made (a host in a job
// that allows no other, as on Windows 7): the end of the pipe still ends
// the helper.
static HANDLE _KillOnCloseJob(HANDLE hProcess)
{
    HANDLE hJob = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info;
    ZeroMemory(&info, sizeof(info));
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (hJob &&
        SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &info, sizeof(info)) &&
        AssignProcessToJobObject(hJob, hProcess))
        return hJob;
    _Trace(2, "helper %s has no job of its own (error %lu): it ends when its pipe closes\n",
           HELPER_FILE_NAME, GetLastError());
    if (hJob)
        CloseHandle(hJob);
    return NULL;
}

// A pipe name that no other helper's start uses: this process, the helpers
// that it started and the clock. A name taken all the same fails the
// start (the pipe must be the first of its name).
static void _PipeName(char *pszName, size_t cbName)
{
    LARGE_INTEGER li;
    QueryPerformanceCounter(&li);
    if (cbName >= 80)           // the longest name that the numbers give is 56 characters
        wsprintfA(pszName, "\\\\.\\pipe\\Dockhand-%lu-%lu-%08lx%08lx", GetCurrentProcessId(),
                  gdwHelperGeneration, (unsigned long)li.LowPart, GetTickCount());
}

// Starts the helper suspended, with the pipe's name on its command line
// and no handle to inherit, in its job; hProof becomes hers too, as
// *pdwProof in her handle table. FALSE with the last error on failure.
static BOOL _CreateHelper(WCHAR *pwszExe, const char *pszPipe, HANDLE hProof, DWORD *pdwProof,
                          PROCESS_INFORMATION *ppi)
{
    WCHAR wszCmdLine[MAX_PATH + 80];
    int cch = wsprintfW(wszCmdLine, L"\"%s\" ", pwszExe);
    MultiByteToWideChar(CP_ACP, 0, pszPipe, -1, wszCmdLine + cch, (int)(MAX_PATH + 80 - cch));
    WCHAR wszDir[MAX_PATH];
    lstrcpyW(wszDir, pwszExe);
    wszDir[_FolderPartLenW(wszDir)] = L'\0';
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    if (!CreateProcessW(pwszExe, wszCmdLine, NULL, NULL, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                        NULL, wszDir, &si, ppi))
        return FALSE;
    HANDLE hRemote = NULL;
    if (!DuplicateHandle(GetCurrentProcess(), hProof, ppi->hProcess, &hRemote, EVENT_MODIFY_STATE,
                         FALSE, 0)) {
        DWORD dwError = GetLastError();
        TerminateProcess(ppi->hProcess, dwError);
        CloseHandle(ppi->hThread);
        CloseHandle(ppi->hProcess);
        SetLastError(dwError);
        return FALSE;
    }
    *pdwProof = (DWORD)(ULONG_PTR)hRemote;
    return TRUE;
}

// Connects the pipe and greets the helper: 1 when the other end is hers.
static int _Greet(HANDLE hProof, DWORD dwProof, const char *pszDoing)
{
    _BeginWait(HELPER_START_LIMIT);
    ResetEvent(gov.hEvent);
    if (!ConnectNamedPipe(ghPipe, &gov)) {
        DWORD dwError = GetLastError(), cb;
        if (dwError == ERROR_IO_PENDING) {
            if (!_WaitFor(gov.hEvent)) {
                CancelIo(ghPipe);
                GetOverlappedResult(ghPipe, &gov, &cb, TRUE);
                return _NoAnswer(pszDoing);
            }
        } else if (dwError != ERROR_PIPE_CONNECTED) {
            gnWaitEnd = END_BROKE;
            return _NoAnswer(pszDoing);
        }
    }
    CHANNEL_HEADER hdr;
    BYTE rgb[CHANNEL_SMALL];
    if (!_SendOnPipe(_AwaitTransfer, ghPipe, OP_HELLO, &dwProof, sizeof(dwProof)) ||
        _ReceiveOnPipe(_AwaitTransfer, ghPipe, &hdr, rgb, sizeof(rgb) - sizeof(hdr)) < 0)
        return _NoAnswer(pszDoing);
    if (WaitForSingleObject(hProof, 0) != WAIT_OBJECT_0 || hdr.dwMagic != CHANNEL_MAGIC ||
        hdr.dwOp != OP_HELLO || hdr.cbBody != 0) {
        _Trace(2, "Failed - the other end of helper %s's pipe is not the helper, ended it\n",
               HELPER_FILE_NAME);
        return _Fault(ERROR_ACCESS_DENIED);
    }
    return 1;
}

static int _StartHelper(const char *pszDoing)
{
    WCHAR wszExe[MAX_PATH];
    char szShown[MAX_PATH], szPipe[80];
    if (!_HelperPath(wszExe, szShown)) {
        _Trace(2, "Failed - helper %s: path longer than %d characters\n", HELPER_FILE_NAME,
               MAX_PATH - 1);
        return _Fault(ERROR_FILENAME_EXCED_RANGE);
    }
    _PipeName(szPipe, sizeof(szPipe));
    ghPipe = CreateNamedPipeA(szPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                          FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                              NULL);
    if (ghPipe == INVALID_HANDLE_VALUE)
        ghPipe = NULL;
    gov.hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE hProof = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (!ghPipe || !gov.hEvent || !hProof) {
        DWORD dwError = GetLastError();
        _Trace(2, "Failed - no pipe for helper %s: error %lu\n", szShown, dwError);
        if (hProof)
            CloseHandle(hProof);
        return _Fault(dwError);
    }
    PROCESS_INFORMATION pi;
    DWORD dwProof = 0;
    if (!_CreateHelper(wszExe, szPipe, hProof, &dwProof, &pi)) {
        DWORD dwError = GetLastError();
        CloseHandle(hProof);
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
            _Trace(2, "Failed - helper %s not found\n", szShown);
        else
            _Trace(2, "Failed - helper %s could not be started: error %lu\n", szShown, dwError);
        return _Fault(dwError);
    }
    ghHelperProcess = pi.hProcess;
    ghHelperJob = _KillOnCloseJob(pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    gdwHelperGeneration++;
    gdwHelperFault = 0;
    int nGreeted = _Greet(hProof, dwProof, pszDoing);
    CloseHandle(hProof);
    return nGreeted;
}

// Takes the lock, serving sent messages while another thread's request
// runs. FALSE for a request made from a message that this thread serves
// while its own request waits: the channel holds one at a time.
static BOOL _Lock(void)
{
    if (!ghLock) {
        HANDLE h = CreateMutexW(NULL, FALSE, NULL);
        if (!h || InterlockedCompareExchangePointer(&ghLock, h, NULL))
            CloseHandle(h);
        if (!ghLock)
            return FALSE;
    }
    if (gdwRequestThread == GetCurrentThreadId())
        return FALSE;
    for (DWORD dwStart = GetTickCount();;) {
        DWORD msWait = INFINITE, msPassed = GetTickCount() - dwStart;
        if (gbDetaching) {
            if (msPassed >= HELPER_ANSWER_LIMIT)
                return FALSE;
            msWait = HELPER_ANSWER_LIMIT - msPassed;
        }
        DWORD dw = gbDetaching ? WaitForSingleObject(ghLock, msWait)
                               : MsgWaitForMultipleObjects(1, &ghLock, FALSE, msWait, QS_SENDMESSAGE);
        if (dw == WAIT_OBJECT_0 || dw == WAIT_ABANDONED_0)
            break;
        MSG msg;
        if (dw == WAIT_OBJECT_0 + 1)
            PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        else if (dw != WAIT_TIMEOUT)
            return FALSE;
    }
    gdwRequestThread = GetCurrentThreadId();
    return TRUE;
}

// The state of a request lasts as long as the request.
static void _Unlock(void)
{
    gdwWaitStart = gmsWaitLimit = 0;
    gnWaitEnd = END_BROKE;
    gov.Internal = gov.InternalHigh = 0;
    gdwRequestThread = 0;
    ReleaseMutex(ghLock);
}

static BOOL _IsLoad(DWORD dwOp) { return dwOp == OP_LOAD_BY_NAME || dwOp == OP_LOAD_AT; }

static int _Request(DWORD dwOp, const void *pBody, DWORD cbBody, void *pAnswer, DWORD cbAnswer,
                    BOOL bRestart, const char *pszDoing)
{
    if (gdwHelperFault && !bRestart) {
        SetLastError(gdwHelperFault);
        return 0;
    }
    if (!ghPipe) {
        if (!_IsLoad(dwOp)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        if (!_StartHelper(pszDoing))
            return 0;
    }
    _BeginWait(dwOp == OP_CALL ? INFINITE : HELPER_ANSWER_LIMIT);
    CHANNEL_HEADER hdr;
    BYTE rgb[CHANNEL_SMALL];
    int cbRead;
    if (!_SendOnPipe(_AwaitTransfer, ghPipe, dwOp, pBody, cbBody) ||
        (cbRead = _ReceiveOnPipe(_AwaitTransfer, ghPipe, &hdr, rgb, sizeof(rgb) - sizeof(hdr))) < 0)
        return _NoAnswer(pszDoing);
    DWORD dwRefusal = 0;
    if (hdr.dwMagic == CHANNEL_MAGIC && hdr.dwOp == OP_REFUSED && hdr.cbBody == sizeof(DWORD) &&
        _ReadPipe(_AwaitTransfer, ghPipe, rgb + cbRead, sizeof(DWORD) - (DWORD)cbRead)) {
        memcpy(&dwRefusal, rgb, sizeof(dwRefusal));
        _Trace(2, "Failed - helper %s refused %s: error %lu, ended it\n", HELPER_FILE_NAME,
               pszDoing, (unsigned long)dwRefusal);
        return _Fault(dwRefusal ? dwRefusal : ERROR_INVALID_FUNCTION);
    }
    if (hdr.dwMagic != CHANNEL_MAGIC || hdr.dwOp != dwOp || hdr.cbBody != cbAnswer ||
        (DWORD)cbRead > cbAnswer) {
        _Trace(2, "Failed - helper %s gave a malformed answer while %s, ended it\n",
               HELPER_FILE_NAME, pszDoing);
        return _Fault(ERROR_INVALID_DATA);
    }
    if (cbRead)
        memcpy(pAnswer, rgb, cbRead);
    if (!_ReadPipe(_AwaitTransfer, ghPipe, (BYTE *)pAnswer + cbRead, cbAnswer - (DWORD)cbRead))
        return _NoAnswer(pszDoing);
    return 1;
}

int _HelperRequest(DWORD dwOp, const void *pBody, DWORD cbBody, void *pAnswer, DWORD cbAnswer,
                   BOOL bRestart, const char *pszDoing)
{
    if (!_Lock()) {
        _Trace(2, "Failed - helper %s not asked while another request waits on this thread\n",
               HELPER_FILE_NAME);
        SetLastError(ERROR_BUSY);
        return 0;
    }
    int nAnswered = _Request(dwOp, pBody, cbBody, pAnswer, cbAnswer, bRestart, pszDoing);
    _Unlock();
    return nAnswered;
}

void _EndHelper(BOOL bProcessEnds)
{
    if (bProcessEnds) {
        _CloseHandle(&ghPipe);
        _CloseHandle(&ghHelperProcess);
        _CloseHandle(&ghHelperJob);
    }
    _CloseHelper(2000);
    _CloseHandle(&ghLock);              // no request comes after the last detach
    gdwHelperFault = 0;
    gbDetaching = FALSE;
}
