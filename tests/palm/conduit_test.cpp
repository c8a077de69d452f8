// Registering, extending and removing a conduit through the Conduit Manager
// stand-in, whose store and log show what it was asked.
#include "palm_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Traced only by the call that loads the Conduit Manager. Later calls through the same library
// find it loaded, so their expected lines leave these out.
const Lines kLoadLines = {"\t\tLoading CondMgr...", "\t\tLoaded CondMgr.dll using system path"};
// The whole search when no copy exists. The private candidate is ".\\CondMgr.dll" because no test
// here gives a local path, so nothing stands before the dot. 126 is the Windows error for a module
// that was not found.
const Lines kNoCondMgrLines = {"\t\tLoading CondMgr...", "\t\tDidn't find CondMgr.dll in system path",
                               "\t\tFailed - loading CondMgr.dll gave error 126",
                               "\t\tAttempt to load my copy using path .\\CondMgr.dll",
                               "\t\tCouldn't load my CondMgr.dll",
                               "\t\tFailed - loading .\\CondMgr.dll gave error 126",
                               "\tFailed - could not load CondMgr.dll"};

// Takes the first list by value and appends to that copy, so the shared constants stay as they are
// and calls can be nested.
Lines Concat(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}


TEST(InstallConduit, RegistersTheCreatorAndSetsEveryValueInOrder)
{
    palm::Desktop desk("cd-full");
    desk.PutSystemCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);

    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallConduit(nullptr, "TLRX", "Tallyrix Ledger", "Tallyrix", "TallyrixSync.dll",
                                 "TallyrixDB", "Tallyrix", 2),
              0);
    // The trace fixes the order as well as the values: registration first, because the setters
    // need a creator that exists, then title, directory, file, remote, name and priority.
    EXPECT_EQ(mark.CallLines(),
              Concat(Concat({"InstallConduit()"}, kLoadLines),
                     {"\tCmInstallCreator returns 0",
                      "\tCmSetCreatorTitle(TLRX, Tallyrix Ledger) returns 0",
                      "\tCmSetCreatorDirectory(TLRX, Tallyrix) returns 0",
                      "\tCmSetCreatorFile(TLRX, TallyrixSync.dll) returns 0",
                      "\tCmSetCreatorRemote(TLRX, TallyrixDB) returns 0",
                      "\tCmSetCreatorName(TLRX, Tallyrix) returns 0",
                      "\tCmSetCreatorPriority(TLRX, 2) returns 0"}));
    EXPECT_EQ(dh::ReadFileBytes(desk.store),
              "[TLRX]\r\nType=1\r\nTitle=Tallyrix Ledger\r\nDirectory=Tallyrix\r\n"
              "File=TallyrixSync.dll\r\nRemote=TallyrixDB\r\nName=Tallyrix\r\nPriority=2\r\n\r\n");
}

// Which setters run: those whose value is given (an empty text is given),
// the name always, the priority when it is not 0.
struct SetterCase {
    const char *name;
    const char *title, *directory, *file, *remote;
    int priority;
    Lines calls;    // the Conduit Manager's log
};

class SetterTest : public ::testing::TestWithParam<SetterCase> {};

TEST_P(SetterTest, CallsOnlyTheSettersWhoseConditionHolds)
{
    const SetterCase &c = GetParam();
    palm::Desktop desk("cd-setters");
    desk.PutSystemCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_EQ(dll.InstallConduit(nullptr, "TLRX", c.title, c.directory, c.file, c.remote, "Tallyrix",
                                 c.priority),
              0);
    // The whole log is compared, so a setter that runs without its value fails the case just as a
    // missing one does.
    EXPECT_EQ(desk.CondMgrCalls(), c.calls);
}

// The cases sit on the edges of the conditions. With null texts and priority 0 two calls remain,
// the registration and the name. An empty title adds a third, because the test is for null and not
// for length, and priority -1 is still set, because only 0 means none.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetterTest,
    ::testing::Values(
        SetterCase{"OnlyTheRequired", nullptr, nullptr, nullptr, nullptr, 0,
                   {"CmInstallCreator(TLRX, 1) = 0", "CmSetCreatorName(TLRX, Tallyrix) = 0"}},
        SetterCase{"EmptyTitle", "", nullptr, nullptr, nullptr, 0,
                   {"CmInstallCreator(TLRX, 1) = 0", "CmSetCreatorTitle(TLRX, ) = 0",
                    "CmSetCreatorName(TLRX, Tallyrix) = 0"}},
        SetterCase{"NegativePriority", nullptr, nullptr, "f.dll", nullptr, -1,
                   {"CmInstallCreator(TLRX, 1) = 0", "CmSetCreatorFile(TLRX, f.dll) = 0",
                    "CmSetCreatorName(TLRX, Tallyrix) = 0", "CmSetCreatorPriority(TLRX, -1) = 0"}}),
    [](const ::testing::TestParamInfo<SetterCase> &info) { return info.param.name; });

