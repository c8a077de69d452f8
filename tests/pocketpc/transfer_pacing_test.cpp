// PPCInstallFile's pacing of its dialog: on a slow display the bar and the
// status lines are drawn only as often as a fiftieth of the time allows,
// while the dialog is still served once a frame (Cancel); the last picture
// shows where the transfer ended; a host window that works inside the pump
// is never charged to the dialog; a counter that steps back or fails leaves
// the dialog served.
#include "device.h"
#include <commctrl.h>
#include <algorithm>
#include <map>
#include "import_patch.h"
#include "resource.h"

namespace {

const double kFrameMs = 40;
const DWORD kSlowPaintMs = 20;          // every paint of the dialog's windows
const int kShare = 50;                  // the dialog's share: a fiftieth
const char kLink[] = "LinkLatency=10000\r\n";   // 10 ms a call: four calls a frame
const double kCallMs = 10;

double _Seconds()
{
    LARGE_INTEGER li, f;
    QueryPerformanceCounter(&li);
    QueryPerformanceFrequency(&f);
    return (double)li.QuadPart / (double)f.QuadPart;
}

// One paint of a window of the dialog, with what it showed.
struct Paint {
    double start, end;
    size_t calls;                       // the device calls made before it
    int id;                             // the control id; 0 for the dialog itself
    std::string text;                   // a status line's text
    int pos;                            // the bar's position
};

// The test host's slow display: every paint of the progress dialog and of
// its controls waits msPaint before it draws. Subclassed as the dialog
// starts; each paint is recorded.
class SlowDisplay {
public:
    // msPaint for every window, or for a control its own cost from byId.
    explicit SlowDisplay(ppc::Device &dev, DWORD msPaint = kSlowPaintMs,
                         const std::map<int, DWORD> &byId = {})
        : m_dev(dev)
    {
        s_pSelf = this;
        s_msPaint = msPaint;
        s_msById = byId;
        dev.onDialog = [](HWND h) {
            _Watch(h);
            EnumChildWindows(h, _WatchChild, 0);
        };
    }
    ~SlowDisplay()
    {
        m_dev.onDialog = nullptr;
        s_pSelf = nullptr;
    }
    std::vector<Paint> paints;

    // The paints grouped by the pump that made them: between two pumps a
    // device call ends. (By time alone, a busy machine may hold a picture up
    // between two of its paints.)
    std::vector<std::pair<double, double>> Pictures() const
    {
        std::vector<std::pair<double, double>> v;
        for (size_t i = 0; i < paints.size(); i++)
            if (i > 0 && paints[i].calls == paints[i - 1].calls)
                v.back().second = paints[i].end;
            else
                v.push_back({paints[i].start, paints[i].end});
        return v;
    }
    // The last paint of a control, or none.
    const Paint *Last(int id) const
    {
        for (size_t i = paints.size(); i-- > 0;)
            if (paints[i].id == id)
                return &paints[i];
        return nullptr;
    }

private:
    static BOOL CALLBACK _WatchChild(HWND h, LPARAM)
    {
        _Watch(h);
        return TRUE;
    }
    static void _Watch(HWND h)
    {
        SetPropA(h, "DockhandSlowPaint", (HANDLE)SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)_Proc));
    }
    static LRESULT CALLBACK _Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
    {
        WNDPROC pfn = (WNDPROC)GetPropA(h, "DockhandSlowPaint");
        if (msg == WM_PAINT && s_pSelf) {
            Paint p;
            p.start = _Seconds();
            p.calls = s_pSelf->m_dev.calls.size();
            p.id = GetParent(h) ? GetDlgCtrlID(h) : 0;
            Sleep(s_msById.count(p.id) ? s_msById[p.id] : s_msPaint);
            LRESULT r = CallWindowProcA(pfn, h, msg, wp, lp);
            p.end = _Seconds();
            char sz[MAX_PATH];
            GetWindowTextA(h, sz, sizeof(sz));
            p.text = sz;
            p.pos = p.id == IDC_PROGRESS ? (int)SendMessageA(h, PBM_GETPOS, 0, 0) : 0;
            s_pSelf->paints.push_back(p);
            return r;
        }
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)pfn);
            RemovePropA(h, "DockhandSlowPaint");
        }
        return CallWindowProcA(pfn, h, msg, wp, lp);
    }
    static SlowDisplay *s_pSelf;
    static DWORD s_msPaint;
    static std::map<int, DWORD> s_msById;
    ppc::Device &m_dev;
};
SlowDisplay *SlowDisplay::s_pSelf;
DWORD SlowDisplay::s_msPaint;
std::map<int, DWORD> SlowDisplay::s_msById;

