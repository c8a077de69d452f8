// A host killed with TerminateProcess right after a call has every line of
// that call in the trace file: each export runs in a host of its own twice,
// once ending normally and once killed at once after the call, and the
// killed host's part of the trace is the normal one up to its detach.
#include "staged_host.h"
#include <string.h>

namespace {

// The lines since the mark, without the thread lines that other threads can
// put between the TABs and the text of a line, up to the process detach.
std::vector<std::string> HostLines(const dh::TraceMark &mark)
{
    std::string text = mark.Text();
    for (const char *other : {"Dockhand DLL_THREAD_ATTACH\r\n", "Dockhand DLL_THREAD_DETACH\r\n"})
        for (size_t at; (at = text.find(other)) != std::string::npos;)
            text.erase(at, strlen(other));
    std::vector<std::string> lines;
    for (const std::string &line : dh::SplitLines(text)) {
        if (line.compare(0, 27, "Dockhand DLL_PROCESS_DETACH") == 0)
            break;
        lines.push_back(line);
    }
    return lines;
}

TEST(RobustTraceDurability, AKilledHostHasEveryLineOfItsLastCall)
{
    robust::StagedHost host;
    // UnInstallConduit first: it finds no conduit in either run.
    for (const char *name : {"UnInstallConduit", "SetLocalPath", "GetCorePath", "GetUserList",
                             "InstallConduit", "InstallCondRegStr", "InstallFile", "StartHotSync",
                             "PPCAppPresent", "PPCInstallFile"}) {
        SCOPED_TRACE(name);
        dh::TraceMark normal;
        ASSERT_EQ(host.Run("trace", std::string(name) + " exit").code, 0);
        std::vector<std::string> expected = HostLines(normal);
        ASSERT_NE(normal.Text().find("Closing log\r\n\r\n"), std::string::npos);

        dh::TraceMark killed;
        ASSERT_EQ(host.Run("trace", std::string(name) + " kill").code, 7);
        EXPECT_EQ(HostLines(killed), expected);
        EXPECT_EQ(killed.Text().find("Dockhand DLL_PROCESS_DETACH"), std::string::npos);
        // The call's own lines are there, not only the load.
        bool bCalled = false;
        for (const std::string &line : expected)
            bCalled |= line.compare(0, strlen(name), name) == 0;
        EXPECT_TRUE(bCalled) << "no line of " << name;
    }
}

}  // namespace
