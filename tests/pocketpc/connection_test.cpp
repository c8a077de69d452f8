// The connection that both Pocket PC exports make, where it goes wrong: an
// attempt that fails with any code, a device cradled after the
// "Connection Error" box, a setup window closed under the dialog, a quit
// message taken by the pump, and a link lost during the application check.
#include "device.h"
#include <algorithm>

namespace {

using Lines = std::vector<std::string>;

const char kLedgerKey[] = "[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Ledger]\r\n";
const char kHomeKey[] = "[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Home]\r\n";

void InstallLedger(ppc::Device &dev, const std::string &dir)
{
    dev.SetRegistry(std::string(kLedgerKey) + "InstallDir=" + dir + "\r\n");
    dh::MakeDirs(dev.OnDevice(dir));
}

size_t Count(const Lines &names, const char *pszName)
{
    size_t n = 0;
    for (const std::string &s : names)
        n += s == pszName;
    return n;
}

bool Has(const Lines &lines, const std::string &line)
{
    for (const std::string &s : lines)
        if (s == line)
            return true;
    return false;
}

// Answers the "Connection Error" boxes; after the third one it cancels the
// progress dialog, so that a wait that never ends shows as a failure.
// (The watcher asks about a box until it has answered it: each is counted once.)
class Boxes {
public:
    explicit Boxes(ppc::Device &dev)
        : m_watch([this, &dev](HWND h) {
              if (!dh::BoxWatcher::IsMessageBox(h))
                  return false;
              if (std::find(m_asked.begin(), m_asked.end(), h) == m_asked.end())
                  m_asked.push_back(h);
              if (m_asked.size() >= 3)
                  for (const ppc::DialogState &d : dev.created)
                      PostMessageA(d.hwnd, WM_COMMAND, IDCANCEL, 0);
              return true;
          }) {}
    size_t Seen() { return m_watch.Seen().size(); }
private:
    std::vector<HWND> m_asked;      // only the watcher's thread touches it
    dh::BoxWatcher m_watch;
};

// ---- A failed attempt, and the next one ------------------------------------------

struct Attempt {
    const char *name;
    const char *config;
    const char *traced;         // the failed attempt's trace line
    size_t attempts;            // the attempts made; the last one connects
};

class FailedAttempt : public testing::TestWithParam<Attempt> {};

// Any failing outcome is no device: the user is told, and a new attempt
// (the old one ended first) finds the device that was cradled meanwhile.
TEST_P(FailedAttempt, IsStartedAgainAndALaterAttemptConnects)
{
    const Attempt &a = GetParam();
    for (int bInstall = 0; bInstall < 2; bInstall++) {
        SCOPED_TRACE(bInstall ? "PPCInstallFile" : "PPCAppPresent");
        ppc::Device dev("ppc-attempt");
        dev.Configure(a.config);
        InstallLedger(dev, "\\Apps");
        dev.PutLocal("a.cab", "abc");
        Boxes boxes(dev);
        dh::TraceMark mark;
        int r = bInstall ? dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp") : dev.AppPresent();
        EXPECT_EQ(r, 0);
        EXPECT_EQ(boxes.Seen(), a.attempts - 1);
        Lines names = dev.Names();
        EXPECT_EQ(Count(names, "CeRapiInitEx"), a.attempts);
        EXPECT_EQ(Count(names, "CeRapiUninit"), a.attempts) << "one end for every attempt begun";
        EXPECT_EQ(ppc::CountLines(dev, "the last connection was not ended"), 0u);
        EXPECT_EQ(names.back(), "CeRapiUninit");
        EXPECT_TRUE(Has(mark.Lines(), a.traced));
        if (bInstall)
            EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "abc");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FailedAttempt,
    testing::Values(Attempt{"NoDeviceAtTheRemoteEnd", "FailAttempts=1\r\nFailedAttempt=0x8007048F\r\n",
                            "\tthe connection attempt failed: 8007048F", 2},
                    Attempt{"AccessDenied", "FailAttempts=1\r\nFailedAttempt=0x80070005\r\n",
                            "\tthe connection attempt failed: 80070005", 2},
                    Attempt{"EFailTwiceThenLate",
                            "FailAttempts=2\r\nFailedAttempt=0x80004005\r\nConnect=30\r\n",
                            "\tthe connection attempt failed: 80004005", 3}),
    [](const testing::TestParamInfo<Attempt> &info) { return std::string(info.param.name); });

// A failed attempt is no device: PPCAppPresent never looks it up.
TEST(FailedAttempt, IsNotADeviceToLookUp)
{
    ppc::Device dev("ppc-attempt");
    dev.Configure("FailAttempts=99\r\nFailedAttempt=0x80070005\r\n");
    InstallLedger(dev, "\\Apps");
    Boxes boxes(dev);
    EXPECT_EQ(dev.AppPresent(), ERROR_CANCELLED);
    EXPECT_EQ(boxes.Seen(), 3u);
    Lines names = dev.Names();
    EXPECT_EQ(Count(names, "CeRegOpenKeyEx"), 0u);
    EXPECT_EQ(Count(names, "CeRapiInitEx"), Count(names, "CeRapiUninit"));
}

// A new attempt that CeRapiInitEx refuses ends the call with its code, as
// a refused first attempt does, and leaves nothing to end.
TEST(FailedAttempt, ARefusedNewAttemptEndsTheCallWithItsCode)
{
    for (int bInstall = 0; bInstall < 2; bInstall++) {
        SCOPED_TRACE(bInstall ? "PPCInstallFile" : "PPCAppPresent");
        ppc::Device dev("ppc-attempt");
        dev.Configure("FailAttempts=1\r\nInitResultAt=2:0x80070015\r\n");
        dev.PutLocal("a.cab", "abc");
        Boxes boxes(dev);
        dh::TraceMark mark;
        int r = bInstall ? dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp") : dev.AppPresent();
        EXPECT_EQ(r, (int)0x80070015);
        EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx", "CeRapiUninit", "CeRapiInitEx"}));
        Lines lines = mark.Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[lines.size() - 3], "\tCeRapiInitEx() returns -2147024875");
        EXPECT_EQ(lines[lines.size() - 2], "\tFailed - the Remote API could not start a connection: 80070015");
    }
}

