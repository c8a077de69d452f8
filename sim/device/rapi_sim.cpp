// rapi.dll of the simulated Pocket PC, its link: the call log, one call's
// bookkeeping, the connection, Cancel injection and the test hook. Its
// configuration is in device_config.cpp, the device's files and registry
// in device_files.cpp and device_registry.cpp.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include "rapi_sim.h"

HMODULE ghSimModule;

// Indexed by SimEntry, so the order has to match it. CancelAt= and DropAt= are compared with these
// spellings, case included.
static const char *const s_rgpszEntryNames[SIM_ENTRIES] = {
    "CeRapiInitEx", "CeRapiUninit", "CeGetFileAttributes", "CeCreateFile",
    "CeWriteFile", "CeSetEndOfFile", "CeDeleteFile", "CeMoveFile",
    "CeCloseHandle", "CeCreateDirectory", "CeRegOpenKeyEx", "CeRegQueryValueEx",
    "CeRegCloseKey", "CeGetLastError", "CeRapiGetError",
};

// State of the module and of the current connection.
static struct {
    CRITICAL_SECTION cs;
    FILE     *pLog;
    std::wstring logOpen;           // the path pLog was opened with
    SIMHOOK   pfnHook;
    void     *pHookContext;
    bool      bLive;                // CeRapiInitEx succeeded, no CeRapiUninit yet
    // Set when the link is lost while bLive stays true, so CeRapiUninit still succeeds and
    // CeRapiGetError can tell.
    bool      bDropped;
    int       nCalls;               // calls since CeRapiInitEx
    int       rgnCount[SIM_ENTRIES];
    // The caller's own structure, written again when the connection is signalled, so it has to
    // outlive that or last until CeRapiUninit.
    RAPIINIT *pInit;
    // hEvent goes to the caller but is closed here; hStop and hThread exist only for a connection
    // with a delay.
    HANDLE    hEvent, hStop, hThread;
    volatile HRESULT hrPending;     // the outcome the event will carry
    DWORD     dwLastError;
    HRESULT   hrLastError;
    int       nAttempts;            // CeRapiInitEx calls since the load
} g;


static void _CloseLog()
{
    if (g.pLog)
        fclose(g.pLog);
    g.pLog = nullptr;
}

static void _OpenLog()
{
    if (g.pLog && g.logOpen == gCfg.logFile)
        return;
    _CloseLog();
    g.pLog = gCfg.logFile.empty() ? nullptr : _wfopen(gCfg.logFile.c_str(), L"a");
    g.logOpen = gCfg.logFile;
    if (g.pLog)
        setvbuf(g.pLog, nullptr, _IOFBF, 1 << 16);
}

// ---- Cancel injection ----------------------------------------------------

static BOOL CALLBACK _FindProgress(HWND h, LPARAM lp)
{
    char szClass[16];
    // #32770 is the class of Windows dialogs; the progress bar's number tells this one from other
    // dialogs of the thread. Returning FALSE ends the search at the first match.
    if (GetClassNameA(h, szClass, sizeof(szClass)) && !lstrcmpA(szClass, "#32770") &&
        GetDlgItem(h, 20123 /* the progress bar */)) {
        *(HWND *)lp = h;
        return FALSE;
    }
    return TRUE;
}

// Posts Cancel to the progress dialog of the calling thread the way the
// user would give it; the caller's next message pump sees it.
static const char *_PostCancel()
{
    HWND hDlg = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), _FindProgress, (LPARAM)&hDlg);
    if (!hDlg)
        return "no progress dialog for cancel";
    HWND hButton = GetDlgItem(hDlg, IDCANCEL);
    const std::string &by = gCfg.cancelBy;
    if (by == "click") {
        PostMessageA(hButton, BM_CLICK, 0, 0);
    } else if (by == "esc" || by == "enter") {
        WPARAM vk = by == "esc" ? VK_ESCAPE : VK_RETURN;
        // A key message carries its scan code in bits 16 to 23 and the repeat count in the low
        // word; the key-up adds the two top bits for a key that was down and is released.
        LPARAM scan = (LPARAM)MapVirtualKeyA((UINT)vk, 0) << 16;
        PostMessageA(hButton, WM_KEYDOWN, vk, scan | 1);
        PostMessageA(hButton, WM_KEYUP, vk, scan | 0xC0000001);
    } else {
        PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)hButton);
    }
    return "cancel posted";
}

// ---- One call --------------------------------------------------------------

static void _Drop()
{
    g.bDropped = true;
    SimCloseFiles();
    SimCloseKeys();
}

