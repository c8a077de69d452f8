// PPCInstallFile against the simulated device: the connection, the device
// directory, single-file and multi-file progress, Cancel, and bad input.
#include "device.h"
#include "import_patch.h"
#include <algorithm>
#include <regex>

namespace {

using Lines = std::vector<std::string>;

const char kInstalling[] = "Do not remove device from cradle!  Installing:";
const char kTitle[] = "Installing files to handheld";

// The dialog as it stood at the nth call (from 0) of an entry point.
// The names that a search for pattern yields, in its order: the order in
// which the transfer sends them.
Lines SearchOrder(const std::string &pattern)
{
    Lines order;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return order;
    do
        order.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return order;
}

const ppc::DialogState &At(const ppc::Device &dev, const std::string &name, size_t nth = 0)
{
    static ppc::DialogState none;
    for (const ppc::Call &c : dev.calls)
        if (c.name == name && nth-- == 0)
            return c.dialog;
    ADD_FAILURE() << "no call " << name;
    return none;
}

TEST(InstallFile, NoMatchShowsNoDialog)
{
    ppc::Device dev("ppc-inst");
    std::string pattern = dev.Local("*.cab");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(pattern.c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(mark.Lines(), (Lines{"PPCInstallFile(localfile:" + pattern + ", CE path:\\Temp, retry:1)",
                                   "\t_LoadRAPI()", "\t\tLoaded rapi.dll using system path",
                                   "\tFailed - nothing matches " + pattern, "\treturning 80004005"}));
    EXPECT_TRUE(dev.created.empty());
    EXPECT_TRUE(dev.calls.empty());
}

TEST(InstallFile, OneFileTakesEveryStepInOrder)
{
    ppc::Device dev("ppc-inst");
    dev.PutLocal("setup.cab", ppc::Bytes(5000));
    dh::MakeDirs(dev.OnDevice("\\Temp"));
    ppc::OwnerWindow owner;
    std::string local = dev.Local("setup.cab");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(local.c_str(), "\\Temp"), 0);
    EXPECT_EQ(dev.FromDevice("\\Temp\\setup.cab"), ppc::Bytes(5000));
    Lines trace = mark.Lines();
    ASSERT_EQ(trace.size(), 6u);
    EXPECT_EQ(Lines(trace.begin(), trace.begin() + 4),
              (Lines{"PPCInstallFile(localfile:" + local + ", CE path:\\Temp, retry:1)",
                     "\t_LoadRAPI()", "\t\tLoaded rapi.dll using system path",
                     "\tCeRapiInitEx() returns 0"}));
    EXPECT_TRUE(std::regex_match(trace[4], std::regex("\t_VarMoveFileToCE\\(local filename:" +
                                                      std::regex_replace(local, std::regex("\\\\"), "\\\\") +
                                                      ", CE path:\\\\Temp, [0-9]+\\)")))
        << trace[4];
    EXPECT_EQ(trace[5], "\treturning 0");
    // A target that is not there yet is moved into place at once, and a
    // temporary file that was moved leaves nothing to delete.
    EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx", "CeGetFileAttributes", "CeCreateFile",
                                  "CeWriteFile", "CeWriteFile", "CeWriteFile", "CeSetEndOfFile",
                                  "CeCloseHandle", "CeMoveFile", "CeRapiUninit"}));
    EXPECT_EQ(dev.calls[2].line.find("CeCreateFile(\"\\Temp\\tempfile.tmp\", 0x40000000, 0, 0, 2, 0x80, 0)"), 0u);
    EXPECT_EQ(dev.calls[8].line.find("CeMoveFile(\"\\Temp\\tempfile.tmp\", \"\\Temp\\setup.cab\") = 1"), 0u);

    // While the directory is checked the connection texts still show; then
    // the title changes and the first line empties, the second keeps its text.
    EXPECT_EQ(At(dev, "CeGetFileAttributes").title, "Connecting to Pocket PC device...");
    const ppc::DialogState &opening = At(dev, "CeCreateFile");
    EXPECT_EQ(opening.title, kTitle);
    EXPECT_EQ(opening.line1, "");
    EXPECT_EQ(opening.line2, "and turned on.");
    EXPECT_EQ(opening.owner, owner.Handle());
    ASSERT_EQ(dev.created.size(), 1u);
    EXPECT_FALSE(IsWindow(dev.created[0].hwnd));
}

struct SizeCase {
    DWORD size;
    int range;
    std::vector<int> chunks;
};

class OneFile : public testing::TestWithParam<SizeCase> {};