// ---- The setup's window closed under the dialog ------------------------------------

enum class Closed { AtTheFirstPrompt, WhileWaiting, DuringTheBox };
const char *const kClosedNames[] = {"AtTheFirstPrompt", "WhileWaiting", "DuringTheBox"};

class ClosedSetup : public testing::TestWithParam<Closed> {};

// The setup's window, which posts the quit message when it goes, is closed
// at the first prompt, in the pump after the first wait, or while the
// "Connection Error" box is up (the box ends with its owner), no device in
// the cradle: the call ends as cancelled at that point, made no connection
// or ended it, copied nothing, and the quit message is back in the queue.
// The box cradles the device for a new attempt or the wait under way:
// without the mend the call goes on after the box and finds it. It used to
// in PPCAppPresent, which asks for Cancel before its box, not after it.
TEST_P(ClosedSetup, EndsTheCallAsCancelledAndKeepsTheQuitMessage)
{
    Closed when = GetParam();
    for (int bInstall = 0; bInstall < 2; bInstall++) {
        SCOPED_TRACE(bInstall ? "PPCInstallFile" : "PPCAppPresent");
        ppc::Device dev("ppc-closed");
        // At the box, every attempt so far has failed at once; none waits.
        dev.Configure(when == Closed::DuringTheBox ? "hrRapiInit=0x80004005\r\n" : "Connect=never\r\n");
        InstallLedger(dev, "\\Apps");
        dev.PutLocal("a.cab", "abc");
        ppc::SetupWindow setup(7);
        dh::BoxWatcher boxes([&](HWND h) {
            if (!dh::BoxWatcher::IsMessageBox(h))
                return false;
            dev.Configure("");          // read by a new attempt
            dev.Set("Connect=0");       // the wait under way
            if (when == Closed::DuringTheBox)
                setup.DestroyAtNextPump();  // before the box's own answer
            return true;
        });
        if (when == Closed::WhileWaiting)
            dev.onCall = [&](const ppc::Call &c) {
                if (c.name == "CeRapiInitEx")
                    setup.DestroyAtNextPump();
            };
        else if (when == Closed::AtTheFirstPrompt)
            setup.DestroyAtNextPump();
        int r = bInstall ? dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp") : dev.AppPresent();
        EXPECT_EQ(r, ERROR_CANCELLED);
        EXPECT_FALSE(IsWindow(setup.Handle()));
        EXPECT_EQ(ppc::SetupWindow::TakeQuit(), 7);
        if (when == Closed::DuringTheBox) {
            // The watcher records the box on its own thread, which a busy
            // machine may hold up past the call's end.
            EXPECT_TRUE(boxes.WaitFor(1));
            EXPECT_EQ(boxes.Seen().size(), 1u);
        }
        // One attempt at most, ended, and nothing asked of the device.
        EXPECT_EQ(dev.Names(), (when == Closed::AtTheFirstPrompt ? Lines{} : Lines{"CeRapiInitEx", "CeRapiUninit"}));
        EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\a.cab")));
    }
}

