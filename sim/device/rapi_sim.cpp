// rapi.dll of the simulated Pocket PC: configuration, call log, connection,
// Cancel injection and the test hook. The device's files and registry are
// in device_files.cpp and device_registry.cpp.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <wctype.h>
#include "rapi_sim.h"

// Runs the simulated connection and the bookkeeping around each call. CeRapiInitEx ends any
// earlier connection, reads the settings into gCfg anew and, on success, hands the caller an event
// that is signalled at once, later or never. Every exported Remote API call lives inside a
// SimCall, which takes the lock in its constructor, counts the call and may drop the link; its
// destructor logs the call, releases the lock, waits out the link's time and calls the hook. The
// file and registry tables are guarded by that same lock and emptied with the connection.
SimConfig gCfg;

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
    HMODULE   hModule;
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

// ---- Configuration ------------------------------------------------------

std::wstring SimTrim(const std::wstring &s)
{
    size_t b = s.find_first_not_of(L" \t\r\n"), e = s.find_last_not_of(L" \t\r\n");
    return b == std::wstring::npos ? std::wstring() : s.substr(b, e - b + 1);
}

static std::wstring _Lower(std::wstring s)
{
    for (wchar_t &c : s)
        c = towlower(c);
    return s;
}

// Base 0 takes decimal, 0x and leading-zero octal. The unsigned parse lets an HRESULT such as
// 0x80004005 through as its negative long, where wcstol would stop at LONG_MAX.
static long _Number(const std::wstring &s)
{
    return s[0] == L'-' ? wcstol(s.c_str(), nullptr, 0) : (long)wcstoul(s.c_str(), nullptr, 0);
}

static std::wstring _ConfigPath()
{
    WCHAR wsz[MAX_PATH * 2];
    // A value too long for the buffer returns the size needed, so it falls back to rapi.ini beside
    // the DLL as an unset one does.
    DWORD cch = GetEnvironmentVariableW(L"DOCKHAND_RAPI_INI", wsz, MAX_PATH * 2);
    if (cch && cch < MAX_PATH * 2)
        return wsz;
    GetModuleFileNameW(g.hModule, wsz, MAX_PATH * 2);
    std::wstring path = wsz;
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"rapi.ini";
}

static std::wstring _BaseDir()
{
    std::wstring ini = _ConfigPath();
    size_t cut = ini.find_last_of(L"\\/");
    return cut == std::wstring::npos ? L"." : ini.substr(0, cut);
}

// A configured path: relative ones are taken from the configuration's folder.
static std::wstring _Resolve(const std::wstring &value)
{
    bool bAbsolute = value.size() > 1 && (value[1] == L':' || value[0] == L'\\' || value[0] == L'/');
    std::wstring path = bAbsolute ? value : _BaseDir() + L"\\" + value;
    WCHAR wsz[4096];
    DWORD cch = GetFullPathNameW(path.c_str(), 4096, wsz, nullptr);
    return cch && cch < 4096 ? std::wstring(wsz) : path;
}

bool SimReadLines(const std::wstring &path, std::vector<std::wstring> *pLines)
{
    FILE *f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return false;
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    // Strict UTF-8 is tried first; bytes that are not valid UTF-8 are read in the system's ANSI
    // code page instead. An empty file also makes the call return 0, hence the second test.
    UINT cp = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), (int)bytes.size(),
                                  nullptr, 0) || bytes.empty() ? CP_UTF8 : CP_ACP;
    int cch = MultiByteToWideChar(cp, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
    std::wstring text(cch, L'\0');
    MultiByteToWideChar(cp, 0, bytes.data(), (int)bytes.size(), &text[0], cch);
    pLines->clear();
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find(L'\n', pos);
        std::wstring line = text.substr(pos, end == std::wstring::npos ? end : end - pos);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        pLines->push_back(line);
        pos = end == std::wstring::npos ? text.size() : end + 1;
    }
    return true;
}