// A reinstall: the Conduit Manager answers the registration of a creator it
// already holds with an error, every setter takes its value, and the conduit
// is right, so the call succeeds. The registration's answer is traced only.
TEST(InstallConduit, AReinstallWhoseRegistrationIsAnsweredWithAnErrorSucceeds)
{
    palm::Desktop desk("cd-reinst");
    desk.PutSystemCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    // Makes the creator known first. Without it the setters below would answer -1001 and the call
    // would fail, as in ARefusedSetterFailsTheCall.
    ASSERT_EQ(dll.InstallConduit(nullptr, "TLRX", "Old", nullptr, nullptr, nullptr, "Name", 0), 0);
    // Negative and positive codes alike: no sign or value of the registration's answer may decide
    // the result while the setters succeed.
    for (const char *pszCode : {"-1003", "-1", "1"}) {
        SCOPED_TRACE(pszCode);
        desk.SetCondMgr(std::string("Fail=CmInstallCreator:") + pszCode + "\n");
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallConduit(nullptr, "TLRX", "Title", nullptr, nullptr, nullptr, "Name", 3), 0);
        // No load lines here, since the install before the loop left the Conduit Manager loaded.
        // The new settings still take effect on that loaded copy.
        EXPECT_EQ(mark.CallLines(),
                  (Lines{"InstallConduit()", std::string("\tCmInstallCreator returns ") + pszCode,
                         "\tCmSetCreatorTitle(TLRX, Title) returns 0",
                         "\tCmSetCreatorName(TLRX, Name) returns 0",
                         "\tCmSetCreatorPriority(TLRX, 3) returns 0"}));
    }
    // Four installs leave one section. "Old" is replaced, and the priority, which the first
    // install left out as 0, is now there.
    EXPECT_EQ(dh::ReadFileBytes(desk.store),
              "[TLRX]\r\nType=1\r\nTitle=Title\r\nName=Name\r\nPriority=3\r\n\r\n");
}

// A refused setter is not reported as done: what the Conduit Manager holds is
// not what was asked for. The other setters still run and nothing is undone.
TEST(InstallConduit, ARefusedSetterFailsTheCall)
{
    palm::Desktop desk("cd-instfail");
    desk.PutSystemCondMgr();
    // The same -1003 as in the reinstall above, but with an empty store. The -1 returned comes
    // from the setters' -1001 and not from the registration's answer.
    desk.SetCondMgr("Fail=CmInstallCreator:-1003\n");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    // A creator that the failed registration left unknown: every setter refuses.
    EXPECT_EQ(dll.InstallConduit(nullptr, "TLRX", "Title", nullptr, nullptr, nullptr, "Name", 3), -1);
    EXPECT_EQ(mark.CallLines(),
              Concat(Concat({"InstallConduit()"}, kLoadLines),
                     {"\tCmInstallCreator returns -1003", "\tCmSetCreatorTitle(TLRX, Title) returns -1001",
                      "\tCmSetCreatorName(TLRX, Name) returns -1001",
                      "\tCmSetCreatorPriority(TLRX, 3) returns -1001",
                      "\tFailed - the Conduit Manager refused a call for TLRX"}));

    // One refused setter is enough.
    desk.SetCondMgr("Fail=CmSetCreatorName:-5\n");
    mark.Reset();
    // With null texts and priority 0 the name is the only setter that runs, so its -5 alone has to
    // turn the result into -1.
    EXPECT_EQ(dll.InstallConduit(nullptr, "TLRX", nullptr, nullptr, nullptr, nullptr, "Name", 0), -1);
    EXPECT_EQ(mark.CallLines().back(), "\tFailed - the Conduit Manager refused a call for TLRX");
}

TEST(InstallConduit, AMissingSetterIsSkippedSilently)
{
    palm::Desktop desk("cd-noremote");
    desk.PutSystemCondMgr("no-CmSetCreatorRemote");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallConduit(nullptr, "TLRX", nullptr, nullptr, "f.dll", "Remote", "Name", 0), 0);
    EXPECT_EQ(mark.CallLines(),
              Concat(Concat({"InstallConduit()"}, kLoadLines),
                     {"\tCmInstallCreator returns 0", "\tCmSetCreatorFile(TLRX, f.dll) returns 0",
                      "\tCmSetCreatorName(TLRX, Name) returns 0"}));
}