// Takes the lock, counts the call and applies the drops that settings ask for, before the call
// does its work. The start time is taken ahead of the lock, so waiting for another thread's call
// is part of this call's own time.
SimCall::SimCall(SimEntry entry) : m_entry(entry), m_llStart(SimLinkNow())
{
    EnterCriticalSection(&g.cs);
    // DropAfter=3 lets three calls through; the fourth finds the link gone. CeRapiInitEx clears
    // the counts and is not one of them.
    if (entry == SIM_CeRapiInitEx)
        memset(g.rgnCount, 0, sizeof(g.rgnCount));
    else if (g.bLive && !g.bDropped && gCfg.dropAfter && ++g.nCalls > gCfg.dropAfter)
        _Drop();
    m_nth = ++g.rgnCount[entry];
    m_line = s_rgpszEntryNames[entry];
    // m_line is still the bare entry name here, so the comparison has to come before Text adds the
    // arguments.
    if (g.bLive && !g.bDropped && gCfg.dropAtCall == m_nth && gCfg.dropAt == m_line)
        _Drop();
}

SimCall::~SimCall()
{
    if (gCfg.cancelAtCall == m_nth && gCfg.cancelAt == s_rgpszEntryNames[m_entry])
        Note(_PostCancel());
    m_line += m_notes;
    _OpenLog();
    if (g.pLog) {
        fputs(m_line.c_str(), g.pLog);
        fputc('\n', g.pLog);
        if (m_entry != SIM_CeWriteFile)     // the one call made thousands of times
            fflush(g.pLog);
        if (!g.bLive)                       // between connections the file is free
            _CloseLog();
    }
    // Copied while the lock is held, since the hook itself runs without it and may take its time
    // or make Remote API calls.
    SIMHOOK pfnHook = g.pfnHook;
    void *pContext = g.pHookContext;
    LONGLONG llDue = SimLinkDue(m_llStart, m_cbMoved);
    if (m_entry == SIM_CeRapiInitEx)
        SimLinkStart();                     // the connection's calls owe nothing yet
    LeaveCriticalSection(&g.cs);
    SimLinkWait(llDue);                     // the round trip, without the lock
    if (pfnHook)
        pfnHook(pContext, m_line.c_str());
}

void SimCall::Text(const char *pszFormat, ...)
{
    char sz[2048];
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(sz, sizeof(sz), pszFormat, args);
    va_end(args);
    m_line += sz;
}

void SimCall::Note(const char *pszNote)
{
    m_notes += " [";
    m_notes += pszNote;
    m_notes += "]";
}

void SimCall::Fail(DWORD dwError)
{
    // Both forms are kept, for CeGetLastError and CeRapiGetError. No success clears them, so they
    // mean something only after a call that failed.
    g.dwLastError = dwError;
    g.hrLastError = HRESULT_FROM_WIN32(dwError);
}

void SimDropLink(SimCall &call)
{
    _Drop();
    call.Fail(ERROR_DEVICE_NOT_CONNECTED);
    call.Note("the link drops");
}

bool SimCall::Connected()
{
    if (g.bLive && !g.bDropped)
        return true;
    Fail(ERROR_DEVICE_NOT_CONNECTED);
    Note(g.bDropped ? "dropped" : "not connected");
    return false;
}

// ---- Connection ----------------------------------------------------------

static void _Signal()
{
    // The outcome is stored before the event is set, so a waiter that wakes finds it.
    if (g.pInit)
        g.pInit->hrRapiInit = g.hrPending;
    SetEvent(g.hEvent);
}

static DWORD WINAPI _ConnectLater(LPVOID)
{
    // hStop turns the delay into one that can be cut short: only a full timeout signals the
    // caller. The lock must not be taken here, because _EndConnection waits for this thread while
    // holding it.
    if (WaitForSingleObject(g.hStop, (DWORD)gCfg.connectMs) == WAIT_TIMEOUT)
        _Signal();
    return 0;
}

static void _EndConnection()
{
    // The thread is stopped and waited for first, since it uses the event and pInit released
    // below.
    if (g.hThread) {
        SetEvent(g.hStop);
        WaitForSingleObject(g.hThread, INFINITE);
        CloseHandle(g.hThread);
        CloseHandle(g.hStop);
        g.hThread = g.hStop = nullptr;
    }
    if (g.hEvent)
        CloseHandle(g.hEvent);
    g.hEvent = nullptr;
    g.pInit = nullptr;
    g.bLive = g.bDropped = false;
    SimCloseFiles();
    SimCloseKeys();
}

static void _StartConnection(RAPIINIT *pInit)
{
    SimCreateDirs(gCfg.root);             // a device always has its "\"
    g.bLive = true;
    g.nCalls = 0;
    g.pInit = pInit;
    g.hrPending = gCfg.hrRapiInit;
    g.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pInit->heRapiInit = g.hEvent;
    pInit->hrRapiInit = E_PENDING;
    if (gCfg.connectMs == 0) {
        _Signal();
    } else if (gCfg.connectMs > 0) {
        g.hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g.hThread = CreateThread(nullptr, 0, _ConnectLater, nullptr, 0, nullptr);
    }
}

// The settings of this attempt: an early one fails, one given its own
// CeRapiInitEx result gets it.
static void _ApplyAttempt(int nAttempt)
{
    // FailAttempts=2 gives attempts 1 and 2 the failedAttempt outcome through the event; the third
    // keeps hrRapiInit. InitResultAt= acts on the call's own result instead.
    if (nAttempt <= gCfg.failAttempts)
        gCfg.hrRapiInit = gCfg.failedAttempt;
    if (nAttempt == gCfg.initResultAt)
        gCfg.initResult = gCfg.initResultAtCode;
}

