// PPCInstallFile serving its dialog: no stretch of device calls without a
// pump, Cancel acted on only where the device stays as it was, a Cancel
// after the last file that changes nothing, and a dialog destroyed under
// the transfer by a host window that destroys itself.
#include "device.h"
#include <algorithm>
#include "import_patch.h"

namespace {

using Lines = std::vector<std::string>;

const double kFrameMs = 40;
const double kCallMs = 150;             // ppc::kPumpLink

double _Ms(LONGLONG llCounts)
{
    LARGE_INTEGER li;
    QueryPerformanceFrequency(&li);
    return llCounts * 1000.0 / li.QuadPart;
}

LONGLONG _Now()
{
    LARGE_INTEGER li;
    QueryPerformanceCounter(&li);
    return li.QuadPart;
}

// Sees the pumps of the export: after every device call a message waits for
// a window of the test's thread, and the pump that takes it is timed. The
// stretches run from the end of the transfer's first device call, over
// every pump, to the end of its last (the call before CeRapiUninit).
class PumpProbe {
public:
    explicit PumpProbe(ppc::Device &dev) : m_dev(dev)
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = _Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "DockhandPumpProbe";
        RegisterClassA(&wc);
        m_h = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr,
                              wc.hInstance, nullptr);
        SetWindowLongPtrA(m_h, GWLP_USERDATA, (LONG_PTR)this);
        dev.onCall = [this](const ppc::Call &c) {
            m_calls.push_back({c.name, _Now()});
            if (!m_bWaiting)
                m_bWaiting = PostMessageA(m_h, WM_APP, 0, 0) != 0;
            if (onCall)
                onCall(c);
        };
    }
    ~PumpProbe()
    {
        m_dev.onCall = nullptr;
        DestroyWindow(m_h);
    }
    std::function<void(const ppc::Call &)> onCall;

    // The device calls that came with no pump since the call before them.
    // Every call of the link lasts longer than a frame, so the frame is due
    // after each one: this holds however slow the machine runs.
    size_t CallsWithNoPumpBefore() const
    {
        std::vector<LONGLONG> at = _TransferCalls();
        size_t nUnserved = 0, iPump = 0;
        for (size_t i = 1; i < at.size(); i++) {
            while (iPump < m_pumps.size() && m_pumps[iPump] <= at[i - 1])
                iPump++;
            if (iPump == m_pumps.size() || m_pumps[iPump] >= at[i])
                nUnserved++;
        }
        return nUnserved;
    }
    // The longest stretch without a pump, in ms.
    double LongestGapMs() const
    {
        std::vector<LONGLONG> at = _TransferCalls();
        if (at.empty())
            return 0;
        LONGLONG llFirst = at.front(), llLast = at.back();
        std::vector<LONGLONG> events = {llFirst, llLast};
        for (LONGLONG ll : m_pumps)
            if (ll > llFirst && ll < llLast)
                events.push_back(ll);
        std::sort(events.begin(), events.end());
        LONGLONG llGap = 0;
        for (size_t i = 1; i < events.size(); i++)
            llGap = std::max(llGap, events[i] - events[i - 1]);
        return _Ms(llGap);
    }
    size_t Pumps() const { return m_pumps.size(); }
    size_t Calls() const { return m_calls.size(); }

private:
    // When each of the transfer's device calls was seen, the connection's
    // own calls left out.
    std::vector<LONGLONG> _TransferCalls() const
    {
        std::vector<LONGLONG> at;
        for (const auto &c : m_calls)
            if (c.first != "CeRapiInitEx" && c.first != "CeRapiUninit")
                at.push_back(c.second);
        return at;
    }
    static LRESULT CALLBACK _Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
    {
        PumpProbe *self = (PumpProbe *)GetWindowLongPtrA(h, GWLP_USERDATA);
        if (msg == WM_APP && self) {
            self->m_pumps.push_back(_Now());
            self->m_bWaiting = false;
            return 0;
        }
        return DefWindowProcA(h, msg, wp, lp);
    }
    ppc::Device &m_dev;
    HWND m_h;
    bool m_bWaiting = false;
    std::vector<std::pair<std::string, LONGLONG>> m_calls;
    std::vector<LONGLONG> m_pumps;
};

void _Report(const PumpProbe &probe)
{
    printf("[ figures  ] %zu device calls, %zu pumps, longest stretch without a pump %.1f ms "
           "(a frame and a call: %.0f ms)\n",
           probe.Calls(), probe.Pumps(), probe.LongestGapMs(), kFrameMs + kCallMs);
    fflush(stdout);
}