TEST_P(OneFile, RangeChunksAndSteps)
{
    const SizeCase &c = GetParam();
    ppc::Device dev("ppc-inst");
    dev.UseSlowLink();
    dev.PutLocal("setup.cab", ppc::Bytes(c.size));
    EXPECT_EQ(dev.InstallFile(dev.Local("setup.cab").c_str(), "\\Temp"), 0);
    bool exists = false;
    EXPECT_EQ(dev.FromDevice("\\Temp\\setup.cab", &exists), ppc::Bytes(c.size));
    EXPECT_TRUE(exists);
    EXPECT_EQ(ppc::Chunks(dev), c.chunks);
    // The bar counts the chunks sent: how often it is brought up to date is
    // the dialog's pacing, so at a write it stands at most at the chunks
    // before it and never goes back, and the second line may still hold the
    // prompt's; it ends one step per chunk.
    int nShown = 0;
    for (size_t i = 0; i < c.chunks.size(); i++) {
        const ppc::DialogState &d = At(dev, "CeWriteFile", i);
        EXPECT_LE(d.pos, (int)i);
        EXPECT_GE(d.pos, nShown);
        nShown = d.pos;
        EXPECT_EQ(d.high, c.range);
        EXPECT_TRUE(d.line2 == "and turned on." || d.line2 == "setup.cab... ") << d.line2;
    }
    const ppc::DialogState &end = At(dev, "CeRapiUninit");
    EXPECT_EQ(end.low, 0);
    EXPECT_EQ(end.high, c.range);
    EXPECT_EQ(end.pos, (int)c.chunks.size());
    EXPECT_EQ(end.line1, kInstalling);
    EXPECT_EQ(end.line2, "setup.cab... ");
}

INSTANTIATE_TEST_SUITE_P(Sizes, OneFile,
                         testing::Values(SizeCase{5000, 3, {2048, 2048, 904}},
                                         SizeCase{4096, 3, {2048, 2048}},
                                         SizeCase{2048, 2, {2048}},
                                         SizeCase{0, 1, {}}),
                         [](const testing::TestParamInfo<SizeCase> &info) {
                             return "Bytes" + std::to_string(info.param.size);
                         });

// Over a link of 1 ms a call, many chunks go by in a frame: the dialog is
// brought up to date at most ten times a second, and it still ends where
// the transfer ended. The transfer's first picture, drawn whole as the file
// is being sent, shows no count yet; the next waits for it to weigh a
// fiftieth of the time (2 s at most).
TEST(InstallFile, TheDialogIsBroughtUpToDateAtMostTenTimesASecond)
{
    const int kChunks = 3000;
    ppc::Device dev("ppc-inst");
    dev.Configure("LinkLatency=1000\r\n");
    dev.PutLocal("setup.cab", ppc::Bytes(kChunks * 2048));
    DWORD start = GetTickCount();
    EXPECT_EQ(dev.InstallFile(dev.Local("setup.cab").c_str(), "\\Temp"), 0);
    DWORD elapsed = GetTickCount() - start;
    EXPECT_EQ(dev.FromDevice("\\Temp\\setup.cab"), ppc::Bytes(kChunks * 2048));
    size_t updates = 0;
    int shown = 0;
    for (const ppc::Call &c : dev.calls)
        if (c.name == "CeWriteFile" && c.dialog.pos != shown) {
            EXPECT_GT(c.dialog.pos, shown);
            shown = c.dialog.pos;
            updates++;
            EXPECT_EQ(c.dialog.line2, "setup.cab... ");
        }
    EXPECT_GE(updates, 1u) << kChunks << " calls of 1 ms take longer than 2 s";
    EXPECT_LE(updates, elapsed / 95 + 1) << "in " << elapsed << " ms";
    EXPECT_EQ(At(dev, "CeRapiUninit").pos, kChunks);
    EXPECT_EQ(At(dev, "CeRapiUninit").high, kChunks + 1);
}

// Cancel is seen within a frame over that link too, long before the file
// is through, and acted on after the chunk being sent.
TEST(InstallFile, CancelIsSeenWithinAFrame)
{
    ppc::Device dev("ppc-inst");
    dev.Configure("LinkLatency=1000\r\nCancelAt=CeWriteFile:3\r\n");
    dev.PutLocal("setup.cab", ppc::Bytes(200 * 2048));
    dev.PutOnDevice("\\Temp\\setup.cab", "old");
    EXPECT_EQ(dev.InstallFile(dev.Local("setup.cab").c_str(), "\\Temp"), ERROR_CANCELLED);
    size_t chunks = ppc::Chunks(dev).size();
    EXPECT_GE(chunks, 3u);
    EXPECT_LT(chunks, 100u);
    EXPECT_EQ(dev.FromDevice("\\Temp\\setup.cab"), "old");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\tempfile.tmp")));
    EXPECT_EQ(At(dev, "CeRapiUninit").pos, (int)chunks);
}

