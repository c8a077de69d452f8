// dockhand_bench: how long Dockhand.dll takes for a job, against the least
// work that the same job needs through the same stand-in (the limit that
// the device link or the install aide sets). The two sides of a benchmark
// run in turn, several rounds; the ratio is that of their medians.
//
//   dockhand_bench [--rounds N] [--slow-rounds N] [--only ID,...] [--runs]
//
// IDs: big, many, trace, queue, slow-big, slow-many, and many-sd, slow-big-sd,
// slow-many-sd: the same jobs on a slow display, where every paint of the
// progress dialog and its controls takes 20 ms more (this host waits in
// their WM_PAINT). --runs prints every run. It stages its files in
// DOCKHAND_BENCH_ROOT or C:\Temp\dh-bench and removes them at the end. The
// stand-ins keep no logs (Log=off). The progress dialog is shown as a setup
// program shows it: this host registers the progress bar class. For every
// transfer the host counts the dialog's pictures (its paints, grouped by
// the pump that made them) and times them, and times the dialog's creation
// and end; the two pictures drawn whole (the prompt's, the transfer's
// first) count with its fixed cost.
#include <windows.h>
#include <commctrl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// The architecture of this build, printed beside every figure.
static const char kArch[] = DOCKHAND_ARCH;

namespace {

// ---- The stand-ins' entry points, as this host calls them ----------------

struct RAPIINIT {
    DWORD   cbSize;
    HANDLE  heRapiInit;
    HRESULT hrRapiInit;
};

struct Rapi {
    HRESULT (WINAPI *CeRapiInitEx)(RAPIINIT *);
    HRESULT (WINAPI *CeRapiUninit)(void);
    DWORD   (WINAPI *CeGetFileAttributes)(LPCWSTR);
    BOOL    (WINAPI *CeCreateDirectory)(LPCWSTR, LPSECURITY_ATTRIBUTES);
    HANDLE  (WINAPI *CeCreateFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                   HANDLE);
    BOOL    (WINAPI *CeWriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL    (WINAPI *CeSetEndOfFile)(HANDLE);
    BOOL    (WINAPI *CeCloseHandle)(HANDLE);
    BOOL    (WINAPI *CeDeleteFile)(LPCWSTR);
    BOOL    (WINAPI *CeMoveFile)(LPCWSTR, LPCWSTR);
};

typedef int (WINAPI *PLTINSTALLFILE)(const char *pszUser, const char *pszFile);
typedef int (WINAPI *PPCINSTALLFILE)(LPCSTR lpszLocalFile, LPCSTR lpszCEPath, int bRetry);
typedef int (WINAPI *INSTALLFILE)(LPCSTR szLocalPath, LPCSTR lpszUser, LPCSTR lpszFile);

const DWORD kChunk = 2048;
const char kTrace[] = "C:\\Temp\\InsTrace.txt";
// Where the files are staged: DOCKHAND_BENCH_ROOT (scripts/bench names a
// folder in memory, so that the PC's disk, whose write-back comes and goes,
// moves neither side), else C:\Temp\dh-bench.
std::string Root()
{
    char sz[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("DOCKHAND_BENCH_ROOT", sz, sizeof(sz));
    return n && n < sizeof(sz) ? sz : "C:\\Temp\\dh-bench";
}
const char kDeviceDir[] = "\\Bench";        // on the device
const wchar_t kDeviceDirW[] = L"\\Bench";

// ---- Small helpers ---------------------------------------------------------

[[noreturn]] void Fail(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    fputs("dockhand_bench: ", stdout);
    vprintf(pszFormat, args);
    va_end(args);
    fputs("\n", stdout);
    fflush(stdout);
    exit(1);
}

double Now()
{
    static LARGE_INTEGER s_freq;
    if (!s_freq.QuadPart)
        QueryPerformanceFrequency(&s_freq);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)s_freq.QuadPart;
}

std::string In(const std::string &rel) { return Root() + "\\" + rel; }

std::string BinDir()
{
    char sz[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, sz, MAX_PATH);
    std::string s(sz, n);
    return s.substr(0, s.find_last_of('\\'));
}

void WriteText(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        Fail("cannot write %s", path.c_str());
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

void MakeDirs(const std::string &path)
{
    for (size_t i = 3; i <= path.size(); i++)
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

// Removes the files of a folder (and, with bSelf, the folder and all below).
void RemoveFiles(const std::string &dir, bool bSelf = false)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName, full = dir + "\\" + name;
            if (name == "." || name == "..")
                continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (bSelf)
                    RemoveFiles(full, true);
            } else {
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    if (bSelf)
        RemoveDirectoryA(dir.c_str());
}

void CopyOrFail(const std::string &from, const std::string &to)
{
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
        Fail("cannot copy %s to %s (error %lu)", from.c_str(), to.c_str(), GetLastError());
}

unsigned char Pattern(size_t i, unsigned salt) { return (unsigned char)((i * 131 + salt * 7 + (i >> 9)) & 0xFF); }

// Written a MiB at a time: the big file does not fit a 32-bit host's memory
// twice.
void MakeFile(const std::string &path, size_t size, unsigned salt)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail("cannot write %s", path.c_str());
    std::vector<unsigned char> data;
    for (size_t at = 0; at < size; at += data.size()) {
        data.resize(std::min(size - at, (size_t)1 << 20));
        for (size_t i = 0; i < data.size(); i++)
            data[i] = Pattern(at + i, salt);
        DWORD cb = 0;
        if (!WriteFile(h, data.data(), (DWORD)data.size(), &cb, nullptr) || cb != data.size())
            Fail("cannot write %s", path.c_str());
    }
    CloseHandle(h);
}

LONGLONG FileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA fa;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &fa))
        return -1;
    return ((LONGLONG)fa.nFileSizeHigh << 32) | fa.nFileSizeLow;
}

