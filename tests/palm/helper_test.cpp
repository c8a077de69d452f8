// The x64 library's 32-bit helper: found beside the DLL's own file, started
// at the first Palm export that needs a library, ended at the last detach or
// with the host, and each of its faults answered as a library that cannot
// be loaded or a call that fails, with one more trace line that says why.
#include "palm_fixture.h"
#include "import_patch.h"
#include <tlhelp32.h>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace {

using Lines = std::vector<std::string>;

// The helpers that process pid started.
std::vector<DWORD> HelpersOf(DWORD pid)
{
    std::vector<DWORD> found;
    HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 pe = {};
    pe.dwSize = sizeof(pe);
    for (BOOL b = Process32First(hSnap, &pe); b; b = Process32Next(hSnap, &pe))
        if (pe.th32ParentProcessID == pid && !lstrcmpiA(pe.szExeFile, "Dockhand32.exe"))
            found.push_back(pe.th32ProcessID);
    CloseHandle(hSnap);
    return found;
}

bool Ends(DWORD pid, DWORD msTimeout = 5000)
{
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h)
        return true;
    bool bEnded = WaitForSingleObject(h, msTimeout) == WAIT_OBJECT_0;
    CloseHandle(h);
    return bEnded;
}

// The helpers that process pid started, once it started one (10 s at most).
std::vector<DWORD> AwaitHelpers(DWORD pid)
{
    std::vector<DWORD> helpers;
    for (int i = 0; i < 200 && helpers.empty(); i++) {
        Sleep(50);
        helpers = HelpersOf(pid);
    }
    return helpers;
}

// Ends a host at once, as a crash would.
void EndAtOnce(const PROCESS_INFORMATION &pi)
{
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// A Palm Desktop whose Conduit Manager the host's own copy in the local
// folder names, and a copy of the DLL in a folder of its own with the
// helper that the test puts beside it.
struct HelperTest : public ::testing::Test {
    palm::Desktop desk{"hl"};
    std::string dllDir = desk.scratch / "Setup";
    std::string dll = dllDir + "\\Dockhand.dll";
    std::string helper = dllDir + "\\Dockhand32.exe";
    std::string fakeLog = desk.scratch / "fake.log";
    void SetUp() override
    {
        dh::MakeDirs(dllDir);
        dh::CopyFileTo(dh::BinDir() + "\\Dockhand.dll", dll);
        desk.PutPrivateCondMgr();
        desk.PutInstalledCondMgr();
        desk.PutInstAide();
        dh::SetEnv("DOCKHAND_FAKE_HELPER_LOG", fakeLog.c_str());
    }
    void TearDown() override
    {
        dh::SetEnv("DOCKHAND_FAKE_HELPER", nullptr);
        dh::SetEnv("DOCKHAND_FAKE_HELPER_LOG", nullptr);
    }
    void PutFake(const char *mode)
    {
        dh::CopyFileTo(dh::BinDir() + "\\sim\\helper\\Dockhand32.exe", helper);
        dh::SetEnv("DOCKHAND_FAKE_HELPER", mode);
    }
    int FakeStarts() { return (int)palm::LogLines(fakeLog).size(); }
    // The search through the local copy that finds nothing, as a library
    // that cannot be loaded gives it (error: what each load gave).
    Lines NoCondMgr(const std::string &why, unsigned long error)
    {
        std::string copy = desk.local + ".\\CondMgr.dll";
        std::string err = std::to_string(error);
        return {"GetCorePath()", "\t\tLoading CondMgr...", why,
                "\t\tDidn't find CondMgr.dll in system path",
                "\t\tFailed - loading CondMgr.dll gave error " + err,
                "\t\tAttempt to load my copy using path " + copy, "\t\tCouldn't load my CondMgr.dll",
                "\t\tFailed - loading " + copy + " gave error " + err,
                "\tFailed - could not load CondMgr.dll"};
    }
};

TEST_F(HelperTest, AMissingHelperIsAConduitManagerThatCannotBeLoaded)
{
    dh::Library lib(dll);
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), "");
    EXPECT_EQ(mark.CallLines(), NoCondMgr("\t\tFailed - helper " + helper + " not found", 2));
    EXPECT_EQ(dll.InstallConduit(nullptr, "Tlrx", "T", "D", "F", nullptr, "N", 0), -1);
    EXPECT_EQ(dll.GetUserList(nullptr), std::string(""));
}

