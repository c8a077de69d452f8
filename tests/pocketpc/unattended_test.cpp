// The unattended mode of the Pocket PC exports: the same scenario attended
// and unattended. Unattended, the call shows no window at all, a device
// that never connects ends the wait at its given time with 1201, and a
// device that is there is used as in the attended mode.
#include "device.h"
#include <algorithm>

namespace {

using Lines = std::vector<std::string>;

const char kLedgerKey[] = "[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Ledger]\r\n";
const char kDialogNotShown[] = "\tUnattended: progress dialog not shown: "
                               "Connecting to Pocket PC device...";
const char kBoxNotShown[] = "\tUnattended: message box not shown: Connection Error";

size_t Count(const Lines &lines, const std::string &line)
{
    return (size_t)std::count(lines.begin(), lines.end(), line);
}

// The trace without the lines that only the unattended mode writes, the
// device's scratch folder written as "<scratch>".
Lines WithoutUnattended(Lines lines, const ppc::Device &dev)
{
    for (std::string &s : lines)
        for (size_t at; (at = s.find(dev.Scratch())) != std::string::npos;)
            s.replace(at, dev.Scratch().size(), "<scratch>");
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string &s) {
                                   return s.rfind("\tUnattended: ", 0) == 0;
                               }),
                lines.end());
    return lines;
}

struct Export {
    const char *name;
    int (*call)(ppc::Device &dev, int bRetry);
    const char *found;      // what a device that is there gives: the files, or the app
};

int CallAppPresent(ppc::Device &dev, int) { return dev.AppPresent(); }
int CallInstallFile(ppc::Device &dev, int bRetry)
{
    return dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp", bRetry);
}
int CallInstallFileW(ppc::Device &dev, int bRetry)
{
    std::string narrow = dev.Local("*.cab");
    std::wstring local(narrow.begin(), narrow.end());
    return dev.InstallFileW(local.c_str(), L"\\Temp", bRetry);
}

const Export kExports[] = {
    {"PPCAppPresent", CallAppPresent, nullptr},
    {"PPCInstallFile", CallInstallFile, "abc"},
    {"PPCInstallFileW", CallInstallFileW, "abc"},
};

// A device with the Ledger installed and a local file to copy.
void Prepare(ppc::Device &dev, const char *config)
{
    dev.Configure(config);
    dev.SetRegistry(std::string(kLedgerKey) + "InstallDir=\\Apps\r\n");
    dh::MakeDirs(dev.OnDevice("\\Apps"));
    dev.PutLocal("a.cab", "abc");
}

int SetUnattended(ppc::Device &dev, int nSeconds)
{
    auto pfn = dev.Lib().Proc<int(WINAPI *)(int)>("SetUnattended");
    return pfn ? pfn(nSeconds) : -12345;
}

// The scene of one run, attended and unattended alike: a prepared device
// (config: its rapi.ini lines) and the mode, nSeconds the wait given to
// SetUnattended (0: attended, with the progress bar's class registered for
// the dialog). Each test's attended and unattended runs differ only in it.
struct Scene {
    Scene(const char *config, int nSeconds) : dev("ppc-unatt")
    {
        Prepare(dev, config);
        if (nSeconds)
            EXPECT_EQ(SetUnattended(dev, nSeconds), 0);
        else
            ppc::InitProgressClass();
    }
    ppc::Device dev;
};

class UnattendedPpc : public testing::TestWithParam<Export> {};

// No device: attended, the dialog and the "Connection Error" box show (the
// box is answered, then the dialog cancelled); unattended, nothing shows
// and the wait of 1 s ends with 1201.
TEST_P(UnattendedPpc, NoDeviceShowsNoWindowAndEndsAtItsTime)
{
    const Export &e = GetParam();
    {
        SCOPED_TRACE("attended");
        Scene attended("Connect=never\r\n", 0);
        ppc::Device &dev = attended.dev;
        dh::BoxWatcher boxes([&dev](HWND h) {
            if (!dh::BoxWatcher::IsMessageBox(h))
                return false;
            for (const ppc::DialogState &d : dev.created)
                PostMessageA(d.hwnd, WM_COMMAND, IDCANCEL, 0);
            return true;
        });
        dh::ThreadWindows windows;
        EXPECT_EQ(e.call(dev, 1), ERROR_CANCELLED);
        EXPECT_EQ(windows.Dialogs(), (Lines{"#32770 Connecting to Pocket PC device...",
                                            "#32770 Connection Error"}));
    }
    Scene unattended("Connect=never\r\n", 1);
    ppc::Device &dev = unattended.dev;
    dh::BoxWatcher boxes;
    dh::ThreadWindows windows;
    dh::TraceMark mark;
    DWORD dwStart = GetTickCount();
    EXPECT_EQ(e.call(dev, 1), ERROR_CONNECTION_UNAVAIL);
    DWORD dwTook = GetTickCount() - dwStart;
    EXPECT_EQ(windows.Created(), Lines{});
    EXPECT_TRUE(boxes.Seen().empty());
    // The one wait took its second; a further step would have taken 5 s.
    EXPECT_GE(dwTook, 1000u - 20);
    EXPECT_LT(dwTook, 5000u);
    Lines lines = mark.CallLines();
    EXPECT_EQ(Count(lines, kDialogNotShown), 1u);
    EXPECT_EQ(Count(lines, kBoxNotShown), 1u);
    EXPECT_EQ(Count(lines, "\tFailed - the device did not connect within 1 s"), 1u);
    Lines names = dev.Names();
    EXPECT_EQ(Count(names, "CeRapiInitEx"), 1u);
    EXPECT_EQ(names.back(), "CeRapiUninit");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\a.cab")));
}