TEST(InstallFile, ReplacesAnOldTargetOnlyOnceTheNewFileIsComplete)
{
    ppc::Device dev("ppc-inst");
    dev.PutLocal("setup.cab", ppc::Bytes(3000));
    dev.PutOnDevice("\\Temp\\setup.cab", "old contents");
    EXPECT_EQ(dev.InstallFile(dev.Local("setup.cab").c_str(), "\\Temp"), 0);
    EXPECT_EQ(dev.FromDevice("\\Temp\\setup.cab"), ppc::Bytes(3000));
    // The move into place fails while the old target is there: only then is
    // it looked at and moved aside.
    std::vector<std::string> names = dev.Names();
    EXPECT_EQ(Lines(names.begin() + 7, names.end()),
              (Lines{"CeMoveFile", "CeGetFileAttributes", "CeMoveFile", "CeMoveFile", "CeDeleteFile",
                     "CeRapiUninit"}));
    Lines moves = dev.Lines("CeMoveFile");
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0].find("CeMoveFile(\"\\Temp\\tempfile.tmp\", \"\\Temp\\setup.cab\") = 0"), 0u);
    EXPECT_EQ(moves[1].find("CeMoveFile(\"\\Temp\\setup.cab\", \"\\Temp\\tempfile.old\") = 1"), 0u);
    EXPECT_EQ(moves[2].find("CeMoveFile(\"\\Temp\\tempfile.tmp\", \"\\Temp\\setup.cab\") = 1"), 0u);
    EXPECT_EQ(dev.Lines("CeDeleteFile"), (Lines{"CeDeleteFile(\"\\Temp\\tempfile.old\") = 1"}));
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\tempfile.old")));
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\tempfile.tmp")));
}

// Multi-file mode: byte counts after each chunk of a file over 2048 bytes,
// and one step of the bar per file put in place.
TEST(InstallFile, TwoFilesShowTheirByteCounts)
{
    ppc::Device dev("ppc-inst");
    dev.UseSlowLink();
    dev.PutLocal("a.cab", ppc::Bytes(3000, 1));
    dev.PutLocal("b.cab", ppc::Bytes(3000, 2));
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), 0);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), ppc::Bytes(3000, 1));
    EXPECT_EQ(dev.FromDevice("\\Temp\\b.cab"), ppc::Bytes(3000, 2));
    EXPECT_EQ(ppc::Chunks(dev), (std::vector<int>{2048, 952, 2048, 952}));
    // How often the dialog is brought up to date is its pacing's: whatever a
    // call sees is a line of a file being sent, with at most the bytes sent
    // so far, and a bar of at most the files put in place; the dialog ends
    // on the last file's whole count.
    Lines moves = dev.Lines("CeMoveFile");
    ASSERT_EQ(moves.size(), 2u);
    bool bAFirst = moves[0].find("a.cab") != std::string::npos;
    std::string first = bAFirst ? "a.cab... " : "b.cab... ";
    std::string second = bAFirst ? "b.cab... " : "a.cab... ";
    const std::vector<std::pair<const char *, size_t>> upTo = {
        {"CeWriteFile", 1}, {"CeSetEndOfFile", 0}, {"CeWriteFile", 3}, {"CeSetEndOfFile", 1}};
    const std::vector<std::vector<std::string>> shown = {
        {"", first, first + "2048 of 3000"},
        {"", first, first + "2048 of 3000", first + "3000 of 3000"},
        {first + "3000 of 3000", second, second + "2048 of 3000"},
        {second, second + "2048 of 3000", second + "3000 of 3000"}};
    for (size_t i = 0; i < upTo.size(); i++) {
        const ppc::DialogState &d = At(dev, upTo[i].first, upTo[i].second);
        const std::vector<std::string> &may = shown[i];
        EXPECT_NE(std::find(may.begin(), may.end(), d.line2), may.end()) << i << ": " << d.line2;
        if (!d.line2.empty())
            EXPECT_EQ(d.line1, kInstalling);
        EXPECT_EQ(d.high, 2);
    }
    for (size_t f = 0; f < 2; f++)
        EXPECT_LE(At(dev, "CeCreateFile", f).pos, (int)f);
    const ppc::DialogState &end = At(dev, "CeRapiUninit");
    EXPECT_EQ(end.pos, 2);
    EXPECT_EQ(end.line2, second + "3000 of 3000");
}

