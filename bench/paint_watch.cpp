// The paint watch: every paint of the progress dialog and of its controls,
// seen through a subclass put on them as the dialog starts (a slow display
// is made here: each paint waits a fixed extra time before it draws), and
// the pictures that those paints make, summed up over a side's runs.
#include "bench.h"

const int kIdcProgress = 20123;             // the progress bar's control id
const char kPaintProp[] = "DockhandBenchProc";

PaintWatch g_watch;

// Every call of the stand-in of rapi.dll, with its log line: the first file
// being sent is where the transfer's first picture starts.
void WINAPI NoteCall(void *, LPCSTR pszLine)
{
    if (!g_watch.sending && strncmp(pszLine, "CeCreateFile(", 13) == 0)
        g_watch.sending = Now();
}

static LRESULT CALLBACK PaintProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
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

static void Watch(HWND h)
{
    SetPropA(h, kPaintProp, (HANDLE)SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)PaintProc));
}

static BOOL CALLBACK WatchChild(HWND h, LPARAM)
{
    Watch(h);
    return TRUE;
}

// The progress dialog, as it starts: it and its controls are watched.
static LRESULT CALLBACK DialogStarts(int nCode, WPARAM wp, LPARAM lp)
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
static LRESULT CALLBACK WindowMade(int nCode, WPARAM wp, LPARAM lp)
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

static std::vector<Picture> Pictures(const std::vector<std::pair<double, double>> &paints)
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

void PictureStats::Add(double runTime)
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
