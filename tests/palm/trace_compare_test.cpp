// The x64 DLL reaches the 32-bit Palm Desktop libraries through its helper,
// and must leave the same trace as the x86 DLL that loads them itself: each
// scenario runs in the scenario host of each architecture against the same
// desktop, and the results, the trace lines (pointer values aside), what
// the stand-ins were asked and what they hold are compared.
#include "palm_fixture.h"
#include <regex>

namespace {

using Lines = std::vector<std::string>;

// When this text has a first character, the comparison is skipped and the text is shown as the
// reason.
const char kNo32BitReason[] = DOCKHAND_NO_32BIT_REASON;

// setUp runs once, and both hosts then make the calls in order, each host in a single process. So
// a later call sees what an earlier one left loaded. The host pads missing arguments with "-",
// which it passes as NULL: "GetCorePath" alone is GetCorePath(NULL).
struct Scenario {
    const char *name;
    void (*setUp)(palm::Desktop &desk);
    Lines calls;                // "Export|arg|..."; "%L" is the local folder, "%C" the core one
};

// What one run left.
struct Outcome {
    std::string results;
    Lines trace, condMgrCalls, instAideCalls;
    std::string store, queue;
};

// The users include one with an empty name and one of exactly 21 characters, the longest that
// GetUserList keeps whole.
void Standard(palm::Desktop &desk)
{
    desk.PutPrivateCondMgr();
    desk.PutInstalledCondMgr();
    desk.PutInstAide();
    desk.PutHotSync();
    desk.SetInstAide("User=Home\nUser=Work\nUser=\nUser=Twenty-one characters\n");
}

void ByName(palm::Desktop &desk)
{
    desk.PutSystemCondMgr();
    desk.PutInstAide();
    desk.SetInstAide("User=Home\n");
}

void Nothing(palm::Desktop &) {}

void Files(palm::Desktop &desk)
{
    Standard(desk);
    dh::MakeDirs(desk.scratch / "Files");
    for (const char *name : {"a.prc", "b.prc", "c.pdb"})
        dh::WriteFileBytes(desk.scratch / "Files" + "\\" + name, "data");
}

template <int kSeed> void Hostile(palm::Desktop &desk)
{
    Standard(desk);
    std::string seed = "Hostile=" + std::to_string(kSeed) + "\n";
    desk.SetCondMgr(seed);
    desk.SetInstAide(seed + "User=Home\nUser=Work\n");
}

// Both copies lack the entry point, so the call misses it whichever of them gets loaded.
void NoInstallCreator(palm::Desktop &desk)
{
    desk.PutPrivateCondMgr("no-CmInstallCreator");
    desk.PutInstalledCondMgr("no-CmInstallCreator");
}

const Scenario kScenarios[] = {
    {"CorePathThroughTheLocalCopy", Standard, {"GetCorePath|%L", "GetCorePath"}},
    {"CorePathByName", ByName, {"GetCorePath", "GetUserList"}},
    {"NoConduitManager", Nothing, {"GetCorePath|%L", "InstallConduit|%L|Tlrx|T|D|F|-|N|0",
                                   "GetUserList|%L", "InstallFile|%L|Home|C:\\x.prc"}},
    {"ConduitRegisteredValueStoredAndRemoved", Standard,
     {"SetLocalPath|%L", "InstallConduit|-|Tlrx|Tallyrix|Tallyrix|TlrxCond.dll|TallyrixDB|Tallyrix|2",
      "InstallCondRegStr|-|Tlrx|Server|sync.example", "UnInstallConduit|-|Tlrx",
      "InstallCondRegStr|-|-|Server|x"}},
    {"UsersListed", Standard, {"GetUserList|%L", "GetUserList"}},
    {"FilesQueued", Files, {"InstallFile|%L|Home|%S\\Files\\*.p*", "InstallFile|-|Work|%S\\Files\\c.pdb",
                            "InstallFile|-|Home|%S\\Files\\none.prc"}},
    {"HotSyncStoppedWhenNotRunningAndStarted", Standard,
     {"StartHotSync|%L|0", "StartHotSync|-|1"}},
    {"AMissingEntryPoint", NoInstallCreator, {"InstallConduit|%L|Tlrx|T|D|F|-|N|0"}},
    {"HostileAnswers1", Hostile<1>, {"GetCorePath|%L", "GetUserList", "InstallCondRegStr|-|Tlrx|K|V"}},
    {"HostileAnswers2", Hostile<2>, {"GetCorePath|%L", "GetUserList", "InstallFile|-|Home|C:\\x.prc"}},
    {"HostileAnswers3", Hostile<3>, {"GetUserList|%L", "InstallConduit|-|Tlrx|T|D|F|R|N|3"}},
    {"HostileAnswers4", Hostile<4>, {"GetUserList|%L", "StartHotSync|-|1"}},
};

// Each search starts again at the front of the text, so a value must not contain its own mark or
// the loop would not end. Marks are replaced in the order listed.
std::string Expand(std::string call, const palm::Desktop &desk)
{
    for (auto [mark, value] : {std::pair<std::string, std::string>{"%L", desk.local},
                               {"%C", desk.core}, {"%S", desk.scratch.Path()}})
        for (size_t at; (at = call.find(mark)) != std::string::npos;)
            call.replace(at, mark.size(), value);
    return call;
}

// Pointer values differ between the processes: any number of seven digits
// or more stands for one.
Lines WithoutPointers(const Lines &lines)
{
    // Short numbers stay and are compared: error 126 or a length of 40 must match, while 268439552
    // becomes <pointer>.
    static const std::regex kPointer("[0-9]{7,}");
    Lines out;
    for (const std::string &line : lines)
        out.push_back(std::regex_replace(line, kPointer, "<pointer>"));
    return out;
}

Outcome RunIn(const std::string &host, const Scenario &s, palm::Desktop &desk)
{
    // The second host must start as the first did. Without this its logs, store and queue would
    // still hold what the first run left.
    for (const std::string &f : {desk.condMgrLog, desk.instAideLog, desk.store, desk.queue})
        DeleteFileA(f.c_str());
    std::string cmd = "\"" + host + "\"";
    for (const std::string &call : s.calls)
        cmd += " \"" + Expand(call, desk) + "\"";
    // Set right before the host starts, so that the outcome holds the trace lines of this run
    // alone.
    dh::TraceMark mark;
    dh::ProcessOutput r = dh::RunCaptured(cmd);
    // StartHotSync with 1 can leave a HotSync process behind, which must not reach into the next
    // host's run.
    desk.EndHotSyncs();
    // The host ends with 2 for a call it does not know and with 3 when the DLL or an export is
    // missing. The outcome is still collected after a failure here.
    EXPECT_EQ(r.code, 0) << host << ": " << r.out << r.err;
    return Outcome{r.out, WithoutPointers(mark.CallLines()), desk.CondMgrCalls(), desk.InstAideCalls(),
               dh::ReadFileBytes(desk.store), dh::ReadFileBytes(desk.queue)};
}

class TraceCompare : public ::testing::TestWithParam<Scenario> {};

TEST_P(TraceCompare, TheX64TraceIsTheX86One)
{
    if (kNo32BitReason[0])
        GTEST_SKIP() << "needs 32-bit programs to run: " << kNo32BitReason;
    const Scenario &s = GetParam();
    // Both runs share one desktop, so the paths in their traces are equal and need no masking.
    palm::Desktop desk("tc");
    s.setUp(desk);
    // Each host loads the Dockhand.dll in its own folder, so the folder chooses the architecture
    // under test.
    Outcome x86 = RunIn(dh::BinDir() + "\\x86\\palm_scenario_host.exe", s, desk);
    Outcome x64 = RunIn(dh::BinDir() + "\\palm_scenario_host.exe", s, desk);
    // Two empty traces would compare as equal, so the x86 one must hold something.
    EXPECT_FALSE(x86.trace.empty());
    EXPECT_EQ(x64.results, x86.results);
    EXPECT_EQ(x64.trace, x86.trace);
    EXPECT_EQ(x64.condMgrCalls, x86.condMgrCalls);
    EXPECT_EQ(x64.instAideCalls, x86.instAideCalls);
    EXPECT_EQ(x64.store, x86.store);
    EXPECT_EQ(x64.queue, x86.queue);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TraceCompare, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
