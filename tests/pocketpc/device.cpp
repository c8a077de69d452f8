/*
 * Runs the exports of Dockhand.dll against a simulated device kept in a scratch folder and records
 * what they do. The constructor writes the configuration, loads the simulator and installs two
 * hooks before it loads the library. Each export wrapper empties the records and then makes its
 * call. While that runs, the simulator reports its calls to _Hook and the window hook reports new
 * progress dialogs, and both store a snapshot of the dialog. The window hook and the shifted clock
 * work through file-wide variables, so one Device may exist at a time.
 */
#include "device.h"
#include <commctrl.h>
#include "resource.h"

namespace ppc {

typedef void(WINAPI *SIMHOOK)(void *, LPCSTR);

const char kSlowLink[] = "LinkLatency=400000\r\nConnect=2000\r\n";   // a frame is 40 ms
const char kPumpLink[] = "LinkLatency=150000\r\n";
static Device *s_pDevice;           // the one whose hooks run

// UseSlowLink's clock: the system's, ahead by what the calls so far took.
static const DWORD s_msSlowCall = 2500;
// Counted in units of the performance counter, while s_msAhead is in milliseconds. _Hook moves
// both on together, so the two clocks agree.
static LONGLONG s_llAhead;
static DWORD s_msAhead;

static BOOL WINAPI _SlowCounter(LARGE_INTEGER *p)
{
    BOOL b = QueryPerformanceCounter(p);
    p->QuadPart += s_llAhead;
    return b;
}

static DWORD WINAPI _SlowTick() { return GetTickCount() + s_msAhead; }

DWORD ExtraPaintMs()
{
    char sz[16];
    DWORD cch = GetEnvironmentVariableA("DOCKHAND_TEST_PAINT_MS", sz, sizeof(sz));
    // A value that fits gives its length without the terminator; one that doesn't gives the size
    // needed, which is 16 or more here. An unset, empty or overlong value therefore counts as 0.
    return cch > 0 && cch < sizeof(sz) ? strtoul(sz, nullptr, 10) : 0;
}

// The slow display of DOCKHAND_TEST_PAINT_MS: a window of the dialog that
// waits before each paint.
static LRESULT CALLBACK _SlowPaintProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    WNDPROC pfn = (WNDPROC)GetPropA(h, "DockhandExtraPaint");
    if (msg == WM_PAINT)
        Sleep(ExtraPaintMs());
    // This is the last message a window gets, so the original procedure and the property are put
    // back here. pfn was read beforehand and still serves for the call below.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)pfn);
        RemovePropA(h, "DockhandExtraPaint");
    }
    return CallWindowProcA(pfn, h, msg, wp, lp);
}

static BOOL CALLBACK _SlowPaint(HWND h, LPARAM)
{
    // Must run once per window: a second run would store _SlowPaintProc as its own predecessor,
    // and the first message would then recurse without end.
    SetPropA(h, "DockhandExtraPaint",
             (HANDLE)SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)_SlowPaintProc));
    return TRUE;
}

void InitProgressClass()
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
}

std::string Bytes(size_t n, unsigned salt)
{
    std::string s(n, '\0');
    // The i >> 8 term keeps the pattern from repeating every 256 bytes, so chunks that were
    // swapped or sent twice show up in a comparison. With salt 1, byte 0 is 7 and byte 256 is 8.
    for (size_t i = 0; i < n; i++)
        s[i] = (char)((i * 131 + salt * 7 + (i >> 8)) & 0xFF);
    return s;
}

static BOOL CALLBACK _FindProgress(HWND h, LPARAM lp)
{
    char cls[16];
    // Message boxes share the dialog class #32770, so the progress control is what tells the
    // dialog apart. Returning FALSE ends the search at the first match.
    if (GetClassNameA(h, cls, sizeof(cls)) && !strcmp(cls, "#32770") &&
        GetDlgItem(h, IDC_PROGRESS)) {
        *(HWND *)lp = h;
        return FALSE;
    }
    return TRUE;
}