// ---- No stretch without a pump --------------------------------------------

// A match whose temporary file cannot be created is three device calls (the
// create and the device's account of its failure); fifty of them used to run
// with the dialog frozen.
TEST(TransferPumps, FiftyOneFailingCreatesLeaveNoStretchWithoutAPump)
{
    ppc::Device dev("ppc-pump");
    dev.Configure(std::string(ppc::kPumpLink) + "FailCreate=tempfile.tmp\r\n");
    for (int i = 0; i < 51; i++)
        dev.PutLocal("f" + std::to_string(100 + i) + ".cab", "x");
    PumpProbe probe(dev);
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(dev.Lines("CeCreateFile").size(), 51u);
    _Report(probe);
    EXPECT_EQ(probe.CallsWithNoPumpBefore(), 0u);

    // A Cancel among them is seen at the next call and stops the rest.
    dev.Configure(std::string(ppc::kPumpLink) + "FailCreate=tempfile.tmp\r\nCancelAt=CeCreateFile:5\r\n");
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), ERROR_CANCELLED);
    EXPECT_EQ(dev.Lines("CeCreateFile").size(), 5u);
}

// The replacement of a target whose every aside name is taken: set-end,
// close, the move that finds the target, then a move and an attribute
// query for each of the ten names, and the delete of the temporary file.
TEST(TransferPumps, AReplacementWithEveryAsideNameTakenLeavesNoStretchWithoutAPump)
{
    ppc::Device dev("ppc-pump");
    dev.Configure(ppc::kPumpLink);
    dev.PutLocal("a.cab", ppc::Bytes(5000));
    dev.PutOnDevice("\\Temp\\a.cab", "old");
    dev.PutOnDevice("\\Temp\\tempfile.old", "older");
    for (char n = '1'; n <= '9'; n++)
        dev.PutOnDevice(std::string("\\Temp\\tempfile.ol") + n, std::string("older ") + n);
    PumpProbe probe(dev);
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_NE(mark.Text().find("\tFailed - every name to set \\Temp\\a.cab aside is taken\r\n"),
              std::string::npos);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "old");
    EXPECT_EQ(dev.Lines("CeMoveFile").size(), 11u);
    _Report(probe);
    EXPECT_EQ(probe.CallsWithNoPumpBefore(), 0u);
}

// The frame clock starts as due: a Cancel given while connecting is seen
// at once, before the device is touched for a file, even over a link so
// fast that the file would be through within the first frame.
TEST(TransferPumps, ACancelWhileConnectingIsActedOnBeforeAnyFile)
{
    ppc::Device dev("ppc-pump");
    dev.Configure("CancelAt=CeRapiInitEx:1\r\n");
    dev.PutLocal("a.cab", "new");
    dev.PutOnDevice("\\Temp\\a.cab", "old");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ERROR_CANCELLED);
    EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx", "CeGetFileAttributes", "CeRapiUninit"}));
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "old");
    Lines lines = mark.Lines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - cancelled before sending " + dev.Local("a.cab"), "\treturning 4C7"}));
}

// ---- Where Cancel is acted on -----------------------------------------------

// One file over an old target: create, three chunks, set-end, close, the
// move that finds the target, its attributes, the move aside, the move into
// place and the delete of the old file. Up to the close, Cancel leaves the
// old target; once the moves have begun, the new file goes into place, and
// as nothing is left to send the call succeeds.
struct CancelPoint {
    const char *name;
    const char *at;             // CancelAt=
    int result;
    bool placed;                // the target holds the new file
};

class CancelPoints : public testing::TestWithParam<CancelPoint> {};

TEST_P(CancelPoints, LeaveTheDeviceAsItWasOrTheFileInPlace)
{
    const CancelPoint &c = GetParam();
    ppc::Device dev("ppc-cancel");
    dev.Configure(std::string(ppc::kPumpLink) + "CancelAt=" + c.at + "\r\n");
    dev.PutLocal("a.cab", ppc::Bytes(5000));
    dev.PutOnDevice("\\Temp\\a.cab", "old");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), c.result);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), c.placed ? ppc::Bytes(5000) : "old");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\tempfile.tmp")));
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\tempfile.old")));
    Lines lines = mark.Lines();
    Lines end = c.placed ? Lines{"\tCancel came after the last file: nothing was left to send", "\treturning 0"}
                         : Lines{"\tFailed - cancelled while sending " + dev.Local("a.cab"), "\treturning 4C7"};
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()), end);
}