TEST(InstallConduit, WithoutCmInstallCreatorItReturnsMinusTwo)
{
    palm::Desktop desk("cd-noinst");
    desk.PutSystemCondMgr("no-CmInstallCreator");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallConduit(nullptr, "TLRX", "T", "D", "F", "R", "N", 1), -2);
    EXPECT_EQ(mark.CallLines(), Concat(Concat({"InstallConduit()"}, kLoadLines),
                                       {"\tFailed - CondMgr.dll lacks CmInstallCreator"}));
    // The entry point is checked before anything is called, so -2 means that the Conduit Manager's
    // store was not touched, although every value was given.
    EXPECT_TRUE(desk.CondMgrCalls().empty());
}

TEST(InstallConduit, AMissingNameOrCreatorLoadsNothing)
{
    palm::Desktop desk("cd-args");
    desk.PutSystemCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    const char *pszID = "TLRX";
    const char *pszName = "Tallyrix";
    struct {
        const char *id, *name;
    } cases[] = {{pszID, nullptr}, {nullptr, pszName}, {nullptr, nullptr}};
    // The failure line shows the two pointers and not their texts, hence PtrText, and puts the
    // name before the creator. One null is enough to refuse the call.
    for (const auto &c : cases) {
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallConduit(nullptr, c.id, "T", nullptr, nullptr, nullptr, c.name, 1), -1);
        EXPECT_EQ(mark.CallLines(),
                  (Lines{"InstallConduit()",
                         "\tFailed - szName=" + dh::PtrText(c.name) + ", szCreatorID=" + dh::PtrText(c.id)}));
    }
    // A Conduit Manager was there to be found, so an empty answer shows that the arguments are
    // checked before the load.
    EXPECT_EQ(desk.LoadedCondMgr(), "");
}

// All three calls share one library, and each traces the full search again: a failed load is not
// remembered, so a Conduit Manager installed later can still be found.
TEST(ConduitExports, WithoutAConduitManagerEachReturnsMinusOne)
{
    palm::Desktop desk("cd-nocm");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallConduit(nullptr, "TLRX", nullptr, nullptr, nullptr, nullptr, "N", 0), -1);
    EXPECT_EQ(mark.CallLines(), Concat({"InstallConduit()"}, kNoCondMgrLines));
    mark.Reset();
    EXPECT_EQ(dll.InstallCondRegStr(nullptr, "TLRX", "Server", "sync.example"), -1);
    EXPECT_EQ(mark.CallLines(), Concat({"InstallCondRegStr()"}, kNoCondMgrLines));
    mark.Reset();
    EXPECT_EQ(dll.UnInstallConduit(nullptr, "TLRX"), -1);
    EXPECT_EQ(mark.CallLines(), Concat({"UnInstallConduit()"}, kNoCondMgrLines));
}

TEST(InstallCondRegStr, StoresTheNamedValue)
{
    palm::Desktop desk("cd-value");
    desk.PutSystemCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    // A value can be stored only for a registered creator. The call for NONE further down shows
    // the other outcome: -1001 in the trace, -1 to the caller.
    ASSERT_EQ(dll.InstallConduit(nullptr, "TLRX", nullptr, nullptr, nullptr, nullptr, "N", 0), 0);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallCondRegStr(nullptr, "TLRX", "Server", "sync.example"), 0);
    EXPECT_EQ(mark.CallLines(),
              (Lines{"InstallCondRegStr()", "\tCmSetCreatorValueString returns 0"}));
    EXPECT_NE(dh::ReadFileBytes(desk.store).find("Value.Server=sync.example\r\n"), std::string::npos);

    mark.Reset();
    EXPECT_EQ(dll.InstallCondRegStr(nullptr, "NONE", "Server", "x"), -1);
    // Only the last two lines matter here: the Conduit Manager's own code is kept in the trace,
    // while the caller gets the plain -1.
    Lines lines = mark.CallLines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tCmSetCreatorValueString returns -1001",
                     "\tFailed - the Conduit Manager refused a call for NONE"}));
}