// The paints of the bar and the lines that showed something new, grouped
// by the pump that made them, as Pictures() groups them: a repaint that
// the system asks for (another test's window that goes) shows what was
// shown, and is not the rule's.
std::vector<std::vector<Paint>> _NewPictures(const SlowDisplay &display)
{
    std::vector<std::vector<Paint>> v;
    std::map<int, std::pair<std::string, int>> shown;
    size_t nCalls = (size_t)-1;         // those before the last picture read
    for (const Paint &p : display.paints) {
        bool bPart = p.id == IDC_PROGRESS || p.id == IDC_STATUS1 || p.id == IDC_STATUS2;
        bool bNew = bPart && (!shown.count(p.id) || shown[p.id] != std::make_pair(p.text, p.pos));
        if (bPart)
            shown[p.id] = {p.text, p.pos};
        if (!bNew)
            continue;
        if (p.calls != nCalls)
            v.push_back({});
        v.back().push_back(p);
        nCalls = p.calls;
    }
    return v;
}

std::string _Name(int i) { return "f" + std::to_string(100 + i) + ".cab"; }

// Forty files of three chunks over a link of 10 ms a call: about three
// seconds, with the bar and both status lines changing all along. Each
// picture costs at least 20 ms, so at most one picture fits in every
// second; a picture every frame (as on a fast display) would take half the
// time.
TEST(TransferPacing, ASlowDisplayDrawsAsOftenAsAFiftiethOfTheTimeAllows)
{
    const int kFiles = 40;
    ppc::Device dev("ppc-pacing");
    dev.Configure(kLink);
    for (int i = 0; i < kFiles; i++)
        dev.PutLocal(_Name(i), ppc::Bytes(5000, i));
    SlowDisplay display(dev);
    std::vector<double> placed(kFiles, 1e300);      // when each file went into place
    dev.onCall = [&](const ppc::Call &c) {
        size_t at = c.line.find("\\Temp\\f");
        if (c.name == "CeMoveFile" && at != std::string::npos && at > c.line.find(", "))
            placed[atoi(c.line.c_str() + at + 7) - 100] = _Seconds();
    };
    double t0 = _Seconds();
    ASSERT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), 0);
    double seconds = _Seconds() - t0;
    dev.onCall = nullptr;
    EXPECT_EQ(dev.FromDevice("\\Temp\\" + _Name(kFiles - 1)), ppc::Bytes(5000, kFiles - 1));

    std::vector<std::pair<double, double>> pictures = display.Pictures();
    std::vector<double> costs;
    for (const auto &p : pictures)
        costs.push_back(p.second - p.first);
    std::sort(costs.begin(), costs.end());
    double cost = costs.empty() ? 0 : costs[costs.size() / 2];
    // Beyond the share: the dialog's first picture, the transfer's and the
    // last (always made). A picture is charged at most a frame. Twice the
    // share as slack.
    double allowed = 2 * seconds / (kShare * std::min(cost, kFrameMs / 1000)) + 4;
    printf("[ figures  ] %.2f s, %zu pictures of %.1f ms (median), %zu allowed\n", seconds,
           pictures.size(), cost * 1000, (size_t)allowed);
    fflush(stdout);
    EXPECT_GE(cost, kSlowPaintMs / 1000.0);
    EXPECT_LE((double)pictures.size(), allowed);

    // The last picture shows where the transfer ended: every file in place,
    // the last file's line with its last count.
    const Paint *pBar = display.Last(IDC_PROGRESS);
    const Paint *pLine1 = display.Last(IDC_STATUS1);
    const Paint *pLine2 = display.Last(IDC_STATUS2);
    ASSERT_TRUE(pBar && pLine1 && pLine2);
    EXPECT_EQ(pBar->pos, kFiles);
    EXPECT_EQ(pLine1->text, "Do not remove device from cradle!  Installing:");
    EXPECT_EQ(pLine2->text, _Name(kFiles - 1) + "... 5000 of 5000");
    // A line never names a file before it is being sent: one that names a
    // file is painted only once the file before it is in place.
    for (const Paint &p : display.paints) {
        if (p.id != IDC_STATUS2 || p.text.compare(0, 2, "f1") != 0)
            continue;           // the connection prompt's line
        int i = atoi(p.text.c_str() + 1) - 100;
        ASSERT_TRUE(i >= 0 && i < kFiles) << p.text;
        if (i > 0)
            EXPECT_GT(p.start, placed[i - 1]) << p.text;
    }
}

