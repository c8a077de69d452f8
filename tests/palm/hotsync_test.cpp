// Stopping HotSync Manager through its window and starting it as a process,
// against the HotSync Manager stand-in.
#include "palm_fixture.h"
#include <chrono>
#include <future>

namespace {

using Lines = std::vector<std::string>;

const char kTestClass[] = "DockhandTestHotSync";
const Lines kLoadLines = {"\t\tLoading CondMgr...", "\t\tLoaded CondMgr.dll using system path"};

Lines Concat(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool Contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class StopTest : public ::testing::TestWithParam<int> {};

TEST_P(StopTest, SendsTheShutdownMessageWhenTheLowWordIsZero)
{
    palm::Desktop desk("hs-stop");
    desk.PutSystemCondMgr();
    palm::HotSyncProcess hotsync(palm::HotSyncBuild(), kTestClass);
    palm::BoxInspector boxes;
    dh::Library lib;
    palm::Exports dll(lib);

    dh::TraceMark mark;
    EXPECT_EQ(dll.StartHotSync(nullptr, GetParam(), nullptr, nullptr, kTestClass), 1);
    EXPECT_TRUE(hotsync.WaitForExit());
    EXPECT_EQ(mark.CallLines(),
              Concat(Concat({"StartHotSync()"}, kLoadLines),
                     {std::string("\tshutting down, szAppName=0,szMessage=0,szWindowClass=") +
                      kTestClass}));
    EXPECT_EQ(palm::Grep(desk.HotSyncLog(), "message "), (Lines{"message 0xBEC5 wParam 1 sent"}));
    EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Flags, StopTest, ::testing::Values(0, 0x10000, 0x7FFF0000));

TEST(HotSyncStop, WithEverythingNoneItStopsTheDefaultWindowAndShowsNoBox)
{
    palm::Desktop desk("hs-default");
    desk.PutSystemCondMgr();
    palm::HotSyncProcess hotsync(palm::HotSyncBuild());
    palm::BoxInspector boxes;
    dh::Library lib;
    palm::Exports dll(lib);

    dh::TraceMark mark;
    EXPECT_EQ(dll.StartHotSync(nullptr, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(hotsync.WaitForExit());
    EXPECT_EQ(mark.CallLines().back(),
              "\tshutting down, szAppName=0,szMessage=0,szWindowClass=KittyHawk");
    EXPECT_TRUE(boxes.Seen().empty());
}

// The scene that its unattended twin (unattended_test.cpp) shares.
TEST(HotSyncStop, TheMessageBoxComesFirstThenTheShutdown)
{
    palm::BoxScene scene("hs-box", kTestClass);
    palm::Desktop &desk = scene.desk;
    palm::HotSyncProcess &hotsync = scene.hotsync;
    palm::FocusWindow &focus = scene.focus;
    palm::BoxInspector &boxes = scene.boxes;
    palm::Exports &dll = scene.dll;
    const char *pszApp = "Tallyrix Setup";
    const char *pszMessage = "HotSync Manager will be closed while Tallyrix is installed.";

    dh::TraceMark mark;
    EXPECT_EQ(dll.StartHotSync(nullptr, 0, pszApp, pszMessage, kTestClass), 1);
    EXPECT_TRUE(hotsync.WaitForExit());
    EXPECT_EQ(mark.CallLines().back(),
              "\tshutting down, szAppName=" + dh::PtrText(pszApp) +
                  ",szMessage=" + dh::PtrText(pszMessage) +
                  ",szWindowClass=" + kTestClass);

    std::vector<dh::BoxSeen> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, pszApp);
    EXPECT_EQ(seen[0].text, pszMessage);
    EXPECT_EQ(seen[0].owner, focus.Handle());
    EXPECT_EQ(seen[0].exStyle & WS_EX_TOPMOST, 0);
    palm::BoxLook look = boxes.Looks().at(0);
    EXPECT_EQ(look.icon, LoadIconA(nullptr, IDI_INFORMATION));
    EXPECT_EQ(look.buttons, (std::vector<int>{IDOK}));
    EXPECT_EQ(look.logAtBox.find("message 0xBEC5"), std::string::npos) << look.logAtBox;
    EXPECT_TRUE(Contains(desk.HotSyncLog(), "message 0xBEC5 wParam 1 sent"));
}

TEST(HotSyncStop, WhenNotRunningNothingIsShownOrSent)
{
    palm::Desktop desk("hs-absent");
    desk.PutSystemCondMgr();
    palm::BoxInspector boxes;
    dh::Library lib;
    palm::Exports dll(lib);

    dh::TraceMark mark;
    EXPECT_EQ(dll.StartHotSync(nullptr, 0, "Setup", "Closing HotSync", kTestClass), 0);
    Lines lines = mark.CallLines();
    EXPECT_EQ(lines.back(), "\tCould not find HotSync Manager window");
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST(HotSyncStop, AnotherProgramsWindowGetsTheMessageToo)
{
    palm::Desktop desk("hs-other");
    desk.PutSystemCondMgr();
    palm::HotSyncProcess other(palm::HotSyncBuild(), "NotHotSyncAtAll");
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_EQ(dll.StartHotSync(nullptr, 0, nullptr, nullptr, "NotHotSyncAtAll"), 1);
    EXPECT_TRUE(other.WaitForExit());
    EXPECT_TRUE(Contains(desk.HotSyncLog(), "message 0xBEC5 wParam 1 sent"));
}

TEST(HotSync, WithoutAConduitManagerNeitherWayDoesAnything)
{
    palm::Desktop desk("hs-nocm");
    desk.PutHotSync();
    palm::HotSyncProcess running(palm::HotSyncBuild(), kTestClass);
    dh::Library lib;
    palm::Exports dll(lib);
    const Lines failed = {"\t\tLoading CondMgr...", "\t\tDidn't find CondMgr.dll in system path",
                          "\t\tFailed - loading CondMgr.dll gave error 126",
                          "\t\tAttempt to load my copy using path .\\CondMgr.dll",
                          "\t\tCouldn't load my CondMgr.dll",
                          "\t\tFailed - loading .\\CondMgr.dll gave error 126",
                          "\tFailed - could not load CondMgr.dll"};
    for (int bStart : {0, 1}) {
        dh::TraceMark mark;
        EXPECT_EQ(dll.StartHotSync(nullptr, bStart, nullptr, "Closing", kTestClass), -1);
        EXPECT_EQ(mark.CallLines(), Concat({"StartHotSync()"}, failed));
    }
    EXPECT_FALSE(running.WaitForExit(200));
    EXPECT_EQ(palm::Grep(desk.HotSyncLog(), "message ").size(), 0u);
    EXPECT_EQ(palm::Grep(desk.HotSyncLog(), "start pid ").size(), 1u);   // only the test's own
}

// Waits until the system counts the window as hung: its thread has not
// looked at its messages for some seconds.
bool WaitUntilHung(HWND hwnd)
{
    DWORD start = GetTickCount();
    while (!IsHungAppWindow(hwnd) && GetTickCount() - start < 15000)
        Sleep(100);
    return IsHungAppWindow(hwnd);
}

// A HotSync Manager that has stopped taking messages is given up at once:
// the stop fails, and UnInstallConduit leaves the conduit in place and tells
// the user nothing. (Both used to wait for its answer for ever; the test
// ends the stand-in when the calls have not returned in time.)
TEST(HotSyncStop, AHungHotSyncManagerFailsTheStopAndKeepsTheConduit)
{
    palm::Desktop desk("hs-hung");
    desk.PutSystemCondMgr();
    palm::HotSyncProcess hotsync(palm::HotSyncBuild(), "", "/hang");
    palm::BoxInspector boxes;
    dh::Library lib;
    palm::Exports dll(lib);
    ASSERT_EQ(dll.InstallConduit(nullptr, "TLRX", nullptr, nullptr, nullptr, nullptr, "N", 0), 0);
    std::string stored = dh::ReadFileBytes(desk.store);
    ASSERT_TRUE(WaitUntilHung(hotsync.Window()));

    dh::TraceMark mark;
    std::future<std::pair<int, int>> calls = std::async(std::launch::async, [&] {
        int nStop = dll.StartHotSync(nullptr, 0, nullptr, nullptr, nullptr);
        return std::make_pair(nStop, dll.UnInstallConduit(nullptr, "TLRX"));
    });
    if (calls.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the calls still wait for the hung HotSync Manager";
        hotsync.End();
    }
    EXPECT_EQ(calls.get(), std::make_pair(-1, -1));
    const std::string hung = "\tFailed - HotSync Manager is hung: the system gave the shutdown "
                             "message up without waiting: error 1460";
    const Lines stop = {"StartHotSync()",
                        "\tshutting down, szAppName=0,szMessage=0,szWindowClass=KittyHawk", hung};
    Lines lines = mark.CallLines();
    ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[2], hung);
    EXPECT_EQ(Lines(lines.begin() + 3, lines.end()),
              Concat({"UnInstallConduit()"},
                     Concat(stop, {"\tFailed - HotSync Manager did not stop, conduit of TLRX not removed"})));
    EXPECT_EQ(dh::ReadFileBytes(desk.store), stored);
    EXPECT_TRUE(palm::Grep(desk.CondMgrCalls(), "CmRemoveConduitByCreatorID").empty());
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_TRUE(palm::Grep(desk.HotSyncLog(), "message ").empty());
}

// A HotSync Manager that goes inside its handler of the shutdown message (it
// ends its process, or its window and its thread go before it answers)
// gives no answer. It has stopped once its process has ended: the stop
// waits a moment for that, and then succeeds, and UnInstallConduit removes
// the conduit and tells the user. A process that lives on without its
// window may still use the conduit: the stop fails and the conduit stays.
// (The window's going alone used to count, and the conduit was removed
// while HotSync Manager still ran.) One that sends the setup's window a
// message as it goes ends once it is answered: the stop serves it while it
// waits.
const char kSetupClass[] = "DockhandTestHotSyncSetup";

// A hidden top-level window of the test's thread, as a setup's own.
class SetupWindow {
public:
    SetupWindow()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kSetupClass;
        RegisterClassA(&wc);
        m_h = CreateWindowExA(0, kSetupClass, "Setup", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                              nullptr, wc.hInstance, nullptr);
    }
    ~SetupWindow() { DestroyWindow(m_h); }
private:
    HWND m_h;
};

struct GoneCase {
    const char *name, *options;
    bool bStops;        // the process ends within the moment waited for
};

class GoneTest : public ::testing::TestWithParam<GoneCase> {};

TEST_P(GoneTest, AHotSyncManagerThatGoesInItsHandlerIsStoppedOnceItsProcessHasEnded)
{
    const GoneCase &c = GetParam();
    // The setup's window, which a HotSync Manager may send a message to as
    // it goes.
    std::unique_ptr<SetupWindow> setup;
    if (strstr(c.options, "/send-before-exit"))
        setup.reset(new SetupWindow());
    palm::Desktop desk("hs-gone");
    desk.PutSystemCondMgr();
    palm::BoxInspector boxes;
    dh::Library lib;
    palm::Exports dll(lib);
    ASSERT_EQ(dll.InstallConduit(nullptr, "TLRX", nullptr, nullptr, nullptr, nullptr, "N", 0), 0);
    std::string stored = dh::ReadFileBytes(desk.store);
    const std::string gone = "\tFailed - HotSync Manager's window went, but its process did not end "
                             "within 1000 ms";
    {
        palm::HotSyncProcess hotsync(palm::HotSyncBuild(), kTestClass, c.options);
        dh::TraceMark mark;
        EXPECT_EQ(dll.StartHotSync(nullptr, 0, nullptr, nullptr, kTestClass), c.bStops ? 1 : -1);
        EXPECT_FALSE(IsWindow(hotsync.Window()));
        EXPECT_EQ(hotsync.WaitForExit(0), c.bStops);
        EXPECT_EQ(mark.CallLines().back(),
                  c.bStops ? "\tHotSync Manager went while it handled the shutdown message" : gone);
    }
    palm::HotSyncProcess hotsync(palm::HotSyncBuild(), "", c.options);
    dh::TraceMark mark;
    EXPECT_EQ(dll.UnInstallConduit(nullptr, "TLRX"), c.bStops ? 0 : -1);
    EXPECT_EQ(hotsync.WaitForExit(0), c.bStops);
    Lines expected = {"UnInstallConduit()", "StartHotSync()",
                      "\tshutting down, szAppName=0,szMessage=0,szWindowClass=KittyHawk"};
    if (c.bStops)
        expected = Concat(expected, {"\tHotSync Manager went while it handled the shutdown message",
                                     "\tremoving conduit szCreatorID=TLRX",
                                     "\tCmRemoveConduitByCreatorID() returns 0"});
    else
        expected = Concat(expected, {gone, "\tFailed - HotSync Manager did not stop, conduit of TLRX not removed"});
    EXPECT_EQ(mark.CallLines(), expected);
    EXPECT_EQ(dh::ReadFileBytes(desk.store), c.bStops ? "" : stored);
    EXPECT_EQ(boxes.Seen().size(), c.bStops ? 1u : 0u);
    EXPECT_EQ(palm::Grep(desk.HotSyncLog(), "message ").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, GoneTest,
    ::testing::Values(
        GoneCase{"ExitProcess", "/exit-in-handler", true},
        GoneCase{"WindowGoneThenTheProcess", "/window-gone /linger 300", true},
        GoneCase{"WindowGoneTheProcessLivesOn", "/window-gone /linger 20000", false},
        // The stop serves the message while it waits for the process.
        GoneCase{"WindowGoneThenTheProcessAfterASentMessage",
                 "/window-gone /linger 300 /send-before-exit DockhandTestHotSyncSetup", true}),
    [](const ::testing::TestParamInfo<GoneCase> &info) { return info.param.name; });

// A HotSync Manager that the user quits while reading the message box is
// gone before the shutdown message: nothing is sent, the stop succeeds,
// and the trace does not say that it went on the message. (It used to say
// that it went while it handled the shutdown message.)
TEST(HotSyncStop, AHotSyncManagerThatWentDuringTheBoxIsNotSentTheMessage)
{
    palm::Desktop desk("hs-quit");
    desk.PutSystemCondMgr();
    palm::HotSyncProcess hotsync(palm::HotSyncBuild(), kTestClass);
    dh::BoxWatcher boxes([&](HWND h) {
        if (!dh::BoxWatcher::IsMessageBox(h))
            return false;
        hotsync.End();          // the user quits HotSync Manager, then answers the box
        return true;
    });
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.StartHotSync(nullptr, 0, "Setup", "Closing HotSync", kTestClass), 1);
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(mark.CallLines().back(), "\tHotSync Manager went before the shutdown message was sent");
    EXPECT_TRUE(palm::Grep(desk.HotSyncLog(), "message ").empty());
}

// A HotSync Manager that takes its time over the shutdown but answers is
// waited for, also longer than the few seconds after which a window that
// takes no messages counts as hung.
TEST(HotSyncStop, ASlowShutdownIsWaitedFor)
{
    palm::Desktop desk("hs-slow");
    desk.PutSystemCondMgr();
    palm::HotSyncProcess hotsync(palm::HotSyncBuild(), kTestClass, "/shutdown-delay 6000");
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_EQ(dll.StartHotSync(nullptr, 0, nullptr, nullptr, kTestClass), 1);
    EXPECT_TRUE(hotsync.WaitForExit());
    EXPECT_EQ(palm::Grep(desk.HotSyncLog(), "message "), (Lines{"message 0xBEC5 wParam 1 sent"}));
}

class StartTest : public ::testing::TestWithParam<int> {};

TEST_P(StartTest, StartsExactlyThatProgramInItsFolder)
{
    palm::Desktop desk("hs-start");
    desk.PutSystemCondMgr();
    desk.PutHotSync();
    desk.PutHotSync(desk.scratch.Path());           // a decoy where an unquoted start would look
    MoveFileA((desk.scratch / "HotSync.exe").c_str(), (desk.scratch / "Palm.exe").c_str());
    dh::Library lib;
    palm::Exports dll(lib);
    std::string exe = desk.core + "\\HotSync.exe";

    dh::TraceMark mark;
    EXPECT_EQ(dll.StartHotSync(nullptr, GetParam(), nullptr, nullptr, nullptr), 1);
    ASSERT_NE(palm::WaitForWindow("KittyHawk"), nullptr);
    std::string answer = "CmGetHotSyncExecPath returned path = " + exe;
    EXPECT_EQ(mark.CallLines(),
              Concat(Concat({"StartHotSync()"}, kLoadLines),
                     {"\tstarting up", "\t_GetCorePath()",
                      "\t\t" + answer + ", length " + std::to_string(exe.size()),
                      "\t" + answer + ", result = 0"}));
    Lines log = desk.HotSyncLog();
    EXPECT_EQ(palm::Grep(log, "program "), (Lines{"program " + exe}));
    EXPECT_EQ(palm::Grep(log, "command line "), (Lines{"command line \"" + exe + "\""}));
    EXPECT_EQ(palm::Grep(log, "working directory "), (Lines{"working directory " + desk.core}));
}

INSTANTIATE_TEST_SUITE_P(Flags, StartTest, ::testing::Values(1, 0xFFFF, 0x10001));

TEST(HotSyncStart, WhileRunningItStartsAnotherOne)
{
    palm::Desktop desk("hs-twice");
    desk.PutSystemCondMgr();
    desk.PutHotSync();
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_EQ(dll.StartHotSync(nullptr, 1, nullptr, nullptr, nullptr), 1);
    ASSERT_NE(palm::WaitForWindow("KittyHawk"), nullptr);
    EXPECT_EQ(dll.StartHotSync(nullptr, 1, nullptr, nullptr, nullptr), 1);
    DWORD start = GetTickCount();
    while (palm::WindowsOfClass("KittyHawk").size() < 2 && GetTickCount() - start < 5000)
        Sleep(20);
    EXPECT_EQ(palm::WindowsOfClass("KittyHawk").size(), 2u);
    EXPECT_EQ(palm::Grep(desk.HotSyncLog(), "start pid ").size(), 2u);
}

// Starts that fail: the last trace line says what failed (before, a failed
// query, a missing entry point and a missing program left no such line),
// and no process is started.
struct StartFailure {
    const char *name;
    const char *variant;
    const char *settings;     // "" keeps HotSyncPath at core\HotSync.exe
    const char *lastLine;     // "$" stands for the configured path
};

class StartFailureTest : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StartFailureTest, ReturnsMinusOneAndStartsNothing)
{
    const StartFailure &c = GetParam();
    palm::Desktop desk("hs-startfail");
    desk.PutSystemCondMgr(c.variant);
    desk.PutHotSync();
    auto expand = [&](std::string s) {
        size_t dollar = s.find('$');
        return dollar == std::string::npos ? s : s.replace(dollar, 1, desk.core + "\\Missing.exe");
    };
    desk.SetCondMgr(expand(c.settings));
    dh::Library lib;
    palm::Exports dll(lib);

