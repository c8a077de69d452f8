// Dockhand.dll loaded into a real process: attach and detach, threads, the
// trace of ending and killed hosts, the export table.
#include "fixture.h"

namespace {

// Compared as a whole string, CRLF line ends and closing blank line included, so one extra or
// reordered trace line fails both tests that use it.
const char kLoadUnload[] =
    "Dockhand DLL_PROCESS_ATTACH\r\n"
    "Dockhand DLL_PROCESS_DETACH: FreeLibrary called\r\n"
    "\tFreeing libraries...\r\n"
    "Closing log\r\n"
    "\r\n";

TEST(Module, LoadAndUnloadWriteExactlyFourLines)
{
    // The mark comes before the load so that the attach line falls into its text.
    dh::TraceMark mark;
    {
        // The inner scope unloads the DLL before the trace is read; without it the detach lines
        // would still be missing.
        dh::Library lib;
    }
    EXPECT_EQ(mark.Text(), kLoadUnload);
}

TEST(Module, LoadAndUnloadInAHostProcess)
{
    dh::TraceMark mark;
    ASSERT_EQ(dh::RunProcess("\"" + dh::BinDir() + "\\dh_host.exe\" unload"), 0);
    EXPECT_EQ(mark.Text(), kLoadUnload);
}

TEST(Module, AThreadAddsItsAttachAndDetachLines)
{
    dh::TraceMark mark;
    ASSERT_EQ(dh::RunProcess("\"" + dh::BinDir() + "\\dh_host.exe\" thread"), 0);
    // One thread pair only: Windows reports the thread that loads the DLL through the process
    // attach, not through a thread attach.
    EXPECT_EQ(mark.Text(),
              "Dockhand DLL_PROCESS_ATTACH\r\n"
              "Dockhand DLL_THREAD_ATTACH\r\n"
              "Dockhand DLL_THREAD_DETACH\r\n"
              "Dockhand DLL_PROCESS_DETACH: FreeLibrary called\r\n"
              "\tFreeing libraries...\r\n"
              "Closing log\r\n\r\n");
}

TEST(Module, AnEndingProcessTracesTerminationAndTearsDown)
{
    dh::TraceMark mark;
    ASSERT_EQ(dh::RunProcess("\"" + dh::BinDir() + "\\dh_host.exe\" exit"), 0);
    EXPECT_EQ(mark.Text(),
              "Dockhand DLL_PROCESS_ATTACH\r\n"
              "SetLocalPath()\r\n"
              "Dockhand DLL_PROCESS_DETACH: process terminated\r\n"
              "\tFreeing libraries...\r\n"
              "Closing log\r\n\r\n");
}

TEST(Module, AKilledHostKeepsEveryLineOfItsLastCall)
{
    dh::TraceMark mark;
    // A killed process gets no detach notification, so the trace ends after the call with no
    // closing lines. Both lines must have reached the file before the kill.
    ASSERT_EQ(dh::RunProcess("\"" + dh::BinDir() + "\\dh_host.exe\" kill"), 7);
    EXPECT_EQ(mark.Text(), "Dockhand DLL_PROCESS_ATTACH\r\nSetLocalPath()\r\n");
}

TEST(Module, WithoutTheTempFolderNothingIsWrittenAndResultsStay)
{
    ASSERT_TRUE(MoveFileA("C:\\Temp", "C:\\Temp.off"));
    int code = dh::RunProcess("\"" + dh::BinDir() + "\\dh_host.exe\" exit");
    // Looked up while the folder is still renamed. The checks wait until it is back, so a failed
    // one cannot leave later tests without C:\Temp.
    bool traced = dh::FileExists("C:\\Temp\\InsTrace.txt") || dh::FileExists("C:\\Temp");
    ASSERT_TRUE(MoveFileA("C:\\Temp.off", "C:\\Temp"));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(traced);
}

TEST(Module, SetLocalPathReturnsZeroAndTracesBadInput)
{
    dh::Library lib;
    auto pSet = lib.Proc<int(WINAPI *)(LPCSTR)>("SetLocalPath");
    ASSERT_NE(pSet, nullptr);
    dh::TraceMark mark;
    std::string tooLong(300, 'x');
    EXPECT_EQ(pSet(nullptr), 0);
    EXPECT_EQ(pSet(tooLong.c_str()), 0);
    EXPECT_EQ(pSet(""), 0);
    auto lines = mark.Lines();
    // Null and the 300 characters give two lines each, the empty string one, as it is accepted: 2
    // + 2 + 1 = 5.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "SetLocalPath()");
    EXPECT_EQ(lines[1], "\tFailed - no local path given, keeping \"\"");
    EXPECT_EQ(lines[2], "SetLocalPath()");
    EXPECT_EQ(lines[3], "\tFailed - local path longer than 259 characters, keeping \"\"");
    EXPECT_EQ(lines[4], "SetLocalPath()");
}

TEST(Module, EveryExportResolvesByNameAndOrdinalToOneAddress)
{
    const char *names[] = {"GetCorePath",      "GetUserList",   "InstallConduit",
                           "InstallFile",      "SetLocalPath",  "StartHotSync",
                           "UnInstallConduit", "InstallCondRegStr", "PPCAppPresent",
                           "PPCInstallFile",   "PPCInstallFileW", "InstallFileW",
                           "SetLocalPathW", "SetUnattended"};
    dh::Library lib;
    for (int i = 0; i < (int)(sizeof(names) / sizeof(names[0])); i++) {
        FARPROC byName = GetProcAddress(lib.Handle(), names[i]);
        FARPROC byOrdinal = GetProcAddress(lib.Handle(), MAKEINTRESOURCEA(i + 2));
        EXPECT_NE(byName, nullptr) << names[i];
        EXPECT_EQ(byName, byOrdinal) << names[i] << " at ordinal " << i + 2;
    }
    EXPECT_EQ(GetProcAddress(lib.Handle(), MAKEINTRESOURCEA(1)), nullptr);
}

}  // namespace