// A display where every paint costs 30 ms, so that a picture of the bar and
// both lines would cost over twice the frame that a picture may be charged
// at most: charged a frame, the pictures would take near five hundredths of
// the time. Painted a part at a time, each picture paints one window and
// costs what it is charged; every part is still brought up to date in turn.
TEST(TransferPacing, APictureDearerThanAFrameIsPaintedAPartAtATime)
{
    const int kFiles = 120;
    const DWORD kDearPaintMs = 30;
    ppc::Device dev("ppc-pacing");
    dev.Configure(kLink);
    for (int i = 0; i < kFiles; i++)
        dev.PutLocal(_Name(i), ppc::Bytes(5000, i));
    SlowDisplay display(dev, kDearPaintMs);
    double tPlaced = 0;                 // the last move: the final picture follows it
    dev.onCall = [&](const ppc::Call &c) {
        if (c.name == "CeMoveFile")
            tPlaced = _Seconds();
    };
    ASSERT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), 0);
    dev.onCall = nullptr;

    // The paints of the bar and the lines that showed something new, by the
    // picture that made them, from the end of the transfer's first picture
    // (the whole dialog, as the prompt's before it) to the last move. A
    // repaint that the system asks for (another test's window that goes)
    // shows what was shown, and is not the rule's.
    std::vector<std::pair<double, double>> pictures = display.Pictures();
    ASSERT_GE(pictures.size(), 5u);
    double tFrom = pictures[1].second;
    std::map<int, std::pair<std::string, int>> shown;
    std::map<size_t, int> newParts;     // a picture's index, its parts that showed something new
    double cost = 0;
    for (const Paint &p : display.paints) {
        bool bPart = p.id == IDC_PROGRESS || p.id == IDC_STATUS1 || p.id == IDC_STATUS2;
        bool bNew = bPart && (!shown.count(p.id) || shown[p.id] != std::make_pair(p.text, p.pos));
        shown[p.id] = {p.text, p.pos};
        if (!bNew || p.start < tFrom || p.start > tPlaced)
            continue;
        cost += p.end - p.start;
        for (size_t i = 0; i < pictures.size(); i++)
            if (p.start >= pictures[i].first && p.start <= pictures[i].second)
                newParts[i]++;
    }
    printf("[ figures  ] %zu pictures between the first and the last move: %.0f ms in %.2f s, "
           "%.1f %%\n", newParts.size(), cost * 1000, tPlaced - tFrom,
           100 * cost / (tPlaced - tFrom));
    fflush(stdout);
    for (const auto &e : newParts)
        EXPECT_EQ(e.second, 1) << "the picture at " << pictures[e.first].first - tFrom << " s";
    // Each part that changes after the transfer's first picture (the first
    // line does not) was painted during the transfer, not only at its end.
    for (int id : {IDC_PROGRESS, IDC_STATUS2}) {
        int nDuring = 0;
        for (const Paint &p : display.paints)
            nDuring += p.id == id && p.start > tFrom && p.start < tPlaced;
        EXPECT_GE(nDuring, 1) << id;
    }
    EXPECT_EQ(display.Last(IDC_PROGRESS)->pos, kFiles);
    EXPECT_EQ(display.Last(IDC_STATUS2)->text, _Name(kFiles - 1) + "... 5000 of 5000");
}

