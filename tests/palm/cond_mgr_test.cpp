// Finding and loading the Conduit Manager (by name, through the private
// copy, the installed copy) and the core folder that GetCorePath returns.
#include "palm_fixture.h"
#include "import_patch.h"

namespace {

using Lines = std::vector<std::string>;

// The lines that a first lookup through the private copy writes, after the
// export's own first line.
Lines PrivateCopyLines(const std::string &candidate, const std::string &core,
                       const std::string &exe)
{
    // The length is that of the text without its ending null.
    std::string answer = "CmGetHotSyncExecPath returned path = " + exe + ", length " +
                         std::to_string(exe.size());
    // The answer stands here twice because two modules are asked: first the private copy, to learn
    // the core folder, then the copy loaded from that folder. With "GetCorePath()" put in front
    // there are 13 lines, and the tests below index into that list: 4 is the attempt, 7 the first
    // _GetCorePath(), 9 the core path, 10 the load of the installed copy.
    return {"\t\tLoading CondMgr...",
            "\t\tDidn't find CondMgr.dll in system path",
            "\t\tFailed - loading CondMgr.dll gave error 126",
            "\t\tAttempt to load my copy using path " + candidate,
            "\t\tLoaded my version of CondMgr.dll",
            "\t\tUse it to find the Palm core path:",
            "\t_GetCorePath()",
            "\t\t" + answer,
            "\t\tPalm core path = \"" + core + "\"",
            "\t\tLoaded " + core + "\\CondMgr.dll",
            "\t_GetCorePath()",
            "\t\t" + answer};
}

Lines Concat(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CondMgrLoad, FoundByNameItIsKeptAndOnlyAskedAgain)
{
    palm::Desktop desk("cm-system");
    desk.PutSystemCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    std::string exe = desk.core + "\\HotSync.exe";
    std::string answer = "\t\tCmGetHotSyncExecPath returned path = " + exe + ", length " +
                         std::to_string(exe.size());

    dh::TraceMark mark;
    LPSTR pszCore = dll.GetCorePath(nullptr);
    EXPECT_STREQ(pszCore, desk.core.c_str());
    EXPECT_EQ(mark.CallLines(), (Lines{"GetCorePath()", "\t\tLoading CondMgr...",
                                       "\t\tLoaded CondMgr.dll using system path",
                                       "\t_GetCorePath()", answer}));
    EXPECT_EQ(desk.LoadedCondMgr(), desk.SystemCondMgr());

    mark.Reset();
    EXPECT_EQ(dll.GetCorePath(desk.local.c_str()), pszCore);
    EXPECT_EQ(mark.CallLines(), (Lines{"GetCorePath()", "\t_GetCorePath()", answer}));
}

TEST(CondMgrLoad, PrivateCopyFindsTheInstalledOneAndIsReleased)
{
    palm::Desktop desk("cm-private");
    desk.PutPrivateCondMgr();
    desk.PutInstalledCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    std::string exe = desk.core + "\\HotSync.exe";

    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath((desk.local + "\\").c_str()), desk.core.c_str());
    EXPECT_EQ(mark.CallLines(),
              Concat({"GetCorePath()"},
                     PrivateCopyLines(desk.local + "\\.\\CondMgr.dll", desk.core, exe)));
    EXPECT_NE(desk.LoadedCondMgr(), desk.local + "\\CondMgr.dll");
    EXPECT_EQ(desk.LoadedCondMgr(), desk.core + "\\CondMgr.dll");
    EXPECT_EQ(palm::Grep(palm::LogLines(desk.condMgrLog), "detach "),
              (Lines{"detach " + desk.local + "\\CondMgr.dll"}));

    mark.Reset();
    dll.GetCorePath(nullptr);
    Lines later = mark.CallLines();
    ASSERT_EQ(later.size(), 3u);
    EXPECT_EQ(later[0], "GetCorePath()");
    EXPECT_EQ(later[1], "\t_GetCorePath()");
}

// Where the private copy is looked for: the path given, else the stored one;
// with or without a trailing backslash.
struct LocalPathCase {
    const char *name;
    const char *stored;     // for SetLocalPath: "L" is the local folder
    const char *given;      // for GetCorePath, the same way
    // Begins right after the local folder's last character, so it shows whether a backslash was
    // passed.
    const char *candidate;  // after the local folder
};

class LocalPathTest : public ::testing::TestWithParam<LocalPathCase> {};