// Whether two files hold the same bytes, read a MiB at a time.
bool SameBytes(const std::string &a, const std::string &b)
{
    FILE *fa = fopen(a.c_str(), "rb"), *fb = fopen(b.c_str(), "rb");
    bool bSame = fa && fb;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (bSame) {
        size_t na = fread(ba.data(), 1, ba.size(), fa), nb = fread(bb.data(), 1, bb.size(), fb);
        bSame = na == nb && memcmp(ba.data(), bb.data(), na) == 0;
        if (na < ba.size())
            break;
    }
    if (fa)
        fclose(fa);
    if (fb)
        fclose(fb);
    return bSame;
}

std::string ReadAll(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::vector<char> buf(1 << 20);
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), f)) > 0)
        out.append(buf.data(), n);
    fclose(f);
    return out;
}

std::wstring Widen(const char *psz)
{
    std::wstring w;
    for (; *psz; psz++)
        w += (wchar_t)(unsigned char)*psz;
    return w;
}

// A bare name is looked for as Dockhand.dll looks for it: in the system
// folder and the folders added with AddDllDirectory.
HMODULE LoadOrFail(const std::string &path)
{
    HMODULE h = path.find('\\') == std::string::npos
                    ? LoadLibraryExA(path.c_str(), nullptr,
                                     LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS)
                    : LoadLibraryA(path.c_str());
    if (!h)
        Fail("cannot load %s (error %lu)", path.c_str(), GetLastError());
    return h;
}

template <typename F> void Resolve(HMODULE h, const char *pszName, F *pf)
{
    *pf = reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(GetProcAddress(h, pszName)));
    if (!*pf)
        Fail("no %s", pszName);
}

}  // namespace

namespace {

// ---- The dialog's pictures ------------------------------------------------------

// Every paint of the progress dialog and of its controls, seen through a
// subclass put on them as the dialog starts. A slow display is made here:
// each paint waits a fixed extra time before it draws.
const int kIdcProgress = 20123;             // the progress bar's control id
const char kPaintProp[] = "DockhandBenchProc";
const DWORD kSlowPaintMs = 20;

struct PaintWatch {
    DWORD extraMs = 0;                      // what every paint costs more
    std::vector<std::pair<double, double>> paints;   // start and end, in order
    // The dialog's creation (its window made to WM_INITDIALOG handled) and
    // its end (WM_DESTROY to WM_NCDESTROY handled), in the last run.
    double created0 = 0, created1 = 0, destroyed0 = 0, destroyed1 = 0;
    double sending = 0;                     // the end of the run's first CeCreateFile
    HHOOK hHook = nullptr, hCbt = nullptr;
    void Clear()
    {
        paints.clear();
        created0 = created1 = destroyed0 = destroyed1 = sending = 0;
    }
};
PaintWatch g_watch;

// Every call of the stand-in of rapi.dll, with its log line: the first file
// being sent is where the transfer's first picture starts.
void WINAPI NoteCall(void *, LPCSTR pszLine)
{
    if (!g_watch.sending && strncmp(pszLine, "CeCreateFile(", 13) == 0)
        g_watch.sending = Now();
}

LRESULT CALLBACK PaintProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    WNDPROC pfn = (WNDPROC)GetPropA(h, kPaintProp);
    if (msg == WM_PAINT) {
        double t0 = Now();
        if (g_watch.extraMs)
            Sleep(g_watch.extraMs);
        LRESULT r = CallWindowProcA(pfn, h, msg, wp, lp);
        g_watch.paints.push_back({t0, Now()});
        return r;
    }
    bool bDialog = !(GetWindowLongA(h, GWL_STYLE) & WS_CHILD);
    if (msg == WM_DESTROY && bDialog)
        g_watch.destroyed0 = Now();
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)pfn);
        RemovePropA(h, kPaintProp);
        LRESULT r = CallWindowProcA(pfn, h, msg, wp, lp);
        if (bDialog)
            g_watch.destroyed1 = Now();
        return r;
    }
    return CallWindowProcA(pfn, h, msg, wp, lp);
}

void Watch(HWND h)
{
    SetPropA(h, kPaintProp, (HANDLE)SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)PaintProc));
}

BOOL CALLBACK WatchChild(HWND h, LPARAM)
{
    Watch(h);
    return TRUE;
}

// The progress dialog, as it starts: it and its controls are watched.
LRESULT CALLBACK DialogStarts(int nCode, WPARAM wp, LPARAM lp)
{
    const CWPRETSTRUCT *p = (const CWPRETSTRUCT *)lp;
    if (nCode == HC_ACTION && p->message == WM_INITDIALOG && GetDlgItem(p->hwnd, kIdcProgress)) {
        Watch(p->hwnd);
        EnumChildWindows(p->hwnd, WatchChild, 0);
        g_watch.created1 = Now();
    }
    return CallNextHookEx(nullptr, nCode, wp, lp);
}