// One file of 600 KiB over the same link and display: Cancel, given at the
// 150th chunk, is seen at the next frame: within a frame and one device call,
// four or five chunks, although the next picture may be a second away.
TEST(TransferPacing, CancelIsActedOnWithinAFrameAndACall)
{
    const int kChunks = 300, kCancelAt = 150;
    ppc::Device dev("ppc-pacing");
    dev.Configure(kLink);
    dev.PutLocal("a.cab", ppc::Bytes(kChunks * 2048));
    dev.PutOnDevice("\\Temp\\a.cab", "old");
    SlowDisplay display(dev);
    int nWrites = 0;
    dev.onCall = [&](const ppc::Call &c) {
        if (c.name == "CeWriteFile" && ++nWrites == kCancelAt)
            PostMessageA(c.dialog.hwnd, WM_COMMAND, IDCANCEL, 0);
    };
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ERROR_CANCELLED);
    dev.onCall = nullptr;
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "old");
    int nAfter = (int)ppc::Chunks(dev).size() - kCancelAt;
    printf("[ figures  ] %d chunks after the Cancel, %zu pictures\n", nAfter,
           display.Pictures().size());
    fflush(stdout);
    // Each call takes at least 10 ms, so a frame holds at most four.
    EXPECT_LE(nAfter, (int)(kFrameMs / kCallMs) + 1);
}

// ---- A counter that steps back ----------------------------------------------

LONGLONG g_llBack;          // what the counter that Dockhand.dll reads is set back by

BOOL WINAPI _SteppingCounter(LARGE_INTEGER *p)
{
    BOOL b = QueryPerformanceCounter(p);
    p->QuadPart -= g_llBack;
    return b;
}

// The counter steps back by an hour in mid-file (as one processor's counter
// may disagree with another's): the frame is due at once, not an hour
// later, so the dialog is still served and a Cancel just after is seen.
TEST(TransferPacing, ACounterThatStepsBackMakesTheFrameDue)
{
    const int kChunks = 40, kBackAt = 5, kCancelAt = 10;
    ppc::Device dev("ppc-pacing");
    dev.Configure(kLink);
    dev.PutLocal("a.cab", ppc::Bytes(kChunks * 2048));
    g_llBack = 0;
    dh::ImportPatch patch(dev.Lib().Handle(), "QueryPerformanceCounter",
                          (const void *)_SteppingCounter);
    ASSERT_TRUE(patch.Patched());
    int nWrites = 0;
    dev.onCall = [&](const ppc::Call &c) {
        if (c.name != "CeWriteFile")
            return;
        ++nWrites;
        if (nWrites == kBackAt) {
            LARGE_INTEGER f;
            QueryPerformanceFrequency(&f);
            g_llBack = f.QuadPart * 3600;
        }
        if (nWrites == kCancelAt)
            PostMessageA(c.dialog.hwnd, WM_COMMAND, IDCANCEL, 0);
    };
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ERROR_CANCELLED);
    dev.onCall = nullptr;
    g_llBack = 0;
    EXPECT_LE((int)ppc::Chunks(dev).size(), kCancelAt + (int)(kFrameMs / kCallMs) + 1);
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\a.cab")));
}

// A counter that fails leaves whatever it likes in its answer: Dockhand
// then has no counter, and every device call's end serves the dialog.
BOOL WINAPI _FailingCounter(LARGE_INTEGER *p)
{
    p->QuadPart = 0x123456789;
    return FALSE;
}

TEST(TransferPacing, AFailingCounterIsNoCounterAndTheDialogIsStillServed)
{
    const int kChunks = 40, kCancelAt = 10;
    ppc::Device dev("ppc-pacing");
    dev.PutLocal("a.cab", ppc::Bytes(kChunks * 2048));
    dh::ImportPatch patch(dev.Lib().Handle(), "QueryPerformanceCounter",
                          (const void *)_FailingCounter);
    ASSERT_TRUE(patch.Patched());
    dev.Configure(std::string(kLink) + "CancelAt=CeWriteFile:" + std::to_string(kCancelAt) + "\r\n");
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ERROR_CANCELLED);
    EXPECT_LE((int)ppc::Chunks(dev).size(), kCancelAt + 1);
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\a.cab")));
}