// A device that is there: the same result, trace and device as attended,
// without a window; the unattended lines are the only difference.
TEST_P(UnattendedPpc, ADeviceThatIsThereIsUsedAsAttended)
{
    const Export &e = GetParam();
    Lines attended;
    {
        Scene scene("", 0);
        dh::TraceMark mark;
        EXPECT_EQ(e.call(scene.dev, 1), 0);
        attended = WithoutUnattended(mark.CallLines(), scene.dev);
    }
    Scene scene("", 30);
    ppc::Device &dev = scene.dev;
    dh::ThreadWindows windows;
    dh::TraceMark mark;
    EXPECT_EQ(e.call(dev, 1), 0);
    EXPECT_EQ(windows.Created(), Lines{});
    Lines lines = mark.CallLines();
    EXPECT_EQ(Count(lines, kDialogNotShown), 1u);
    EXPECT_EQ(WithoutUnattended(lines, dev), attended);
    if (e.found)
        EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), e.found);
}

INSTANTIATE_TEST_SUITE_P(Exports, UnattendedPpc, testing::ValuesIn(kExports),
                         [](const testing::TestParamInfo<Export> &info) {
                             return std::string(info.param.name);
                         });

// The wait goes in the 5-second steps, the last one cut to what is left:
// 7 s are a step of 5 s and one of 2 s, each followed by the box not shown.
TEST(Unattended, TheWaitGoesInFiveSecondStepsToItsEnd)
{
    Scene scene("Connect=never\r\n", 7);
    ppc::Device &dev = scene.dev;
    dh::TraceMark mark;
    DWORD dwStart = GetTickCount();
    EXPECT_EQ(dev.AppPresent(), ERROR_CONNECTION_UNAVAIL);
    DWORD dwTook = GetTickCount() - dwStart;
    EXPECT_GE(dwTook, 7000u - 20);
    EXPECT_LT(dwTook, 12000u);
    EXPECT_EQ(Count(mark.CallLines(), kBoxNotShown), 2u);
}

// An attempt that fails at once (a link that refuses) does not make the
// attempts follow each other without a pause: each still takes its step.
TEST(Unattended, AttemptsThatFailAtOnceArePacedByTheSteps)
{
    Scene scene("hrRapiInit=0x80004005\r\n", 6);
    ppc::Device &dev = scene.dev;
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), ERROR_CONNECTION_UNAVAIL);
    Lines names = dev.Names();
    EXPECT_EQ(Count(names, "CeRapiInitEx"), 2u);
    EXPECT_EQ(Count(names, "CeRapiInitEx"), Count(names, "CeRapiUninit"));
    EXPECT_EQ(Count(mark.CallLines(), kBoxNotShown), 2u);
}

// GetTickCount wraps every 49.7 days: a wait that starts 500 ms before the
// wrap still takes its 2 s (a deadline compared with the wrapped count would
// end it at once), and no further step.
DWORD s_dwTickShift;
DWORD WINAPI TickNearTheWrap() { return GetTickCount() + s_dwTickShift; }

TEST(Unattended, AWaitAcrossTheWrapOfTheTickCountTakesItsTime)
{
    Scene scene("Connect=never\r\n", 2);
    ppc::Device &dev = scene.dev;
    dh::ImportPatch tick(dev.Lib().Handle(), "GetTickCount", (const void *)TickNearTheWrap);
    ASSERT_TRUE(tick.Patched());
    dh::TraceMark mark;
    s_dwTickShift = 0xFFFFFFFFu - 500 - GetTickCount();
    DWORD dwStart = GetTickCount();
    EXPECT_EQ(dev.AppPresent(), ERROR_CONNECTION_UNAVAIL);
    DWORD dwTook = GetTickCount() - dwStart;
    EXPECT_GE(dwTook, 2000u - 20);
    EXPECT_LT(dwTook, 5000u);
    Lines lines = mark.CallLines();
    EXPECT_EQ(Count(lines, "\tFailed - the device did not connect within 2 s"), 1u);
    EXPECT_EQ(Count(lines, kBoxNotShown), 1u);
}

// A device cradled during the wait gets its files; one that is not waited
// for (bRetry 0) gets none, as attended.
TEST(Unattended, ADeviceCradledDuringTheWaitGetsItsFiles)
{
    Scene scene("Connect=2000\r\n", 20);
    ppc::Device &dev = scene.dev;
    dh::ThreadWindows windows;
    dh::TraceMark mark;
    EXPECT_EQ(CallInstallFile(dev, 0), ERROR_CONNECTION_UNAVAIL);
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\a.cab")));
    EXPECT_EQ(CallInstallFile(dev, 1), 0);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "abc");
    EXPECT_EQ(Count(mark.CallLines(), kBoxNotShown), 0u);
    EXPECT_EQ(windows.Created(), Lines{});
}

}  // namespace