INSTANTIATE_TEST_SUITE_P(When, ClosedSetup,
                         testing::Values(Closed::AtTheFirstPrompt, Closed::WhileWaiting, Closed::DuringTheBox),
                         [](const testing::TestParamInfo<Closed> &info) {
                             return std::string(kClosedNames[(int)info.param]);
                         });

// A quit message alone (the window stays) in mid-file: Cancel, the target
// keeps its old contents, and the quit is posted again.
TEST(ClosedSetupQuit, InMidFileCancelsTheTransferAndIsPostedAgain)
{
    ppc::Device dev("ppc-closed");
    dev.UseSlowLink();
    dev.PutLocal("a.cab", ppc::Bytes(5000, 1));
    dev.PutLocal("b.cab", ppc::Bytes(3000, 2));
    dev.PutOnDevice("\\Temp\\a.cab", "old");
    ppc::OwnerWindow owner;
    dev.onCall = [&](const ppc::Call &c) {
        if (c.name == "CeWriteFile" && ppc::Chunks(dev).size() == 1)
            PostQuitMessage(9);
    };
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), ERROR_CANCELLED);
    EXPECT_EQ(ppc::SetupWindow::TakeQuit(), 9);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "old");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\b.cab")));
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\tempfile.tmp")));
    EXPECT_EQ(mark.Lines().back(), "\treturning 4C7");
}

// Where the export destroys its own dialog nothing is taken as Cancel, and
// no quit message is made up.
TEST(ClosedSetupQuit, TheExportsOwnDestroyIsNoCancel)
{
    ppc::Device dev("ppc-closed");
    InstallLedger(dev, "\\Apps");
    dev.PutLocal("a.cab", "abc");
    ppc::OwnerWindow owner;
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), 0);
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), 0);
    EXPECT_EQ(ppc::SetupWindow::TakeQuit(), -1);
    for (const std::string &line : mark.Lines())
        EXPECT_EQ(line.find("taken as Cancel"), std::string::npos) << line;
}

// ---- A link lost during the application check -------------------------------------

struct Drop {
    const char *name;
    const char *registry;       // the device registry
    const char *dropAt;
};

class LostLink : public testing::TestWithParam<Drop> {};

// A lookup that failed because the link did says nothing about the device:
// E_FAIL with a line that says why, never 3 ("not installed").
TEST_P(LostLink, IsAFailureNotANotInstalled)
{
    const Drop &d = GetParam();
    ppc::Device dev("ppc-link");
    dev.Configure(std::string("DropAt=") + d.dropAt + "\r\n");
    dev.SetRegistry(d.registry);
    dh::MakeDirs(dev.OnDevice("\\Apps"));
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), ppc::kEFail);
    Lines lines = mark.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "\treturning -2147467259");
    EXPECT_EQ(lines[lines.size() - 2].compare(0, 10, "\tFailed - "), 0) << lines[lines.size() - 2];
    EXPECT_EQ(dev.Names().back(), "CeRapiUninit");
}

INSTANTIATE_TEST_SUITE_P(
    Where, LostLink,
    testing::Values(Drop{"OpeningTheFirstKey", "", "CeRegOpenKeyEx:1"},
                    Drop{"OpeningTheSecondKey", "", "CeRegOpenKeyEx:2"},
                    // The second key's value is the last answer before the result: a
                    // query lost with the link used to give 3.
                    Drop{"ReadingTheOnlyKeysInstallDir", "[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Home]\r\nInstallDir=\\Apps\r\n",
                         "CeRegQueryValueEx:1"},
                    Drop{"ReadingTheSecondKeysInstallDir",
                         "[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Ledger]\r\nVersion=2\r\n"
                         "[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Home]\r\nInstallDir=\\Apps\r\n",
                         "CeRegQueryValueEx:2"},
                    Drop{"CheckingTheInstallDir", "[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Home]\r\nInstallDir=\\Apps\r\n",
                         "CeGetFileAttributes:1"}),
    [](const testing::TestParamInfo<Drop> &info) { return std::string(info.param.name); });

// The device's own refusals stay "not installed".
TEST(LostLink, AMissingKeyOrFolderOverAWorkingLinkIsStillNotInstalled)
{
    ppc::Device dev("ppc-link");
    dev.SetRegistry(std::string(kHomeKey) + "InstallDir=\\Gone\r\n");
    EXPECT_EQ(dev.AppPresent(), ERROR_PATH_NOT_FOUND);
    dev.SetRegistry("");
    EXPECT_EQ(dev.AppPresent(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