extern "C" HRESULT WINAPI CeRapiInitEx(RAPIINIT *pInit)
{
    SimCall call(SIM_CeRapiInitEx);
    if (g.bLive)
        call.Note("the last connection was not ended");
    // The order matters: the old thread reads gCfg and has to be gone before the settings are
    // replaced, and the attempt's own settings come last so that they override the hostile draw.
    _EndConnection();
    SimLoadConfig();
    SimHostileConnect(call);
    _ApplyAttempt(++g.nAttempts);
    HRESULT hr = gCfg.initResult;
    // A null or wrongly sized structure overrides any configured result, and only 0 starts a
    // connection: S_FALSE or an error leaves bLive false.
    if (!pInit || pInit->cbSize != sizeof(RAPIINIT))
        hr = E_INVALIDARG;
    if (hr == 0)
        _StartConnection(pInit);
    call.Text("(%lu) = 0x%08lX", pInit ? pInit->cbSize : 0, (unsigned long)hr);
    if (hr == 0 && gCfg.connectMs < 0)
        call.Note("connect never");
    else if (hr == 0) {
        char sz[80];
        wsprintfA(sz, "connect after %ld ms: hrRapiInit 0x%08lX", gCfg.connectMs,
                  (unsigned long)gCfg.hrRapiInit);
        call.Note(sz);
    }
    return hr;
}

extern "C" HRESULT WINAPI CeRapiUninit(void)
{
    SimCall call(SIM_CeRapiUninit);
    // bLive is read before the connection ends. A dropped link still counts as live, so it ends
    // with S_OK unless a hostile code replaces it.
    HRESULT hr = (HRESULT)SimHostileCode(SIM_CeRapiUninit, g.bLive ? S_OK : E_FAIL);
    if (SimCountOpenFiles() || SimCountOpenKeys()) {
        char sz[64];
        wsprintfA(sz, "left open: %d files, %d keys", SimCountOpenFiles(), SimCountOpenKeys());
        call.Note(sz);
    }
    _EndConnection();
    call.Text("() = 0x%08lX", (unsigned long)hr);
    return hr;
}

extern "C" DWORD WINAPI CeGetLastError(void)
{
    SimCall call(SIM_CeGetLastError);
    DWORD dwError = SimHostileCode(SIM_CeGetLastError, g.dwLastError);
    call.Text("() = %lu", dwError);
    return dwError;
}

#ifndef SIM_NO_CERAPIGETERROR
extern "C" HRESULT WINAPI CeRapiGetError(void)
{
    SimCall call(SIM_CeRapiGetError);
    // Failures of a file or key leave this at S_OK; a lost link reports the last recorded error.
    HRESULT hr = (HRESULT)SimHostileCode(SIM_CeRapiGetError, g.bDropped ? g.hrLastError : S_OK);
    call.Text("() = 0x%08lX", (unsigned long)hr);
    return hr;
}
#endif

// ---- For tests and demonstrations ----------------------------------------

// Applies one configuration line now (until the configuration is next
// read, at the next connection attempt). "hrRapiInit=" also changes the
// outcome of the connection under way, and "Connect=0" signals it at once.
extern "C" BOOL WINAPI SimSet(LPCSTR pszLine)
{
    int cch = MultiByteToWideChar(CP_UTF8, 0, pszLine, -1, nullptr, 0);
    std::wstring line(cch > 0 ? cch - 1 : 0, L'\0');
    if (cch > 1)
        MultiByteToWideChar(CP_UTF8, 0, pszLine, -1, &line[0], cch);
    EnterCriticalSection(&g.cs);
    bool bDone = SimApplyLine(line);
    std::wstring key = SimLower(SimTrim(line.substr(0, line.find(L'='))));
    if (bDone && g.bLive && key == L"hrrapiinit") {
        g.hrPending = gCfg.hrRapiInit;
        if (g.pInit && WaitForSingleObject(g.hEvent, 0) == WAIT_OBJECT_0)
            g.pInit->hrRapiInit = gCfg.hrRapiInit;
    }
    if (bDone && g.bLive && key == L"connect" && gCfg.connectMs == 0)
        _Signal();
    LeaveCriticalSection(&g.cs);
    return bDone;
}

extern "C" void WINAPI SimSetHook(SIMHOOK pfnHook, void *pContext)
{
    // Set together under the lock, so that no call pairs a new hook with the old context.
    EnterCriticalSection(&g.cs);
    g.pfnHook = pfnHook;
    g.pHookContext = pContext;
    LeaveCriticalSection(&g.cs);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpReserved)
{
    if (fdwReason == DLL_PROCESS_ATTACH) {
        ghSimModule = hinstDLL;
        InitializeCriticalSection(&g.cs);
        SimLoadConfig();
        SimHostileLoad(hinstDLL);
    } else if (fdwReason == DLL_PROCESS_DETACH) {
        _CloseLog();        // the process may be ending: nothing else is waited for
        (void)lpReserved;
    }
    return TRUE;
}