TEST(InstallFile, SmallFilesShowNoByteCounts)
{
    ppc::Device dev("ppc-inst");
    dev.UseSlowLink();
    dev.PutLocal("a.cab", ppc::Bytes(100));
    dev.PutLocal("b.cab", ppc::Bytes(2048));
    dev.PutLocal("c.cab", ppc::Bytes(1));
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), 0);
    EXPECT_EQ(ppc::Chunks(dev).size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        const ppc::DialogState &d = At(dev, "CeSetEndOfFile", i);
        EXPECT_EQ(d.line2.find(" of "), std::string::npos) << d.line2;
        EXPECT_EQ(d.line2.substr(1), ".cab... ");
        EXPECT_EQ(d.pos, (int)i);
        EXPECT_EQ(d.high, 3);
    }
    EXPECT_EQ(At(dev, "CeRapiUninit").pos, 3);
}

// The count includes the directory, so multi-file mode applies; the
// directory is passed over without a trace line and without failing. The
// bar counts only the file, and ends full.
TEST(InstallFile, AMatchingDirectoryIsPassedOver)
{
    ppc::Device dev("ppc-inst");
    dev.UseSlowLink();
    dev.PutLocal("pkg.cab", ppc::Bytes(3000));
    dh::MakeDirs(dev.Local("pkg.dir"));
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("pkg.*").c_str(), "\\Temp"), 0);
    EXPECT_EQ(dev.FromDevice("\\Temp\\pkg.cab"), ppc::Bytes(3000));
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\pkg.dir")));
    EXPECT_EQ(dev.Lines("CeCreateFile").size(), 1u);
    // The count shows as often as the dialog's pacing allows, and at the end.
    std::string line = At(dev, "CeWriteFile", 1).line2;
    EXPECT_TRUE(line == "pkg.cab... " || line == "pkg.cab... 2048 of 3000") << line;
    EXPECT_EQ(At(dev, "CeRapiUninit").line2, "pkg.cab... 3000 of 3000");
    EXPECT_EQ(At(dev, "CeRapiUninit").high, 1);
    EXPECT_EQ(At(dev, "CeRapiUninit").pos, 1);
    EXPECT_EQ(mark.Text().find("Failed"), std::string::npos);
}

// "dir\*" yields ".", "..", two folders and three files: seven matches, so
// multi-file mode, but the bar counts the three files that can be sent and
// is full once they have gone.
TEST(InstallFile, TheBarEndsFullBesideFolders)
{
    ppc::Device dev("ppc-inst");
    for (const char *name : {"a.cab", "b.cab", "c.cab"})
        dev.PutLocal(name, ppc::Bytes(100));
    dh::MakeDirs(dev.Local("one"));
    dh::MakeDirs(dev.Local("two"));
    EXPECT_EQ(dev.InstallFile(dev.Local("*").c_str(), "\\Temp"), 0);
    EXPECT_EQ(ppc::Chunks(dev).size(), 3u);
    const ppc::DialogState &end = At(dev, "CeRapiUninit");
    EXPECT_EQ(end.high, 3);
    EXPECT_EQ(end.pos, 3);
}

// A file whose temporary file cannot be created is not being sent: neither
// the calls of its failure nor the final picture name it. The line keeps
// the file sent before it.
TEST(InstallFile, AFileThatCannotBeCreatedIsNeverNamed)
{
    ppc::Device dev("ppc-inst");
    dev.Configure("FailCreateAt=2\r\n");
    dev.PutLocal("a.cab", ppc::Bytes(100));
    dev.PutLocal("b.cab", ppc::Bytes(100));
    Lines order = SearchOrder(dev.Local("*.cab"));
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), ppc::kEFail);
    bool bFailed = false;
    for (const ppc::Call &c : dev.calls) {
        bFailed = bFailed || (c.name == "CeCreateFile" && c.line.find("= -1") != std::string::npos);
        if (bFailed)
            EXPECT_EQ(c.dialog.line2.find(order[1]), std::string::npos) << c.name << ": " << c.dialog.line2;
    }
    EXPECT_TRUE(bFailed);
    EXPECT_EQ(At(dev, "CeRapiUninit").line2, order[0] + "... ");
}

class NoRetry : public testing::TestWithParam<const char *> {};