// Where 32-bit programs cannot run, the real helper fails the same way: a
// file that is no program stands for it on any machine.
TEST_F(HelperTest, AHelperThatCannotStartIsAConduitManagerThatCannotBeLoaded)
{
    dh::WriteFileBytes(helper, "not a program\r\n");
    dh::Library lib(dll);
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), "");
    Lines lines = mark.CallLines();
    ASSERT_GE(lines.size(), 5u);
    std::string prefix = "\t\tFailed - helper " + helper + " could not be started: error ";
    ASSERT_EQ(lines[2].compare(0, prefix.size(), prefix), 0) << lines[2];
    unsigned long error = strtoul(lines[2].c_str() + prefix.size(), nullptr, 10);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(lines, NoCondMgr(lines[2], error));
    EXPECT_EQ(dll.StartHotSync(nullptr, 1, nullptr, nullptr, nullptr), -1);
}

TEST_F(HelperTest, AHelperThatDiesDuringACallIsACallThatFailsAndALaterExportStartsAnother)
{
    PutFake("die-at-call");
    dh::Library lib(dll);
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(nullptr), "");
    EXPECT_EQ(mark.CallLines(),
              (Lines{"GetCorePath()", "\t\tLoading CondMgr...", "\t\tLoaded CondMgr.dll using system path",
                     "\t_GetCorePath()",
                     "\t\tFailed - helper Dockhand32.exe ended while calling CmGetHotSyncExecPath",
                     "\tFailed - CondMgr.dll gave no Palm core path"}));
    EXPECT_EQ(FakeStarts(), 1);
    // Every handle went with the helper: the next export loads afresh.
    mark.Reset();
    EXPECT_EQ(dll.InstallCondRegStr(nullptr, "Tlrx", "Key", "Value"), -1);
    Lines again = mark.CallLines();
    ASSERT_GE(again.size(), 3u);
    EXPECT_EQ(again[1], "\t\tLoading CondMgr...");
    EXPECT_EQ(FakeStarts(), 2);
}

TEST_F(HelperTest, AMalformedAnswerEndsTheHelperAndFailsTheCall)
{
    for (const char *mode : {"garbage", "wrong-size"}) {
        SCOPED_TRACE(mode);
        PutFake(mode);
        dh::Library lib(dll);
        palm::Exports dll(lib);
        dh::TraceMark mark;
        EXPECT_EQ(dll.GetUserList(nullptr), std::string(""));
        Lines lines = mark.CallLines();
        EXPECT_EQ(palm::Grep(lines, "\t\tFailed - helper"),
                  Lines{"\t\tFailed - helper Dockhand32.exe gave a malformed answer while calling "
                        "CmGetHotSyncExecPath, ended it"});
        EXPECT_TRUE(palm::Grep(lines, "\t\tCmGetHotSyncExecPath failed").empty());
        EXPECT_EQ(lines.back(), "\tFailed - InstAide.dll not loaded, no new user list");
        std::vector<DWORD> helpers = HelpersOf(GetCurrentProcessId());
        EXPECT_TRUE(helpers.empty()) << helpers.size() << " helpers still run";
    }
}

TEST_F(HelperTest, AHelperThatEndsBeforeItAnswersIsSeenAtTheFirstLoad)
{
    PutFake("die-at-start");
    dh::Library lib(dll);
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), "");
    EXPECT_EQ(mark.CallLines(),
              NoCondMgr("\t\tFailed - helper Dockhand32.exe ended while loading CondMgr.dll", 109));
}