// ---- A host window that works inside the pump ------------------------------

// A window of the test's thread, as a setup program's own: its handler
// works for a while when told to, inside the export's pump.
class BusyHost {
public:
    explicit BusyHost(DWORD msBusy) : m_msBusy(msBusy)
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = _Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "DockhandBusyHost";
        RegisterClassA(&wc);
        m_h = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr,
                              wc.hInstance, nullptr);
        SetWindowLongPtrA(m_h, GWLP_USERDATA, (LONG_PTR)this);
    }
    ~BusyHost() { DestroyWindow(m_h); }
    void Post() { PostMessageA(m_h, WM_APP, 0, 0); }
    double busyEnd = 0;                 // when the handler was done

private:
    static LRESULT CALLBACK _Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
    {
        BusyHost *self = (BusyHost *)GetWindowLongPtrA(h, GWLP_USERDATA);
        if (msg == WM_APP && self) {
            Sleep(self->m_msBusy);
            self->busyEnd = _Seconds();
            return 0;
        }
        return DefWindowProcA(h, msg, wp, lp);
    }
    HWND m_h;
    DWORD m_msBusy;
};

// The rule's least wait after a picture that cost so much: a tenth of a
// second, and fifty times what the picture is charged, at most a frame.
double _RuleWait(double cost)
{
    return std::max(0.1, kShare * std::min(cost, kFrameMs / 1000));
}

// One file of 1000 chunks over the link of 10 ms a call, about ten seconds.
// A fifth of the way, the host's handler works for 400 ms inside the pump.
// That time is the host's, not a picture's: after it the bar goes on
// moving as the rule allows for what the pictures cost in this run, at
// least twice in two of the rule's waits, where a charge of the host's
// time (a frame, the most that a picture is charged) would hold it still
// for two seconds at a time.
TEST(TransferPacing, AHostHandlerThatWorksIsNeverChargedToTheDialog)
{
    const int kChunks = 1000, kBusyAt = 200;
    ppc::Device dev("ppc-pacing");
    dev.Configure(kLink);
    dev.PutLocal("a.cab", ppc::Bytes(kChunks * 2048));
    SlowDisplay display(dev, 0);        // no slower: it only times the paints
    BusyHost host(400);
    std::vector<std::pair<double, int>> shown;      // the bar at every write
    dev.onCall = [&](const ppc::Call &c) {
        if (c.name != "CeWriteFile")
            return;
        shown.push_back({_Seconds(), c.dialog.pos});
        if (shown.size() == (size_t)kBusyAt)
            host.Post();
    };
    ASSERT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), 0);
    dev.onCall = nullptr;
    ASSERT_GT(host.busyEnd, 0) << "the host's window was never served";

    // The dearest picture after the host's work, the last (always made)
    // aside, gives the rule's wait; the measure from the paints leaves out
    // a little of a picture's own work, so it is taken a quarter dearer.
    double cost = 0;
    for (const auto &p : display.Pictures())
        if (p.first > host.busyEnd && p.first < shown.back().first)
            cost = std::max(cost, p.second - p.first);
    double wait = _RuleWait(cost * 1.25 + 0.001);
    double after = 2 * wait + (kFrameMs / 1000 + 0.05);
    ASSERT_GT(shown.back().first, host.busyEnd + after) << "the transfer ended too soon";
    int nMoves = 0, nLast = -1;
    for (const auto &s : shown) {
        if (s.first > host.busyEnd + after)
            break;
        if (s.first > host.busyEnd && nLast >= 0 && s.second != nLast)
            nMoves++;
        nLast = s.second;
    }
    printf("[ figures  ] pictures of at most %.1f ms: the bar moved %d times in the %.2f s after "
           "the host's 400 ms\n", cost * 1000, nMoves, after);
    fflush(stdout);
    EXPECT_GE(nMoves, 2);
    EXPECT_LE(nMoves, (int)(after * 10) + 1);
}

