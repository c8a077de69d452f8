// PPCInstallFile under faults: failed and short writes and reads, a file's
// end or close refused, failed moves, files that cannot be opened, sized or
// sent, and a sweep over every fault the simulator can inject. Each target
// keeps its old contents or gets the complete new file; "tempfile.tmp" is
// never left behind.
#include "device.h"
#include "import_patch.h"

namespace {

const std::string kTemp = "\\Temp\\tempfile.tmp";
const std::string kAside = "\\Temp\\tempfile.old";

struct WriteFault {
    const char *config;
    size_t writes;                  // CeWriteFile calls made
    std::string traced;             // what the failure line says of the write
};

class WriteFaults : public testing::TestWithParam<WriteFault> {};

TEST_P(WriteFaults, LeaveTheOldTargetAndNoTemporaryFile)
{
    ppc::Device dev("ppc-fault");
    dev.Configure(GetParam().config);
    dev.PutLocal("setup.cab", ppc::Bytes(5000));
    dev.PutOnDevice("\\Temp\\setup.cab", "old");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("setup.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(dev.FromDevice("\\Temp\\setup.cab"), "old");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice(kTemp)));
    EXPECT_EQ(ppc::Chunks(dev).size(), GetParam().writes);
    EXPECT_TRUE(dev.Lines("CeMoveFile").empty());
    // What the device reported is traced: the bytes it took and its error.
    EXPECT_NE(mark.Text().find("\tFailed - could not write \\Temp\\tempfile.tmp: " + GetParam().traced +
                               "\r\n\treturning 80004005"),
              std::string::npos) << mark.Text();
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFaults,
                         testing::Values(WriteFault{"ShortWriteAt=2\r\n", 2, "1024 of 2048 bytes written, error 0"},
                                         WriteFault{"ShortWriteAt=3\r\n", 3, "452 of 904 bytes written, error 0"},
                                         WriteFault{"FailWriteAt=1\r\n", 1, "0 of 2048 bytes written, error 29"},
                                         WriteFault{"FailWriteAt=3\r\n", 3, "0 of 904 bytes written, error 29"}));

// Another program shortens the file while it is being copied (under Wine a
// host program can, the share mode notwithstanding).
TEST(TransferFaults, AShortReadFailsTheFile)
{
    auto pfnUnixName = (char *(CDECL *)(LPCWSTR))GetProcAddress(GetModuleHandleA("kernel32"),
                                                               "wine_get_unix_file_name");
    if (!pfnUnixName)
        GTEST_SKIP() << "needs Wine to shorten an open file";
    ppc::Device dev("ppc-fault");
    dev.PutLocal("setup.cab", ppc::Bytes(5000));
    dev.PutOnDevice("\\Temp\\setup.cab", "old");
    std::string local = dev.Local("setup.cab");
    std::wstring wlocal(local.begin(), local.end());
    std::string unixPath = pfnUnixName(wlocal.c_str());
    dev.onCall = [&](const ppc::Call &c) {
        if (c.name != "CeCreateFile")
            return;
        dh::RunProcess("/usr/bin/truncate -s 1000 \"" + unixPath + "\"", 5000);
        WIN32_FILE_ATTRIBUTE_DATA fa = {};
        for (int i = 0; i < 250 && (GetFileAttributesExA(local.c_str(), GetFileExInfoStandard, &fa),
                                    fa.nFileSizeLow != 1000); i++)
            Sleep(20);
    };
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(local.c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(dh::ReadFileBytes(local).size(), 1000u);
    EXPECT_EQ(dev.FromDevice("\\Temp\\setup.cab"), "old");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice(kTemp)));
    EXPECT_TRUE(ppc::Chunks(dev).empty());
    EXPECT_NE(mark.Text().find("\tFailed - could not read " + local + "\r\n"), std::string::npos);
}

// A device that cannot set the file's end or flush it at the close (a
// storage card pulled, a full store) may have kept less than was written:
// the file is failed with the device's error and never put in place.
struct CloseFault {
    const char *name;
    const char *config;
    std::string traced;             // the failure line after "Failed - "
};

class CloseFaults : public testing::TestWithParam<CloseFault> {};

TEST_P(CloseFaults, FailTheFileAndLeaveTheOldTarget)
{
    const CloseFault &c = GetParam();
    ppc::Device dev("ppc-fault");
    dev.Configure(c.config);
    dev.PutLocal("a.cab", ppc::Bytes(5000, 1));
    dev.PutLocal("b.cab", ppc::Bytes(5000, 2));
    dev.PutOnDevice("\\Temp\\a.cab", "old");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "old");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice(kTemp)));
    EXPECT_TRUE(dev.Lines("CeMoveFile").empty());
    EXPECT_EQ(dev.Names().back(), "CeRapiUninit");
    EXPECT_EQ(dev.Lines("CeCloseHandle").size(), 1u);       // closed in every case
    std::vector<std::string> lines = mark.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"\tFailed - " + c.traced, "\treturning 80004005"}));

    // Among several files it stops the transfer, as a failed write does.
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(dev.Lines("CeCreateFile").size(), 1u);
    EXPECT_TRUE(dev.Lines("CeMoveFile").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseFaults,
    testing::Values(CloseFault{"SetEnd", "FailSetEndAt=1\r\n",
                               "could not set the end of \\Temp\\tempfile.tmp: error 112, Remote API 0"},
                    CloseFault{"Close", "FailCloseAt=1\r\n",
                               "could not close \\Temp\\tempfile.tmp: error 112, Remote API 0"}),
    [](const testing::TestParamInfo<CloseFault> &info) { return std::string(info.param.name); });