TEST_F(HelperTest, TheHelperStartsAtTheFirstPalmCallAndEndsAtTheLastDetach)
{
    PALM_SKIP_WITHOUT_HELPER();
    dh::CopyFileTo(dh::BinDir() + "\\Dockhand32.exe", helper);
    DWORD pid = GetCurrentProcessId();
    dh::Library lib(dll);
    palm::Exports dll(lib);
    EXPECT_EQ(dll.SetLocalPath(desk.local.c_str()), 0);
    EXPECT_TRUE(HelpersOf(pid).empty()) << "started before a library was needed";
    EXPECT_STREQ(dll.GetCorePath(nullptr), desk.core.c_str());
    EXPECT_STREQ(dll.GetUserList(nullptr), "");
    std::vector<DWORD> helpers = HelpersOf(pid);
    ASSERT_EQ(helpers.size(), 1u);
    // The loaded Conduit Manager stays loaded across calls, as in one process.
    EXPECT_EQ(palm::Grep(palm::LogLines(desk.condMgrLog), "attach ").size(), 2u);
    lib.Unload();
    EXPECT_TRUE(Ends(helpers[0]));
    EXPECT_EQ(palm::Grep(palm::LogLines(desk.condMgrLog), "detach " + desk.core).size(), 1u);
}

// Windows XP x64 and Server 2003 have no list of the handles that a new
// process inherits: the helper inherits nothing and needs none, and it is
// started all the same where GetProcAddress finds none of the three calls.
int s_nHandleListLookups;
FARPROC WINAPI WithoutHandleList(HMODULE h, LPCSTR pszName)
{
    if (HIWORD((ULONG_PTR)pszName) && strstr(pszName, "ProcThreadAttribute")) {
        s_nHandleListLookups++;
        return nullptr;
    }
    return GetProcAddress(h, pszName);
}

TEST_F(HelperTest, TheHelperStartsWhereTheSystemHasNoHandleList)
{
    PALM_SKIP_WITHOUT_HELPER();
    dh::CopyFileTo(dh::BinDir() + "\\Dockhand32.exe", helper);
    dh::Library lib(dll);
    dh::ImportPatch lookups(lib.Handle(), "GetProcAddress", (const void *)WithoutHandleList);
    ASSERT_TRUE(lookups.Patched());
    s_nHandleListLookups = 0;
    palm::Exports dll(lib);
    EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), desk.core.c_str());
    EXPECT_STREQ(dll.GetUserList(nullptr), "");
    EXPECT_EQ(s_nHandleListLookups, 0);
    EXPECT_EQ(HelpersOf(GetCurrentProcessId()).size(), 1u);
}

TEST_F(HelperTest, AHelperKilledBetweenCallsFailsTheNextCallOnlyAndIsReplaced)
{
    PALM_SKIP_WITHOUT_HELPER();
    dh::CopyFileTo(dh::BinDir() + "\\Dockhand32.exe", helper);
    dh::Library lib(dll);
    palm::Exports dll(lib);
    EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), desk.core.c_str());
    std::vector<DWORD> helpers = HelpersOf(GetCurrentProcessId());
    ASSERT_EQ(helpers.size(), 1u);
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, helpers[0]);
    ASSERT_NE(h, nullptr);
    TerminateProcess(h, 9);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);

    dh::TraceMark mark;
    EXPECT_EQ(dll.UnInstallConduit(nullptr, "Tlrx"), -1);
    EXPECT_EQ(mark.CallLines(),
              (Lines{"UnInstallConduit()",
                     "\t\tFailed - helper Dockhand32.exe ended while looking up "
                     "CmRemoveConduitByCreatorID",
                     "\tFailed - CondMgr.dll was lost while looking up CmRemoveConduitByCreatorID"}));
    EXPECT_STREQ(dll.GetCorePath(nullptr), desk.core.c_str());
    EXPECT_EQ(HelpersOf(GetCurrentProcessId()).size(), 1u);
}