static DialogState _Read(HWND h)
{
    DialogState d;
    d.hwnd = h;
    char sz[1024];
    GetWindowTextA(h, sz, sizeof(sz));
    d.title = sz;
    GetDlgItemTextA(h, IDC_STATUS1, sz, sizeof(sz));
    d.line1 = sz;
    GetDlgItemTextA(h, IDC_STATUS2, sz, sizeof(sz));
    d.line2 = sz;
    PBRANGE range = {};
    SendDlgItemMessageA(h, IDC_PROGRESS, PBM_GETRANGE, TRUE, (LPARAM)&range);
    d.low = range.iLow;
    d.high = range.iHigh;
    d.pos = (int)SendDlgItemMessageA(h, IDC_PROGRESS, PBM_GETPOS, 0, 0);
    d.owner = GetWindow(h, GW_OWNER);
    d.visible = IsWindowVisible(h) != 0;
    return d;
}

DialogState ReadDialog()
{
    HWND h = nullptr;
    // Looks only at the calling thread's windows, so it must run on the thread that shows the
    // dialog. With no match the result keeps its defaults, with a null hwnd.
    EnumThreadWindows(GetCurrentThreadId(), _FindProgress, (LPARAM)&h);
    return h ? _Read(h) : DialogState();
}

Device::Device(const std::string &tag, const std::string &variant) : m_dir(tag)
{
    InitProgressClass();
    dh::MakeDirs(m_dir / "device");
    dh::MakeDirs(m_dir / "local");
    Configure("");
    SetRegistry("");
    dh::SetEnv("DOCKHAND_RAPI_INI", (m_dir / "rapi.ini").c_str());
    if (variant != "none") {
        std::string simDir = dh::BinDir() + "\\sim\\device\\" + variant;
        // Held until the destructor, because Dockhand.dll makes its own search for rapi.dll later,
        // during an export call.
        m_simDir.reset(new dh::DllDirectory(simDir));
        // The same search that Dockhand.dll makes, so both get this simulator.
        // (A bare name that is already loaded gets the loaded module whatever
        // the search, under Wine 8 as on Windows: loading it some other way
        // here would hide a search of Dockhand.dll's that goes wrong.)
        m_hSim = dh::LoadByName("rapi.dll");
        EXPECT_NE(m_hSim, nullptr) << "no rapi.dll in " << simDir;
        auto pfnHook = SimProc<void(WINAPI *)(SIMHOOK, void *)>("SimSetHook");
        m_pfnSet = SimProc<BOOL(WINAPI *)(LPCSTR)>("SimSet");
        if (pfnHook)
            pfnHook(_Hook, this);
    }
    s_pDevice = this;
    // This kind of hook runs after the window procedure has handled a message, so at WM_INITDIALOG
    // the dialog has already been set up when it is read.
    m_hHook = SetWindowsHookExA(WH_CALLWNDPROCRET, _WndProcRet, nullptr, GetCurrentThreadId());
    m_lib.reset(new dh::Library());
}

Device::~Device()
{
    // Both patches apply to the module that m_lib holds, so they go before it is unloaded.
    m_counter.reset();
    m_tick.reset();
    m_lib.reset();
    UnhookWindowsHookEx(m_hHook);
    s_pDevice = nullptr;
    if (m_hSim) {
        // The simulator holds a pointer to this object, so the hook is cleared before the object
        // goes, in case the module stays loaded after FreeLibrary.
        auto pfnHook = SimProc<void(WINAPI *)(SIMHOOK, void *)>("SimSetHook");
        if (pfnHook)
            pfnHook(nullptr, nullptr);
        FreeLibrary(m_hSim);
    }
    m_simDir.reset();
    dh::SetEnv("DOCKHAND_RAPI_INI", nullptr);
}

// Rewrites the whole file, so extra lines from an earlier call are dropped: Configure("") returns
// to the three basic lines. After UseSlowLink it removes the link's delays, but the shifted clock
// stays.
void Device::Configure(const std::string &lines)
{
    dh::WriteFileBytes(m_dir / "rapi.ini",
                       "DeviceRoot=" + (m_dir / "device") + "\r\nRegistry=" +
                           (m_dir / "registry.txt") + "\r\nLog=" + (m_dir / "rapi.log") +
                           "\r\n" + lines);
}

