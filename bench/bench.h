// What the files of dockhand_bench share: the stand-ins' entry points as
// this host calls them, the staged files, the paint watch, the sides and
// jobs of a benchmark, and the small helpers that all of them use.
//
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
#pragma once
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
std::string Root();
const char kDeviceDir[] = "\\Bench";        // on the device
const wchar_t kDeviceDirW[] = L"\\Bench";

// ---- Small helpers (helpers.cpp) -------------------------------------------

[[noreturn]] void Fail(const char *pszFormat, ...);
double Now();
std::string In(const std::string &rel);
std::string BinDir();
void WriteText(const std::string &path, const std::string &text);
void MakeDirs(const std::string &path);
// Removes the files of a folder (and, with bSelf, the folder and all below).
void RemoveFiles(const std::string &dir, bool bSelf = false);
void CopyOrFail(const std::string &from, const std::string &to);
// Written a MiB at a time: the big file does not fit a 32-bit host's memory
// twice.
void MakeFile(const std::string &path, size_t size, unsigned salt);
LONGLONG FileSize(const std::string &path);
// Whether two files hold the same bytes, read a MiB at a time.
bool SameBytes(const std::string &a, const std::string &b);
std::string ReadAll(const std::string &path);
std::wstring Widen(const char *psz);
// A bare name is looked for as Dockhand.dll looks for it: in the system
// folder and the folders added with AddDllDirectory.
HMODULE LoadOrFail(const std::string &path);

template <typename F> void Resolve(HMODULE h, const char *pszName, F *pf)
{
    *pf = reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(GetProcAddress(h, pszName)));
    if (!*pf)
        Fail("no %s", pszName);
}


// ---- The dialog's pictures (paint_watch.cpp) -------------------------------

const DWORD kSlowPaintMs = 20;          // what a slow display adds to every paint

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
extern PaintWatch g_watch;

// Every call of the stand-in of rapi.dll, with its log line: the first file
// being sent is where the transfer's first picture starts.
void WINAPI NoteCall(void *, LPCSTR pszLine);
// Hooks this thread so that the progress dialog is watched as it starts.
void StartWatch();

// What the dialog drew in the runs of one side: the dialog's fixed cost (its
// creation, its two pictures drawn whole: the prompt's and the transfer's
// first, as its first file is being sent; and its end), and the pictures
// after those, which the pacing decides: how many a run, the cost of one
// (the median) and the share of the run's time that they took (also with
// the transfer's first picture).
struct PictureStats {
    std::vector<double> perRun, costs, shares, sharesWithFirst, fixed, made, first, ended;
    void Add(double runTime);
};

// ---- The staged stand-ins and files (stage.cpp) ----------------------------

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

// The device folder holds exactly the payload (and no temporary file); with
// bContents every byte is compared.
void CheckDevice(const Stage &st, const Payload &p, bool bContents, const char *pszSide);
void CheckQueue(const Stage &st, size_t nFiles, const char *pszSide);

// ---- The two sides of a job (sides.cpp) --------------------------------------

// Dockhand.dll loaded for one run (untimed), as a setup program loads it;
// the trace file is opened at the load.
class Dockhand {
public:
    Dockhand();
    ~Dockhand();
    double SendFiles(const Payload &p) const;
    double QueueFiles(const Payload &p) const;
private:
    HMODULE m_h;
    PPCINSTALLFILE m_pfnPPCInstallFile;
    INSTALLFILE m_pfnInstallFile;
};

// One transfer with the trace file present, or made unopenable; checks that
// the trace grew exactly when it was present.
double SendWithTrace(const Payload &p, bool bTrace);
// The same transfer through the same simulator with only the calls it needs.
double LeastSend(const Stage &st, const Payload &p);
// Every match handed to the install aide, one PltInstallFile call each.
double LeastQueue(const Stage &st, const Payload &p);
// One Palm call by the scenario host of bin (x64) or bin\x86 (x86), in a
// process of its own with a fresh DLL: the call's own time as the host
// measured it, the helper's start included on x64.
double HostCall(bool bX86, const std::string &call);

// ---- A benchmark: its jobs (jobs.cpp), its runs and report (report.cpp) ----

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

// Every job of this build, in the order they run.
std::vector<Benchmark> Benchmarks(const Stage &st, const Options &o);
// Runs a benchmark's rounds and prints its figures; returns whether it is
// within its goals.
bool Run(const Benchmark &b, const Options &o);
