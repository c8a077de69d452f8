// HotSync Manager stand-in: a top-level window of class "KittyHawk" (or the
// class given as "/class NAME") that logs how it was started and every
// shutdown message it gets, and ends on the one with wParam 1. "/hang"
// stops taking messages once its window is up, as a HotSync Manager stuck
// in a synchronisation does; "/shutdown-delay MS" handles the shutdown
// message only after MS milliseconds ("never": it never returns from it).
// "/exit-in-handler" ends the process inside its handler of the shutdown
// message, before it answers; "/window-gone" destroys the window there and
// ends its thread before it answers, while the process lives on for
// "/linger MS" more milliseconds (default 3000). "/send-before-exit CLASS"
// sends a message to the top-level window of that class (the setup's) just
// before the process ends, and ends once it is answered.
#include "standin.h"
#include <stdlib.h>

#define WM_HOTSYNC_SHUTDOWN 0xBEC5

static std::string gLog;
static DWORD gmsShutdownDelay;
static bool gbExitInHandler, gbWindowGone;
static DWORD gmsLinger;
static std::string gSendBeforeExit;

// The message to the setup's window, answered, before the process ends.
static void _SendBeforeExit()
{
    if (gSendBeforeExit.empty())
        return;
    HWND h = FindWindowA(gSendBeforeExit.c_str(), nullptr);
    DWORD_PTR dwReply = 0;
    BOOL bAnswered = h && SendMessageTimeoutA(h, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &dwReply);
    sim::AppendLine(gLog, sim::Format("sent to %s before exit: %s", gSendBeforeExit.c_str(),
                                      bAnswered ? "answered" : "no answer"));
}

// Keeps the process alive for gmsLinger after its window thread has gone.
static DWORD WINAPI _Linger(void *)
{
    Sleep(gmsLinger);
    _SendBeforeExit();
    sim::AppendLine(gLog, "exit after linger");
    ExitProcess(0);
}

// The two ways of going before the answer to the shutdown message.
static void _GoInHandler(HWND hwnd)
{
    if (gbExitInHandler) {
        _SendBeforeExit();
        sim::AppendLine(gLog, "exit in handler");
        ExitProcess(0);
    }
    if (gbWindowGone) {
        CloseHandle(CreateThread(nullptr, 0, _Linger, nullptr, 0, nullptr));
        DestroyWindow(hwnd);
        sim::AppendLine(gLog, "window gone in handler");
        ExitThread(0);
    }
}

static LRESULT CALLBACK _WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_HOTSYNC_SHUTDOWN:
        // Sent or posted: the caller may rely on the reply.
        sim::AppendLine(gLog, sim::Format("message 0xBEC5 wParam %u %s", (unsigned)wParam,
                                          InSendMessage() ? "sent" : "posted"));
        if (gmsShutdownDelay == INFINITE)
            sim::AppendLine(gLog, "hung");
        Sleep(gmsShutdownDelay);
        if (wParam == 1)
            _GoInHandler(hwnd);
        if (wParam == 1)
            DestroyWindow(hwnd);
        return 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}

// The value after the option pszName, or pszDefault.
static std::string _Option(const char *pszName, const char *pszDefault)
{
    for (int i = 1; i + 1 < __argc; i++)
        if (lstrcmpiA(__argv[i], pszName) == 0)
            return __argv[i + 1];
    return pszDefault;
}

static bool _Flag(const char *pszName)
{
    for (int i = 1; i < __argc; i++)
        if (lstrcmpiA(__argv[i], pszName) == 0)
            return true;
    return false;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    char sz[MAX_PATH];
    DWORD cch = GetEnvironmentVariableA("DOCKHAND_HOTSYNC_LOG", sz, sizeof(sz));
    gLog = cch > 0 && cch < sizeof(sz) ? std::string(sz)
                                       : sim::FolderOf(sim::ModulePath(nullptr)) + "\\HotSync.log";
    std::string cls = _Option("/class", "KittyHawk");
    std::string delay = _Option("/shutdown-delay", "0");
    gmsShutdownDelay = delay == "never" ? INFINITE : strtoul(delay.c_str(), nullptr, 10);
    gbExitInHandler = _Flag("/exit-in-handler");
    gbWindowGone = _Flag("/window-gone");
    gmsLinger = strtoul(_Option("/linger", "3000").c_str(), nullptr, 10);
    gSendBeforeExit = _Option("/send-before-exit", "");
    GetCurrentDirectoryA(sizeof(sz), sz);
    sim::AppendLine(gLog, sim::Format("start pid %lu", GetCurrentProcessId()));
    sim::AppendLine(gLog, "program " + sim::ModulePath(nullptr));
    sim::AppendLine(gLog, std::string("command line ") + GetCommandLineA());
    sim::AppendLine(gLog, std::string("working directory ") + sz);
    sim::AppendLine(gLog, "class " + cls);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = _WndProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = cls.c_str();
    if (!RegisterClassA(&wc) ||
        !CreateWindowA(cls.c_str(), "HotSync Manager", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                       CW_USEDEFAULT, 320, 200, nullptr, nullptr, hInstance, nullptr)) {
        sim::AppendLine(gLog, sim::Format("no window, error %lu", GetLastError()));
        return 1;
    }
    if (_Flag("/hang")) {
        sim::AppendLine(gLog, "hung");
        Sleep(INFINITE);
    }
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    sim::AppendLine(gLog, "exit");
    return 0;
}
