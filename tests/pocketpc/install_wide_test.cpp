// PPCInstallFileW beside PPCInstallFile, and what the local listing and the
// device folder tell: nothing but folders, a search refused, a Cancel before
// the folder is made, an old file that stays, memory that runs out.
#include "device.h"
#include <algorithm>
#include <regex>

namespace {

using Lines = std::vector<std::string>;

std::wstring Wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// The trace of a call with the export's own name, the dialog's address and
// the test's scratch folder left out, so that two calls' traces compare.
Lines Comparable(Lines trace, const std::string &scratch)
{
    for (std::string &line : trace) {
        line = std::regex_replace(line, std::regex("^(\t_VarMoveFileToCE\\(.*, )[0-9]+\\)$"), "$1DLG)");
        for (size_t at; (at = line.find(scratch)) != std::string::npos;)
            line.replace(at, scratch.size(), "SCRATCH");
    }
    return trace;
}

struct Twin {
    const char *name;
    std::string local;              // under the local folder; "-" for none
    std::string ce;                 // "-" for none
    int bRetry;
};

const Twin kTwins[] = {
    {"OneFile", "a.cab", "\\Temp", 1},
    {"Wildcard", "*.cab", "\\Temp", 1},
    {"NothingMatches", "*.none", "\\Temp", 1},
    {"OnlyAFolder", "sub.cab", "\\Temp", 1},
    {"NoLocalFile", "-", "\\Temp", 1},
    {"NoCEPath", "a.cab", "-", 1},
    {"LocalFileOf300", std::string(300, 'x'), "\\Temp", 1},
    {"CEPathOf247", "a.cab", "\\" + std::string(246, 'd'), 1},
    {"CEPathOf246", "a.cab", "\\" + std::string(245, 'd'), 1},
    {"CEPathWithLineFeedsPastTheLimit", "a.cab", std::string(200, 'd') + std::string(30, '\n'), 1},
    {"NoRetry", "a.cab", "\\Temp", 0},
    {"AMissingFolder", "a.cab", "\\Tallyrix", 1},
};

class WideTwin : public testing::TestWithParam<Twin> {};

// One path behind both exports: the same result, the same trace but for
// the export's name, the same device calls and the same files on the device.
TEST_P(WideTwin, GivesWhatTheEightBitExportGives)
{
    const Twin &c = GetParam();
    struct Seen {
        int result;
        Lines trace, calls;
        std::string onDevice;
    } seen[2];
    for (int bWide = 0; bWide < 2; bWide++) {
        ppc::Device dev(bWide ? "ppc-wide" : "ppc-ansi");
        dev.PutLocal("a.cab", ppc::Bytes(3000, 1));
        dev.PutLocal("b.cab", ppc::Bytes(10, 2));
        dh::MakeDirs(dev.Local("sub.cab"));
        std::string local = c.local.size() > 200 ? c.local : dev.Local(c.local);
        const char *pszLocal = c.local == "-" ? nullptr : local.c_str();
        const char *pszCE = c.ce == "-" ? nullptr : c.ce.c_str();
        std::wstring wlocal = Wide(local), wce = Wide(c.ce);
        dh::TraceMark mark;
        seen[bWide].result = bWide ? dev.InstallFileW(pszLocal ? wlocal.c_str() : nullptr,
                                                      pszCE ? wce.c_str() : nullptr, c.bRetry)
                                   : dev.InstallFile(pszLocal, pszCE, c.bRetry);
        seen[bWide].trace = Comparable(mark.CallLines(), dev.Scratch());
        seen[bWide].calls = dev.Names();
        seen[bWide].onDevice = c.ce[0] == '\\' ? dev.FromDevice(c.ce + "\\a.cab") : "";
        ASSERT_FALSE(mark.CallLines().empty());
    }
    EXPECT_EQ(seen[1].result, seen[0].result);
    EXPECT_EQ(seen[1].trace, seen[0].trace);
    EXPECT_EQ(seen[1].calls, seen[0].calls);
    EXPECT_EQ(seen[1].onDevice, seen[0].onDevice);
    if (seen[0].result == 0)
        EXPECT_EQ(seen[0].onDevice, ppc::Bytes(3000, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, WideTwin, testing::ValuesIn(kTwins),
                         [](const testing::TestParamInfo<Twin> &info) { return std::string(info.param.name); });

TEST(WideInstall, ALocalFileOf260WideCharactersIsRefused)
{
    ppc::Device dev("ppc-wide");
    std::wstring local(260, L'\u0416');         // not one of them fits in 1252
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFileW(local.c_str(), L"\\Temp"), ppc::kEFail);
    Lines trace = mark.CallLines();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(Lines(trace.begin() + 1, trace.end()),
              (Lines{"\tFailed - local file longer than 259 characters", "\treturning 80004005"}));
    EXPECT_TRUE(dev.created.empty());
}

// ---- Nothing but folders ---------------------------------------------------

struct FoldersOnly {
    const char *name;
    const char *pattern;            // under the local folder, which holds only folders
};

class NothingButFolders : public testing::TestWithParam<FoldersOnly> {};

// Nothing would be sent: the call fails before the user is asked to cradle
// the device.
TEST_P(NothingButFolders, FailBeforeTheDeviceIsAskedFor)
{
    ppc::Device dev("ppc-wide");
    dh::MakeDirs(dev.Local("Files\\sub.cab"));
    dh::MakeDirs(dev.Local("Files\\two.cab"));
    std::string pattern = dev.Local(GetParam().pattern);
    for (bool bWide : {false, true}) {
        SCOPED_TRACE(bWide ? "PPCInstallFileW" : "PPCInstallFile");
        dh::TraceMark mark;
        int hr = bWide ? dev.InstallFileW(Wide(pattern).c_str(), L"\\Temp")
                       : dev.InstallFile(pattern.c_str(), "\\Temp");
        EXPECT_EQ(hr, ppc::kEFail);
        Lines trace = mark.CallLines();
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(Lines(trace.end() - 2, trace.end()),
                  (Lines{"\tFailed - nothing but folders matches " + pattern, "\treturning 80004005"}));
        EXPECT_TRUE(dev.created.empty());
        EXPECT_TRUE(dev.calls.empty());
        EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp")));
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, NothingButFolders,
                         testing::Values(FoldersOnly{"AFolder", "Files"},
                                         FoldersOnly{"AFolderWithAFinalName", "Files\\sub.cab"},
                                         FoldersOnly{"AWildcardOfFolders", "Files\\*.cab"},
                                         FoldersOnly{"EveryEntryWithDotAndDotDot", "Files\\*"}),
                         [](const testing::TestParamInfo<FoldersOnly> &info) {
                             return std::string(info.param.name);
                         });

// The listing can change while the user cradles the device: a file that
// became a folder by the time of the transfer leaves nothing to send.
TEST(WideInstall, AFileThatBecameAFolderWhileConnectingLeavesNothingSent)
{
    ppc::Device dev("ppc-wide");
    dev.PutLocal("a.cab", "abc");
    std::string local = dev.Local("a.cab");
    dev.onDialog = [&](HWND) {
        DeleteFileA(local.c_str());
        CreateDirectoryA(local.c_str(), nullptr);
    };
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(local.c_str(), "\\Temp"), ppc::kEFail);
    Lines trace = mark.CallLines();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(Lines(trace.end() - 2, trace.end()),
              (Lines{"\tFailed - nothing but folders matches " + local, "\treturning 80004005"}));
    EXPECT_TRUE(dev.Lines("CeCreateFile").empty());
    EXPECT_EQ(dev.Names().back(), "CeRapiUninit");
}

// ---- The local search --------------------------------------------------------

// Only a name or folder that is not there is "nothing matches"; a search
// that the system refused says with what error.
TEST(WideInstall, ASearchThatFailsIsTracedWithTheSystemsError)
{
    ppc::Device dev("ppc-wide");
    dev.PutLocal("a.cab", "abc");
    std::string pattern = dev.Local("*.cab");
    const struct {
        DWORD dwError;
        std::string line;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "Failed - could not list " + pattern + ": error 5"},
        {ERROR_BAD_NETPATH, "Failed - could not list " + pattern + ": error 53"},
        {ERROR_NETNAME_DELETED, "Failed - could not list " + pattern + ": error 64"},
        {ERROR_FILE_NOT_FOUND, "Failed - nothing matches " + pattern},
        {ERROR_PATH_NOT_FOUND, "Failed - nothing matches " + pattern},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dwError);
        dh::SearchFault fault(dev.Lib().Handle(), c.dwError);
        ASSERT_TRUE(fault.Patched());
        dh::TraceMark mark;
        EXPECT_EQ(dev.InstallFile(pattern.c_str(), "\\Temp"), ppc::kEFail);
        Lines trace = mark.CallLines();
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(Lines(trace.end() - 2, trace.end()), (Lines{"\t" + c.line, "\treturning 80004005"}));
        EXPECT_TRUE(dev.created.empty());
    }
}