// ---- The rule's bounds ------------------------------------------------------

// Forty-eight files of ten chunks over the link of 10 ms a call, about
// eight seconds, with the second line changing at every chunk and the bar
// at every file. From one picture to the next (past the two that are drawn
// whole, the prompt and the transfer's first, and before the last, always
// drawn) the rule's wait passes: a tenth of a second, and fifty times the
// picture's cost as this run measured it, at most a frame. And no more than
// fifty frames: a picture is never charged more than a frame, so the next
// one comes at the first frame after two seconds at the latest, also where
// one paint costs more than a frame. A counter that steps back in mid-run
// makes a frame due, not a picture: the wait starts over.
struct RuleCase {
    const char *name;
    DWORD msPaint;
    bool bStepBack;
};

class PacingRule : public testing::TestWithParam<RuleCase> {};

TEST_P(PacingRule, EachPictureWaitsWhatTheRuleSaysAndNoLonger)
{
    const RuleCase &rc = GetParam();
    const int kFiles = 48;
    ppc::Device dev("ppc-pacing");
    dev.Configure(kLink);
    for (int i = 0; i < kFiles; i++)
        dev.PutLocal(_Name(i), ppc::Bytes(10 * 2048, i));
    SlowDisplay display(dev, rc.msPaint);
    g_llBack = 0;
    std::unique_ptr<dh::ImportPatch> patch;
    if (rc.bStepBack) {
        patch.reset(new dh::ImportPatch(dev.Lib().Handle(), "QueryPerformanceCounter",
                                        (const void *)_SteppingCounter));
        ASSERT_TRUE(patch->Patched());
    }
    std::vector<double> ends;           // every device call's end
    size_t nPaints = 0;
    double tBack = 0;
    dev.onCall = [&](const ppc::Call &c) {
        ends.push_back(_Seconds());
        // Stepped back at the first call after the fourth picture: the
        // dialog has just been drawn.
        bool bDrawn = display.paints.size() > nPaints;
        nPaints = display.paints.size();
        if (rc.bStepBack && !tBack && bDrawn && c.name == "CeWriteFile" &&
            _NewPictures(display).size() >= 4) {
            LARGE_INTEGER f;
            QueryPerformanceFrequency(&f);
            g_llBack = f.QuadPart * 3600;
            tBack = ends.back();
        }
    };
    ASSERT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), 0);
    dev.onCall = nullptr;
    g_llBack = 0;
    EXPECT_EQ(dev.FromDevice("\\Temp\\" + _Name(kFiles - 1)), ppc::Bytes(10 * 2048, kFiles - 1));
    if (rc.bStepBack)
        ASSERT_GT(tBack, 0) << "the counter never stepped back";

    std::vector<std::vector<Paint>> pictures = _NewPictures(display);
    ASSERT_GE(pictures.size(), 4u);
    const double kMostWait = kShare * kFrameMs / 1000;
    int nChecked = 0;
    for (size_t i = 2; i + 2 < pictures.size(); i++) {
        double start = pictures[i].front().start, cost = pictures[i].back().end - start;
        double next = pictures[i + 1].front().start;
        SCOPED_TRACE(testing::Message() << "the picture at " << start - pictures[0].front().start
                                        << " s, of " << cost * 1000 << " ms");
        EXPECT_GE(next - start, _RuleWait(cost) - 0.005);
        // The first frame after the most that the rule waits: at a call's
        // end, once a frame has passed since the last.
        auto due = std::lower_bound(ends.begin(), ends.end(), start + kMostWait + kFrameMs / 1000);
        if (due != ends.end())
            EXPECT_LE(next, *due + 0.1);
        nChecked++;
    }
    printf("[ figures  ] %zu pictures, %d waits checked\n", pictures.size(), nChecked);
    fflush(stdout);
    EXPECT_GE(nChecked, 1);
}

