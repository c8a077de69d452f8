// Queueing the files that match a wildcard with the install aide stand-in,
// which logs every file handed to it and queues those it accepts.
#include "palm_fixture.h"
#include "import_patch.h"

namespace {

using Lines = std::vector<std::string>;


// The names that the file search yields for pattern, in its order.
Lines SearchOrder(const std::string &pattern)
{
    Lines names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

// A Palm Desktop with the Conduit Manager found by name, the install aide in
// the core folder and a folder of files to queue.
struct InstallFileTest : public ::testing::Test {
    palm::Desktop desk{"if"};
    std::string files = desk.scratch / "Files";
    void SetUp() override
    {
        desk.PutSystemCondMgr();
        desk.PutInstAide();
        dh::MakeDirs(files);
    }
    void Put(const std::string &name) { dh::WriteFileBytes(files + "\\" + name, name); }
    Lines Handed() { return palm::Grep(desk.InstAideCalls(), "PltInstallFile("); }
};

TEST_F(InstallFileTest, ARefusalStopsTheQueueAndIsReturned)
{
    for (const char *name : {"a.prc", "b.prc", "c.prc"})
        Put(name);
    Lines order = SearchOrder(files + "\\*.prc");
    ASSERT_EQ(order.size(), 3u);
    desk.SetInstAide("Answer=" + order[1] + ":-3\n");
    dh::Library lib;
    palm::Exports dll(lib);

    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\*.prc").c_str()), -3);
    Lines lines = palm::CallLines(mark);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.end() - 4, lines.end()),
              (Lines{"\tCalling PltInstallFile with Home " + files + "\\" + order[0],
                     "\tCalling PltInstallFile with Home " + files + "\\" + order[1],
                     "\tfailed - error -3", "\tReturning:FFFFFFFD"}));
    EXPECT_EQ(Handed(), (Lines{"PltInstallFile(Home, " + files + "\\" + order[0] + ") = 0",
                               "PltInstallFile(Home, " + files + "\\" + order[1] + ") = -3"}));
    EXPECT_EQ(dh::ReadFileBytes(desk.queue), "Home\t" + files + "\\" + order[0] + "\r\n");
}

TEST_F(InstallFileTest, MinusFiveHundredTwelveCountsAsSuccess)
{
    for (const char *name : {"a.pdb", "b.pdb"})
        Put(name);
    desk.SetInstAide("Answer=*.pdb:-512\n");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Work", (files + "\\*.pdb").c_str()), 0);
    EXPECT_EQ(palm::CallLines(mark).back(), "\tReturning:0");
    EXPECT_EQ(Handed().size(), 2u);
}

TEST_F(InstallFileTest, APlainNameIsHandedOverAsTheSearchSpellsIt)
{
    Put("Ledger.PRC");
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\ledger.prc").c_str()), 0);
    EXPECT_EQ(Handed(), (Lines{"PltInstallFile(Home, " + files + "\\Ledger.PRC) = 0"}));
}

TEST_F(InstallFileTest, AMatchingSubfolderIsHandedOverLikeAFile)
{
    dh::MakeDirs(files + "\\Sub");
    desk.SetInstAide("Answer=Sub:-9\n");
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\S*").c_str()), -9);
    EXPECT_EQ(Handed(), (Lines{"PltInstallFile(Home, " + files + "\\Sub) = -9"}));
}

TEST_F(InstallFileTest, AWildcardWithoutBackslashHandsTheNamesOverUnchanged)
{
    Put("a.prc");
    SetCurrentDirectoryA(files.c_str());
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", "*.prc"), 0);
    EXPECT_EQ(Handed(), (Lines{"PltInstallFile(Home, a.prc) = 0"}));
}

// "/" and a drive's ":" end the folder as "\\" does: the search takes all
// three, so each found name is handed over in the folder that was searched.
// Without it a name resolves against whatever folder is current when the
// install aide opens it.
TEST_F(InstallFileTest, EverySeparatorThatTheSearchTakesEndsTheFolder)
{
    Put("a.prc");
    std::string slashed = files;
    for (char &c : slashed)
        c = c == '\\' ? '/' : c;
    std::string mixed = files.substr(0, files.rfind('\\')) + "/Files";
    ASSERT_EQ(files.compare(0, 3, "C:\\"), 0);
    SetCurrentDirectoryA(files.c_str());        // what "C:" alone names
    const struct {
        std::string pattern, handed;
    } cases[] = {
        {slashed + "/*.prc", slashed + "/a.prc"},
        {mixed + "/*.prc", mixed + "/a.prc"},
        {"C:*.prc", "C:a.prc"},
        {"C:a.prc", "C:a.prc"},
    };
    dh::Library lib;
    palm::Exports dll(lib);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        size_t nBefore = Handed().size();
        EXPECT_EQ(dll.InstallFile(nullptr, "Home", c.pattern.c_str()), 0);
        Lines handed = Handed();
        EXPECT_EQ(Lines(handed.begin() + nBefore, handed.end()),
                  (Lines{"PltInstallFile(Home, " + c.handed + ") = 0"}));
    }
}