// ---- The device folder and the old file -------------------------------------

// The folder check is the transfer's first frame: a Cancel given while
// connecting is seen there, and no folder is made for a call that ends.
TEST(WideInstall, ACancelSeenAfterTheFolderCheckMakesNoFolder)
{
    ppc::Device dev("ppc-wide");
    dev.Configure("CancelAt=CeGetFileAttributes:1\r\n");
    dev.PutLocal("a.cab", "abc");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Tallyrix"), ERROR_CANCELLED);
    EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx", "CeGetFileAttributes", "CeRapiUninit"}));
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Tallyrix")));
    Lines trace = mark.CallLines();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(Lines(trace.end() - 2, trace.end()),
              (Lines{"\tFailed - cancelled before creating the folder \\Tallyrix", "\treturning 4C7"}));
}

// The new file is in place, so the call succeeds; the old file that could
// not be deleted is named, and a later call sets its target aside under
// the next name, never over it.
TEST(WideInstall, AnOldFileThatCannotBeDeletedIsTracedAndKept)
{
    ppc::Device dev("ppc-wide");
    dev.Configure("FailDeleteAt=1\r\n");
    dev.PutLocal("a.cab", "new");
    dev.PutOnDevice("\\Temp\\a.cab", "old");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), 0);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "new");
    EXPECT_EQ(dev.FromDevice("\\Temp\\tempfile.old"), "old");
    Lines trace = mark.CallLines();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(Lines(trace.end() - 2, trace.end()),
              (Lines{"\tFailed - could not delete the old file \\Temp\\tempfile.old: error 32, Remote API 0",
                     "\treturning 0"}));

    dev.PutLocal("a.cab", "newer");
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), 0);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "newer");
    EXPECT_EQ(dev.FromDevice("\\Temp\\tempfile.old"), "old");
}