// A host that dies without a detach takes its helper with it.
TEST_F(HelperTest, NoHelperOutlivesItsHost)
{
    PALM_SKIP_WITHOUT_HELPER();
    dh::CopyFileTo(dh::BinDir() + "\\Dockhand32.exe", helper);
    std::string host = dllDir + "\\palm_scenario_host.exe";
    dh::CopyFileTo(dh::BinDir() + "\\palm_scenario_host.exe", host);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::string cmd = "\"" + host + "\" \"GetCorePath|" + desk.local + "\" Sleep|20000";
    ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    std::vector<DWORD> helpers = AwaitHelpers(pi.dwProcessId);
    ASSERT_EQ(helpers.size(), 1u);
    EndAtOnce(pi);
    EXPECT_TRUE(Ends(helpers[0]));
}


// The real helper beside the DLL, with the Palm Desktop of the fixture.
struct RealHelperTest : public HelperTest {
    void SetUp() override
    {
        HelperTest::SetUp();
        dh::CopyFileTo(dh::BinDir() + "\\Dockhand32.exe", helper);
    }
};

// A Palm library that ends its process in an entry point: the export fails
// as it does when the library cannot be loaded, never with what the calls
// before the end made of it, and says where the helper ended.
TEST_F(RealHelperTest, AHelperThatEndsInAnEntryPointFailsTheExportAsANotLoadedLibrary)
{
    PALM_SKIP_WITHOUT_HELPER();
    desk.PutSystemCondMgr();        // loaded by name: each entry point is called once
    std::string files = desk.scratch / "Files";
    dh::MakeDirs(files);
    for (const char *name : {"a.prc", "b.prc", "c.prc"})
        dh::WriteFileBytes(files + "\\" + name, "x");
    using Call = std::function<std::string(palm::Exports &)>;
    auto number = [](int n) { return std::to_string(n); };
    struct Case {
        const char *condMgr, *instAide, *entry;
        Call call;
        std::string result, lost;   // lost: the export's own line, "" for none
    };
    const Case cases[] = {
        {"DieIn=CmInstallCreator", "", "CmInstallCreator",
         [&](palm::Exports &d) { return number(d.InstallConduit(nullptr, "Tlrx", "T", "D", "F", "R", "N", 2)); },
         "-1", "\tFailed - CondMgr.dll was lost, the calls for Tlrx not all made"},
        {"DieIn=CmSetCreatorTitle", "", "CmSetCreatorTitle",
         [&](palm::Exports &d) { return number(d.InstallConduit(nullptr, "Tlrx", "T", "D", "F", "R", "N", 2)); },
         "-1", "\tFailed - CondMgr.dll was lost, the calls for Tlrx not all made"},
        {"DieIn=CmSetCreatorPriority", "", "CmSetCreatorPriority",
         [&](palm::Exports &d) { return number(d.InstallConduit(nullptr, "Tlrx", "T", "D", "F", "R", "N", 2)); },
         "-1", "\tFailed - CondMgr.dll was lost, the calls for Tlrx not all made"},
        {"DieIn=CmSetCreatorValueString", "", "CmSetCreatorValueString",
         [&](palm::Exports &d) { return number(d.InstallCondRegStr(nullptr, "Tlrx", "K", "V")); },
         "-1", "\tFailed - CondMgr.dll was lost, the calls for Tlrx not all made"},
        {"DieIn=CmRemoveConduitByCreatorID", "", "CmRemoveConduitByCreatorID",
         [&](palm::Exports &d) { return number(d.UnInstallConduit(nullptr, "Tlrx")); },
         "-1", "\tFailed - CondMgr.dll was lost, the calls for Tlrx not all made"},
        {"DieIn=CmGetHotSyncExecPath", "", "CmGetHotSyncExecPath",
         [&](palm::Exports &d) { return std::string(d.GetCorePath(nullptr)); },
         "", "\tFailed - CondMgr.dll gave no Palm core path"},
        {"DieIn=CmGetHotSyncExecPath", "", "CmGetHotSyncExecPath",
         [&](palm::Exports &d) { return number(d.StartHotSync(nullptr, 1, nullptr, nullptr, nullptr)); },
         "-1", "\tFailed - no HotSync Manager path"},
        // A crash ends the helper at once: no error report keeps it.
        {"", "CrashIn=PltGetUserCount", "PltGetUserCount",
         [&](palm::Exports &d) { return std::string(d.GetUserList(nullptr)); },
         "", "\tFailed - InstAide.dll was lost, no new user list"},
        {"", "DieIn=PltGetUserCount", "PltGetUserCount",
         [&](palm::Exports &d) { return std::string(d.GetUserList(nullptr)); },
         "", "\tFailed - InstAide.dll was lost, no new user list"},
        {"", "DieIn=PltGetUser:2", "PltGetUser",
         [&](palm::Exports &d) { return std::string(d.GetUserList(nullptr)); },
         "", "\tFailed - InstAide.dll was lost, no new user list"},
        {"", "DieIn=PltInstallFile:2", "PltInstallFile",
         [&](palm::Exports &d) { return number(d.InstallFile(nullptr, "Home", (files + "\\*.prc").c_str())); },
         "-1", "\tFailed - InstAide.dll was lost, files not all queued"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.condMgr) + c.instAide);
        desk.SetCondMgr(std::string(c.condMgr) + "\n");
        desk.SetInstAide(std::string("User=Home\nUser=Work\n") + c.instAide + "\n");
        dh::Library lib(dll);
        palm::Exports exports(lib);
        dh::TraceMark mark;
        EXPECT_EQ(c.call(exports), c.result);
        Lines lines = mark.CallLines();
        EXPECT_EQ(palm::Grep(lines, "\t\tFailed - helper"),
                  Lines{"\t\tFailed - helper Dockhand32.exe ended while calling " +
                        std::string(c.entry)});
        EXPECT_EQ(palm::Grep(lines, c.lost).size(), 1u);
        // No answer of the dead call is traced as the library's.
        EXPECT_TRUE(palm::Grep(lines, "\tfailed - error").empty());
        EXPECT_TRUE(palm::Grep(lines, "\tPltGetUser returned result = -1").empty());
        EXPECT_TRUE(palm::Grep(lines, "\tno conduit of").empty());
        EXPECT_TRUE(palm::Grep(lines, "\t\tCmGetHotSyncExecPath failed").empty());
    }
}