TEST_P(LocalPathTest, LoadsThePrivateCopy)
{
    const LocalPathCase &c = GetParam();
    palm::Desktop desk("cm-local");
    desk.PutPrivateCondMgr();
    desk.PutInstalledCondMgr();
    // Replaces a leading "L" by the local folder: "L\" becomes the folder with a backslash,
    // "C:\Nowhere" stays as it is. Null becomes "" here, so the code below tests c.stored and
    // c.given themselves to tell null from empty.
    auto expand = [&](const char *p) -> std::string {
        std::string s = p ? p : "";
        return s.size() && s[0] == 'L' ? desk.local + s.substr(1) : s;
    };
    std::string stored = expand(c.stored), given = expand(c.given);
    dh::Library lib;
    palm::Exports dll(lib);
    if (c.stored)
        dll.SetLocalPath(stored.c_str());

    // Marked after SetLocalPath, whose own lines would otherwise shift the indexes 4 and 5 below.
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(c.given ? given.c_str() : nullptr), desk.core.c_str());
    Lines lines = mark.CallLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[4], "\t\tAttempt to load my copy using path " + desk.local + c.candidate);
    EXPECT_EQ(lines[5], "\t\tLoaded my version of CondMgr.dll");
}

// Without a trailing backslash the dot joins the folder's name, as in "C:\Setup.\CondMgr.dll".
// Windows drops a single dot at the end of a path component, so this still names the file in
// C:\Setup. An empty path counts as none given and falls back to the stored one, while a given
// path wins over it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalPathTest,
    ::testing::Values(LocalPathCase{"GivenWithBackslash", nullptr, "L\\", "\\.\\CondMgr.dll"},
                      LocalPathCase{"GivenWithoutBackslash", nullptr, "L", ".\\CondMgr.dll"},
                      LocalPathCase{"StoredAndNoneGiven", "L", nullptr, ".\\CondMgr.dll"},
                      LocalPathCase{"StoredAndEmptyGiven", "L\\", "", "\\.\\CondMgr.dll"},
                      LocalPathCase{"GivenReplacesStored", "C:\\Nowhere", "L", ".\\CondMgr.dll"}),
    [](const ::testing::TestParamInfo<LocalPathCase> &info) { return info.param.name; });

// With no path given or stored, the candidate is the bare ".\CondMgr.dll", which is relative to
// the current folder. Callers get an empty text and not a null pointer, so they may read the
// result without a check.
TEST(CondMgrLoad, NoConduitManagerAnywhereGivesAnEmptyText)
{
    palm::Desktop desk("cm-none");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    LPSTR pszCore = dll.GetCorePath(nullptr);
    ASSERT_NE(pszCore, nullptr);
    EXPECT_STREQ(pszCore, "");
    EXPECT_EQ(mark.CallLines(),
              (Lines{"GetCorePath()", "\t\tLoading CondMgr...",
                     "\t\tDidn't find CondMgr.dll in system path",
                     "\t\tFailed - loading CondMgr.dll gave error 126",
                     "\t\tAttempt to load my copy using path .\\CondMgr.dll",
                     "\t\tCouldn't load my CondMgr.dll",
                     // the load error: 126, no such module
                     "\t\tFailed - loading .\\CondMgr.dll gave error 126",
                     "\tFailed - could not load CondMgr.dll"}));
}

TEST(CondMgrLoad, WhenTheInstalledCopyIsMissingNothingStaysAndTheNextCallRetries)
{
    palm::Desktop desk("cm-stage3");
    desk.PutPrivateCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    std::string exe = desk.core + "\\HotSync.exe";

    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), "");
    Lines lines = mark.CallLines();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[9], "\t\tPalm core path = \"" + desk.core + "\"");
    EXPECT_EQ(lines[10], "\t\tFailed to load host CondMgr, must use our conduit manager");
    EXPECT_EQ(lines[11], "\t\tFailed - loading " + desk.core + "\\CondMgr.dll gave error 126");
    EXPECT_EQ(lines[12], "\tFailed - could not load CondMgr.dll");
    EXPECT_EQ(desk.LoadedCondMgr(), "");

    desk.PutInstalledCondMgr();
    mark.Reset();
    EXPECT_STREQ(dll.GetCorePath(nullptr), desk.core.c_str());
    EXPECT_EQ(mark.CallLines(),
              Concat({"GetCorePath()"},
                     PrivateCopyLines(desk.local + ".\\CondMgr.dll", desk.core, exe)));
}

// Answers of the private copy that give no core folder: the copy is released
// and the call ends on a line that says it failed.
struct AnswerCase {
    const char *name;
    const char *variant;
    const char *settings;
    // Stands third from the end of the trace, since the release and the final failure follow it.
    const char *line;       // the line before "_GetCorePath() failed"
};

class NoCoreFolderTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(NoCoreFolderTest, ReleasesThePrivateCopy)
{
    const AnswerCase &c = GetParam();
    palm::Desktop desk("cm-answer");
    desk.PutPrivateCondMgr(c.variant);
    desk.PutInstalledCondMgr();
    desk.SetCondMgr(c.settings);
    dh::Library lib;
    palm::Exports dll(lib);

    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), "");
    Lines lines = mark.CallLines();
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[7], "\t_GetCorePath()");
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
              (Lines{c.line, "\t\t_GetCorePath() failed - unloading CondMgr.dll",
                     "\tFailed - could not load CondMgr.dll"}));
    EXPECT_EQ(desk.LoadedCondMgr(), "");
}

// The folder is what stands before the last backslash. In "\HotSync.exe" that backslash is the
// first character, so nothing is left and the answer counts as empty. The two failure codes are
// traced differently: -1010 as ERR_BUFFER_TOO_SMALL with the required size, -7 as a plain number.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoCoreFolderTest,
    ::testing::Values(
        AnswerCase{"OnlyBackslashFirst", "full", "HotSyncPath=\\HotSync.exe\n",
                   "\t\tCmGetHotSyncExecPath path is empty"},
        AnswerCase{"EmptyPath", "full", "HotSyncPath=\n", "\t\tCmGetHotSyncExecPath path is empty"},
        // It used to take the buffer's old text, its own path, for the answer,
        // and loaded itself again as the installed copy.
        AnswerCase{"NothingWritten", "full", "WritesNothing=1\n", "\t\tCmGetHotSyncExecPath path is empty"},
        AnswerCase{"BufferTooSmall", "full", "Fail=CmGetHotSyncExecPath:-1010\nRequiredSize=300\n",
                   "\t\tCmGetHotSyncExecPath failed ERR_BUFFER_TOO_SMALL: required size 300"},
        AnswerCase{"OtherFailure", "full", "Fail=CmGetHotSyncExecPath:-7\n",
                   "\t\tCmGetHotSyncExecPath failed with result -7"},
        AnswerCase{"NoEntryPoint", "no-CmGetHotSyncExecPath", "",
                   "\t\tFailed to get CmGetHotSyncExecPath procaddress"}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return info.param.name; });

TEST(CondMgrLoad, APathWithoutBackslashIsTheWholeFolder)
{
    palm::Desktop desk("cm-noslash");
    desk.PutPrivateCondMgr();
    // A relative path is taken from the current folder (the scratch folder),
    // never looked for along the library search.
    dh::MakeDirs(desk.system + "\\PalmCore");
    dh::CopyFileTo(palm::CondMgrBuild(), desk.system + "\\PalmCore\\CondMgr.dll");
    dh::MakeDirs(desk.scratch / "PalmCore");
    dh::CopyFileTo(palm::CondMgrBuild(), desk.scratch / "PalmCore\\CondMgr.dll");
    desk.SetCondMgr("HotSyncPath=PalmCore\n");
    dh::Library lib;
    palm::Exports dll(lib);

    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), "PalmCore");
    Lines lines = mark.CallLines();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[9], "\t\tPalm core path = \"PalmCore\"");
    EXPECT_EQ(lines[10], "\t\tLoaded PalmCore\\CondMgr.dll");
    EXPECT_EQ(desk.LoadedCondMgr(), desk.scratch / "PalmCore\\CondMgr.dll");
}

// A lookup that fails, or an answer of 0 that writes nothing (which is no
// path), keeps the folder found before. (The buffer's old text, the
// folder, used to be taken for an answer that wrote nothing and cut to its
// parent.) The answer's lines depend on the length of the core folder.
struct KeepCase {
    const char *name;
    const char *config;
    // A function and not a fixed list, because the core folder's length is known only once the
    // test has made its desktop. The lambdas below capture nothing, so they convert to this
    // pointer.
    Lines (*answer)(size_t cchCore);
};

class KeepFolderTest : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepFolderTest, TheEarlierFolderStays)
{
    palm::Desktop desk("cm-keep");
    desk.PutSystemCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    LPSTR pszCore = dll.GetCorePath(nullptr);
    ASSERT_STREQ(pszCore, desk.core.c_str());