// A listing that fails part way (a disc that cannot be read, a share that
// drops) fails the call: the entries after that point would be lost unseen.
// Those handed over before stay queued.
TEST_F(InstallFileTest, AListingThatFailsPartWayFailsTheCall)
{
    for (const char *name : {"a.prc", "b.prc", "c.prc"})
        Put(name);
    std::string pattern = files + "\\*.prc";
    Lines order = SearchOrder(pattern);
    ASSERT_EQ(order.size(), 3u);
    dh::Library lib;
    palm::Exports dll(lib);
    for (DWORD dwError : {(DWORD)ERROR_CRC, (DWORD)ERROR_UNEXP_NET_ERR}) {
        SCOPED_TRACE(dwError);
        dh::ListingFault fault(lib.Handle(), order[1], dwError);
        ASSERT_TRUE(fault.Patched());
        size_t nBefore = Handed().size();
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallFile(nullptr, "Home", pattern.c_str()), -1);
        Lines lines = palm::CallLines(mark);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
                  (Lines{"\tCalling PltInstallFile with Home " + files + "\\" + order[0],
                         "\tFailed - listing " + pattern + " stopped with error " +
                             std::to_string(dwError),
                         "\tReturning:FFFFFFFF"}));
        Lines handed = Handed();
        EXPECT_EQ(Lines(handed.begin() + nBefore, handed.end()),
                  (Lines{"PltInstallFile(Home, " + files + "\\" + order[0] + ") = 0"}));
        EXPECT_EQ(fault.Failures(), 1);
    }
}

TEST_F(InstallFileTest, NothingMatchingReturnsMinusOne)
{
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\*.prc").c_str()), -1);
    Lines lines = palm::CallLines(mark);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - nothing matches " + files + "\\*.prc", "\tReturning:FFFFFFFF"}));
    EXPECT_TRUE(Handed().empty());
}

// "*" and "*.*" yield the folder's "." and ".." entries too. They are passed
// over: an install aide refuses them, which used to stop the call before a
// single file was queued. A real subfolder that matches is still handed over.
TEST_F(InstallFileTest, AStarPassesOverTheDotEntriesButNotASubfolder)
{
    Put("a.prc");
    Put("b.pdb");
    dh::MakeDirs(files + "\\Sub");
    dh::MakeDirs(files + "\\Sub\\Empty");
    desk.SetInstAide("Answer=.:-2\nAnswer=..:-2\n");
    dh::Library lib;
    palm::Exports dll(lib);
    for (const char *pattern : {"\\*", "\\*.*"}) {
        SCOPED_TRACE(pattern);
        Lines found = SearchOrder(files + pattern), expected;
        ASSERT_EQ(found.size(), 5u) << "the search yields \".\" and \"..\" here";
        for (const std::string &name : found)
            if (name != "." && name != "..")
                expected.push_back("PltInstallFile(Home, " + files + "\\" + name + ") = 0");
        size_t nBefore = Handed().size();
        EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + pattern).c_str()), 0);
        Lines handed = Handed();
        EXPECT_EQ(Lines(handed.begin() + nBefore, handed.end()), expected);
    }
    // A folder with nothing but the two: nothing matches.
    dh::TraceMark mark;
    std::string empty = files + "\\Sub\\Empty\\*";
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", empty.c_str()), -1);
    Lines lines = palm::CallLines(mark);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - nothing but \".\" and \"..\" matches " + empty,
                     "\tReturning:FFFFFFFF"}));
}

TEST_F(InstallFileTest, AMissingOrEmptyUserOrFileLoadsNothing)
{
    dh::Library lib;
    palm::Exports dll(lib);
    const char *pszUser = "Home";
    const char *pszEmpty = "";
    const char *pszFile = "C:\\x.prc";
    struct {
        const char *user, *file;
    } cases[] = {{nullptr, pszFile}, {pszEmpty, pszFile}, {pszUser, nullptr}, {pszUser, pszEmpty}};
    for (const auto &c : cases) {
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallFile(nullptr, c.user, c.file), -1);
        EXPECT_EQ(palm::CallLines(mark),
                  (Lines{"InstallFile()", "\tFailed - lpszFile=" + dh::PtrText(c.file) +
                                              ";ghInstAid=0;lpszUser=" + dh::PtrText(c.user)}));
    }
    EXPECT_EQ(GetModuleHandleA("CondMgr.dll"), nullptr);
}

TEST_F(InstallFileTest, WithoutPltInstallFileNothingIsHandedOver)
{
    Put("a.prc");
    desk.PutInstAide("no-PltInstallFile");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\*.prc").c_str()), -1);
    Lines lines = palm::CallLines(mark);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "\t\tSucceeded in loading InstAide.dll");
    EXPECT_EQ(lines[lines.size() - 2], "\tFailed - InstAide.dll lacks PltInstallFile");
    EXPECT_EQ(lines.back(), "\tReturning:FFFFFFFF");
}

TEST_F(InstallFileTest, AFilePathOver259CharactersIsRefusedWhole)
{
    Put("a.prc");
    std::string huge = files + "\\" + palm::Filler(300) + "\\..\\*.prc";
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", huge.c_str()), -1);
    Lines lines = palm::CallLines(mark);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - lpszFile longer than 259 characters", "\tReturning:FFFFFFFF"}));
    EXPECT_TRUE(Handed().empty());
}

TEST_F(InstallFileTest, AFoundNameThatDoesNotFitIsNotHandedOverCut)
{
    std::string name = palm::Filler(96, 'n') + ".prc";
    Put(name);
    std::string dir = files + "\\";
    while (dir.size() < 200)
        dir += ".\\";                               // a long way to write a short folder
    ASSERT_LE((dir + "*.prc").size(), 259u);
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (dir + "*.prc").c_str()), -1);
    Lines lines = palm::CallLines(mark);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - path of " + name + " longer than 259 characters",
                     "\tReturning:FFFFFFFF"}));
    EXPECT_TRUE(Handed().empty());
}

}  // namespace
