// A host killed with TerminateProcess right after a call has every line of
// that call in the trace file: each call runs in a host of its own twice,
// once ending normally and once killed at once after the call, and the
// killed host's part of the trace is the normal one up to its detach. The
// Palm calls run with the Conduit Manager found by name and again through
// the setup program's private copy, whose loading traces more steps.
#include "staged_host.h"
#include <string.h>

namespace {

struct TraceCall {
    const char *label;
    const char *call;           // a name that robust::CallByName knows
    const char *exportName;     // the first line of the call
    bool bPrivate;              // the local path given, no Conduit Manager by name
    const char *before;         // a call that sets the stage up before each run, or none
};

const TraceCall kCalls[] = {
    // First: it finds no conduit in either run.
    {"UnInstallConduitWithoutAConduit", "UnInstallConduit", "UnInstallConduit", false, nullptr},
    {"SetLocalPath", "SetLocalPath", "SetLocalPath", false, nullptr},
    {"GetCorePath", "GetCorePath", "GetCorePath", false, nullptr},
    {"GetUserList", "GetUserList", "GetUserList", false, nullptr},
    {"InstallConduit", "InstallConduit", "InstallConduit", false, nullptr},
    {"InstallCondRegStr", "InstallCondRegStr", "InstallCondRegStr", false, nullptr},
    {"InstallFile", "InstallFile", "InstallFile", false, nullptr},
    {"StartHotSyncStopping", "StartHotSync", "StartHotSync", false, nullptr},
    {"StartHotSyncWithNothingToStop", "StopHotSync", "StartHotSync", false, nullptr},
    {"PPCAppPresent", "PPCAppPresent", "PPCAppPresent", false, nullptr},
    {"PPCAppPresentWithoutAnApplication", "PPCAppPresentNoApp", "PPCAppPresent", false, nullptr},
    {"PPCInstallFile", "PPCInstallFile", "PPCInstallFile", false, nullptr},
    {"PPCInstallFileIntoAFolderThatCannotBeMade", "PPCInstallFileNoParent", "PPCInstallFile",
     false, nullptr},
    {"PrivateCopyGetCorePath", "GetCorePath", "GetCorePath", true, nullptr},
    {"PrivateCopyGetUserList", "GetUserList", "GetUserList", true, nullptr},
    {"PrivateCopyInstallConduit", "InstallConduitNoTexts", "InstallConduit", true, nullptr},
    {"PrivateCopyInstallCondRegStr", "InstallCondRegStr", "InstallCondRegStr", true, nullptr},
    {"PrivateCopyInstallFile", "InstallFile", "InstallFile", true, nullptr},
    {"PrivateCopyStartHotSync", "StopHotSync", "StartHotSync", true, nullptr},
    {"PrivateCopyUnInstallConduitOfAConduit", "UnInstallConduit", "UnInstallConduit", true,
     "InstallConduit"},
};

// The lines since the mark, without the thread lines that other threads can
// put between the TABs and the text of a line, up to the process detach.
std::vector<std::string> HostLines(const dh::TraceMark &mark)
{
    std::vector<std::string> lines;
    for (const std::string &line : mark.CallLines()) {
        if (line.compare(0, 27, "Dockhand DLL_PROCESS_DETACH") == 0)
            break;
        lines.push_back(line);
    }
    return lines;
}

class RobustTraceDurability : public testing::TestWithParam<TraceCall> {
protected:
    robust::StagedHost host;
    int Run(const char *pszCall, const char *pszEnd) const
    {
        const TraceCall &c = GetParam();
        return host.Run("trace", std::string(pszCall) + " " + pszEnd + (c.bPrivate ? " private" : ""))
            .code;
    }
    void SetUpStage() const
    {
        if (GetParam().before)
            ASSERT_EQ(Run(GetParam().before, "exit"), 0);
    }
};

TEST_P(RobustTraceDurability, AKilledHostHasEveryLineOfItsLastCall)
{
    const TraceCall &c = GetParam();
    SetUpStage();
    dh::TraceMark normal;
    ASSERT_EQ(Run(c.call, "exit"), 0);
    std::vector<std::string> expected = HostLines(normal);
    ASSERT_NE(normal.Text().find("Closing log\r\n\r\n"), std::string::npos);

    SetUpStage();
    dh::TraceMark killed;
    ASSERT_EQ(Run(c.call, "kill"), 7);
    EXPECT_EQ(HostLines(killed), expected);
    EXPECT_EQ(killed.Text().find("Dockhand DLL_PROCESS_DETACH"), std::string::npos);
    // The call's own lines are there, not only the load.
    bool bCalled = false;
    for (const std::string &line : expected)
        bCalled |= line.compare(0, strlen(c.exportName) + 1, std::string(c.exportName) + "(") == 0;
    EXPECT_TRUE(bCalled) << "no line of " << c.exportName;
    if (c.bPrivate) {
        bool bPrivateCopy = false;
        for (const std::string &line : expected)
            bPrivateCopy |= line.find("Loaded my version of CondMgr.dll") != std::string::npos;
        EXPECT_TRUE(bPrivateCopy) << "the private copy was not used";
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, RobustTraceDurability, testing::ValuesIn(kCalls),
                         [](const testing::TestParamInfo<TraceCall> &info) {
                             return std::string(info.param.label);
                         });

}  // namespace