    dh::TraceMark mark;
    EXPECT_EQ(dll.StartHotSync(nullptr, 1, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(mark.CallLines().back(), expand(c.lastLine));
    Sleep(300);
    EXPECT_TRUE(desk.HotSyncLog().empty());
    EXPECT_TRUE(palm::WindowsOfClass("KittyHawk").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailureTest,
    ::testing::Values(
        StartFailure{"PathRequestFails", "full", "Fail=CmGetHotSyncExecPath:-1\n",
                     "\tFailed - no HotSync Manager path"},
        StartFailure{"BufferTooSmall", "full", "Fail=CmGetHotSyncExecPath:-1010\n",
                     "\tFailed - no HotSync Manager path"},
        StartFailure{"NoEntryPoint", "no-CmGetHotSyncExecPath", "",
                     "\tFailed - CondMgr.dll lacks CmGetHotSyncExecPath"},
        StartFailure{"PathNotWritten", "full", "WritesNothing=1\n", "\tFailed - no HotSync Manager path"},
        StartFailure{"NoSuchProgram", "full", "HotSyncPath=$\n",
                     "\tFailed - could not start \"$\": error 2"},
        StartFailure{"PathFillsTheBuffer", "full",
                     "Unterminated=1\nHotSyncPath=C:\\Palm\\HotSync.exe\\x"
                     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                     "xxxxxxxxxxxxxxxxxxxx\n",
                     "\tFailed - HotSync Manager path longer than 259 characters"}),
    [](const ::testing::TestParamInfo<StartFailure> &info) { return info.param.name; });

TEST(HotSyncStart, WithoutAFolderFromTheSecondLookupItStartsInTheCurrentFolder)
{
    palm::Desktop desk("hs-nodir");
    desk.PutSystemCondMgr();
    desk.PutHotSync();
    desk.SetCondMgr("Fail=CmGetHotSyncExecPath:-4:2\n");
    dh::Library lib;
    palm::Exports dll(lib);

    dh::TraceMark mark;
    EXPECT_EQ(dll.StartHotSync(nullptr, 1, nullptr, nullptr, nullptr), 1);
    ASSERT_NE(palm::WaitForWindow("KittyHawk"), nullptr);
    Lines lines = mark.CallLines();
    EXPECT_TRUE(Contains(lines, "\t\tCmGetHotSyncExecPath failed with result -4"));
    EXPECT_EQ(lines.back(), "\tNo HotSync Manager folder, starting in the current folder");
    EXPECT_EQ(palm::Grep(desk.HotSyncLog(), "working directory "),
              (Lines{"working directory " + desk.scratch.Path()}));
}

}  // namespace
