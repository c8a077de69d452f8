// HotSync Manager control: stopping it through its main window, or starting
// the program that the Conduit Manager names.
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "core/unattended.h"
#include "palm/palm.h"
#include "Dockhand.h"

#define HOTSYNC_WINDOW_CLASS "KittyHawk"
#define WM_HOTSYNC_SHUTDOWN  0xBEC5

// How long a HotSync Manager may take to handle its shutdown message: long
// enough for a slow machine that first ends a synchronisation and saves its
// settings; the setup program waits no longer than that.
#define HOTSYNC_REPLY_LIMIT 30000

// A HotSync Manager whose send failed may be on its way out: its process is
// waited for that long, no longer. Without the process (one that this user
// may not open) its window is watched as long: it goes with the process.
#define HOTSYNC_END_WAIT 1000

// Whether HotSync Manager ended within HOTSYNC_END_WAIT: its process, or
// without one its window. A window that went while its process lives on
// (a HotSync Manager that still saves its settings) is no end. Messages
// sent to this thread meanwhile are served: a HotSync Manager that sends
// one to the setup's windows as it goes waits for the answer before it
// ends.
static BOOL _HotSyncEnded(HWND hwndHotSync, HANDLE hProcess)
{
    for (DWORD dwStart = GetTickCount();;) {
        if (!hProcess && !IsWindow(hwndHotSync))
            return TRUE;
        DWORD dwPassed = GetTickCount() - dwStart;
        if (dwPassed >= HOTSYNC_END_WAIT)
            return FALSE;
        DWORD dwWait = hProcess ? HOTSYNC_END_WAIT - dwPassed : 20;
        DWORD dw = MsgWaitForMultipleObjects(hProcess ? 1 : 0, &hProcess, FALSE, dwWait,
                                             QS_SENDMESSAGE);
        if (hProcess && dw == WAIT_OBJECT_0)
            return TRUE;
        if (dw == WAIT_FAILED)
            return FALSE;
        MSG msg;
        if (dw == WAIT_OBJECT_0 + (hProcess ? 1 : 0))
            PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

HANDLE _OpenHotSyncProcess(HWND hwndHotSync)
{
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hwndHotSync, &dwProcessId);
    return dwProcessId ? OpenProcess(SYNCHRONIZE, FALSE, dwProcessId) : NULL;
}

int _SendShutdown(HWND hwndHotSync, HANDLE hProcess, UINT msLimit)
{
    // A window that went before the send (while the user read the message
    // box) is not sent to: it did not go on this message. One that does
    // not answer at all (its thread has not looked at its messages for some
    // seconds) is given up at once, and the trace says so.
    BOOL bThere = IsWindow(hwndHotSync);
    DWORD_PTR dwReply = 0;
    DWORD dwStart = GetTickCount();
    if (bThere && SendMessageTimeoutA(hwndHotSync, WM_HOTSYNC_SHUTDOWN, 1, 0, SMTO_ABORTIFHUNG,
                                      msLimit, &dwReply))
        return 1;
    DWORD dwError = bThere ? GetLastError() : ERROR_INVALID_WINDOW_HANDLE;
    // A time-out long before the limit is the system's own give-up of a
    // hung window: it was not waited for at all.
    BOOL bHung = dwError == ERROR_TIMEOUT && GetTickCount() - dwStart < msLimit / 2;
    if (_HotSyncEnded(hwndHotSync, hProcess)) {
        if (bThere)
            _Trace(1, "HotSync Manager went while it handled the shutdown message\n");
        else
            _Trace(1, "HotSync Manager went before the shutdown message was sent\n");
        return 1;
    }
    if (!IsWindow(hwndHotSync))
        _Trace(1, "Failed - HotSync Manager's window went, but its process did not end within "
                  "%d ms\n", HOTSYNC_END_WAIT);
    else if (bHung)
        _Trace(1, "Failed - HotSync Manager is hung: the system gave the shutdown message up "
                  "without waiting: error %d\n", (int)dwError);
    else
        _Trace(1, "Failed - HotSync Manager did not handle the shutdown message within %u ms: "
                  "error %d\n", msLimit, (int)dwError);
    return 0;
}

// Tells the user (when there is a message), then asks HotSync Manager's
// window to shut down. 1 when it did, 0 when there was no window, -1 when
// the window did not answer in time.
static int _StopHotSync(LPCSTR szAppName, LPCSTR szMessage, LPCSTR szWindowClass)
{
    const char *pszClass = szWindowClass ? szWindowClass : HOTSYNC_WINDOW_CLASS;
    _Trace(1, "shutting down, szAppName=%I64d,szMessage=%I64d,szWindowClass=%s\n",
           _TracePtr(szAppName), _TracePtr(szMessage), pszClass);
    HWND hwndHotSync = FindWindowA(pszClass, NULL);
    if (!hwndHotSync) {
        _Trace(1, "Could not find HotSync Manager window\n");
        return 0;
    }
    // The process is taken before the message box: the window may go while
    // the user reads it, and with it the way to the process.
    HANDLE hProcess = _OpenHotSyncProcess(hwndHotSync);
    if (szMessage)
        _MessageBox(GetFocus(), szMessage, szAppName, MB_ICONINFORMATION);
    int nStopped = _SendShutdown(hwndHotSync, hProcess, HOTSYNC_REPLY_LIMIT);
    if (hProcess)
        CloseHandle(hProcess);
    return nStopped ? 1 : -1;
}

// Starts szExe, quoted, in szDir (the host's current folder when empty).
static int _RunHotSync(const char *szExe, const char *szDir)
{
    char szCmdLine[MAX_PATH + 2];
    szCmdLine[0] = '"';
    szCmdLine[1] = '\0';
    _AppendText(szCmdLine, sizeof(szCmdLine), szExe);
    _AppendText(szCmdLine, sizeof(szCmdLine), "\"");
    if (!szDir[0]) {
        _Trace(1, "No HotSync Manager folder, starting in the current folder\n");
        szDir = NULL;
    }

    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(NULL, szCmdLine, NULL, NULL, FALSE, 0, NULL, szDir, &si, &pi)) {
        _Trace(1, "Failed - could not start %s: error %d\n", szCmdLine, (int)GetLastError());
        return -1;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
}

// Asks the Conduit Manager for HotSync Manager and starts it.
static int _StartHotSync(void)
{
    _Trace(1, "starting up\n");
    CMGETHOTSYNCEXECPATH pfnGetPath = _Proc<CMGETHOTSYNCEXECPATH>(ghCondMgr, "CmGetHotSyncExecPath");
    if (!pfnGetPath) {
        _Trace(1, "Failed - CondMgr.dll lacks CmGetHotSyncExecPath\n");
        return -1;
    }

    // Both buffers start empty, so that an answer that fills nothing shows
    // as an empty text.
    char szExe[MAX_PATH] = "";
    int cbExe = sizeof(szExe);
    int nResult = _CallPathEntry(pfnGetPath, szExe, sizeof(szExe), &cbExe);
    int bWhole = _TextLen(szExe, sizeof(szExe)) < sizeof(szExe);
    if (!bWhole)
        szExe[0] = '\0';           // a cut path could name another program
    char szDir[MAX_PATH] = "";
    _GetCorePath(ghCondMgr, szDir, sizeof(szDir));
    _Trace(1, "CmGetHotSyncExecPath returned path = %s, result = %d\n", szExe, nResult);
    if (nResult != 0 || (bWhole && !szExe[0])) {    // an empty answer names no program
        _Trace(1, "Failed - no HotSync Manager path\n");
        return -1;
    }
    if (!bWhole) {
        _Trace(1, "Failed - HotSync Manager path longer than %d characters\n", MAX_PATH - 1);
        return -1;
    }
    return _RunHotSync(szExe, szDir);
}

extern "C" int WINAPI StartHotSync(LPCSTR szLocalPath, int bStart, LPCSTR szAppName,
                                   LPCSTR szMessage, LPCSTR szWindowClass)
{
    _Trace(0, "StartHotSync()\n");
    if (!_NeedCondMgr(szLocalPath))
        return -1;
    if (LOWORD(bStart) == 0)
        return _StopHotSync(szAppName, szMessage, szWindowClass);
    return _StartHotSync();
}