// ---- Device paths in the trace ---------------------------------------------

// A text as the trace shows it: in the ANSI code page, with its default
// character for what the code page cannot write.
std::string Narrow(const std::wstring &w)
{
    char sz[1024];
    return WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, sz, sizeof(sz), nullptr, nullptr) ? sz : "";
}

std::wstring DeviceW(const ppc::Device &dev, const std::wstring &devicePath)
{
    return Wide(dev.Scratch()) + L"\\device" + devicePath;
}

void PutW(const std::wstring &path, const std::string &data)
{
    CreateDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD cb = 0;
    WriteFile(h, data.data(), (DWORD)data.size(), &cb, nullptr);
    CloseHandle(h);
}

const std::wstring kZhe = L"\\\u0416";                                  // \Ж
const std::wstring kBook = L"\u041a\u043d\u0438\u0433\u0430.cab";       // Книга.cab

struct PathLine {
    const char *name;
    const char *config;
    std::wstring dir;               // the device folder
    std::wstring local;             // the local file
    int result;
    const char *head;               // the line: head, the path, tail
    std::wstring path;
    const char *tail;
    std::function<void(ppc::Device &)> arrange;
};

class DevicePathLine : public testing::TestWithParam<PathLine> {};

// A device path that the code page cannot write is traced with its default
// character, and the line goes on to its end. The C runtime's "%S" used to
// stop the line at the first such character: "Failed - could not create
// the folder " and nothing more.
TEST_P(DevicePathLine, IsTracedWhole)
{
    const PathLine &c = GetParam();
    ppc::Device dev("ppc-wide");
    dev.Configure(std::string(c.config) + "\r\n");
    PutW(Wide(dev.Local("")) + c.local, "abc");
    if (c.arrange)
        c.arrange(dev);
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFileW((Wide(dev.Local("")) + c.local).c_str(), c.dir.c_str()), c.result);
    std::string line = "\t" + std::string(c.head) + Narrow(c.path) + c.tail;
    Lines trace = mark.CallLines();
    EXPECT_NE(std::find(trace.begin(), trace.end(), line), trace.end())
        << "no line \"" << line << "\" in:\n" << mark.Text();
}

