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
    int id;                             // the control id; 0 for the dialog itself
    std::string text;                   // a status line's text
    int pos;                            // the bar's position
};

// The test host's slow display: every paint of the progress dialog and of
// its controls waits msPaint before it draws. Subclassed as the dialog
// starts; each paint is recorded.
class SlowDisplay {
public:
    explicit SlowDisplay(ppc::Device &dev, DWORD msPaint = kSlowPaintMs) : m_dev(dev)
    {
        s_pSelf = this;
        s_msPaint = msPaint;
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

    // The paints grouped by the pump that made them: between two pumps at
    // least a device call of 10 ms passes.
    std::vector<std::pair<double, double>> Pictures() const
    {
        std::vector<std::pair<double, double>> v;
        for (const Paint &p : paints)
            if (!v.empty() && p.start - v.back().second < 0.005)
                v.back().second = p.end;
            else
                v.push_back({p.start, p.end});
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
            Sleep(s_msPaint);
            LRESULT r = CallWindowProcA(pfn, h, msg, wp, lp);
            p.end = _Seconds();
            p.id = GetParent(h) ? GetDlgCtrlID(h) : 0;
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
    ppc::Device &m_dev;
};
SlowDisplay *SlowDisplay::s_pSelf;
DWORD SlowDisplay::s_msPaint;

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
    // Beyond the share: the dialog's first picture and the last (always
    // made). A picture is charged at most a frame. Twice the share as slack.
    double allowed = 2 * seconds / (kShare * std::min(cost, kFrameMs / 1000)) + 3;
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
    // picture that made them, from the end of the dialog's first picture to
    // the last move. A repaint that the system asks for (another test's
    // window that goes) shows what was shown, and is not the rule's.
    std::vector<std::pair<double, double>> pictures = display.Pictures();
    ASSERT_GE(pictures.size(), 4u);
    double tFrom = pictures.front().second;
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
    // Each part was painted during the transfer, not only at its end.
    for (int id : {IDC_PROGRESS, IDC_STATUS1, IDC_STATUS2}) {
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

// One file of 400 chunks over the link of 10 ms a call, about four and a
// half seconds. Halfway, the host's handler works for 400 ms inside the
// pump. That time is the host's, not a picture's: in the 1.5 s after it the
// bar moves as the rule allows (a picture every 100 ms on this display),
// where a charge of 400 ms would have held it still for 20 s.
TEST(TransferPacing, AHostHandlerThatWorksIsNeverChargedToTheDialog)
{
    const int kChunks = 400, kBusyAt = 200;
    const double kAfter = 1.5;
    ppc::Device dev("ppc-pacing");
    dev.Configure(kLink);
    dev.PutLocal("a.cab", ppc::Bytes(kChunks * 2048));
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
    ASSERT_GT(shown.back().first, host.busyEnd + kAfter) << "the transfer ended too soon";
    int nMoves = 0, nLast = -1;
    for (const auto &s : shown) {
        if (s.first <= host.busyEnd || s.first > host.busyEnd + kAfter)
            continue;
        if (nLast >= 0 && s.second != nLast)
            nMoves++;
        nLast = s.second;
    }
    printf("[ figures  ] the bar moved %d times in the %.1f s after the host's 400 ms\n", nMoves,
           kAfter);
    fflush(stdout);
    EXPECT_GE(nMoves, 5);
    EXPECT_LE(nMoves, (int)(kAfter * 10) + 1);
}

}  // namespace
