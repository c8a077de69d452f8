// PPCAppPresent against the simulated device: the connection procedure, the
// two registry keys and the install directory on the device.
#include "device.h"

namespace {

using Lines = std::vector<std::string>;

const char kLedgerKey[] = "[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Ledger]\r\n";
const char kHomeKey[] = "[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Home]\r\n";

// The trace of a call up to its connection, followed by the rest.
Lines AppTrace(const Lines &rest)
{
    Lines lines = {"PPCAppPresent()", "\t_LoadRAPI()", "\t\tLoaded rapi.dll using system path"};
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// The call showed one progress dialog and destroyed it.
void ExpectOneDialogGone(const ppc::Device &dev)
{
    ASSERT_EQ(dev.created.size(), 1u);
    EXPECT_FALSE(IsWindow(dev.created[0].hwnd));
}

// The Ledger key naming an install directory that exists on the device.
void InstallLedger(ppc::Device &dev, const std::string &dir)
{
    dev.SetRegistry(std::string(kLedgerKey) + "InstallDir=" + dir + "\r\n");
    dh::MakeDirs(dev.OnDevice(dir));
}

const char kNotFound[] = "The device could not be found.\nPlease place the device in the cradle "
                         "and check that ActiveSync is working.";

TEST(AppPresent, FindsTheLedgerAndShowsEachStep)
{
    ppc::Device dev("ppc-app");
    InstallLedger(dev, "\\Program Files\\Tallyrix");
    ppc::OwnerWindow owner;
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), 0);
    EXPECT_EQ(mark.Lines(), AppTrace({"\tCeRapiInitEx() returns 0", "\t_GetCEAppPath()",
                                      "\t\treturning success:1",
                                      "\tgot CE app path: \\Program Files\\Tallyrix",
                                      "\treturning 0"}));
    ASSERT_EQ(dev.Names(), (Lines{"CeRapiInitEx", "CeRegOpenKeyEx", "CeRegQueryValueEx",
                                  "CeRegCloseKey", "CeGetFileAttributes", "CeRapiUninit"}));
    EXPECT_EQ(dev.calls[1].line.find(
                  "CeRegOpenKeyEx(0x80000002, \"SOFTWARE\\Apps\\Marrowby Digital Tallyrix Ledger\", 0, 0)"),
              0u);
    EXPECT_NE(dev.calls[2].line.find("(0x1000, \"InstallDir\", 0, 0, "), std::string::npos);
    EXPECT_NE(dev.calls[4].line.find("(\"\\Program Files\\Tallyrix\") = 0x00000010"),
              std::string::npos);

    // The first prompt while connecting, then the search.
    const ppc::DialogState &prompt = dev.calls[0].dialog;
    EXPECT_EQ(prompt.title, "Connecting to Pocket PC device...");
    EXPECT_EQ(prompt.line1, "Please make sure that your device is in the cradle");
    EXPECT_EQ(prompt.line2, "and turned on.");
    EXPECT_EQ(prompt.high, 0);
    EXPECT_EQ(prompt.owner, owner.Handle());
    EXPECT_TRUE(prompt.visible);
    const ppc::DialogState &looking = dev.calls[1].dialog;
    EXPECT_EQ(looking.line1, "Looking for a Tallyrix application...");
    EXPECT_EQ(looking.line2, "");
    EXPECT_EQ(looking.pos, 0);
    ExpectOneDialogGone(dev);
}

struct RegistryCase {
    const char *name;
    std::string registry;
    std::vector<std::string> deviceDirs;
    std::vector<std::string> deviceFiles;
    int result;
    size_t tries, opened;           // keys asked for, keys open
    const char *found;              // the traced path, or none
};

class AppRegistry : public testing::TestWithParam<RegistryCase> {};