void Device::UseSlowLink(const std::string &more)
{
    Configure(kSlowLink + more);
    s_llAhead = 0;
    s_msAhead = 0;
    // Only the library's imports are redirected. Calls made from this file, including those inside
    // _SlowCounter and _SlowTick, still reach the system's clock.
    m_counter.reset(new dh::ImportPatch(m_lib->Handle(), "QueryPerformanceCounter",
                                        (const void *)_SlowCounter));
    m_tick.reset(new dh::ImportPatch(m_lib->Handle(), "GetTickCount", (const void *)_SlowTick));
    EXPECT_TRUE(m_counter->Patched() && m_tick->Patched());
}

void Device::SetRegistry(const std::string &text) { dh::WriteFileBytes(m_dir / "registry.txt", text); }

BOOL Device::Set(const char *line) { return m_pfnSet ? m_pfnSet(line) : FALSE; }

std::string Device::OnDevice(const std::string &devicePath) const
{
    // Adds the separator only when the device path lacks it: "\Temp" and "Temp" both end in
    // "device\Temp", and an empty path gives "device\".
    return m_dir / "device" + (devicePath.empty() || devicePath[0] != '\\' ? "\\" : "") + devicePath;
}

void Device::PutOnDevice(const std::string &devicePath, const std::string &data)
{
    std::string path = OnDevice(devicePath);
    dh::MakeDirs(path.substr(0, path.find_last_of('\\')));
    dh::WriteFileBytes(path, data);
}

std::string Device::FromDevice(const std::string &devicePath, bool *pExists) const
{
    return dh::ReadFileBytes(OnDevice(devicePath), pExists);
}

void Device::PutLocal(const std::string &name, const std::string &data)
{
    dh::WriteFileBytes(Local(name), data);
}

// Runs before each export, so the records describe the last call alone. References into calls or
// created end here; a test that compares two runs must copy the first.
void Device::_Begin()
{
    calls.clear();
    created.clear();
}

int Device::AppPresent()
{
    _Begin();
    auto pfn = m_lib->Proc<int(WINAPI *)(void)>("PPCAppPresent");
    // An export that isn't found gives this value instead of a call through a null pointer, so the
    // test fails on its comparison.
    return pfn ? pfn() : -12345;
}

int Device::InstallFile(const char *pszLocal, const char *pszCE, int bRetry)
{
    _Begin();
    auto pfn = m_lib->Proc<int(WINAPI *)(LPCSTR, LPCSTR, int)>("PPCInstallFile");
    return pfn ? pfn(pszLocal, pszCE, bRetry) : -12345;
}

int Device::InstallFileW(const wchar_t *pwszLocal, const wchar_t *pwszCE, int bRetry)
{
    _Begin();
    auto pfn = m_lib->Proc<int(WINAPI *)(LPCWSTR, LPCWSTR, int)>("PPCInstallFileW");
    return pfn ? pfn(pwszLocal, pwszCE, bRetry) : -12345;
}

std::vector<std::string> Device::Names() const
{
    std::vector<std::string> names;
    for (const Call &c : calls)
        names.push_back(c.name);
    return names;
}

std::vector<std::string> Device::Lines(const std::string &name) const
{
    std::vector<std::string> lines;
    for (const Call &c : calls)
        if (c.name == name)
            lines.push_back(c.line);
    return lines;
}

void WINAPI Device::_Hook(void *pContext, LPCSTR pszLine)
{
    Device *self = static_cast<Device *>(pContext);
    Call c;
    c.line = pszLine;
    // The name is the text before the first parenthesis; a line without one is taken whole.
    c.name = c.line.substr(0, c.line.find('('));
    c.dialog = ReadDialog();
    if (self->m_counter) {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        // Multiplying before dividing keeps the precision. At a frequency of 10,000,000 the
        // counter moves on by 25,000,000, which is the same 2.5 s that the tick count gains.
        s_llAhead += f.QuadPart * s_msSlowCall / 1000;
        s_msAhead += s_msSlowCall;
    }
    self->calls.push_back(c);
    // The handler gets a reference into calls, so it must not start another export on this Device:
    // _Begin would empty the vector under it.
    if (self->onCall)
        self->onCall(self->calls.back());
}