static void _CreateDirs(const std::wstring &path)
{
    // Starts at 7 to pass the root in \\?\C:\, whose last backslash is at 6. Folders that exist
    // already just make CreateDirectoryW fail, which is ignored.
    for (size_t i = path.find(L'\\', 7); i != std::wstring::npos; i = path.find(L'\\', i + 1))
        CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

static void _SetRoot(const std::wstring &value)
{
    std::wstring path = _Resolve(value);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    // Long device paths: the root is used in its \\?\ form.
    gCfg.root = path.compare(0, 2, L"\\\\") == 0 ? path : L"\\\\?\\" + path;
}

// "\\Storage Card:0x110": the path, then the attributes after its last colon.
static void _AddAttributes(const std::wstring &value)
{
    size_t colon = value.find_last_of(L':');
    if (colon != std::wstring::npos)
        gCfg.attributes.emplace_back(SimTrim(value.substr(0, colon)),
                                     (DWORD)_Number(SimTrim(value.substr(colon + 1))));
}

// "Name:N": a name and a number after its colon (1 when there is none).
static void _NameAndNumber(const std::wstring &value, std::string *pName, long *pn)
{
    size_t colon = value.find(L':');
    *pName = SimUtf8(SimTrim(value.substr(0, colon)).c_str());
    *pn = colon == std::wstring::npos ? 1 : _Number(SimTrim(value.substr(colon + 1)));
}

static void _SetCancelAt(const std::wstring &value)
{
    long n;
    _NameAndNumber(value, &gCfg.cancelAt, &n);
    gCfg.cancelAtCall = (int)n;
}

// Connection attempts and dropped links: the settings of a device that a
// user cradles late, of an attempt refused by the desktop, of a link lost
// in mid-call. Attempts are counted from the load, across connections.
static bool _ApplyAttemptLine(const std::wstring &key, const std::wstring &value, long n)
{
    std::string name;
    long nAt;
    if (key == L"failattempts") gCfg.failAttempts = n;
    else if (key == L"failedattempt") gCfg.failedAttempt = n;
    else if (key == L"initresultat") {
        // Here the part before the colon is the attempt and the number after it the result:
        // 2:0x80004005 fails the second attempt.
        _NameAndNumber(value, &name, &nAt);         // "N:code"
        gCfg.initResultAt = atoi(name.c_str());
        gCfg.initResultAtCode = nAt;
    } else if (key == L"dropat") {
        _NameAndNumber(value, &gCfg.dropAt, &nAt);  // "Entry:N"
        gCfg.dropAtCall = nAt;
    } else return false;
    return true;
}

bool SimApplyLine(const std::wstring &line)
{
    std::wstring text = SimTrim(line);
    size_t eq = text.find(L'=');
    if (text.empty() || text[0] == L'#' || text[0] == L';' || eq == std::wstring::npos)
        return false;
    std::wstring key = _Lower(SimTrim(text.substr(0, eq))), value = SimTrim(text.substr(eq + 1));
    // A comment may follow a value after white space.
    size_t hash = value.find(L" #");
    if (hash != std::wstring::npos)
        value = SimTrim(value.substr(0, hash));
    long n = value.empty() ? 0 : _Number(value);
    // A later line replaces an earlier one, except for Attributes= and FailCreate=, which add to
    // their lists. Keys not matched here go on to _ApplyAttemptLine.
    if (key == L"deviceroot") _SetRoot(value);
    else if (key == L"registry") gCfg.registryFile = _Resolve(value);
    else if (key == L"log") gCfg.logFile = _Lower(value) == L"off" ? L"" : _Resolve(value);
    else if (key == L"initresult") gCfg.initResult = n;
    else if (key == L"connect") gCfg.connectMs = _Lower(value) == L"never" ? -1 : n;
    else if (key == L"hrrapiinit") gCfg.hrRapiInit = n;
    else if (key == L"linkspeed") gCfg.linkSpeed = _wtof(value.c_str());
    else if (key == L"linklatency") gCfg.linkLatencyUs = _wtof(value.c_str());
    else if (key == L"failwriteat") gCfg.failWriteAt = n;
    else if (key == L"shortwriteat") gCfg.shortWriteAt = n;
    else if (key == L"failsetendat") gCfg.failSetEndAt = n;
    else if (key == L"failcloseat") gCfg.failCloseAt = n;
    else if (key == L"attributes") _AddAttributes(value);
    else if (key == L"failmove") gCfg.failMove = n != 0;
    else if (key == L"failmoveat") gCfg.failMoveAt = n;
    else if (key == L"faildeleteat") gCfg.failDeleteAt = n;
    else if (key == L"failcreatedirectory") gCfg.failCreateDirectory = n != 0;
    else if (key == L"failcreate") gCfg.failCreate.push_back(value);
    else if (key == L"failcreateat") gCfg.failCreateAt = n;
    else if (key == L"dropafter") gCfg.dropAfter = n;
    else if (key == L"querybytes") gCfg.queryBytes = n;
    else if (key == L"querywritesnothing") gCfg.queryWritesNothing = n != 0;
    else if (key == L"cancelat") _SetCancelAt(value);
    else if (key == L"cancelby") gCfg.cancelBy = SimUtf8(_Lower(value).c_str());
    else if (key == L"hostile") gCfg.hostile = (unsigned long)n;
    else return _ApplyAttemptLine(key, value, n);
    return true;
}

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

void SimLoadConfig()
{
    // Starts from the defaults, so nothing set by SimSet or an earlier reading survives.
    gCfg = SimConfig();
    _SetRoot(L"Device");
    gCfg.registryFile = _Resolve(L"registry.txt");
    gCfg.logFile = _Resolve(L"rapi.log");
    std::vector<std::wstring> lines;
    if (SimReadLines(_ConfigPath(), &lines))
        for (const std::wstring &line : lines)
            SimApplyLine(line);
    SimLoadRegistry(gCfg.registryFile);
}

// ---- Helpers -------------------------------------------------------------

std::string SimUtf8(LPCWSTR pwsz)
{
    if (!pwsz)
        return "(null)";
    int cb = WideCharToMultiByte(CP_UTF8, 0, pwsz, -1, nullptr, 0, nullptr, nullptr);
    std::string s(cb > 0 ? cb - 1 : 0, '\0');
    if (cb > 1)
        WideCharToMultiByte(CP_UTF8, 0, pwsz, -1, &s[0], cb, nullptr, nullptr);
    return s;
}

bool SimMapPath(LPCWSTR pwszDevice, std::wstring *pPath)
{
    if (!pwszDevice)
        return false;
    *pPath = gCfg.root;
    std::wstring device = pwszDevice;
    for (size_t pos = 0; pos <= device.size();) {
        size_t end = device.find_first_of(L"\\/", pos);
        std::wstring part = device.substr(pos, end == std::wstring::npos ? end : end - pos);
        if (part == L"..")
            return false;
        if (!part.empty() && part != L".")
            *pPath += L"\\" + part;
        pos = end == std::wstring::npos ? device.size() + 1 : end + 1;
    }
    return true;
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
    _CreateDirs(gCfg.root);             // a device always has its "\"
    g.bLive = true;
    g.nCalls = 0;
    g.pInit = pInit;
    g.hrPending = gCfg.hrRapiInit;
    // Manual reset, so the event stays set for every wait, the one in SimSet included.
    g.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pInit->heRapiInit = g.hEvent;
    // The caller sees E_PENDING until _Signal replaces it; with Connect=0 that happens before
    // CeRapiInitEx returns, and with never only if SimSet steps in.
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
    std::wstring key = _Lower(SimTrim(line.substr(0, line.find(L'='))));
    // The pending outcome serves an event still to come. If the event is set already, the caller's
    // structure is changed directly; the wait with timeout 0 only tests.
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
        // _ConfigPath needs hModule, and SimHostileLoad needs the seed that SimLoadConfig reads,
        // which fixes the order.
        g.hModule = hinstDLL;
        InitializeCriticalSection(&g.cs);
        SimLoadConfig();
        SimHostileLoad(hinstDLL);
    } else if (fdwReason == DLL_PROCESS_DETACH) {
        _CloseLog();        // the process may be ending: nothing else is waited for
        (void)lpReserved;
    }
    return TRUE;
}