    // Changed only after a lookup that succeeded: the same loaded module now answers differently,
    // and the buffer already holds a folder that could be lost.
    desk.SetCondMgr(GetParam().config);
    dh::TraceMark mark;
    // Both the pointer and the text behind it must be unchanged, since a caller may still hold the
    // result of the first call.
    EXPECT_EQ(dll.GetCorePath(nullptr), pszCore);
    EXPECT_STREQ(pszCore, desk.core.c_str());
    Lines expected = {"GetCorePath()", "\t_GetCorePath()"};
    for (const std::string &line : GetParam().answer(desk.core.size()))
        expected.push_back(line);
    expected.push_back("\tFailed - CondMgr.dll gave no Palm core path");
    EXPECT_EQ(mark.CallLines(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepFolderTest,
    ::testing::Values(
        KeepCase{"LookupFails", "Fail=CmGetHotSyncExecPath:-5\n",
                 [](size_t) { return Lines{"\t\tCmGetHotSyncExecPath failed with result -5"}; }},
        KeepCase{"AnswerWritesNothing", "WritesNothing=1\n",
                 [](size_t cchCore) {
                     // The 12 is the length of "\HotSync.exe". The reported length is thus that of
                     // the full path, 42 for a core folder of 30 characters, although the text
                     // itself is empty.
                     return Lines{"\t\tCmGetHotSyncExecPath returned path = , length " +
                                      std::to_string(cchCore + 12),
                                  "\t\tCmGetHotSyncExecPath path is empty"};
                 }}),
    [](const ::testing::TestParamInfo<KeepCase> &info) { return info.param.name; });

TEST(CondMgrLoad, FoundByNameWithoutThePathEntryPointItStaysLoaded)
{
    palm::Desktop desk("cm-nopath");
    desk.PutSystemCondMgr("no-CmGetHotSyncExecPath");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(nullptr), "");
    Lines lines = mark.CallLines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\t\tFailed to get CmGetHotSyncExecPath procaddress",
                     "\tFailed - CondMgr.dll gave no Palm core path"}));
    EXPECT_NE(desk.LoadedCondMgr(), "");
}

// Paths that do not fit: nothing is cut, the stage fails.
TEST(CondMgrLoad, ALocalPathOf246FitsAndOneOf247FailsTheStage)
{
    palm::Desktop desk("cm-longlocal");
    desk.PutInstalledCondMgr();
    palm::EdgeFolders edge(desk, 246, palm::CondMgrBuild(), "CondMgr.dll");
    const std::string &fits = edge.fits, &over = edge.over;
    {
        dh::Library lib;
        palm::Exports dll(lib);
        dh::TraceMark mark;
        EXPECT_STREQ(dll.GetCorePath(over.c_str()), "");
        EXPECT_EQ(mark.CallLines().end()[-2],
                  "\tFailed - local path longer than 246 characters, my copy not tried");
        EXPECT_EQ(desk.LoadedCondMgr(), "");
    }
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(fits.c_str()), desk.core.c_str());
    EXPECT_EQ(mark.CallLines()[4],
              "\t\tAttempt to load my copy using path " + fits + ".\\CondMgr.dll");
}

TEST(CondMgrLoad, ALocalPathTooLongToKeepLeavesTheStoredOne)
{
    palm::Desktop desk("cm-toolong");
    desk.PutPrivateCondMgr();
    desk.PutInstalledCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    dll.SetLocalPath(desk.local.c_str());
    // Too long to use and also too long to store, so the folder set by SetLocalPath must survive
    // the call; the last lookup, given null, finds the private copy through it.
    std::string huge = "C:\\" + palm::Filler(400);

    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(huge.c_str()), "");
    EXPECT_EQ(mark.CallLines().end()[-2],
              "\tFailed - local path longer than 246 characters, my copy not tried");
    EXPECT_STREQ(dll.GetCorePath(nullptr), desk.core.c_str());
}

TEST(CondMgrLoad, ACoreFolderOf247FitsAndOneOf248FailsTheStage)
{
    palm::Desktop desk("cm-longcore");
    desk.PutPrivateCondMgr();
    palm::EdgeFolders edge(desk, 247, palm::CondMgrBuild(), "CondMgr.dll");
    const std::string &fits = edge.fits, &over = edge.over;
    {
        desk.SetCondMgr("HotSyncPath=" + over + "\\H\n");
        dh::Library lib;
        palm::Exports dll(lib);
        dh::TraceMark mark;
        EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), "");
        EXPECT_EQ(mark.CallLines().end()[-2], "\tFailed - Palm core path longer than 247 characters");
        EXPECT_EQ(desk.LoadedCondMgr(), "");
    }
    desk.SetCondMgr("HotSyncPath=" + fits + "\\H\n");
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), fits.c_str());
    EXPECT_EQ(desk.LoadedCondMgr(), fits + "\\CondMgr.dll");
}