TEST_P(AppRegistry, LooksUpTheKeysInOrder)
{
    const RegistryCase &c = GetParam();
    ppc::Device dev("ppc-app");
    dev.SetRegistry(c.registry);
    for (const std::string &dir : c.deviceDirs)
        dh::MakeDirs(dev.OnDevice(dir));
    for (const std::string &file : c.deviceFiles)
        dev.PutOnDevice(file, "app");
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), c.result);
    EXPECT_EQ(dev.Lines("CeRegOpenKeyEx").size(), c.tries);
    EXPECT_EQ(ppc::CountLines(dev, ") = 0, key 0x"), c.opened);
    EXPECT_EQ(dev.Lines("CeRegCloseKey").size(), c.opened);
    std::string trace = mark.Text();
    if (c.found)
        EXPECT_NE(trace.find(std::string("\tgot CE app path: ") + c.found + "\r\n"), std::string::npos)
            << trace;
    else
        EXPECT_EQ(trace.find("got CE app path"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\treturning " + std::to_string(c.result) + "\r\n"), std::string::npos);
}

const std::string kLongDir = "\\Program Files\\" + std::string(185, 'L');

INSTANTIATE_TEST_SUITE_P(
    Cases, AppRegistry,
    testing::Values(
        RegistryCase{"SecondKeyWhenTheFirstLacksInstallDir",
                     std::string(kLedgerKey) + "Version=2\r\n" + kHomeKey + "InstallDir=\\Apps\\Home\r\n",
                     {"\\Apps\\Home"}, {}, 0, 2, 2, "\\Apps\\Home"},
        RegistryCase{"OnlyTheFirstKeyWhenBothHaveIt",
                     std::string(kLedgerKey) + "InstallDir=\\Apps\\Ledger\r\n" + kHomeKey +
                         "InstallDir=\\Apps\\Home\r\n",
                     {"\\Apps\\Ledger", "\\Apps\\Home"}, {}, 0, 1, 1, "\\Apps\\Ledger"},
        RegistryCase{"TheFirstValueCountsEvenWhenItsPathIsMissing",
                     std::string(kLedgerKey) + "InstallDir=\\Apps\\Gone\r\n" + kHomeKey +
                         "InstallDir=\\Apps\\Home\r\n",
                     {"\\Apps\\Home"}, {}, ERROR_PATH_NOT_FOUND, 1, 1, nullptr},
        RegistryCase{"NoKeys", "", {}, {}, ERROR_PATH_NOT_FOUND, 2, 0, nullptr},
        RegistryCase{"AFileCountsAsWellAsAFolder",
                     std::string(kHomeKey) + "InstallDir=\\Windows\\tallyrix.exe\r\n", {},
                     {"\\Windows\\tallyrix.exe"}, 0, 2, 1, "\\Windows\\tallyrix.exe"},
        RegistryCase{"AnInstallDirOf200Characters",
                     std::string(kLedgerKey) + "InstallDir=" + kLongDir + "\r\n", {kLongDir}, {},
                     0, 1, 1, kLongDir.c_str()}),
    [](const testing::TestParamInfo<RegistryCase> &info) { return std::string(info.param.name); });

TEST(AppPresent, NoKeyTracesTheFailedSearch)
{
    ppc::Device dev("ppc-app");
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(mark.Lines(),
              AppTrace({"\tCeRapiInitEx() returns 0", "\t_GetCEAppPath()",
                        "\t\tcould not open SOFTWARE\\Apps\\Marrowby Digital Tallyrix Ledger: error 2",
                        "\t\tcould not open SOFTWARE\\Apps\\Marrowby Digital Tallyrix Home: error 2",
                        "\t\treturning success:0",
                        "\tFailed - no application key names an InstallDir", "\treturning 3"}));
}

TEST(AppPresent, AMissingInstallDirTracesTheDevicesError)
{
    ppc::Device dev("ppc-app");
    dev.SetRegistry(std::string(kLedgerKey) + "InstallDir=\\Apps\\Gone\r\n");
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), ERROR_PATH_NOT_FOUND);
    Lines lines = mark.Lines();
    ASSERT_GE(lines.size(), 2u);
    Lines asked = dev.Lines("CeGetLastError");
    ASSERT_EQ(asked.size(), 1u);
    std::string error = asked[0].substr(asked[0].rfind(' ') + 1);
    EXPECT_EQ(lines[lines.size() - 2], "\tFailed - \\Apps\\Gone is not on the device: error " + error);
    EXPECT_NE(error, "0");
}

// ---- The install directory in the trace ------------------------------------

// The device writes its registry in 16-bit text: an install directory that
// the ANSI code page cannot write is traced with its default character, and
// the line goes on to its end. The C runtime's "%S" used to stop the line at
// the first such character.
struct WideDir {
    const char *name;
    const char *config;
    bool bInstalled;            // the folder is on the device
    int result;
    const char *head, *tail;    // the line: head, the path, tail
};

class AppWideInstallDir : public testing::TestWithParam<WideDir> {};