INSTANTIATE_TEST_SUITE_P(Displays, PacingRule,
                         testing::Values(RuleCase{"Fast", 0, false}, RuleCase{"Slow", 20, false},
                                         RuleCase{"DearerThanAFrame", 60, false},
                                         RuleCase{"CounterSteppingBack", 20, true}),
                         [](const testing::TestParamInfo<RuleCase> &info) {
                             return std::string(info.param.name);
                         });

// A display whose windows differ in cost: the bar 12 ms, the first line
// 12 ms, the second 35 ms. A picture goes on to a part only while the time
// so far and that part's own last cost fit in a frame: so it costs what it
// is charged, and the pictures keep to their share. (Judged by the dearest
// part painted so far, a picture of the bar would go on to the second line
// and cost 47 ms, charged 40.)
TEST(TransferPacing, APictureGoesOnToAPartOnlyWhereItsOwnCostFitsTheFrame)
{
    const int kFiles = 24;
    ppc::Device dev("ppc-pacing");
    dev.Configure(kLink);
    for (int i = 0; i < kFiles; i++)
        dev.PutLocal(_Name(i), ppc::Bytes(10 * 2048, i));
    SlowDisplay display(dev, 12, {{IDC_STATUS2, 35}});
    ASSERT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), 0);

    // Each paint: what its part's paint before it cost.
    std::map<std::pair<int, double>, double> before;
    std::map<int, double> last;
    for (const Paint &p : display.paints) {
        before[{p.id, p.start}] = last.count(p.id) ? last[p.id] : 0;
        last[p.id] = p.end - p.start;
    }
    std::vector<std::vector<Paint>> pictures = _NewPictures(display);
    ASSERT_GE(pictures.size(), 4u);
    double cost = 0, tFrom = pictures[1].back().end, tTo = pictures.back().front().start;
    int nOnward = 0;
    for (size_t i = 2; i + 1 < pictures.size(); i++) {
        const std::vector<Paint> &pic = pictures[i];
        double start = pic.front().start;
        cost += pic.back().end - start;
        for (size_t k = 1; k < pic.size(); k++) {
            double partBefore = before[std::make_pair(pic[k].id, pic[k].start)];
            EXPECT_LE(pic[k].start - start + partBefore, kFrameMs / 1000 + 0.001)
                << "part " << pic[k].id << " in the picture at " << start - tFrom << " s";
            nOnward++;
        }
    }
    printf("[ figures  ] %zu pictures, %d parts painted after the first of theirs; %.1f %% of "
           "%.2f s\n", pictures.size(), nOnward, 100 * cost / (tTo - tFrom), tTo - tFrom);
    fflush(stdout);
}

// ---- The prompt ---------------------------------------------------------------

// On a slow display the prompt's picture (the whole dialog) is dearer than
// a frame, so the rule's next picture comes two seconds later. The device
// answers at once: the transfer's first picture is drawn whole as soon as
// the file is being sent, and a second after the first chunk neither line
// on the screen asks for the device any more.
TEST(TransferPacing, ThePromptLeavesTheScreenWhenTheFirstFileIsBeingSent)
{
    ppc::Device dev("ppc-pacing");
    dev.Configure(std::string(kLink) + "Connect=0\r\n");
    dev.PutLocal("a.cab", ppc::Bytes(300 * 2048));
    SlowDisplay display(dev);
    double tFirst = 0;
    dev.onCall = [&](const ppc::Call &c) {
        if (c.name == "CeWriteFile" && !tFirst)
            tFirst = _Seconds();
    };
    ASSERT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), 0);
    dev.onCall = nullptr;
    ASSERT_GT(tFirst, 0);
    const char *prompt[] = {"Please make sure that your device is in the cradle", "and turned on."};
    for (int id : {IDC_STATUS1, IDC_STATUS2}) {
        const Paint *pShown = nullptr;
        for (const Paint &p : display.paints)
            if (p.id == id && p.start <= tFirst + 1.0)
                pShown = &p;
        ASSERT_TRUE(pShown) << id;
        for (const char *psz : prompt)
            EXPECT_NE(pShown->text, psz) << "painted " << tFirst - pShown->start << " s before the first chunk";
    }
}

}  // namespace