// The dialog's window being made: the only top-level window of a run.
LRESULT CALLBACK WindowMade(int nCode, WPARAM wp, LPARAM lp)
{
    const CBT_CREATEWNDA *p = (const CBT_CREATEWNDA *)lp;
    if (nCode == HCBT_CREATEWND && !(p->lpcs->style & WS_CHILD) && !g_watch.created0)
        g_watch.created0 = Now();
    return CallNextHookEx(nullptr, nCode, wp, lp);
}

void StartWatch()
{
    g_watch.hHook = SetWindowsHookExA(WH_CALLWNDPROCRET, DialogStarts, nullptr,
                                      GetCurrentThreadId());
    g_watch.hCbt = SetWindowsHookExA(WH_CBT, WindowMade, nullptr, GetCurrentThreadId());
    if (!g_watch.hHook || !g_watch.hCbt)
        Fail("cannot watch the dialog (error %lu)", GetLastError());
}

// One picture: the paints of one pump, which follow each other within a
// millisecond or two; between two pumps at least a device call passes.
struct Picture {
    double start, end;
};

std::vector<Picture> Pictures(const std::vector<std::pair<double, double>> &paints)
{
    const double kSamePump = 0.005;
    std::vector<Picture> v;
    for (const auto &p : paints)
        if (!v.empty() && p.first - v.back().end < kSamePump)
            v.back().end = p.second;
        else
            v.push_back({p.first, p.second});
    return v;
}

// What the dialog drew in the runs of one side: the dialog's fixed cost (its
// creation, its two pictures drawn whole: the prompt's and the transfer's
// first, as its first file is being sent; and its end), and the pictures
// after those, which the pacing decides: how many a run, the cost of one
// (the median) and the share of the run's time that they took (also with
// the transfer's first picture).
struct PictureStats {
    std::vector<double> perRun, costs, shares, sharesWithFirst, fixed, made, first, ended;
    void Add(double runTime)
    {
        // Grouped apart before and after the first file is being sent: the
        // prompt's picture and the transfer's first may come within the
        // time that makes one picture. Drawn whole: the first of each.
        std::vector<std::pair<double, double>> before, after;
        for (const auto &p : g_watch.paints)
            (g_watch.sending && p.first >= g_watch.sending ? after : before).push_back(p);
        std::vector<Picture> v = Pictures(before), sent = Pictures(after);
        size_t iTransferFirst = sent.empty() ? (size_t)-1 : v.size();
        v.insert(v.end(), sent.begin(), sent.end());
        double total = 0, whole = 0, transferFirst = 0, nAfter = 0;
        for (size_t i = 0; i < v.size(); i++) {
            double cost = v[i].end - v[i].start;
            if (i == iTransferFirst)
                transferFirst = cost;
            if (i == 0 || i == iTransferFirst) {
                whole += cost;
                continue;
            }
            costs.push_back(cost);
            total += cost;
            nAfter++;
        }
        perRun.push_back(nAfter);
        shares.push_back(runTime > 0 ? total / runTime : 0);
        sharesWithFirst.push_back(runTime > 0 ? (total + transferFirst) / runTime : 0);
        const PaintWatch &w = g_watch;
        made.push_back(w.created1 - w.created0);
        first.push_back(whole);
        ended.push_back(w.destroyed1 - w.destroyed0);
        fixed.push_back(made.back() + first.back() + ended.back());
    }
};

}  // namespace

namespace {

// ---- The staged stand-ins and files -----------------------------------------

// The cradle link of the simulated device: bytes per second (0: no limit)
// and the microseconds that every call takes at least.
struct Link {
    double bytesPerSecond;
    double latencyUs;
};
const Link kNoDelay = {0, 0};
const Link kCradle = {1e6, 300};

// A local folder of files to send, and what must arrive of them.
struct Payload {
    std::string dir;                        // the local folder
    std::string pattern;                    // dir\*.bin
    std::vector<std::string> names;
    std::vector<size_t> sizes;
};

struct Stage {
    Rapi           rapi = {};
    PLTINSTALLFILE pfnPltInstallFile = nullptr;
    Payload        big, mid, many;          // 512 MiB, 8 MiB, 2000 x 1 KiB
    std::string    system, core, device, queue;
    std::vector<HMODULE> held;              // the stand-ins, loaded for the whole run
    DLL_DIRECTORY_COOKIE systemDir = nullptr;   // system, where both sides find them