TEST_P(AppWideInstallDir, IsTracedWhole)
{
    const WideDir &c = GetParam();
    const std::wstring dir = L"\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b\\\u0416";  // \Программы\Ж
    char szUtf8[256], szShown[256];
    WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, szUtf8, sizeof(szUtf8), nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, dir.c_str(), -1, szShown, sizeof(szShown), nullptr, nullptr);
    ppc::Device dev("ppc-app");
    dev.Configure(c.config);
    dev.SetRegistry(std::string(kHomeKey) + "InstallDir=" + szUtf8 + "\r\n");
    if (c.bInstalled) {
        std::wstring device(dev.Scratch().begin(), dev.Scratch().end());
        device += L"\\device";
        CreateDirectoryW((device + dir.substr(0, dir.rfind(L'\\'))).c_str(), nullptr);
        ASSERT_TRUE(CreateDirectoryW((device + dir).c_str(), nullptr));
    }
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), c.result);
    std::string tail = c.tail;
    Lines asked = dev.Lines("CeGetLastError");
    if (tail.size() > 6 && tail.compare(tail.size() - 6, 6, "error ") == 0)     // the device's own
        tail += asked.empty() ? "(none asked)" : asked.back().substr(asked.back().rfind(' ') + 1);
    Lines lines = mark.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "\t" + std::string(c.head) + szShown + tail) << mark.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Where, AppWideInstallDir,
    testing::Values(WideDir{"Installed", "", true, 0, "got CE app path: ", ""},
                    WideDir{"NotOnTheDevice", "", false, ERROR_PATH_NOT_FOUND, "Failed - ",
                            " is not on the device: error "},
                    WideDir{"TheLinkLostAtItsCheck", "DropAt=CeGetFileAttributes:1\r\n", true, ppc::kEFail,
                            "Failed - the link to the device failed while checking ", ""}),
    [](const testing::TestParamInfo<WideDir> &info) { return std::string(info.param.name); });

// A device that answers the InstallDir query with a byte count that does
// not match the text it wrote, or that writes nothing. The value is the
// terminated text in the buffer; the count used to cut it ("\\" for 3
// bytes, "\\Program F" for 20), and a query that wrote nothing used to
// leave the key path, cut the same way, as the install directory.
struct CountCase {
    const char *name;
    const char *config;
    bool bInstalled;            // the install directory exists on the device
    int result;
};

class AppInstallDirCount : public testing::TestWithParam<CountCase> {};

TEST_P(AppInstallDirCount, TheValueIsTheTerminatedTextInTheBuffer)
{
    const CountCase &c = GetParam();
    ppc::Device dev("ppc-app");
    dev.Configure(c.config);
    dev.SetRegistry(std::string(kLedgerKey) + "InstallDir=\\Program Files\\Tallyrix\r\n");
    if (c.bInstalled)
        dh::MakeDirs(dev.OnDevice("\\Program Files\\Tallyrix"));
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), c.result);
    std::string trace = mark.Text();
    if (c.result == 0)
        EXPECT_NE(trace.find("\tgot CE app path: \\Program Files\\Tallyrix\r\n"), std::string::npos)
            << trace;
    else
        EXPECT_EQ(trace.find("got CE app path"), std::string::npos) << trace;
    if (std::string(c.config).find("QueryWritesNothing") == 0) {
        EXPECT_NE(trace.find("\t\tInstallDir under Marrowby Digital Tallyrix Ledger is empty\r\n"),
                  std::string::npos) << trace;
        EXPECT_EQ(dev.Lines("CeRegOpenKeyEx").size(), 2u) << "the second key is tried";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppInstallDirCount,
    testing::Values(CountCase{"ThreeBytesAndNotInstalled", "QueryBytes=3\r\n", false, ERROR_PATH_NOT_FOUND},
                    CountCase{"TwentyBytesAndInstalled", "QueryBytes=20\r\n", true, 0},
                    CountCase{"NoBytesAndInstalled", "QueryBytes=0\r\n", true, 0},
                    CountCase{"NothingWritten", "QueryWritesNothing=1\r\nQueryBytes=0\r\n", false,
                              ERROR_PATH_NOT_FOUND}),
    [](const testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

// A success code other than 0 (S_FALSE) is a device; failing codes are
// not (connection_test.cpp).
TEST(AppPresent, AnySuccessOutcomeCountsAsConnected)
{
    ppc::Device dev("ppc-app");
    dev.Configure("hrRapiInit=0x1\r\n");
    InstallLedger(dev, "\\Apps");
    dh::BoxWatcher boxes;
    EXPECT_EQ(dev.AppPresent(), 0);
    EXPECT_TRUE(boxes.Seen().empty());
}

// hrRapiInit E_FAIL: not connected; the box, answered once the device is in.
TEST(AppPresent, EFailOutcomeWarnsUntilTheDeviceAnswers)
{
    ppc::Device dev("ppc-app");
    dev.Configure("hrRapiInit=0x80004005\r\n");
    InstallLedger(dev, "\\Apps");
    ppc::OwnerWindow owner;
    HICON hIcon = nullptr;
    dh::BoxWatcher boxes([&](HWND h) {
        if (!dh::BoxWatcher::IsMessageBox(h))
            return false;
        hIcon = ppc::BoxIcon(h);
        dev.Configure("");              // the device is in for the next attempt
        return true;
    });
    EXPECT_EQ(dev.AppPresent(), 0);
    std::vector<dh::BoxSeen> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Connection Error");
    EXPECT_EQ(seen[0].text, kNotFound);
    EXPECT_EQ(seen[0].owner, owner.Handle());
    EXPECT_EQ(hIcon, LoadIconA(nullptr, IDI_HAND));
    EXPECT_EQ(dev.Names().back(), "CeRapiUninit");
}

// The Cancel check comes before the box: a Cancel given while waiting ends
// the call without a box.
TEST(AppPresent, CancelWhileWaitingEndsWithoutABox)
{
    ppc::Device dev("ppc-app");
    dev.Configure("hrRapiInit=0x80004005\r\nCancelAt=CeRapiInitEx:1\r\n");
    dh::BoxWatcher boxes;
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), ERROR_CANCELLED);
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx", "CeRapiUninit"}));
    Lines lines = mark.Lines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - cancelled while waiting for the device", "\treturning 1223"}));
}