TEST_P(NoRetry, GivesUpAtOnceWithoutWaiting)
{
    ppc::Device dev("ppc-inst");
    dev.Configure(GetParam());
    dev.PutLocal("setup.cab", "x");
    dh::BoxWatcher boxes;
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("setup.cab").c_str(), "\\Temp", 0), ERROR_CONNECTION_UNAVAIL);
    EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx", "CeRapiUninit"}));
    Lines lines = mark.Lines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - retry:0, the device is not waited for", "\treturning 4B1"}));
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp")));
}

INSTANTIATE_TEST_SUITE_P(Device, NoRetry, testing::Values("Connect=0\r\n", "Connect=never\r\n"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index ? "Absent" : "Present");
                         });

// Cancel during the second of three files, given in each way a user can.
class CancelSecondFile : public testing::TestWithParam<const char *> {};

TEST_P(CancelSecondFile, KeepsTheFirstAndTheOldSecondAndTriesNoThird)
{
    ppc::Device dev("ppc-inst");
    dev.UseSlowLink(std::string("CancelAt=CeWriteFile:3\r\nCancelBy=") + GetParam() + "\r\n");
    dev.PutLocal("a.cab", ppc::Bytes(3000, 1));
    dev.PutLocal("b.cab", ppc::Bytes(3000, 2));
    dev.PutLocal("c.cab", ppc::Bytes(3000, 3));
    dev.PutOnDevice("\\Temp\\b.cab", "old b");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), ERROR_CANCELLED);
    // The files go in the order of the search.
    Lines order = SearchOrder(dev.Local("*.cab"));
    ASSERT_EQ(order.size(), 3u);
    std::string first = order[0], second = order[1];
    Lines lines = mark.Lines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - cancelled while sending " + dev.Local(second), "\treturning 4C7"}));
    ASSERT_NE(first, second);
    EXPECT_EQ(dev.FromDevice("\\Temp\\" + first), ppc::Bytes(3000, first[0] - 'a' + 1));
    bool exists = true;
    std::string secondOnDevice = dev.FromDevice("\\Temp\\" + second, &exists);
    EXPECT_EQ(secondOnDevice, second == "b.cab" ? "old b" : "") << second;
    EXPECT_EQ(exists, second == "b.cab");
    EXPECT_EQ(dev.Lines("CeCreateFile").size(), 2u);
    EXPECT_EQ(dev.Names().back(), "CeRapiUninit");
    EXPECT_TRUE(At(dev, "CeRapiUninit").visible);        // open until the export ends
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\tempfile.tmp")));
    EXPECT_EQ(ppc::Chunks(dev).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(By, CancelSecondFile, testing::Values("command", "click", "esc", "enter"));

TEST(InstallFile, ADeviceDirectoryWithAFinalBackslashDoublesIt)
{
    ppc::Device dev("ppc-inst");
    dev.PutLocal("a.cab", "abc");
    dh::MakeDirs(dev.OnDevice("\\Temp"));
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp\\"), 0);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "abc");
    EXPECT_EQ(dev.calls[1].line.find("CeGetFileAttributes(\"\\Temp\\\")"), 0u);
    EXPECT_EQ(dev.Lines("CeCreateFile")[0].find("(\"\\Temp\\\\tempfile.tmp\""), 12u);
    EXPECT_EQ(dev.Lines("CeMoveFile")[0].find("(\"\\Temp\\\\tempfile.tmp\", \"\\Temp\\\\a.cab\")"), 10u);
}

TEST(InstallFile, AMissingDeviceDirectoryIsCreated)
{
    ppc::Device dev("ppc-inst");
    dev.PutLocal("a.cab", "abc");
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Tallyrix"), 0);
    EXPECT_EQ(dev.FromDevice("\\Tallyrix\\a.cab"), "abc");
    ASSERT_EQ(dev.Lines("CeCreateDirectory").size(), 1u);
    EXPECT_EQ(dev.Lines("CeCreateDirectory")[0], "CeCreateDirectory(\"\\Tallyrix\", 0) = 1");
}

// A folder is there whatever its other bits: a storage card's mount point,
// a hidden, system or read-only folder is used as it is, never created.
class FolderBits : public testing::TestWithParam<DWORD> {};

TEST_P(FolderBits, AFolderWithFurtherBitsIsUsedAsItIs)
{
    ppc::Device dev("ppc-inst");
    char szAttributes[64];
    wsprintfA(szAttributes, "Attributes=\\Storage Card:0x%lX\r\n", GetParam());
    dev.Configure(szAttributes);
    dh::MakeDirs(dev.OnDevice("\\Storage Card"));
    dev.PutLocal("a.cab", "abc");
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Storage Card"), 0);
    EXPECT_EQ(dev.FromDevice("\\Storage Card\\a.cab"), "abc");
    char szAnswer[80];
    wsprintfA(szAnswer, "CeGetFileAttributes(\"\\Storage Card\") = 0x%08lX", GetParam());
    EXPECT_EQ(dev.calls[1].line, szAnswer);
    EXPECT_TRUE(dev.Lines("CeCreateDirectory").empty());
}

INSTANTIATE_TEST_SUITE_P(Attributes, FolderBits, testing::Values(0x110, 0x12, 0x14, 0x16, 0x11, 0x30),
                         [](const testing::TestParamInfo<DWORD> &info) {
                             char sz[16];
                             wsprintfA(sz, "Of0x%lX", info.param);
                             return std::string(sz);
                         });

TEST(InstallFile, AnUncreatableDeviceDirectoryFailsBeforeAnyFile)
{
    ppc::Device dev("ppc-inst");
    dev.Configure("FailCreateDirectory=1\r\n");
    dev.PutLocal("a.cab", "abc");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ppc::kEFail);
    // The failure is traced with the device's account of it, asked without
    // touching the device.
    EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx", "CeGetFileAttributes", "CeCreateDirectory",
                                  "CeGetLastError", "CeRapiGetError", "CeRapiUninit"}));
    EXPECT_EQ(At(dev, "CeCreateDirectory").title, "Connecting to Pocket PC device...");
    Lines lines = mark.Lines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - could not create the folder \\Temp: error 5, Remote API 0",
                     "\treturning 80004005"}));
}

