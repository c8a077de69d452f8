// The unattended mode of the Palm exports that can show a message box: the
// same scenario attended and unattended. Unattended, no window is created
// on the caller's thread, a trace line names the box that was not shown,
// and HotSync Manager and the conduits end up as attended.
#include "palm_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const char kTestClass[] = "DockhandTestHotSyncUnattended";
const char kApp[] = "Tallyrix Setup";
const char kMessage[] = "HotSync Manager will be closed while Tallyrix is installed.";

bool Contains(const Lines &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int SetUnattended(const dh::Library &lib, int nSeconds)
{
    auto pfn = lib.Proc<int(WINAPI *)(int)>("SetUnattended");
    return pfn ? pfn(nSeconds) : -12345;
}

// The calls of SetUnattended made before the export, and what they leave.
struct Mode {
    const char *name;
    std::vector<int> calls;
    std::vector<int> results;
    bool unattended;
};

const Mode kModes[] = {
    {"Attended", {}, {}, false},
    {"Unattended", {5}, {0}, true},
    {"ANegativeWaitKeepsTheMode", {5, -1}, {0, -1}, true},
    {"ZeroTurnsItOff", {5, 0}, {0, 0}, false},
};

class UnattendedPalm : public testing::TestWithParam<Mode> {
protected:
    void SetMode(const dh::Library &lib)
    {
        const Mode &m = GetParam();
        for (size_t i = 0; i < m.calls.size(); i++)
            EXPECT_EQ(SetUnattended(lib, m.calls[i]), m.results[i]) << m.calls[i];
    }
    // The windows the export created: the box attended, none unattended.
    void ExpectWindows(const dh::ThreadWindows &windows, const char *pszCaption)
    {
        if (GetParam().unattended)
            EXPECT_EQ(windows.Created(), Lines{});
        else
            EXPECT_EQ(windows.Dialogs(), Lines{std::string("#32770 ") + pszCaption});
    }
    void ExpectBoxLine(const Lines &lines, const char *pszCaption)
    {
        EXPECT_EQ(Contains(lines, std::string("\tUnattended: message box not shown: ") + pszCaption),
                  GetParam().unattended);
    }
};

// The scene of HotSyncStop.TheMessageBoxComesFirstThenTheShutdown
// (hotsync_test.cpp), in each mode.
TEST_P(UnattendedPalm, StartHotSyncStopsWithoutItsBox)
{
    palm::BoxScene scene("un-stop", kTestClass);
    palm::Desktop &desk = scene.desk;
    palm::HotSyncProcess &hotsync = scene.hotsync;
    palm::BoxInspector &boxes = scene.boxes;
    palm::Exports &dll = scene.dll;
    SetMode(scene.lib);

    dh::ThreadWindows windows;
    dh::TraceMark mark;
    EXPECT_EQ(dll.StartHotSync(nullptr, 0, kApp, kMessage, kTestClass), 1);
    EXPECT_TRUE(hotsync.WaitForExit());
    ExpectWindows(windows, kApp);
    ExpectBoxLine(mark.CallLines(), kApp);
    EXPECT_EQ(boxes.Seen().size(), GetParam().unattended ? 0u : 1u);
    EXPECT_TRUE(Contains(desk.HotSyncLog(), "message 0xBEC5 wParam 1 sent"));
}

// The scene of UnInstallConduit.StopsHotSyncBeforeTheRemovalAndTellsTheUserAfterIt
// (conduit_test.cpp), in each mode.
TEST_P(UnattendedPalm, UnInstallConduitRemovesWithoutItsBox)
{
    const char kCaption[] = "Palm OS conduit uninstall";
    palm::BoxScene scene("un-remove", "");
    palm::Desktop &desk = scene.desk;
    palm::HotSyncProcess &hotsync = scene.hotsync;
    palm::BoxInspector &boxes = scene.boxes;
    palm::Exports &dll = scene.dll;
    ASSERT_EQ(dll.InstallConduit(nullptr, "TLRX", nullptr, nullptr, nullptr, nullptr, "N", 0), 0);
    SetMode(scene.lib);

    dh::ThreadWindows windows;
    dh::TraceMark mark;
    EXPECT_EQ(dll.UnInstallConduit(nullptr, "TLRX"), 0);
    EXPECT_TRUE(hotsync.WaitForExit());
    ExpectWindows(windows, kCaption);
    Lines lines = mark.CallLines();
    ExpectBoxLine(lines, kCaption);
    EXPECT_TRUE(Contains(lines, "\tCmRemoveConduitByCreatorID() returns 0"));
    EXPECT_EQ(dh::ReadFileBytes(desk.store), "");
    EXPECT_EQ(boxes.Seen().size(), GetParam().unattended ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, UnattendedPalm, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode> &info) {
                             return std::string(info.param.name);
                         });

TEST(SetUnattended, TracesTheModeItSets)
{
    dh::Library lib;
    dh::TraceMark mark;
    EXPECT_EQ(SetUnattended(lib, 30), 0);
    EXPECT_EQ(SetUnattended(lib, -5), -1);
    EXPECT_EQ(SetUnattended(lib, 0), 0);
    EXPECT_EQ(mark.CallLines(),
              (Lines{"SetUnattended(30)",
                     "\tunattended: no window is shown, the device is waited for 30 seconds",
                     "SetUnattended(-5)", "\tFailed - a wait of -5 seconds, keeping 30",
                     "SetUnattended(0)", "\tattended"}));
}

}  // namespace