TEST(InstallCondRegStr, AMissingTextShowsAsNullAndLoadsNothing)
{
    palm::Desktop desk("cd-valueargs");
    desk.PutSystemCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    struct {
        const char *id, *value, *data, *line;
    } cases[] = {
        {"TLRX", "Server", nullptr, "\tFailed - szCreatorID=TLRX, szRegValue=Server, szRegData=(null)"},
        {"TLRX", nullptr, "x", "\tFailed - szCreatorID=TLRX, szRegValue=(null), szRegData=x"},
        {nullptr, "Server", "x", "\tFailed - szCreatorID=(null), szRegValue=Server, szRegData=x"},
    };
    // Here the line shows the texts themselves, with "(null)" for the missing one, where
    // InstallConduit shows pointers. Each case leaves out one argument, so each of the three
    // checks is reached by itself.
    for (const auto &c : cases) {
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallCondRegStr(nullptr, c.id, c.value, c.data), -1);
        EXPECT_EQ(mark.CallLines(), (Lines{"InstallCondRegStr()", c.line}));
    }
    EXPECT_EQ(desk.LoadedCondMgr(), "");
}

TEST(InstallCondRegStr, WithoutTheEntryPointItReturnsMinusTwo)
{
    palm::Desktop desk("cd-novalue");
    desk.PutSystemCondMgr("no-CmSetCreatorValueString");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    // -2 stands for a Conduit Manager that loaded but lacks the function, as against -1 for bad
    // arguments, a failed load or a refused call.
    EXPECT_EQ(dll.InstallCondRegStr(nullptr, "TLRX", "Server", "x"), -2);
    EXPECT_EQ(mark.CallLines(), Concat(Concat({"InstallCondRegStr()"}, kLoadLines),
                                       {"\tFailed - CondMgr.dll lacks CmSetCreatorValueString"}));
}

TEST(UnInstallConduit, WhileHotSyncIsNotRunningItRemovesWithoutABox)
{
    palm::Desktop desk("cd-remove");
    desk.PutSystemCondMgr();
    palm::BoxInspector boxes;
    dh::Library lib;
    palm::Exports dll(lib);
    ASSERT_EQ(dll.InstallConduit(nullptr, "TLRX", nullptr, nullptr, nullptr, nullptr, "N", 0), 0);

    dh::TraceMark mark;
    EXPECT_EQ(dll.UnInstallConduit(nullptr, "TLRX"), 0);
    // The uninstall looks for HotSync Manager's window by its class before it removes anything.
    // Finding none is no error: the removal goes on, and the box, which reports a shutdown, is
    // left out.
    EXPECT_EQ(mark.CallLines(),
              (Lines{"UnInstallConduit()", "StartHotSync()",
                     "\tshutting down, szAppName=0,szMessage=0,szWindowClass=KittyHawk",
                     "\tCould not find HotSync Manager window", "\tremoving conduit szCreatorID=TLRX",
                     "\tCmRemoveConduitByCreatorID() returns 0"}));
    EXPECT_EQ(dh::ReadFileBytes(desk.store), "");
    EXPECT_TRUE(boxes.Seen().empty());
}

// The scene that its unattended twin (unattended_test.cpp) shares.
TEST(UnInstallConduit, StopsHotSyncBeforeTheRemovalAndTellsTheUserAfterIt)
{
    palm::BoxScene scene("cd-running", "");
    palm::HotSyncProcess &hotsync = scene.hotsync;
    palm::FocusWindow &focus = scene.focus;
    palm::BoxInspector &boxes = scene.boxes;
    palm::Exports &dll = scene.dll;
    // Also loads the Conduit Manager, so the uninstall below traces no load lines and its shutdown
    // line stands at index 2, after the two entry lines.
    ASSERT_EQ(dll.InstallConduit(nullptr, "TLRX", nullptr, nullptr, nullptr, nullptr, "N", 0), 0);

    dh::TraceMark mark;
    EXPECT_EQ(dll.UnInstallConduit(nullptr, "TLRX"), 0);
    EXPECT_TRUE(hotsync.WaitForExit());
    Lines lines = mark.CallLines();
    EXPECT_EQ(lines[2], "\tshutting down, szAppName=0,szMessage=0,szWindowClass=KittyHawk");
    EXPECT_EQ(lines.back(), "\tCmRemoveConduitByCreatorID() returns 0");

    std::vector<dh::BoxSeen> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Palm OS conduit uninstall");
    EXPECT_EQ(seen[0].text, "HotSync has been shut down. It can be restarted from the Windows "
                            "Start menu or by rebooting your computer.");
    // The box belongs to the window that had the focus and is topmost, so it can't open unseen
    // behind other windows.
    EXPECT_EQ(seen[0].owner, focus.Handle());
    EXPECT_NE(seen[0].exStyle & WS_EX_TOPMOST, 0);
    palm::BoxLook look = boxes.Looks().at(0);
    EXPECT_EQ(look.icon, LoadIconA(nullptr, IDI_INFORMATION));
    EXPECT_EQ(look.buttons, (std::vector<int>{IDOK}));
    // logAtBox is the log as it stood when the box was up, so finding both entries in it proves
    // that the shutdown and the removal came before the message. Their offsets then give the order
    // of the two.
    size_t shutdown = look.logAtBox.find("message 0xBEC5 wParam 1 sent");
    size_t removal = look.logAtBox.find("CmRemoveConduitByCreatorID(TLRX) = 0");
    ASSERT_NE(shutdown, std::string::npos) << look.logAtBox;
    // Must stop the test here: npos is the largest size_t, so a removal that never happened would
    // pass the comparison below.
    ASSERT_NE(removal, std::string::npos) << look.logAtBox;
    EXPECT_LT(shutdown, removal);
}