// A device folder whose parent does not exist: the call used to end right
// after the "_VarMoveFileToCE(...)" line with no word of why.
TEST(InstallFile, AFolderWhoseParentIsMissingIsTracedWithTheDevicesError)
{
    ppc::Device dev("ppc-inst");
    dev.PutLocal("a.cab", "abc");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\No Parent\\Tallyrix"), ppc::kEFail);
    Lines lines = mark.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3].find("\t_VarMoveFileToCE("), 0u);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - could not create the folder \\No Parent\\Tallyrix: error 3, Remote API 0",
                     "\treturning 80004005"}));
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\No Parent")));
}

// PPCInstallFile shows the box before its Cancel check, unlike PPCAppPresent.
TEST(InstallFile, EFailOutcomeShowsTheBoxBeforeTheCancelCheck)
{
    ppc::Device dev("ppc-inst");
    dev.Configure("hrRapiInit=0x80004005\r\nCancelAt=CeRapiInitEx:1\r\n");
    dev.PutLocal("a.cab", "abc");
    ppc::OwnerWindow owner;
    dh::BoxWatcher boxes;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ERROR_CANCELLED);
    std::vector<dh::BoxSeen> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Connection Error");
    EXPECT_EQ(seen[0].owner, owner.Handle());
    EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx", "CeRapiUninit"}));
}

TEST(InstallFile, EFailOutcomeWarnsUntilTheDeviceAnswersThenCopies)
{
    ppc::Device dev("ppc-inst");
    dev.Configure("hrRapiInit=0x80004005\r\n");
    dev.PutLocal("a.cab", "abc");
    int answered = 0;
    dh::BoxWatcher boxes([&](HWND h) {
        if (!dh::BoxWatcher::IsMessageBox(h))
            return false;
        if (++answered == 2)                // two boxes, then the device is in
            dev.Configure("");              // for the next attempt
        return true;
    });
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), 0);
    EXPECT_GE(boxes.Seen().size(), 2u);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "abc");
}

TEST(InstallFile, AFailureOfCeRapiInitExIsPassedThrough)
{
    ppc::Device dev("ppc-inst");
    dev.Configure("InitResult=0x80070015\r\n");
    dev.PutLocal("a.cab", "abc");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), (int)0x80070015);
    EXPECT_EQ(dev.Names(), (Lines{"CeRapiInitEx"}));
    EXPECT_EQ(mark.Lines().back(), "\treturning 80070015");
}

TEST(InstallFile, CancelAtTheFirstPromptConnectsNothing)
{
    ppc::Device dev("ppc-inst");
    dev.PutLocal("a.cab", "abc");
    dev.onDialog = [](HWND h) { PostMessageA(GetDlgItem(h, IDCANCEL), BM_CLICK, 0, 0); };
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_TRUE(dev.calls.empty());
}

