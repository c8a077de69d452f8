// The x64 library's 32-bit helper: found beside the DLL's own file, started
// at the first Palm export that needs a library, ended at the last detach or
// with the host, and each of its faults answered as a library that cannot
// be loaded or a call that fails, with one more trace line that says why.
#include "palm_fixture.h"
#include "import_patch.h"
#include <tlhelp32.h>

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
                     "\t\tFailed - helper Dockhand32.exe ended while calling an entry point",
                     "\t\tCmGetHotSyncExecPath failed with result -1",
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
                        "an entry point, ended it"});
        EXPECT_EQ(palm::Grep(lines, "\t\tCmGetHotSyncExecPath failed with result -1").size(), 1u);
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
              NoCondMgr("\t\tFailed - helper Dockhand32.exe ended while loading a library", 109));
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
// process inherits: without the three calls the helper is started all the
// same, and answers.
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
    EXPECT_GE(s_nHandleListLookups, 1);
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
    EXPECT_EQ(dll.UnInstallConduit(nullptr, "Tlrx"), -2);
    EXPECT_EQ(mark.CallLines(),
              (Lines{"UnInstallConduit()",
                     "\t\tFailed - helper Dockhand32.exe ended while looking up an entry point",
                     "\tFailed - CondMgr.dll lacks CmRemoveConduitByCreatorID"}));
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
    std::vector<DWORD> helpers;
    for (int i = 0; i < 200 && helpers.empty(); i++) {
        Sleep(50);
        helpers = HelpersOf(pi.dwProcessId);
    }
    ASSERT_EQ(helpers.size(), 1u);
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(Ends(helpers[0]));
}

}  // namespace