TEST(UnInstallConduit, WithoutTheRemovalEntryPointHotSyncKeepsRunning)
{
    palm::Desktop desk("cd-noremove");
    desk.PutSystemCondMgr("no-CmRemoveConduitByCreatorID");
    palm::HotSyncProcess hotsync(palm::HotSyncBuild());
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.UnInstallConduit(nullptr, "TLRX"), -2);
    EXPECT_EQ(mark.CallLines(),
              Concat(Concat({"UnInstallConduit()"}, kLoadLines),
                     {"\tFailed - CondMgr.dll lacks CmRemoveConduitByCreatorID"}));
    // HotSync Manager is really running, so the missing entry point has to be noticed before the
    // shutdown. Otherwise the user would lose a running HotSync for an uninstall that can't be
    // done.
    EXPECT_FALSE(hotsync.WaitForExit(200));
    EXPECT_TRUE(palm::Grep(desk.HotSyncLog(), "message ").empty());
}

// A creator that the Conduit Manager does not know has nothing left to
// remove: an uninstall run a second time succeeds again, with the error
// traced, and stops HotSync Manager all the same.
TEST(UnInstallConduit, AnUninstallRunTwiceSucceedsBothTimes)
{
    palm::Desktop desk("cd-twice");
    desk.PutSystemCondMgr();
    palm::HotSyncProcess hotsync(palm::HotSyncBuild());
    palm::BoxInspector boxes;
    dh::Library lib;
    palm::Exports dll(lib);
    ASSERT_EQ(dll.InstallConduit(nullptr, "TLRX", nullptr, nullptr, nullptr, nullptr, "N", 0), 0);
    EXPECT_EQ(dll.UnInstallConduit(nullptr, "TLRX"), 0);
    EXPECT_TRUE(hotsync.WaitForExit());

    // The first uninstall ended the first process, so a second one is needed to show that the
    // shutdown is done again even when there is no conduit left to remove.
    palm::HotSyncProcess again(palm::HotSyncBuild());
    dh::TraceMark mark;
    EXPECT_EQ(dll.UnInstallConduit(nullptr, "TLRX"), 0);
    Lines lines = mark.CallLines();
    // -1001 counts as success here, while the same code from a setter fails the call: an unknown
    // creator is what an uninstall wants to end with, but not an install.
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tCmRemoveConduitByCreatorID() returns -1001",
                     "\tno conduit of TLRX removed (error -1001): counted as uninstalled"}));
    EXPECT_TRUE(again.WaitForExit());
    // One box for each uninstall that shut HotSync Manager down, whatever the removal answered.
    EXPECT_EQ(boxes.Seen().size(), 2u);
    EXPECT_EQ(palm::Grep(desk.CondMgrCalls(), "CmRemoveConduitByCreatorID("),
              (Lines{"CmRemoveConduitByCreatorID(TLRX) = 0", "CmRemoveConduitByCreatorID(TLRX) = -1001"}));
}

TEST(UnInstallConduit, AMissingCreatorLoadsNothing)
{
    palm::Desktop desk("cd-removeargs");
    desk.PutSystemCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.UnInstallConduit(nullptr, nullptr), -1);
    // The null creator is traced as 0. As with the other exports, the check comes before the load,
    // so the copy put in place stays unused.
    EXPECT_EQ(mark.CallLines(), (Lines{"UnInstallConduit()", "\tFailed - szCreatorID=0"}));
    EXPECT_EQ(desk.LoadedCondMgr(), "");
}

}  // namespace