// The folder of a wildcard written with forward slashes is the folder the
// search looked in, not the current one (which holds another a.cab here).
TEST(InstallFile, AWildcardWithForwardSlashesCopiesItsOwnFiles)
{
    ppc::Device dev("ppc-inst");
    dev.PutLocal("a.cab", "the right one");
    dh::WriteFileBytes(dev.Scratch() + "\\a.cab", "the wrong one");
    char szOld[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, szOld);
    SetCurrentDirectoryA(dev.Scratch().c_str());
    std::string pattern = dev.Local("*.cab");
    for (char &c : pattern)
        c = c == '\\' ? '/' : c;
    int hr = dev.InstallFile(pattern.c_str(), "\\Temp");
    SetCurrentDirectoryA(szOld);
    EXPECT_EQ(hr, 0);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "the right one");
}

// A listing that fails part way (a disc that cannot be read, a share that
// drops) fails the call, as the files after that point were never seen; the
// files sent before stay on the device.
TEST(InstallFile, AListingThatFailsPartWayFailsTheCall)
{
    ppc::Device dev("ppc-inst");
    for (const char *name : {"a.cab", "b.cab", "c.cab"})
        dev.PutLocal(name, name);
    std::string pattern = dev.Local("*.cab");
    Lines order = SearchOrder(pattern);
    ASSERT_EQ(order.size(), 3u);
    dh::ListingFault fault(dev.Lib().Handle(), std::wstring(order[1].begin(), order[1].end()),
                          ERROR_UNEXP_NET_ERR);
    ASSERT_TRUE(fault.Patched());
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(pattern.c_str(), "\\Temp"), ppc::kEFail);
    Lines trace = mark.Lines();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(Lines(trace.end() - 2, trace.end()),
              (Lines{"\tFailed - listing " + pattern + " stopped with error 59",
                     "\treturning 80004005"}));
    EXPECT_EQ(dev.FromDevice("\\Temp\\" + order[0]), order[0]);
    for (size_t i : {1u, 2u}) {
        bool bExists = true;
        dev.FromDevice("\\Temp\\" + order[i], &bExists);
        EXPECT_FALSE(bExists) << order[i];
    }
    EXPECT_GE(fault.Failures(), 1);
}

// ---- Bad input -----------------------------------------------------------

struct BadInput {
    const char *name;
    const char *local;          // "*" for a match in the local folder
    const char *ce;
    const char *failure;        // the trace line
};

class InstallBadInput : public testing::TestWithParam<BadInput> {};

const std::string kLong300(300, 'x');
const std::string kCE247 = "\\" + std::string(246, 'd');
const std::string kCEWithLineFeeds = std::string(200, 'd') + std::string(30, '\n');

TEST_P(InstallBadInput, FailsBeforeAnythingIsShownOrSent)
{
    const BadInput &c = GetParam();
    ppc::Device dev("ppc-inst");
    dev.PutLocal("a.cab", "abc");
    std::string match = dev.Local("a.cab");
    const char *local = c.local && !strcmp(c.local, "*") ? match.c_str() : c.local;
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(local, c.ce), ppc::kEFail);
    std::string trace = mark.Text(), end = std::string("\t") + c.failure + "\r\n\treturning 80004005\r\n";
    EXPECT_EQ(trace.find("PPCInstallFile(localfile:"), 0u);
    ASSERT_GT(trace.size(), end.size());
    EXPECT_EQ(trace.substr(trace.size() - end.size()), end);
    EXPECT_EQ(dh::SplitLines(trace).size(), 3u + (c.ce ? std::count(c.ce, c.ce + strlen(c.ce), '\n') : 0));
    EXPECT_TRUE(dev.created.empty());
    EXPECT_TRUE(dev.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, InstallBadInput,
    testing::Values(
        BadInput{"NoLocalFile", nullptr, "\\Temp", "Failed - local file and CE path must both be given"},
        BadInput{"NoCEPath", "*", nullptr, "Failed - local file and CE path must both be given"},
        BadInput{"LocalFileOf300", kLong300.c_str(), "\\Temp",
                 "Failed - local file longer than 259 characters"},
        BadInput{"CEPathOf247", "*", kCE247.c_str(), "Failed - CE path longer than 246 characters"},
        BadInput{"CEPathWithLineFeedsPastTheLimit", "*",
                 kCEWithLineFeeds.c_str(),
                 "Failed - CE path longer than 246 characters"}),
    [](const testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

TEST(InstallFile, ACEPathOf246CharactersIsUsed)
{
    ppc::Device dev("ppc-inst");
    dev.PutLocal("a.cab", "abc");
    std::string ce = "\\" + std::string(245, 'd');
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), ce.c_str()), 0);
    EXPECT_EQ(dev.FromDevice(ce + "\\a.cab"), "abc");
    EXPECT_EQ(dev.Lines("CeCreateFile")[0].find("\\tempfile.tmp\", "), 14u + 246);
}