INSTANTIATE_TEST_SUITE_P(
    Single, CancelPoints,
    testing::Values(CancelPoint{"AtTheLastChunk", "CeWriteFile:3", ERROR_CANCELLED, false},
                    CancelPoint{"AtTheSetEnd", "CeSetEndOfFile:1", ERROR_CANCELLED, false},
                    CancelPoint{"AtTheClose", "CeCloseHandle:1", ERROR_CANCELLED, false},
                    CancelPoint{"AtTheMoveThatFindsTheTarget", "CeMoveFile:1", 0, true},
                    CancelPoint{"WhileTheOldFileIsAside", "CeMoveFile:2", 0, true},
                    CancelPoint{"AsTheNewFileTakesItsPlace", "CeMoveFile:3", 0, true},
                    CancelPoint{"AsTheOldFileIsDeleted", "CeDeleteFile:1", 0, true}),
    [](const testing::TestParamInfo<CancelPoint> &info) { return std::string(info.param.name); });

// A Cancel once the last of several files is in place changes nothing; one
// after the first stops the others before they are touched.
TEST(TransferCancel, AfterTheLastOfSeveralFilesChangesNothing)
{
    for (int nAfter : {3, 1}) {
        SCOPED_TRACE("Cancel after file " + std::to_string(nAfter));
        ppc::Device dev("ppc-cancel");
        dev.Configure(ppc::kPumpLink);
        for (const char *name : {"a.cab", "b.cab", "c.cab"})
            dev.PutLocal(name, std::string("new ") + name);
        int nPlaced = 0;
        dev.onCall = [&](const ppc::Call &c) {
            if (c.line.find("CeMoveFile(\"\\Temp\\tempfile.tmp\"") == 0 &&
                c.line.find(") = 1") != std::string::npos && ++nPlaced == nAfter)
                PostMessageA(c.dialog.hwnd, WM_COMMAND, IDCANCEL, 0);
        };
        dh::TraceMark mark;
        int hr = dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp");
        Lines lines = mark.Lines();
        ASSERT_GE(lines.size(), 2u);
        if (nAfter == 3) {
            EXPECT_EQ(hr, 0);
            EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
                      (Lines{"\tCancel came after the last file: nothing was left to send", "\treturning 0"}));
        } else {
            EXPECT_EQ(hr, ERROR_CANCELLED);
            EXPECT_EQ(lines[lines.size() - 2].find("\tFailed - cancelled before sending " + dev.Local("")), 0u)
                << lines[lines.size() - 2];
        }
        EXPECT_EQ(nPlaced, nAfter);
        EXPECT_EQ(dev.Lines("CeCreateFile").size(), (size_t)nAfter);
    }
}

// ---- A dialog destroyed under the transfer -------------------------------------

// The window calls of Dockhand.dll that name a window that is gone.
std::vector<std::string> g_stale;

void _Note(const char *pszCall, HWND h)
{
    if (h && !IsWindow(h))
        g_stale.push_back(pszCall);
}

BOOL WINAPI _DestroyWindow(HWND h) { _Note("DestroyWindow", h); return DestroyWindow(h); }
BOOL WINAPI _SetWindowTextA(HWND h, LPCSTR psz) { _Note("SetWindowTextA", h); return SetWindowTextA(h, psz); }
HWND WINAPI _GetDlgItem(HWND h, int n) { _Note("GetDlgItem", h); return GetDlgItem(h, n); }
LRESULT WINAPI _SendDlgItemMessageA(HWND h, int n, UINT m, WPARAM w, LPARAM l)
{
    _Note("SendDlgItemMessageA", h);
    return SendDlgItemMessageA(h, n, m, w, l);
}
BOOL WINAPI _IsDialogMessageA(HWND h, LPMSG p) { _Note("IsDialogMessageA", h); return IsDialogMessageA(h, p); }
int WINAPI _MessageBoxA(HWND h, LPCSTR t, LPCSTR c, UINT u) { _Note("MessageBoxA", h); return MessageBoxA(h, t, c, u); }