// Every name to set the old file aside taken.
void TakeEveryAsideName(ppc::Device &dev)
{
    PutW(DeviceW(dev, kZhe + L"\\a.cab"), "old");
    PutW(DeviceW(dev, kZhe + L"\\tempfile.old"), "older");
    for (wchar_t n = L'1'; n <= L'9'; n++)
        PutW(DeviceW(dev, kZhe + L"\\tempfile.ol" + n), "older");
}

// The old file set aside, and then no move works.
void KeepTheOldFileAside(ppc::Device &dev)
{
    PutW(DeviceW(dev, kZhe + L"\\a.cab"), "old");
    dev.onCall = [&dev](const ppc::Call &c) {
        if (c.name == "CeMoveFile" && c.line.find("tempfile.old\") = 1") != std::string::npos)
            dev.Set("FailMove=1");
    };
}

INSTANTIATE_TEST_SUITE_P(
    Where, DevicePathLine,
    testing::Values(
        PathLine{"TheFolderThatCannotBeMade", "", L"\\\u041d\u0435\u0442" + kZhe, L"a.cab", ppc::kEFail,
                 "Failed - could not create the folder ", L"\\\u041d\u0435\u0442" + kZhe,
                 ": error 3, Remote API 0", nullptr},
        PathLine{"CancelledBeforeTheFolderIsMade", "CancelAt=CeGetFileAttributes:1", kZhe, L"a.cab",
                 ERROR_CANCELLED, "Failed - cancelled before creating the folder ", kZhe, "", nullptr},
        PathLine{"AWriteThatFails", "FailWriteAt=1", kZhe, L"a.cab", ppc::kEFail, "Failed - could not write ",
                 kZhe + L"\\tempfile.tmp", ": 0 of 3 bytes written, error 29", nullptr},
        PathLine{"ATargetOfAWideNameThatCannotBeReplaced", "FailMove=1", L"\\Temp", kBook, ppc::kEFail,
                 "Failed - could not replace ", L"\\Temp\\" + kBook, "", nullptr},
        PathLine{"EveryAsideNameTaken", "", kZhe, L"a.cab", ppc::kEFail, "Failed - every name to set ",
                 kZhe + L"\\a.cab", " aside is taken", TakeEveryAsideName},
        PathLine{"TheOldFileKeptAside", "", kZhe, L"a.cab", ppc::kEFail, "Failed - the old file is kept as ",
                 kZhe + L"\\tempfile.old", "", KeepTheOldFileAside}),
    [](const testing::TestParamInfo<PathLine> &info) { return std::string(info.param.name); });

HLOCAL WINAPI _NoMemory(UINT, SIZE_T)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// Memory that runs out is said as such, not as a path too long.
TEST(WideInstall, NoMemoryToWidenTheCEPathIsTracedAsSuch)
{
    ppc::Device dev("ppc-wide");
    dev.PutLocal("a.cab", "abc");
    dh::ImportPatch patch(dev.Lib().Handle(), "KERNEL32.dll", "LocalAlloc", (const void *)&_NoMemory);
    ASSERT_TRUE(patch.Patched());
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ppc::kEFail);
    Lines trace = mark.CallLines();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(Lines(trace.begin() + 1, trace.end()),
              (Lines{"\tFailed - no memory to widen the CE path", "\treturning 80004005"}));
}

}  // namespace