// A window procedure that counts the WM_SETTINGCHANGE that the stand-in
// broadcasts.
int gcBroadcasts;
LRESULT CALLBACK CountBroadcasts(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_SETTINGCHANGE && lp && !strcmp((const char *)lp, "Dockhand"))
        gcBroadcasts++;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// In one process, a library that sends a message to every top-level window
// from inside an entry point gets its answer from the setup's own window;
// through the helper, the setup's thread serves the message while it waits.
TEST_F(RealHelperTest, ABroadcastFromASetterIsServedWhileTheSetupWaits)
{
    PALM_SKIP_WITHOUT_HELPER();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CountBroadcasts;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "DockhandBroadcastTest";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowA(wc.lpszClassName, "setup", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                              nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    desk.SetCondMgr("BroadcastIn=CmSetCreatorTitle\n");
    dh::Library lib(dll);
    palm::Exports exports(lib);
    gcBroadcasts = 0;
    EXPECT_EQ(exports.InstallConduit(desk.local.c_str(), "Tlrx", "T", "D", "F", "R", "N", 2), 0);
    EXPECT_EQ(gcBroadcasts, 1) << "the window got the message only after the export";
    DestroyWindow(hwnd);
}

// A helper that misbehaves is ended, with the line that says how, and the
// export fails as without a library: one that stops answering a look-up
// but keeps its pipe open (once the bound has passed), a process at the
// other end of the pipe that is not the helper, a helper that refuses a call.
TEST_F(HelperTest, AHelperThatMisbehavesIsEndedAndTheExportFailsAsWithoutALibrary)
{
    struct Case {
        const char *mode;
        std::function<std::string(palm::Exports &)> call;
        std::string result, line;
    };
    const Case cases[] = {
        {"hang-at-lookup", [](palm::Exports &d) { return std::string(d.GetCorePath(nullptr)); }, "",
         "\t\tFailed - helper Dockhand32.exe gave no answer within 5000 ms while looking up "
         "CmGetHotSyncExecPath, ended it"},
        {"no-hello", [](palm::Exports &d) { return std::string(d.GetCorePath(nullptr)); }, "",
         "\t\tFailed - the other end of helper Dockhand32.exe's pipe is not the helper, ended it"},
        {"refuse-call",
         [](palm::Exports &d) { return std::to_string(d.InstallCondRegStr(nullptr, "Tlrx", "K", "V")); },
         "-1", "\t\tFailed - helper Dockhand32.exe refused calling CmSetCreatorValueString: error "
         "160, ended it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        PutFake(c.mode);
        dh::Library lib(dll);
        palm::Exports exports(lib);
        dh::TraceMark mark;
        DWORD dwStart = GetTickCount();
        EXPECT_EQ(c.call(exports), c.result);
        DWORD msTaken = GetTickCount() - dwStart;
        Lines lines = mark.CallLines();
        EXPECT_EQ(palm::Grep(lines, c.line).size(), 1u);
        EXPECT_TRUE(HelpersOf(GetCurrentProcessId()).empty());
        if (!strcmp(c.mode, "hang-at-lookup"))
            EXPECT_GE(msTaken, 5000u - 50u);    // the bound, as GetTickCount counts it
        if (!strcmp(c.mode, "refuse-call"))
            EXPECT_EQ(lines.back(), "\tFailed - CondMgr.dll was lost, the calls for Tlrx not all made");
    }
}

// The milliseconds that the host took from its start to its end.
DWORD RunHost(const std::string &host, const std::string &args)
{
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::string cmd = "\"" + host + "\" " + args;
    DWORD dwStart = GetTickCount();
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return INFINITE;
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD msTaken = GetTickCount() - dwStart;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return msTaken;
}

// At the process's end the library asks the helper nothing: a Palm library
// whose detach stalls in the helper does not hold up the setup's exit. A
// FreeLibrary waits for the releases, within the bound.
TEST_F(RealHelperTest, NothingWaitsForTheHelperAtTheProcessEnd)
{
    PALM_SKIP_WITHOUT_HELPER();
    const DWORD msStall = 30000;
    desk.SetInstAide("User=Home\nSleepIn=detach:" + std::to_string(msStall) + "\n");
    std::string host = dllDir + "\\palm_scenario_host.exe";
    dh::CopyFileTo(dh::BinDir() + "\\palm_scenario_host.exe", host);
    DWORD msExit = RunHost(host, "\"GetUserList|" + desk.local + "\" Exit");
    EXPECT_LT(msExit, msStall / 2) << "the exit waited for the install aide's detach";

    dh::Library lib(dll);
    palm::Exports exports(lib);
    EXPECT_STREQ(exports.GetUserList(desk.local.c_str()), "Home\r\n");
    DWORD dwStart = GetTickCount();
    lib.Unload();
    DWORD msUnload = GetTickCount() - dwStart;
    EXPECT_GE(msUnload, 5000u - 50u) << "the release was not waited for";
    EXPECT_LT(msUnload, msStall / 2) << "the release was waited for without a bound";
    EXPECT_TRUE(HelpersOf(GetCurrentProcessId()).empty());
}

// The inheritable pipe handles of this process, but its standard handles.
std::set<HANDLE> InheritablePipes()
{
    std::set<HANDLE> found;
    HANDLE rgStd[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                      GetStdHandle(STD_ERROR_HANDLE)};
    for (ULONG_PTR v = 4; v < 0x1000; v += 4) {
        HANDLE h = (HANDLE)v;
        DWORD dwFlags = 0;
        if (!GetHandleInformation(h, &dwFlags) || !(dwFlags & HANDLE_FLAG_INHERIT))
            continue;
        if (h == rgStd[0] || h == rgStd[1] || h == rgStd[2])
            continue;
        if (GetFileType(h) == FILE_TYPE_PIPE)
            found.insert(h);
    }
    return found;
}

// No process that another thread of the setup starts with inheritance can
// take an end of the channel, at any moment of the helper's starts.
TEST_F(RealHelperTest, NoHandleOfTheChannelIsEverInheritable)
{
    PALM_SKIP_WITHOUT_HELPER();
    std::set<HANDLE> before = InheritablePipes();
    std::atomic<bool> bDone{false};
    std::atomic<int> cSeen{0}, cScans{0};
    std::thread watcher([&] {
        while (!bDone) {
            for (HANDLE h : InheritablePipes())
                if (!before.count(h))
                    cSeen++;
            cScans++;
        }
    });
    for (int i = 0; i < 10; i++) {
        dh::Library lib(dll);
        palm::Exports exports(lib);
        EXPECT_STREQ(exports.GetCorePath(desk.local.c_str()), desk.core.c_str());
    }
    bDone = true;
    watcher.join();
    EXPECT_GT(cScans.load(), 10);
    EXPECT_EQ(cSeen.load(), 0);
}

// Threads that call at once share one helper, and each gets its own answers.
TEST_F(RealHelperTest, ThreadsThatCallAtOnceShareOneHelper)
{
    PALM_SKIP_WITHOUT_HELPER();
    desk.SetInstAide("User=Home\nUser=Work\n");
    dh::Library lib(dll);
    palm::Exports exports(lib);
    EXPECT_EQ(exports.SetLocalPath(desk.local.c_str()), 0);
    std::atomic<int> cWrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 15; i++) {
                if (std::string(exports.GetCorePath(nullptr)) != desk.core)
                    cWrong++;
                if (std::string(exports.GetUserList(nullptr)) != "Home\r\nWork\r\n")
                    cWrong++;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(cWrong.load(), 0);
    EXPECT_EQ(HelpersOf(GetCurrentProcessId()).size(), 1u);
}

// A setup that runs in a job which allows no job of the helper's own (as
// on Windows 7) is told so, and its helper still ends with the pipe.
TEST_F(RealHelperTest, AHostInAJobThatForbidsAnotherIsToldAndItsHelperEndsWithThePipe)
{
    PALM_SKIP_WITHOUT_HELPER();
    // Whether this system nests jobs: a process of a job put into another.
    std::string host = dllDir + "\\palm_scenario_host.exe";
    dh::CopyFileTo(dh::BinDir() + "\\palm_scenario_host.exe", host);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::string trace = "\"GetCorePath|" + desk.local + "\" Sleep|60000";
    std::string cmd = "\"" + host + "\" " + trace;
    ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &si, &pi));
    HANDLE hJob = CreateJobObjectA(nullptr, nullptr);
    ASSERT_TRUE(AssignProcessToJobObject(hJob, pi.hProcess));
    HANDLE hProbe = CreateJobObjectA(nullptr, nullptr);
    BOOL bNests = AssignProcessToJobObject(hProbe, pi.hProcess);
    CloseHandle(hProbe);
    if (bNests) {
        TerminateProcess(pi.hProcess, 0);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        CloseHandle(hJob);
        GTEST_SKIP() << "this system puts a process of a job into a job of its own";
    }
    dh::TraceMark mark;
    ResumeThread(pi.hThread);
    std::vector<DWORD> helpers = AwaitHelpers(pi.dwProcessId);
    ASSERT_EQ(helpers.size(), 1u);
    EndAtOnce(pi);
    EXPECT_TRUE(Ends(helpers[0]));
    CloseHandle(hJob);
    Lines lines = mark.Lines();
    EXPECT_EQ(palm::Grep(lines, "\t\thelper Dockhand32.exe has no job of its own").size(), 1u);
}

}  // namespace