LRESULT CALLBACK Device::_WndProcRet(int nCode, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT *p = (const CWPRETSTRUCT *)lParam;
    // The check for the progress control leaves out message boxes, which also get WM_INITDIALOG.
    if (nCode == HC_ACTION && p->message == WM_INITDIALOG && s_pDevice &&
        GetDlgItem(p->hwnd, IDC_PROGRESS)) {
        s_pDevice->created.push_back(_Read(p->hwnd));
        if (ExtraPaintMs()) {
            _SlowPaint(p->hwnd, 0);
            EnumChildWindows(p->hwnd, _SlowPaint, 0);
        }
        if (s_pDevice->onDialog)
            s_pDevice->onDialog(p->hwnd);
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

OwnerWindow::OwnerWindow()
{
    m_h = CreateWindowExA(0, "STATIC", "Setup host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                          300, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetActiveWindow(m_h);
}

OwnerWindow::~OwnerWindow() { DestroyWindow(m_h); }

SetupWindow::SetupWindow(int nQuitCode)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = _Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "DockhandTestSetup";
    RegisterClassA(&wc);        // once per process; later calls fail harmlessly
    m_h = CreateWindowExA(0, wc.lpszClassName, "Setup host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                          10, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
    // Until this line the stored value is 0, which would count as a quit code, but _Proc acts on
    // it only at WM_DESTROY.
    SetWindowLongPtrA(m_h, GWLP_USERDATA, nQuitCode);
    SetActiveWindow(m_h);
}

SetupWindow::~SetupWindow()
{
    if (IsWindow(m_h))
        DestroyWindow(m_h);
    // Destroying the window may just have posted a quit message. Left in the queue, it would end
    // the message loop of a later test on this thread.
    while (TakeQuit() != -1) {
    }
}

int SetupWindow::TakeQuit()
{
    MSG msg;
    return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) ? (int)msg.wParam : -1;
}

LRESULT CALLBACK SetupWindow::_Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_APP) {
        DestroyWindow(h);
        return 0;
    }
    // A negative code means that the window goes without posting a quit message, which also keeps
    // -1 free for TakeQuit to report none.
    int nQuitCode = (int)GetWindowLongPtrA(h, GWLP_USERDATA);
    if (msg == WM_DESTROY && nQuitCode >= 0)
        PostQuitMessage(nQuitCode);
    return DefWindowProcA(h, msg, wp, lp);
}

static BOOL CALLBACK _FindIcon(HWND h, LPARAM lp)
{
    char cls[16];
    // The style check is needed because a box's text is a Static control too. If no icon control
    // is found, BoxIcon returns null.
    if (GetClassNameA(h, cls, sizeof(cls)) && !lstrcmpiA(cls, "Static") &&
        (GetWindowLongA(h, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        *(HICON *)lp = (HICON)SendMessageA(h, STM_GETICON, 0, 0);
        return FALSE;
    }
    return TRUE;
}

HICON BoxIcon(HWND hBox)
{
    HICON hIcon = nullptr;
    EnumChildWindows(hBox, _FindIcon, (LPARAM)&hIcon);
    return hIcon;
}

std::vector<int> Chunks(const Device &dev)
{
    std::vector<int> chunks;
    // The count is the second argument of the logged call: atoi starts just past the first ", "
    // and stops at the first character that isn't a digit.
    for (const std::string &line : dev.Lines("CeWriteFile"))
        chunks.push_back(atoi(line.c_str() + line.find(", ") + 2));
    return chunks;
}

size_t CountLines(const Device &dev, const std::string &text)
{
    size_t n = 0;
    // Adds one for each matching line, however often the text occurs in it.
    for (const Call &c : dev.calls)
        n += c.line.find(text) != std::string::npos;
    return n;
}

}  // namespace ppc