    void Build();
    void SetLink(const Link &link) const;
    void Remove();
};

Payload MakePayload(const std::string &dir, size_t nFiles, size_t size, const char *pszName)
{
    Payload p;
    p.dir = dir;
    p.pattern = dir + "\\*.bin";
    MakeDirs(dir);
    for (size_t i = 0; i < nFiles; i++) {
        char sz[64];
        snprintf(sz, sizeof(sz), pszName, (unsigned)i);
        p.names.push_back(sz);
        p.sizes.push_back(size);
        MakeFile(dir + "\\" + sz, size, (unsigned)i);
    }
    return p;
}

// rapi.ini: the device in the stage, no log, the link given. The simulator
// reads it at every connection.
void Stage::SetLink(const Link &link) const
{
    char sz[96];
    snprintf(sz, sizeof(sz), "LinkSpeed=%.0f\r\nLinkLatency=%.0f\r\n", link.bytesPerSecond,
             link.latencyUs);
    WriteText(In("rapi.ini"), "DeviceRoot=" + device + "\r\nRegistry=" + In("registry.txt") +
                                  "\r\nLog=off\r\n" + sz);
}

// The simulated Pocket PC and Palm Desktop, found as a setup program finds
// them: rapi.dll and CondMgr.dll by the system search, InstAide.dll in the
// Palm Desktop folder that the Conduit Manager names.
void Stage::Build()
{
    RemoveFiles(Root(), true);
    MakeDirs(Root());
    system = In("System");
    core = In("Palm Desktop");
    device = In("Device");
    queue = In("Queue.txt");
    for (const std::string &dir : {system, core, device + "\\Bench"})
        MakeDirs(dir);
    std::string bin = BinDir();
    CopyOrFail(bin + "\\sim\\device\\full\\rapi.dll", system + "\\rapi.dll");
    CopyOrFail(bin + "\\sim\\condmgr\\full\\CondMgr.dll", system + "\\CondMgr.dll");
    CopyOrFail(bin + "\\sim\\instaide\\InstAide.dll", core + "\\InstAide.dll");
    WriteText(In("registry.txt"), "");
    WriteText(In("CondMgr.ini"), "HotSyncPath=" + core + "\\HotSync.exe\r\nLog=off\r\n");
    WriteText(In("InstAide.ini"), "User=Bench\r\nQueue=" + queue + "\r\nLog=off\r\n");
    SetLink(kNoDelay);
    SetEnvironmentVariableA("DOCKHAND_RAPI_INI", In("rapi.ini").c_str());
    SetEnvironmentVariableA("DOCKHAND_CONDMGR_INI", In("CondMgr.ini").c_str());
    SetEnvironmentVariableA("DOCKHAND_INSTAIDE_INI", In("InstAide.ini").c_str());
    systemDir = AddDllDirectory(std::wstring(system.begin(), system.end()).c_str());

    // Held for the whole run, so that both sides use the same loaded copies.
    HMODULE hRapi = LoadOrFail("rapi.dll");
    held.push_back(hRapi);
    void(WINAPI *pfnSetHook)(void(WINAPI *)(void *, LPCSTR), void *) = nullptr;
    Resolve(hRapi, "SimSetHook", &pfnSetHook);
    pfnSetHook(NoteCall, nullptr);
    Resolve(hRapi, "CeRapiInitEx", &rapi.CeRapiInitEx);
    Resolve(hRapi, "CeRapiUninit", &rapi.CeRapiUninit);
    Resolve(hRapi, "CeGetFileAttributes", &rapi.CeGetFileAttributes);
    Resolve(hRapi, "CeCreateDirectory", &rapi.CeCreateDirectory);
    Resolve(hRapi, "CeCreateFile", &rapi.CeCreateFile);
    Resolve(hRapi, "CeWriteFile", &rapi.CeWriteFile);
    Resolve(hRapi, "CeSetEndOfFile", &rapi.CeSetEndOfFile);
    Resolve(hRapi, "CeCloseHandle", &rapi.CeCloseHandle);
    Resolve(hRapi, "CeDeleteFile", &rapi.CeDeleteFile);
    Resolve(hRapi, "CeMoveFile", &rapi.CeMoveFile);
    // The 32-bit Palm stand-ins load in an x86 process only; the x64 jobs
    // reach them through the scenario hosts, with a private copy in Local.
    MakeDirs(In("Local"));
    CopyOrFail(bin + "\\sim\\condmgr\\full\\CondMgr.dll", In("Local\\CondMgr.dll"));
    CopyOrFail(bin + "\\sim\\condmgr\\full\\CondMgr.dll", core + "\\CondMgr.dll");
    if (std::string(kArch) == "x86") {
        held.push_back(LoadOrFail("CondMgr.dll"));
        held.push_back(LoadOrFail(core + "\\InstAide.dll"));
        Resolve(held.back(), "PltInstallFile", &pfnPltInstallFile);
    }

    big = MakePayload(In("Local\\big"), 1, 512u << 20, "big.bin");
    mid = MakePayload(In("Local\\mid"), 1, 8u << 20, "mid.bin");
    many = MakePayload(In("Local\\many"), 2000, 1024, "f%04u.bin");
}

void Stage::Remove()
{
    for (HMODULE h : held)
        FreeLibrary(h);
    held.clear();
    if (systemDir)
        RemoveDllDirectory(systemDir);
    systemDir = nullptr;
    RemoveFiles(Root(), true);
}

// ---- What arrived ------------------------------------------------------------

// The device folder holds exactly the payload (and no temporary file); with
// bContents every byte is compared.
void CheckDevice(const Stage &st, const Payload &p, bool bContents, const char *pszSide)
{
    std::string dir = st.device + "\\Bench";
    size_t nFound = 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do
            nFound += !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    if (nFound != p.names.size())
        Fail("%s: %u files on the device, %u expected", pszSide, (unsigned)nFound,
             (unsigned)p.names.size());
    for (size_t i = 0; i < p.names.size(); i++) {
        std::string path = dir + "\\" + p.names[i];
        if (FileSize(path) != (LONGLONG)p.sizes[i])
            Fail("%s: %s has %lld bytes, %u expected", pszSide, path.c_str(), FileSize(path),
                 (unsigned)p.sizes[i]);
        if (bContents && !SameBytes(path, p.dir + "\\" + p.names[i]))
            Fail("%s: %s differs from what was sent", pszSide, path.c_str());
    }
}

void CheckQueue(const Stage &st, size_t nFiles, const char *pszSide)
{
    std::string text = ReadAll(st.queue);
    size_t nLines = (size_t)std::count(text.begin(), text.end(), '\n');
    if (nLines != nFiles)
        Fail("%s: %u files queued, %u expected", pszSide, (unsigned)nLines, (unsigned)nFiles);
}

// ---- Dockhand's side ---------------------------------------------------------

// Dockhand.dll loaded for one run (untimed), as a setup program loads it;
// the trace file is opened at the load.
class Dockhand {
public:
    Dockhand() : m_h(LoadOrFail(BinDir() + "\\Dockhand.dll"))
    {
        Resolve(m_h, "PPCInstallFile", &m_pfnPPCInstallFile);
        Resolve(m_h, "InstallFile", &m_pfnInstallFile);
    }
    ~Dockhand() { FreeLibrary(m_h); }
    double SendFiles(const Payload &p) const
    {
        double t0 = Now();
        int hr = m_pfnPPCInstallFile(p.pattern.c_str(), kDeviceDir, 1);
        double t = Now() - t0;
        if (hr != 0)
            Fail("PPCInstallFile returned 0x%X", (unsigned)hr);
        return t;
    }
    double QueueFiles(const Payload &p) const
    {
        double t0 = Now();
        int n = m_pfnInstallFile(nullptr, "Bench", p.pattern.c_str());
        double t = Now() - t0;
        if (n != 0)
            Fail("InstallFile returned %d", n);
        return t;
    }
private:
    HMODULE m_h;
    PPCINSTALLFILE m_pfnPPCInstallFile;
    INSTALLFILE m_pfnInstallFile;
};

// The trace file held open without sharing, so that Dockhand cannot open it.
class TraceBlocked {
public:
    TraceBlocked()
        : m_h(CreateFileA(kTrace, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr))
    {
        if (m_h == INVALID_HANDLE_VALUE)
            Fail("cannot hold %s (error %lu)", kTrace, GetLastError());
    }
    ~TraceBlocked() { CloseHandle(m_h); }
private:
    HANDLE m_h;
};

// One transfer with the trace file present, or made unopenable; checks that
// the trace grew exactly when it was present.
double SendWithTrace(const Payload &p, bool bTrace)
{
    LONGLONG cbBefore = FileSize(kTrace);
    double t;
    if (bTrace) {
        t = Dockhand().SendFiles(p);
    } else {
        TraceBlocked blocked;
        t = Dockhand().SendFiles(p);
    }
    if ((FileSize(kTrace) > cbBefore) != bTrace)
        Fail("the trace %s while it was %s", bTrace ? "did not grow" : "grew",
             bTrace ? "present" : "blocked");
    return t;
}

// ---- The least work ------------------------------------------------------------

// The same job through the same simulator, with nothing but the calls it
// needs: connect, make sure of the folder, and for every file a temporary
// file written in 2048-byte chunks, its end set, closed and moved into its
// place. The device folder is emptied before every run, so there is no old
// target to delete first.
void SendOne(const Rapi &r, const std::string &local, const std::wstring &target,
             const std::wstring &temp)
{
    static BYTE s_rgb[kChunk];
    HANDLE hLocal = CreateFileA(local.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE hDevice = r.CeCreateFile(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hLocal == INVALID_HANDLE_VALUE || hDevice == INVALID_HANDLE_VALUE)
        Fail("least work: cannot open %s", local.c_str());
    DWORD dwSize = GetFileSize(hLocal, nullptr);
    for (DWORD dwDone = 0; dwDone < dwSize;) {
        DWORD cb = std::min(kChunk, dwSize - dwDone), cbRead = 0, cbWritten = 0;
        if (!ReadFile(hLocal, s_rgb, cb, &cbRead, nullptr) || cbRead != cb ||
            !r.CeWriteFile(hDevice, s_rgb, cb, &cbWritten, nullptr) || cbWritten != cb)
            Fail("least work: cannot send %s", local.c_str());
        dwDone += cb;
    }
    r.CeSetEndOfFile(hDevice);
    r.CeCloseHandle(hDevice);
    if (!r.CeMoveFile(temp.c_str(), target.c_str()))
        Fail("least work: cannot move %s into place", local.c_str());
    CloseHandle(hLocal);
}

double LeastSend(const Stage &st, const Payload &p)
{
    const Rapi &r = st.rapi;
    double t0 = Now();
    RAPIINIT init = {sizeof(init), nullptr, 0};
    if (r.CeRapiInitEx(&init) != 0 || WaitForSingleObject(init.heRapiInit, 5000) != WAIT_OBJECT_0 ||
        init.hrRapiInit == E_FAIL)
        Fail("least work: the device did not connect");
    std::wstring dir = kDeviceDirW, temp = dir + L"\\tempfile.tmp";
    if (r.CeGetFileAttributes(dir.c_str()) != FILE_ATTRIBUTE_DIRECTORY &&
        !r.CeCreateDirectory(dir.c_str(), nullptr))
        Fail("least work: no device folder");
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(p.pattern.c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        Fail("least work: nothing matches %s", p.pattern.c_str());
    do
        SendOne(r, p.dir + "\\" + fd.cFileName, dir + L"\\" + Widen(fd.cFileName), temp);
    while (FindNextFileA(hFind, &fd));
    FindClose(hFind);
    r.CeRapiUninit();
    return Now() - t0;
}

// Every match handed to the install aide, one PltInstallFile call each.
double LeastQueue(const Stage &st, const Payload &p)
{
    double t0 = Now();
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(p.pattern.c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        Fail("least work: nothing matches %s", p.pattern.c_str());
    do {
        std::string path = p.dir + "\\" + fd.cFileName;
        int n = st.pfnPltInstallFile("Bench", path.c_str());
        if (n != 0 && n != -512)
            Fail("least work: PltInstallFile returned %d", n);
    } while (FindNextFileA(hFind, &fd));
    FindClose(hFind);
    return Now() - t0;
}

}  // namespace

namespace {

// ---- Running and reporting ---------------------------------------------------

struct Side {
    const char *label;
    std::function<double()> run;
    std::function<void(bool bFirst)> check;     // after every run, untimed
};

struct Benchmark {
    std::string id;                             // for --only
    std::string title;
    std::string note;                           // how it differs from the plain job
    double goal;                                // the highest ratio a / b allowed
    int rounds;
    Side a, b;                                  // a: the one measured, b: the reference
    std::function<void()> reset;                // before every run, untimed
    bool pictures = false;                      // a shows the dialog: its pictures are counted
    double shareGoal = 0;                       // the most of the time they may take (0: none)
    double slowGoal = 0;                        // the goal on a slow display (0: the same)
    DWORD paintMs = 0;                          // what every paint of the dialog costs more
};

struct Options {
    // Nine rounds: on a machine whose other work comes in bursts of seconds
    // (a virtual machine's neighbours), the same job's runs scattered by up
    // to twice their time, and a median of five still moved with a burst.
    int rounds = 9;
    int slowRounds = 3;                 // the 8 MiB jobs on the cradle link, 20 s a round
    std::string only;
    bool runs = false;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The pause after a run's reset. The last run's files (up to 512 MiB in
// the memory file system, and as much again on the simulated device) are
// freed by the reset, and the machine takes a while to give that memory
// back: a run that starts at once pays for it, whichever side it is. On a
// virtual machine that reports freed memory to its host, windows then took
// ten times as long to make (60 to 110 ms where 7 is usual).
const DWORD kSettleMs = 1000;

double RunSide(const Benchmark &b, const Side &s, bool bFirst, PictureStats *pStats = nullptr)
{
    b.reset();
    Sleep(kSettleMs);
    g_watch.Clear();
    double t = s.run();
    if (pStats)
        pStats->Add(t);
    s.check(bFirst);
    return t;
}

// Returns whether the pictures' share is within its goal, where it has one.
bool PrintPictures(const Benchmark &b, const PictureStats &st)
{
    if (st.perRun.empty())
        return true;
    double share = Median(st.shares);
    bool bOk = !b.shareGoal || share <= b.shareGoal;
    char szGoal[64] = "";
    if (b.shareGoal)
        snprintf(szGoal, sizeof(szGoal), ", goal <= %.1f %%: %s", b.shareGoal * 100,
                 bOk ? "met" : "ABOVE THE GOAL");
    printf("    pictures of the dialog after the two drawn whole (%s): %.0f a run, one %.1f ms, "
           "%.1f %% of the run's time%s (%.1f %% with the transfer's first);\n"
           "    the dialog's fixed cost %.1f ms: creation %.1f, the two whole pictures %.1f, "
           "end %.1f ms (medians)%s\n",
           b.a.label, Median(st.perRun), st.costs.empty() ? 0.0 : Median(st.costs) * 1000,
           share * 100, szGoal, Median(st.sharesWithFirst) * 100, Median(st.fixed) * 1000,
           Median(st.made) * 1000, Median(st.first) * 1000, Median(st.ended) * 1000,
           b.paintMs ? "; every paint 20 ms more" : "");
    return bOk;
}

std::string Times(const std::vector<double> &v)
{
    std::string s;
    for (double t : v) {
        char sz[32];
        snprintf(sz, sizeof(sz), " %.3f", t);
        s += sz;
    }
    return s;
}

// The rounds alternate which side goes first; the first run of each side
// also compares every byte. Two ratios are given: that of the medians, and
// the median of the rounds' own ratios, each of two runs made one after the
// other. On a machine that other work loads, the load moves both runs of a
// round alike, so the second is the measure; the goal is checked on it.
// Returns whether it is within the goal.
bool Run(const Benchmark &b, const Options &o)
{
    printf("%s%s\n", b.title.c_str(), b.note.empty() ? "" : (" (" + b.note + ")").c_str());
    fflush(stdout);
    std::vector<double> ta, tb;
    PictureStats pictures;
    PictureStats *pPictures = b.pictures ? &pictures : nullptr;
    g_watch.extraMs = b.paintMs;
    for (int i = 0; i < b.rounds; i++) {
        bool bFirst = i == 0;
        if (i % 2 == 0) {
            ta.push_back(RunSide(b, b.a, bFirst, pPictures));
            tb.push_back(RunSide(b, b.b, bFirst));
        } else {
            tb.push_back(RunSide(b, b.b, bFirst));
            ta.push_back(RunSide(b, b.a, bFirst, pPictures));
        }
    }
    g_watch.extraMs = 0;
    std::vector<double> rounds;
    for (int i = 0; i < b.rounds; i++)
        rounds.push_back(ta[i] / tb[i]);
    double ma = Median(ta), mb = Median(tb), ratio = Median(rounds);
    bool bOk = ratio <= b.goal;
    printf("    %s %.3f s, %s %.3f s (medians of %d, ratio %.3f); the rounds' ratios %.3f to %.3f, "
           "median %.3f (%s), goal <= %.2f: %s\n",
           b.a.label, ma, b.b.label, mb, b.rounds, ma / mb,
           *std::min_element(rounds.begin(), rounds.end()),
           *std::max_element(rounds.begin(), rounds.end()), ratio, kArch, b.goal,
           bOk ? "met" : "ABOVE THE GOAL");
    printf("    spread: %s %.3f to %.3f s, %s %.3f to %.3f s\n", b.a.label,
           *std::min_element(ta.begin(), ta.end()), *std::max_element(ta.begin(), ta.end()),
           b.b.label, *std::min_element(tb.begin(), tb.end()),
           *std::max_element(tb.begin(), tb.end()));
    bOk = PrintPictures(b, pictures) && bOk;
    if (o.runs)
        printf("    runs: %s%s; %s%s\n", b.a.label, Times(ta).c_str(), b.b.label,
               Times(tb).c_str());
    fflush(stdout);
    return bOk;
}

// The device folder emptied and the link set before every transfer.
std::function<void()> DeviceReset(const Stage &st, const Link &link)
{
    return [&st, link] {
        RemoveFiles(st.device + "\\Bench");
        st.SetLink(link);
    };
}

std::function<void(bool)> DeviceCheck(const Stage &st, const Payload &p, const char *pszSide)
{
    return [&st, &p, pszSide](bool bFirst) { CheckDevice(st, p, bFirst, pszSide); };
}

Benchmark Transfer(const Stage &st, const char *pszId, const std::string &title, const Payload &p,
                   const Link &link, double goal, int rounds)
{
    Benchmark b;
    b.id = pszId;
    b.title = title;
    b.goal = goal;
    b.rounds = rounds;
    b.a = {"Dockhand", [&p] { return Dockhand().SendFiles(p); }, DeviceCheck(st, p, "Dockhand")};
    b.b = {"least work", [&st, &p] { return LeastSend(st, p); }, DeviceCheck(st, p, "least work")};
    b.reset = DeviceReset(st, link);
    b.pictures = true;
    return b;
}

// The same job on a slow display.
Benchmark OnSlowDisplay(Benchmark b)
{
    b.id += "-sd";
    b.note += std::string(b.note.empty() ? "" : "; ") + "slow display: every paint of the dialog " +
              std::to_string(kSlowPaintMs) + " ms more";
    b.paintMs = kSlowPaintMs;
    if (b.slowGoal)
        b.goal = b.slowGoal;
    return b;
}

Benchmark TraceCost(const Stage &st)
{
    Benchmark b;
    b.id = "trace";
    b.title = "PPCInstallFile, 2000 files of 1 KiB, no delay: trace file present against absent";
    b.note = "C:\\Temp\\InsTrace.txt held unopenable for the absent side; the DLL loaded per run";
    b.goal = 1.05;
    b.a = {"with trace", [&st] { return SendWithTrace(st.many, true); },
           DeviceCheck(st, st.many, "with trace")};
    b.b = {"without trace", [&st] { return SendWithTrace(st.many, false); },
           DeviceCheck(st, st.many, "without trace")};
    b.reset = DeviceReset(st, kNoDelay);
    b.pictures = true;
    return b;
}

Benchmark Queueing(const Stage &st)
{
    Benchmark b;
    b.id = "queue";
    b.title = "InstallFile, 2000 files";
    b.note = "against a loop of FindFirstFile/FindNextFile and PltInstallFile";
    b.goal = 1.10;
    auto check = [&st](bool) { CheckQueue(st, st.many.names.size(), "InstallFile"); };
    b.a = {"Dockhand", [&st] { return Dockhand().QueueFiles(st.many); }, check};
    b.b = {"least work", [&st] { return LeastQueue(st, st.many); }, check};
    b.reset = [&st] { DeleteFileA(st.queue.c_str()); };
    return b;
}

// ---- The x64 DLL through its 32-bit helper, against the x86 DLL ------------

// One Palm call by the scenario host of bin (x64) or bin\x86 (x86), each in
// a process of its own with a fresh DLL: the call's own time as the host
// measured it, the helper's start included on x64.
double HostCall(bool bX86, const std::string &call)
{
    std::string host = BinDir() + (bX86 ? "\\x86" : "") + "\\palm_scenario_host.exe";
    std::string err = In("host-err.txt");
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hErr = CreateFileA(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = hErr;
    PROCESS_INFORMATION pi;
    std::string cmd = "\"" + host + "\" \"" + call + "\"";
    // Wine now and then fails a process start on a loaded machine: tried again.
    for (int nTry = 1; !CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                       &si, &pi); nTry++)
        if (nTry == 3)
            Fail("cannot start %s: %lu", host.c_str(), GetLastError());
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(hErr);
    long long us = -1;
    std::string text = ReadAll(err);
    size_t at = text.find("time ");
    if (at == std::string::npos || sscanf(text.c_str() + text.find(' ', at + 5), "%lld", &us) != 1)
        Fail("%s gave no time: %s", host.c_str(), text.c_str());
    return (double)us / 1e6;
}

Benchmark ThroughHelper(const Stage &st, const char *pszId, const char *pszTitle,
                        const std::string &call, std::function<void(bool)> check)
{
    Benchmark b;
    b.id = pszId;
    b.title = pszTitle;
    b.note = "each run a fresh host process; the x64 side's time holds the helper's start";
    b.goal = 1.5;
    b.a = {"x64 through the helper", [call] { return HostCall(false, call); }, check};
    b.b = {"x86 in process", [call] { return HostCall(true, call); }, check};
    b.reset = [&st] { DeleteFileA(st.queue.c_str()); };
    return b;
}

// The x64 build's two jobs: InstallFile of the 2000 files, and GetUserList
// of 1000 users (the most that are asked for; a larger count is refused),
// of whom the install aide names the first ten, so that every one is asked
// for and the list never fills.
void AddHelperJobs(const Stage &st, const Options &o, std::vector<Benchmark> *pList)
{
    std::string local = In("Local");
    pList->push_back(ThroughHelper(st, "helper-queue", "InstallFile, 2000 files, x64 through the helper",
                                   "InstallFile|" + local + "|Bench|" + st.many.pattern,
                                   [&st](bool) { CheckQueue(st, st.many.names.size(), "InstallFile"); }));
    std::string users = "Queue=" + st.queue + "\r\nLog=off\r\nUserCount=1000\r\n";
    for (int i = 0; i < 10; i++)
        users += "User=User" + std::to_string(i) + "\r\n";
    WriteText(In("Users.ini"), users);
    std::string usersIni = In("Users.ini"), benchIni = In("InstAide.ini");
    Benchmark users1000 = ThroughHelper(st, "helper-users", "GetUserList, 1000 users, x64 through the helper",
                                        "GetUserList|" + local, [](bool) {});
    for (Side *pSide : {&users1000.a, &users1000.b}) {
        auto run = pSide->run;
        pSide->run = [run, usersIni, benchIni] {
            SetEnvironmentVariableA("DOCKHAND_INSTAIDE_INI", usersIni.c_str());
            double t = run();
            SetEnvironmentVariableA("DOCKHAND_INSTAIDE_INI", benchIni.c_str());
            return t;
        };
    }
    pList->push_back(users1000);
    for (size_t i = pList->size() - 2; i < pList->size(); i++)
        (*pList)[i].rounds = o.rounds;
}

std::vector<Benchmark> Benchmarks(const Stage &st, const Options &o)
{
    std::vector<Benchmark> list;
    // Long enough (over a second of least work) that the dialog's fixed cost
    // does not decide the ratio.
    list.push_back(Transfer(st, "big", "PPCInstallFile, one file of 512 MiB, no delay", st.big,
                            kNoDelay, 1.15, o.rounds));
    list.push_back(Transfer(st, "many", "PPCInstallFile, 2000 files of 1 KiB, no delay", st.many,
                            kNoDelay, 1.10, o.rounds));
    list.back().slowGoal = 1.15;
    list.push_back(TraceCost(st));
    list.back().rounds = o.rounds;
    if (std::string(kArch) == "x86") {      // x64: the Palm stand-ins are 32-bit
        list.push_back(Queueing(st));
        list.back().rounds = o.rounds;
    } else {
        AddHelperJobs(st, o, &list);
    }
    list.push_back(Transfer(st, "slow-big",
                            "PPCInstallFile, one file of 8 MiB, cradle link of 1 MB/s and 300 us a call",
                            st.mid, kCradle, 1.03, o.slowRounds));
    list.back().note = "8 MiB in place of 512 MiB, which takes over 8 min a run at this speed";
    list.back().slowGoal = 1.05;        // the transfer's first picture, whole, comes on top
    list.back().shareGoal = 0.025;
    list.push_back(Transfer(st, "slow-many",
                            "PPCInstallFile, 2000 files of 1 KiB, cradle link of 1 MB/s and 300 us a call",
                            st.many, kCradle, 1.05, o.rounds));
    list.back().slowGoal = 1.08;
    list.back().shareGoal = 0.025;
    // The jobs whose dialog changes most on a display where every paint is slow.
    for (const char *pszId : {"many", "slow-big", "slow-many"})
        for (size_t i = 0; i < list.size(); i++)
            if (list[i].id == pszId) {
                list.push_back(OnSlowDisplay(list[i]));
                break;
            }
    return list;
}

Options ParseOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool bValue = i + 1 < argc;
        if (arg == "--rounds" && bValue)
            o.rounds = atoi(argv[++i]);
        else if (arg == "--slow-rounds" && bValue)
            o.slowRounds = atoi(argv[++i]);
        else if (arg == "--only" && bValue)
            o.only = argv[++i];
        else if (arg == "--runs")
            o.runs = true;
        else
            Fail("usage: dockhand_bench [--rounds N] [--slow-rounds N] [--only ID,...] [--runs]");
    }
    if (o.rounds < 1 || o.slowRounds < 1)
        Fail("at least one round");
    return o;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o = ParseOptions(argc, argv);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    StartWatch();
    printf("Dockhand benchmarks of the %s build: medians of the runs of each side, the sides\n"
           "in turn, the stand-ins without logs; ratio = Dockhand / reference\n", kArch);
    fflush(stdout);
    Stage st;
    st.Build();
    int nAbove = 0;
    for (const Benchmark &b : Benchmarks(st, o))
        if (o.only.empty() || ("," + o.only + ",").find("," + b.id + ",") != std::string::npos)
            nAbove += !Run(b, o);
    LONGLONG cbDll = FileSize(BinDir() + "\\Dockhand.dll");
    printf("Dockhand.dll (%s): %lld bytes, goal <= 65536: %s\n", kArch, cbDll,
           cbDll <= 65536 ? "met" : "ABOVE THE GOAL");
    nAbove += cbDll > 65536;
    printf("%d goal%s not met\n", nAbove, nAbove == 1 ? "" : "s");
    fflush(stdout);
    st.Remove();
    return 0;
}