// The answer has more than 259 characters and no ending null, so it must not be read as a string.
// Its first folder would fit the buffer, and cutting at the last backslash there would give a
// believable but wrong core folder; the expected result is therefore empty.
TEST(CondMgrLoad, AnAnswerThatFillsTheBufferWithoutEndIsNotUsed)
{
    palm::Desktop desk("cm-unterm");
    desk.PutSystemCondMgr();
    desk.SetCondMgr("Unterminated=1\nHotSyncPath=C:\\" + palm::Filler(120) + "\\" +
                    palm::Filler(200, 'f') + "\n");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetCorePath(nullptr), "");
    EXPECT_EQ(mark.CallLines().end()[-2],
              "\tFailed - CmGetHotSyncExecPath path longer than 259 characters");
}

// Memory that runs out while the 8-bit local path is widened is said as
// such, not as a path too long (as it used to be), by GetCorePath and by
// SetLocalPath; the stored path stays.
HLOCAL WINAPI _NoLocalMemory(UINT, SIZE_T)
{
    // A real LocalAlloc that fails also returns null and sets the last error, so the library sees
    // the same picture.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

TEST(CondMgrLoad, NoMemoryToWidenTheLocalPathIsTracedAsSuch)
{
    palm::Desktop desk("cm-nomem");
    desk.PutPrivateCondMgr();
    desk.PutInstalledCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    {
        // Patches the import of the loaded library alone, so the test program's own allocations go
        // on working.
        dh::ImportPatch patch(lib.Handle(), "KERNEL32.dll", "LocalAlloc", (const void *)&_NoLocalMemory);
        ASSERT_TRUE(patch.Patched());
        dh::TraceMark mark;
        // SetLocalPath returns 0 here as well, so the trace is the only place where this failure
        // shows.
        EXPECT_EQ(dll.SetLocalPath(desk.local.c_str()), 0);
        EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), "");
        Lines lines = mark.CallLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "\tFailed - no memory to widen the local path, keeping \"\"");
        EXPECT_EQ(lines.end()[-2], "\tFailed - local path could not be widened: no memory, my copy not tried");
    }
    // The same call on the same library succeeds once the patch is out of scope, so the failed
    // attempt left nothing behind that blocks a later one.
    EXPECT_STREQ(dll.GetCorePath(desk.local.c_str()), desk.core.c_str());
}

// A host that called SetFileApisToOEM writes its 8-bit paths in the OEM code
// page, as its own file calls read them: a private copy in a folder that
// the two code pages write differently is found by the OEM bytes, given to
// SetLocalPath or to GetCorePath. The trace shows the path in the ANSI code
// page, as always. (They used to be read as ANSI text, which named another
// folder, and no copy was found.)
TEST(CondMgrLoad, UnderOemFileApisTheLocalPathIsOemText)
{
    std::wstring name = palm::OemDiffersName();
    if (name.empty())
        GTEST_SKIP() << "code pages " << GetACP() << " and " << GetOEMCP() << " write no name apart";
    palm::Desktop desk("cm-oem");
    desk.PutInstalledCondMgr();
    // The folder and the copy are made with the wide functions, whose names do not depend on which
    // 8-bit code page the file calls use.
    std::wstring folder = palm::WidenAnsi(desk.scratch.Path()) + L"\\" + name;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(palm::WidenAnsi(palm::CondMgrBuild()).c_str(), (folder + L"\\CondMgr.dll").c_str(),
                          FALSE));
    std::string oem = palm::ExactOem(folder);
    for (bool bStored : {true, false}) {
        SCOPED_TRACE(bStored ? "SetLocalPath" : "GetCorePath");
        dh::Library lib;
        palm::Exports dll(lib);
        // SetFileApisToOEM acts on the whole process. Declared after the library, this object is
        // destroyed before it at the end of each round.
        palm::OemFileApis oemApis;
        dh::TraceMark mark;
        if (bStored)
            dll.SetLocalPath(oem.c_str());
        EXPECT_STREQ(dll.GetCorePath(bStored ? nullptr : oem.c_str()), desk.core.c_str());
        Lines lines = mark.CallLines();
        // Searched for instead of indexed: the mark is set before SetLocalPath, whose lines come
        // first in one round and are absent in the other.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "\t\tAttempt to load my copy using path " +
                                                            palm::ExactAnsi(folder) + ".\\CondMgr.dll"),
                  lines.end());
    }
}

}  // namespace