struct MoveFault {
    const char *name;
    const char *config;
    bool old;                       // an old target on the device
};

class MoveFaults : public testing::TestWithParam<MoveFault> {};

TEST_P(MoveFaults, KeepTheOldTargetOrNone)
{
    const MoveFault &c = GetParam();
    ppc::Device dev("ppc-fault");
    dev.Configure(c.config);
    dev.PutLocal("a.cab", ppc::Bytes(3000));
    if (c.old)
        dev.PutOnDevice("\\Temp\\a.cab", "old");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ppc::kEFail);
    bool exists = false;
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab", &exists), c.old ? "old" : "");
    EXPECT_EQ(exists, c.old);
    EXPECT_FALSE(dh::FileExists(dev.OnDevice(kTemp)));
    EXPECT_FALSE(dh::FileExists(dev.OnDevice(kAside)));
    EXPECT_NE(mark.Text().find("\tFailed - could not replace \\Temp\\a.cab\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveFaults,
    testing::Values(MoveFault{"IntoPlaceAfterTheOldWasMovedAside", "FailMoveAt=3\r\n", true},
                    MoveFault{"TheOldAside", "FailMove=1\r\n", true},
                    MoveFault{"IntoAnEmptyPlace", "FailMove=1\r\n", false}),
    [](const testing::TestParamInfo<MoveFault> &info) { return std::string(info.param.name); });

TEST(TransferFaults, ATargetThatCannotBeReplacedIsLeftAlone)
{
    ppc::Device dev("ppc-fault");
    dev.PutLocal("a.cab", "new a");
    dev.PutLocal("b.cab", "new b");
    dev.PutOnDevice("\\Temp\\a.cab", "read-only a");
    SetFileAttributesA(dev.OnDevice("\\Temp\\a.cab").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "read-only a");
    SetFileAttributesA(dev.OnDevice("\\Temp\\a.cab").c_str(), FILE_ATTRIBUTE_NORMAL);

    dev.PutOnDevice("\\Temp\\b.cab\\inside.txt", "kept");
    EXPECT_EQ(dev.InstallFile(dev.Local("b.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(dev.FromDevice("\\Temp\\b.cab\\inside.txt"), "kept");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice(kTemp)));
    EXPECT_FALSE(dh::FileExists(dev.OnDevice(kAside)));
}

// A regular file that cannot be sent is traced, the others still go, and
// the call reports the failure.
TEST(TransferFaults, AnUnopenableFileIsTracedAndTheOthersStillGo)
{
    ppc::Device dev("ppc-fault");
    for (const char *name : {"a.cab", "b.cab", "c.cab"})
        dev.PutLocal(name, std::string("new ") + name);
    HANDLE hHeld = CreateFileA(dev.Local("b.cab").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
    dh::TraceMark mark;
    int hr = dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp");
    CloseHandle(hHeld);
    EXPECT_EQ(hr, ppc::kEFail);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "new a.cab");
    EXPECT_EQ(dev.FromDevice("\\Temp\\c.cab"), "new c.cab");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\b.cab")));
    EXPECT_NE(mark.Text().find("\tFailed - could not open " + dev.Local("b.cab") + "\r\n"),
              std::string::npos);
}

TEST(TransferFaults, ATemporaryFileThatCannotBeCreatedIsTracedAndTheOthersStillGo)
{
    ppc::Device dev("ppc-fault");
    dev.Configure("FailCreateAt=2\r\n");
    for (const char *name : {"a.cab", "b.cab", "c.cab"})
        dev.PutLocal(name, ppc::Bytes(3000));
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(dev.Lines("CeMoveFile").size(), 2u);
    EXPECT_EQ(dev.Lines("CeCreateFile").size(), 3u);
    EXPECT_EQ(ppc::Chunks(dev).size(), 4u);
    EXPECT_NE(mark.Text().find("\tFailed - could not create \\Temp\\tempfile.tmp: error 5, Remote API 0\r\n"),
              std::string::npos) << mark.Text();
    EXPECT_FALSE(dh::FileExists(dev.OnDevice(kTemp)));
}

TEST(TransferFaults, FilesOf4GiBOrMoreAreRefused)
{
    ppc::Device dev("ppc-fault");
    std::string big = dev.Local("big.cab");
    HANDLE h = CreateFileA(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER li;
    li.QuadPart = 0x100000000LL + 10;       // sparse: nothing is written
    bool sized = SetFilePointerEx(h, li, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    if (!sized)
        GTEST_SKIP() << "no room for a 4 GiB sparse file";
    dev.PutLocal("a.cab", "small");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), ppc::kEFail);
    DeleteFileA(big.c_str());
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "small");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\big.cab")));
    EXPECT_EQ(dev.Lines("CeCreateFile").size(), 1u);
    EXPECT_NE(mark.Text().find("\tFailed - " + big + " is 4 GB or larger\r\n"), std::string::npos);
}

// A size that cannot be read is said as such, not taken for one of 4 GB.
BOOL WINAPI _FailingGetFileSizeEx(HANDLE, PLARGE_INTEGER)
{
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}

TEST(TransferFaults, AFileWhoseSizeCannotBeReadIsRefusedWithTheError)
{
    ppc::Device dev("ppc-fault");
    dev.PutLocal("a.cab", "a");
    dh::ImportPatch patch(dev.Lib().Handle(), "GetFileSizeEx", (const void *)_FailingGetFileSizeEx);
    ASSERT_TRUE(patch.Patched());
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ppc::kEFail);
    std::string trace = mark.Text();
    EXPECT_NE(trace.find("\tFailed - could not get the size of " + dev.Local("a.cab") + ": error 1117\r\n"),
              std::string::npos) << trace;
    EXPECT_EQ(trace.find("4 GB"), std::string::npos);
    EXPECT_TRUE(dev.Lines("CeCreateFile").empty());
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\a.cab")));
}

// A local file named like the transfer files would overwrite itself.
TEST(TransferFaults, TheTransferFileNamesAreRefused)
{
    ppc::Device dev("ppc-fault");
    const char *const names[] = {"tempfile.tmp", "TEMPFILE.OLD", "tempfile.ol9"};
    for (const char *name : names)
        dev.PutLocal(name, name);
    dev.PutLocal("a.tmp", "a");
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("*.*").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.tmp"), "a");
    EXPECT_EQ(dev.Lines("CeCreateFile").size(), 1u);
    std::string trace = mark.Text();
    for (const char *name : names)
        EXPECT_NE(trace.find(std::string("\tFailed - ") + name + " is the name of the transfer file\r\n"),
                  std::string::npos);
}

// When the new file cannot take the old one's place and the old one cannot
// be put back either, the old file stays aside. No later call deletes it:
// they set their old files aside under the next free name, and a call
// that finds every name taken leaves its target as it is.
TEST(TransferFaults, AnOldFileSetAsideByAnEarlierCallIsNeverDeleted)
{
    ppc::Device dev("ppc-fault");
    dev.PutLocal("a.cab", "new a");
    dev.PutLocal("b.cab", "new b");
    dev.PutOnDevice("\\Temp\\a.cab", "old a");
    dev.PutOnDevice("\\Temp\\b.cab", "old b");
    // Every move after the one that set a.cab aside fails.
    dev.onCall = [&](const ppc::Call &c) {
        if (c.line.find("CeMoveFile(\"\\Temp\\a.cab\", \"\\Temp\\tempfile.old\") = 1") == 0)
            dev.Set("FailMove=1");
    };
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_NE(mark.Text().find("\tFailed - the old file is kept as \\Temp\\tempfile.old\r\n"),
              std::string::npos);
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\a.cab")));
    EXPECT_EQ(dev.FromDevice(kAside), "old a");
    EXPECT_FALSE(dh::FileExists(dev.OnDevice(kTemp)));

    dev.onCall = nullptr;
    EXPECT_EQ(dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp"), 0);
    EXPECT_EQ(dev.FromDevice("\\Temp\\a.cab"), "new a");
    EXPECT_EQ(dev.FromDevice("\\Temp\\b.cab"), "new b");
    EXPECT_EQ(dev.FromDevice(kAside), "old a");
    EXPECT_EQ(ppc::CountLines(dev, "CeMoveFile(\"\\Temp\\b.cab\", \"\\Temp\\tempfile.ol1\") = 1"), 1u);
    EXPECT_FALSE(dh::FileExists(dev.OnDevice("\\Temp\\tempfile.ol1")));

    for (char n = '1'; n <= '9'; n++)
        dev.PutOnDevice(std::string("\\Temp\\tempfile.ol") + n, std::string("older ") + n);
    dev.PutLocal("b.cab", "newer b");
    mark.Reset();
    EXPECT_EQ(dev.InstallFile(dev.Local("b.cab").c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_NE(mark.Text().find("\tFailed - every name to set \\Temp\\b.cab aside is taken\r\n"),
              std::string::npos);
    EXPECT_EQ(dev.FromDevice("\\Temp\\b.cab"), "new b");
    EXPECT_EQ(dev.FromDevice(kAside), "old a");
    for (char n = '1'; n <= '9'; n++)
        EXPECT_EQ(dev.FromDevice(std::string("\\Temp\\tempfile.ol") + n), std::string("older ") + n);
    EXPECT_TRUE(dev.Lines("CeDeleteFile") == (std::vector<std::string>{
                    "CeDeleteFile(\"\\Temp\\tempfile.tmp\") = 1"}));
}

// Every fault at every position: each target holds its old contents or the
// whole new file, nothing is left behind, and the call succeeds exactly
// when every file arrived (a move that fails while the old target is there
// is the normal way to find it, so a fault injected there changes
// nothing). A dropped link can leave the temporary files, as nothing can be
// deleted any more, but no contents are lost.
struct Sweep {
    const char *key;
    int last;
};

class FaultSweep : public testing::TestWithParam<Sweep> {};

TEST_P(FaultSweep, EachTargetHoldsTheOldOrTheNewFile)
{
    const Sweep &s = GetParam();
    bool drop = !strcmp(s.key, "DropAfter");
    ppc::Device dev("ppc-fault");
    const std::vector<std::string> names = {"a.cab", "b.cab", "c.cab"};
    const std::vector<size_t> sizes = {3000, 5000, 100};
    for (size_t i = 0; i < 3; i++)
        dev.PutLocal(names[i], ppc::Bytes(sizes[i], (unsigned)i));
    for (int n = 1; n <= s.last; n++) {
        SCOPED_TRACE(std::string(s.key) + "=" + std::to_string(n));
        dh::RemoveTree(dev.OnDevice("\\Temp"));
        dev.PutOnDevice("\\Temp\\a.cab", "old a");
        dev.PutOnDevice("\\Temp\\b.cab", "old b");
        dev.Configure(std::string(s.key) + "=" + std::to_string(n) + "\r\n");
        int hr = dev.InstallFile(dev.Local("*.cab").c_str(), "\\Temp");
        // A drop may hit only calls whose answer does not matter any more.
        EXPECT_TRUE(hr == 0 || hr == ppc::kEFail) << hr;
        if (!ppc::CountLines(dev, "[injected") && !ppc::CountLines(dev, "[dropped]"))
            EXPECT_EQ(hr, 0);
        bool allNew = true;
        std::string aside = dev.FromDevice(kAside);
        for (size_t i = 0; i < 3; i++) {
            bool exists = false;
            std::string now = dev.FromDevice("\\Temp\\" + names[i], &exists);
            std::string old = i < 2 ? "old " + names[i].substr(0, 1) : "";
            std::string fresh = ppc::Bytes(sizes[i], (unsigned)i);
            if (exists)
                EXPECT_TRUE(now == fresh || (i < 2 && now == old)) << names[i] << ": " << now.size();
            else
                EXPECT_TRUE(i == 2 || (drop && aside == old)) << names[i] << " lost";
            if (hr == 0)
                EXPECT_EQ(now, fresh) << names[i];
            allNew = allNew && now == fresh;
        }
        if (!drop)
            EXPECT_EQ(hr == 0, allNew);
        if (!drop) {
            EXPECT_FALSE(dh::FileExists(dev.OnDevice(kTemp)));
            EXPECT_FALSE(dh::FileExists(dev.OnDevice(kAside)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultSweep,
                         testing::Values(Sweep{"FailWriteAt", 6}, Sweep{"ShortWriteAt", 6},
                                         Sweep{"FailSetEndAt", 3}, Sweep{"FailCloseAt", 3},
                                         Sweep{"FailMoveAt", 6}, Sweep{"FailCreateAt", 4},
                                         Sweep{"DropAfter", 36}),
                         [](const testing::TestParamInfo<Sweep> &info) {
                             return std::string(info.param.key);
                         });

}  // namespace