// A found name that makes a path or the status line too long refuses that
// file with a trace line; the others are still copied and the call fails.
TEST(InstallFile, NamesTooLongForTheirBuffersAreRefusedOneByOne)
{
    ppc::Device dev("ppc-inst");
    std::string dir = dev.Local(std::string(200, 'p'));
    dh::MakeDirs(dir);
    std::string longName = std::string(70, 'n') + ".cab";
    dh::WriteFileBytes(dir + "\\" + longName, "long");
    dh::WriteFileBytes(dir + "\\a.cab", "short");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile((dir + "\\*.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "short");
    EXPECT_NE(mark.Text().find("\tFailed - local path too long: " + dir + "\\" + longName + "\r\n"),
              std::string::npos);
    EXPECT_EQ(dev.Lines("CeCreateFile").size(), 1u);

    std::string ce = "\\" + std::string(239, 'd');         // 240 + "\" + 30 > 259
    dev.PutLocal(std::string(26, 'm') + ".cab", "device path");
    mark.Reset();
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), ce.c_str()), ppc::kEFail);
    EXPECT_NE(mark.Text().find("\tFailed - device path too long for " + std::string(26, 'm') + ".cab\r\n"),
              std::string::npos);
    EXPECT_EQ(dev.Lines("CeCreateFile").size(), 0u);
}

// "name... 2048 of 3000" past 259 characters is cut to 259 in its name,
// which keeps its start and its end, so that the counts still show: the
// file is copied all the same, in multi-file and in single-file mode.
TEST(InstallFile, AStatusLineTooLongIsCutAndTheFileCopied)
{
    ppc::Device dev("ppc-inst");
    dev.UseSlowLink();
    std::string name = std::string(246, 's') + ".cab";       // 250 characters
    dev.PutLocal(name, ppc::Bytes(3000));
    dev.PutLocal("b.cab", "b");
    char szOld[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, szOld);
    SetCurrentDirectoryA(dev.Local("").c_str());
    dh::TraceMark mark;
    int multi = dev.InstallFile("*.cab", "\\T");
    std::vector<ppc::Call> multiCalls = dev.calls;
    int single = dev.InstallFile(name.c_str(), "\\T");
    SetCurrentDirectoryA(szOld);
    EXPECT_EQ(multi, 0);
    EXPECT_EQ(single, 0);
    EXPECT_EQ(mark.Text().find("Failed"), std::string::npos);
    EXPECT_EQ(dev.FromDevice("\\T\\b.cab"), "b");
    EXPECT_EQ(dev.FromDevice("\\T\\" + name), ppc::Bytes(3000));
    std::vector<std::string> lines;
    for (const ppc::Call &c : multiCalls)
        if (c.name == "CeWriteFile" || c.name == "CeSetEndOfFile")
            lines.push_back(c.dialog.line2);
    const std::string counts = "... 2048 of 3000";
    const std::string cut = name.substr(0, 120) + "..." + name.substr(name.size() - 120) + counts;
    ASSERT_EQ(cut.size(), 259u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), cut), lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_EQ(At(dev, "CeWriteFile").line2, name + "... ");
}

// Bytes 128 to 255 go through the ANSI code page: names arrive unchanged.
TEST(InstallFile, AnsiNamesArriveAsTheSameNames)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "needs code page 1252, not " << GetACP();
    ppc::Device dev("ppc-inst");
    dev.PutLocal("caf\xE9.txt", "menu");
    EXPECT_EQ(dev.InstallFile(dev.Local("caf\xE9.txt").c_str(), "\\Donn\xE9" "es"), 0);
    std::wstring onDevice = L"\\Donn\u00e9es\\caf\u00e9.txt";
    std::string device = dev.OnDevice("");
    std::wstring root(device.begin(), device.end());
    EXPECT_NE(GetFileAttributesW((root + onDevice.substr(1)).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(dev.Lines("CeMoveFile")[0].find("\"\\Donn\xC3\xA9" "es\\caf\xC3\xA9.txt\")"),
              std::string::npos);     // the log is UTF-8
}

}  // namespace