// A Cancel given while the box is up ends the call right after it: no new
// attempt is started (one used to be, and waited for, before the Cancel was
// seen), even where the device has come meanwhile.
TEST(AppPresent, CancelGivenDuringTheBoxEndsRightAfterIt)
{
    ppc::Device dev("ppc-app");
    dev.Configure("hrRapiInit=0x80004005\r\n");
    InstallLedger(dev, "\\Apps");
    dh::BoxWatcher boxes([&](HWND h) {
        if (!dh::BoxWatcher::IsMessageBox(h))
            return false;
        dev.Configure("");              // the device is in for a new attempt
        for (const ppc::DialogState &d : dev.created)
            PostMessageA(GetDlgItem(d.hwnd, IDCANCEL), BM_CLICK, 0, 0);
        return true;
    });
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), ERROR_CANCELLED);
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx", "CeRapiUninit"}));
    Lines lines = mark.Lines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - cancelled while waiting for the device", "\treturning 1223"}));
}

TEST(AppPresent, CancelAtTheFirstPromptConnectsNothing)
{
    ppc::Device dev("ppc-app");
    dev.onDialog = [](HWND h) { PostMessageA(h, WM_COMMAND, IDCANCEL, 0); };
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), ppc::kEFail);
    EXPECT_TRUE(dev.calls.empty());
    EXPECT_EQ(mark.Lines(),
              AppTrace({"\tFailed - cancelled before connecting", "\treturning -2147467259"}));
    ExpectOneDialogGone(dev);
}

TEST(AppPresent, AFailureOfCeRapiInitExIsPassedThrough)
{
    ppc::Device dev("ppc-app");
    dev.Configure("InitResult=0x80070015\r\n");
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), (int)0x80070015);
    EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx"}));    // and no CeRapiUninit
    EXPECT_EQ(mark.Lines(), AppTrace({"\tCeRapiInitEx() returns -2147024875",
                                      "\tFailed - the Remote API could not start a connection: 80070015",
                                      "\treturning -2147024875"}));
    ExpectOneDialogGone(dev);
}

TEST(AppPresent, CancelOnceConnectedDoesNotStopTheLookup)
{
    ppc::Device dev("ppc-app");
    dev.Configure("CancelAt=CeRapiInitEx:1\r\n");
    InstallLedger(dev, "\\Apps");
    EXPECT_EQ(dev.AppPresent(), 0);
    EXPECT_NE(dev.calls[0].line.find("[cancel posted]"), std::string::npos);
}

// The one test that waits the full 5000 ms for a device that never answers.
TEST(AppPresent, AWaitLastsFiveSecondsAndACancelGivenMeanwhileEndsIt)
{
    ppc::Device dev("ppc-app");
    dev.Configure("Connect=never\r\nCancelAt=CeRapiInitEx:1\r\nCancelBy=click\r\n");
    dh::BoxWatcher boxes;
    DWORD start = GetTickCount();
    EXPECT_EQ(dev.AppPresent(), ERROR_CANCELLED);
    EXPECT_GE(GetTickCount() - start, 4900u);
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx", "CeRapiUninit"}));
}

}  // namespace
