// A host killed with TerminateProcess right after a call: every line of
// that call is in the trace file all the same. Each export runs twice in a
// host of its own, once ending normally and once killed; the lines of the
// call must be the same in both runs.
#include "device.h"
#include "palm_fixture.h"

namespace {

// The trace lines from the attach line on, up to the detach line.
std::vector<std::string> CallPart(const dh::TraceMark &mark)
{
    std::vector<std::string> lines;
    for (const std::string &line : palm::CallLines(mark)) {
        if (line.rfind("Dockhand DLL_PROCESS_DETACH", 0) == 0)
            break;
        lines.push_back(line);
    }
    return lines;
}

// A quoted argument; a final backslash is doubled so that it does not
// escape the closing quote.
std::string Quote(const std::string &s)
{
    return "\"" + s + (!s.empty() && s.back() == '\\' ? "\\" : "") + "\"";
}

TEST(TraceDurability, AKilledHostHasEveryLineOfItsLastCall)
{
    palm::Desktop desk("durable-palm");
    ppc::Device dev("durable-ppc");
    desk.PutPrivateCondMgr();
    desk.PutInstalledCondMgr();
    desk.PutInstAide();
    desk.SetInstAide("User=Home\nUser=Work\n");
    dh::MakeDirs(desk.scratch / "files");
    dh::WriteFileBytes(desk.scratch / "files\\app.prc", "prc");
    dev.PutLocal("app.cab", ppc::Bytes(5000));
    // The child finds the simulated Remote API on its path.
    std::string path = dh::BinDir() + "\\sim\\device\\full";
    char szOld[32768] = "";
    GetEnvironmentVariableA("PATH", szOld, sizeof(szOld));
    dh::SetEnv("PATH", (path + ";" + szOld).c_str());

    std::string local = Quote(desk.local + "\\");
    std::string install = "InstallConduit " + local + " TLRX Title - - - Name #2";
    // Each call, and the call that puts the stand-ins back into the state
    // it needs before each of its two runs.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"SetLocalPath " + local, ""},
        {"GetCorePath " + local, ""},
        {"GetUserList " + local, ""},
        {install, ""},
        {"InstallCondRegStr " + local + " TLRX Server ledger.local", ""},
        {"InstallFile " + local + " Home " + Quote(desk.scratch / "files\\*.prc"), ""},
        {"StartHotSync " + local + " #0 - - -", ""},
        {"UnInstallConduit " + local + " TLRX", install},
        {"PPCAppPresent", ""},
        {"PPCInstallFile " + Quote(dev.Local("*.cab")) + " \\App #1", ""},
    };
    std::string host = Quote(dh::BinDir() + "\\call_host.exe");
    for (const auto &[call, before] : calls) {
        SCOPED_TRACE(call);
        if (!before.empty())
            ASSERT_EQ(dh::RunProcess(host + " exit " + before), 0);
        dh::TraceMark normal;
        ASSERT_EQ(dh::RunProcess(host + " exit " + call), 0);
        std::vector<std::string> expected = CallPart(normal);
        if (!before.empty())
            ASSERT_EQ(dh::RunProcess(host + " exit " + before), 0);
        dh::TraceMark killed;
        ASSERT_EQ(dh::RunProcess(host + " kill " + call), 7);
        EXPECT_EQ(CallPart(killed), expected);
        EXPECT_GT(expected.size(), 1u);
        EXPECT_EQ(palm::CallLines(killed).size(), expected.size()) << "no detach after a kill";
    }
    dh::SetEnv("PATH", szOld);
}

}  // namespace
