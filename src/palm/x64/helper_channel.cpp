// The helper process and its pipes. Only the helper inherits its two pipe
// ends, and a job object that kills on close ends it with this process
// even when no detach comes.
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "helper/channel.h"
#include "palm/palm.h"
#include "palm/x64/helper_channel.h"

static HANDLE ghHelperProcess;
static HANDLE ghHelperJob;
static HANDLE ghToHelper;
static HANDLE ghFromHelper;
static DWORD  gdwHelperGeneration;
static DWORD  gdwHelperFault;        // the error of the last fault, 0 while none

static const char *const krgpszDoing[] = {
    "", "loading a library", "loading a library", "releasing a library",
    "looking up an entry point", "calling an entry point"
};

DWORD _HelperGeneration(void) { return gdwHelperGeneration; }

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
    _CloseHandle(&ghToHelper);
    _CloseHandle(&ghFromHelper);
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

// A job that ends the helper when its last handle closes, with this
// process at the latest. NULL where none can be made: the end of the pipe
// still ends the helper.
static HANDLE _KillOnCloseJob(HANDLE hProcess)
{
    HANDLE hJob = CreateJobObjectW(NULL, NULL);
    if (!hJob)
        return NULL;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info;
    ZeroMemory(&info, sizeof(info));
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &info, sizeof(info)) ||
        !AssignProcessToJobObject(hJob, hProcess)) {
        CloseHandle(hJob);
        return NULL;
    }
    return hJob;
}

// Vista's list of the handles that a new process inherits, looked up at
// run time: Windows XP x64 and Server 2003 lack it.
#define HANDLE_LIST_ATTRIBUTE   0x00020002      // ProcThreadAttributeHandleList, an input
#define EXTENDED_STARTUPINFO    0x00080000
typedef struct HANDLE_LIST_STARTUPINFO {
    STARTUPINFOW StartupInfo;
    void *pAttributeList;
} HANDLE_LIST_STARTUPINFO;
typedef BOOL(WINAPI *INITIALIZEATTRIBUTES)(void *pList, DWORD nCount, DWORD dwFlags, SIZE_T *pcb);
typedef BOOL(WINAPI *UPDATEATTRIBUTE)(void *pList, DWORD dwFlags, DWORD_PTR nAttribute, void *pValue,
                                      SIZE_T cbValue, void *pPrevious, SIZE_T *pcbReturned);
typedef void(WINAPI *DELETEATTRIBUTES)(void *pList);

typedef struct HANDLE_LIST_CALLS {
    INITIALIZEATTRIBUTES pfnInitialize;
    UPDATEATTRIBUTE pfnUpdate;
    DELETEATTRIBUTES pfnDelete;
} HANDLE_LIST_CALLS;

static FARPROC _Kernel32Call(const char *pszName)
{
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), pszName);
}

// All three calls, or FALSE.
static BOOL _HandleListCalls(HANDLE_LIST_CALLS *pCalls)
{
    pCalls->pfnInitialize = reinterpret_cast<INITIALIZEATTRIBUTES>(
        reinterpret_cast<void (*)(void)>(_Kernel32Call("InitializeProcThreadAttributeList")));
    pCalls->pfnUpdate = reinterpret_cast<UPDATEATTRIBUTE>(
        reinterpret_cast<void (*)(void)>(_Kernel32Call("UpdateProcThreadAttribute")));
    pCalls->pfnDelete = reinterpret_cast<DELETEATTRIBUTES>(
        reinterpret_cast<void (*)(void)>(_Kernel32Call("DeleteProcThreadAttributeList")));
    return pCalls->pfnInitialize && pCalls->pfnUpdate && pCalls->pfnDelete;
}

// Starts the helper suspended with hIn and hOut as its standard handles,
// and with pList as its attribute list when there is one.
static BOOL _StartSuspended(WCHAR *pwszExe, HANDLE hIn, HANDLE hOut, void *pList,
                            PROCESS_INFORMATION *ppi)
{
    HANDLE_LIST_STARTUPINFO si;
    ZeroMemory(&si, sizeof(si));
    si.StartupInfo.cb = pList ? sizeof(si) : sizeof(si.StartupInfo);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = hIn;
    si.StartupInfo.hStdOutput = hOut;
    si.pAttributeList = pList;
    WCHAR wszDir[MAX_PATH];
    lstrcpyW(wszDir, pwszExe);
    wszDir[_FolderPartLenW(wszDir)] = L'\0';
    return CreateProcessW(pwszExe, NULL, NULL, NULL, TRUE,
                          CREATE_SUSPENDED | CREATE_NO_WINDOW | (pList ? EXTENDED_STARTUPINFO : 0),
                          NULL, wszDir, &si.StartupInfo, ppi);
}