// Watches every window call of Dockhand.dll that takes a window.
class StaleWatch {
public:
    explicit StaleWatch(HMODULE hDll)
    {
        g_stale.clear();
        const std::pair<const char *, const void *> calls[] = {
            {"DestroyWindow", (const void *)_DestroyWindow},
            {"SetWindowTextA", (const void *)_SetWindowTextA},
            {"GetDlgItem", (const void *)_GetDlgItem},
            {"SendDlgItemMessageA", (const void *)_SendDlgItemMessageA},
            {"IsDialogMessageA", (const void *)_IsDialogMessageA},
            {"MessageBoxA", (const void *)_MessageBoxA},
        };
        for (const auto &c : calls) {
            m_patches.emplace_back(new dh::ImportPatch(hDll, c.first, c.second));
            EXPECT_TRUE(m_patches.back()->Patched()) << c.first;
        }
    }
private:
    std::vector<std::unique_ptr<dh::ImportPatch>> m_patches;
};

// The host destroys itself, and with it the progress dialog, at the first
// prompt or in mid-file. Nobody can cancel any more: the call ends as
// cancelled at its next step, the file under way keeps its old contents,
// and the dead handle is never touched.
class DestroyedDialog : public testing::TestWithParam<bool> {};

TEST_P(DestroyedDialog, IsCancelAtTheNextStep)
{
    bool bInMidFile = GetParam();
    ppc::Device dev("ppc-destroyed");
    dev.Configure(ppc::kPumpLink);
    dev.PutLocal("a.cab", ppc::Bytes(5000, 1));
    dev.PutLocal("b.cab", ppc::Bytes(3000, 2));
    dev.PutOnDevice("\\Temp\\a.cab", "old");
    ppc::SetupWindow host;
    StaleWatch watch(dev.Lib().Handle());
    if (bInMidFile)
        dev.onCall = [&](const ppc::Call &c) {
            if (c.name == "CeWriteFile" && ppc::Chunks(dev).size() == 2)
                host.DestroyAtNextPump();
        };
    else
        host.DestroyAtNextPump();
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), ERROR_CANCELLED);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "old");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\b.cab")));
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\tempfile.tmp")));
    EXPECT_FALSE(IsWindow(host.Handle()));
    ASSERT_EQ(dev.created.size(), 1u);
    EXPECT_FALSE(IsWindow(dev.created[0].hwnd));
    EXPECT_EQ(dev.calls.empty(), !bInMidFile) << "cancelled before connecting";
    if (bInMidFile)
        EXPECT_EQ(dev.calls.back().dialog.hwnd, nullptr) << "the dialog was not made again";
    EXPECT_TRUE(g_stale.empty()) << g_stale.size() << " calls with the dead dialog, the first "
                                 << (g_stale.empty() ? "" : g_stale[0]);
}

INSTANTIATE_TEST_SUITE_P(When, DestroyedDialog, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "InMidFile" : "AtTheFirstPrompt");
                         });

DWORD WINAPI _AnswerLater(LPVOID pDevice)
{
    Sleep(3000);
    ((ppc::Device *)pDevice)->Set("hrRapiInit=0");
    return 0;
}

// The host destroys itself while the first "Connection Error" box is up,
// and the dialog goes with it: no ownerless box comes back every five
// seconds for a setup that is closed; the wait ends as cancelled.
TEST(DestroyedDialog, EndsTheWaitAndNoOwnerlessBoxFollows)
{
    ppc::Device dev("ppc-destroyed");
    dev.Configure("hrRapiInit=0x80004005\r\n");
    dev.PutLocal("a.cab", "abc");
    ppc::SetupWindow host;
    StaleWatch watch(dev.Lib().Handle());
    dh::BoxWatcher boxes([&](HWND h) {
        if (!dh::BoxWatcher::IsMessageBox(h))
            return false;
        dev.Set("hrRapiInit=0");
        return true;
    });
    // Should the wait go on, the device answers after a while all the
    // same, and the test fails on what it saw.
    HANDLE hLater = CreateThread(nullptr, 0, _AnswerLater, &dev, 0, nullptr);
    dev.onCall = [&](const ppc::Call &c) {
        if (c.name == "CeRapiInitEx")
            host.DestroyAtNextPump();
    };
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ERROR_CANCELLED);
    WaitForSingleObject(hLater, INFINITE);
    CloseHandle(hLater);
    EXPECT_FALSE(IsWindow(host.Handle()));
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\a.cab")));
    EXPECT_EQ(dev.Names(), (std::vector<std::string>{"CeRapiInitEx", "CeRapiUninit"}));
    EXPECT_LE(boxes.Seen().size(), 1u) << "a box after the host was gone";
    EXPECT_TRUE(g_stale.empty()) << g_stale.size() << " calls with a dead window, the first "
                                 << (g_stale.empty() ? "" : g_stale[0]);
}

}  // namespace