// Starts the helper suspended with hIn and hOut as its standard handles.
// Where the system has the handle list, they are the only ones that it
// inherits; without it (XP x64, Server 2003) the helper inherits, as every
// child there does, whatever else of this process is inheritable, and
// holds it until it ends with the channel. FALSE with the last error on
// failure.
static BOOL _CreateHelper(WCHAR *pwszExe, HANDLE hIn, HANDLE hOut, PROCESS_INFORMATION *ppi)
{
    HANDLE_LIST_CALLS calls;
    if (!_HandleListCalls(&calls))
        return _StartSuspended(pwszExe, hIn, hOut, NULL, ppi);
    SIZE_T cbList = 0;
    calls.pfnInitialize(NULL, 1, 0, &cbList);
    void *pList = HeapAlloc(GetProcessHeap(), 0, cbList);
    if (!pList) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    HANDLE rgh[2] = { hIn, hOut };
    BOOL bOk = calls.pfnInitialize(pList, 1, 0, &cbList);
    if (bOk) {
        bOk = calls.pfnUpdate(pList, 0, HANDLE_LIST_ATTRIBUTE, rgh, sizeof(rgh), NULL, NULL) &&
              _StartSuspended(pwszExe, hIn, hOut, pList, ppi);
        DWORD dwError = GetLastError();
        calls.pfnDelete(pList);
        SetLastError(dwError);
    }
    DWORD dwError = GetLastError();
    HeapFree(GetProcessHeap(), 0, pList);
    SetLastError(dwError);
    return bOk;
}

static int _StartHelper(void)
{
    WCHAR wszExe[MAX_PATH];
    char szShown[MAX_PATH];
    if (!_HelperPath(wszExe, szShown)) {
        _Trace(2, "Failed - helper %s: path longer than %d characters\n", HELPER_FILE_NAME,
               MAX_PATH - 1);
        return _Fault(ERROR_FILENAME_EXCED_RANGE);
    }
    HANDLE hChildIn = NULL, hChildOut = NULL;
    if (!CreatePipe(&hChildIn, &ghToHelper, NULL, 0) ||
        !CreatePipe(&ghFromHelper, &hChildOut, NULL, 0)) {
        DWORD dwError = GetLastError();
        _Trace(2, "Failed - no pipe for helper %s: error %lu\n", szShown, dwError);
        if (hChildIn)
            CloseHandle(hChildIn);
        return _Fault(dwError);
    }
    // Inheritable only now, and only for this process creation.
    SetHandleInformation(hChildIn, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(hChildOut, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION pi;
    BOOL bStarted = _CreateHelper(wszExe, hChildIn, hChildOut, &pi);
    DWORD dwError = GetLastError();
    CloseHandle(hChildIn);
    CloseHandle(hChildOut);
    if (!bStarted) {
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
    return 1;
}

static int _Ended(DWORD dwOp)
{
    _Trace(2, "Failed - helper %s ended while %s\n", HELPER_FILE_NAME, krgpszDoing[dwOp]);
    return _Fault(ERROR_BROKEN_PIPE);
}

int _HelperRequest(DWORD dwOp, const void *pBody, DWORD cbBody, void *pAnswer, DWORD cbAnswer,
                   BOOL bRestart)
{
    if (gdwHelperFault && !bRestart) {
        SetLastError(gdwHelperFault);
        return 0;
    }
    if (!ghToHelper && !_StartHelper())
        return 0;
    CHANNEL_HEADER hdr;
    int cbRead;
    if (!_SendOnPipe(ghToHelper, dwOp, pBody, cbBody) ||
        (cbRead = _ReceiveOnPipe(ghFromHelper, &hdr, pAnswer, cbAnswer)) < 0)
        return _Ended(dwOp);
    if (hdr.dwMagic != CHANNEL_MAGIC || hdr.dwOp != dwOp || hdr.cbBody != cbAnswer) {
        _Trace(2, "Failed - helper %s gave a malformed answer while %s, ended it\n",
               HELPER_FILE_NAME, krgpszDoing[dwOp]);
        return _Fault(ERROR_INVALID_DATA);
    }
    if (!_ReadPipe(ghFromHelper, (BYTE *)pAnswer + cbRead, cbAnswer - (DWORD)cbRead))
        return _Ended(dwOp);
    return 1;
}

void _EndHelper(void)
{
    _CloseHelper(2000);
    gdwHelperFault = 0;
}
