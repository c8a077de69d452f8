// Loading the install aide from the Palm core folder and the list of HotSync
// users that GetUserList builds from the install aide stand-in's answers.
#include "palm_fixture.h"
#include <malloc.h>
#include <climits>

namespace {

using Lines = std::vector<std::string>;

// A name's place in the list is its user number, counted from 0. An empty name still gives a line
// and so a user: {"Home", ""} becomes "User=Home\nUser=\n".
std::string Users(const Lines &names)
{
    std::string text;
    for (const std::string &name : names)
        text += "User=" + name + "\n";
    return text;
}

// "User" and two digits make 6 characters and the rest 15. The length holds for i from 0 to 99; a
// third digit would make it 22 and upset the sums in the tests below.
std::string Name21(int i)      // 21 characters, different for each i
{
    char sz[32];
    snprintf(sz, sizeof(sz), "User%02d_abcdefghijklmn", i);
    return sz;
}

// A Palm Desktop with the Conduit Manager found by name and the install
// aide in the core folder.
struct UserListTest : public ::testing::Test {
    palm::Desktop desk{"ul"};
    void SetUp() override
    {
        desk.PutSystemCondMgr();
        desk.PutInstAide();
    }
    // The bracket in the pattern keeps PltGetUserCount out. The log runs from the start of the
    // test, so a test that wants the calls of one step must compare counts before and after it.
    Lines GetUserCalls() { return palm::Grep(desk.InstAideCalls(), "PltGetUser("); }
};

TEST_F(UserListTest, AnEmptyNameAddsNothingNotEvenTheSeparator)
{
    desk.SetInstAide(Users({"Home", "", "Work"}));
    dh::Library lib;
    palm::Exports dll(lib);
    std::string exe = desk.core + "\\HotSync.exe";

    dh::TraceMark mark;
    LPSTR pszList = dll.GetUserList(nullptr);
    EXPECT_STREQ(pszList, "Home\r\nWork\r\n");
    // The block is sized by the user count, not by the names: 21 characters and a line end of 2
    // for each user, and one terminator. That is 3 * 23 + 1 = 70 bytes, though the text takes only
    // 12 characters.
    EXPECT_EQ(_msize(pszList), 3u * 23 + 1);
    ASSERT_EQ(desk.LoadedInstAide(), desk.core + "\\InstAide.dll");
    std::string aide = desk.core + "\\InstAide.dll";
    std::string getUser = palm::EntryText(aide, "PltGetUser");
    // An empty text means that the entry points cannot be looked up from here, and the expected
    // values are then taken from the trace and checked for their form.
    std::string getCount = palm::EntryText(aide, "PltGetUserCount");
    if (getUser.empty()) {
        // The helper's values: its first generation above the addresses
        // of the helper's copy, as far apart as in the file.
        unsigned long long user = 0, count = 0;
        ASSERT_EQ(sscanf(palm::Grep(mark.CallLines(), "\tPltGetUser() = ").at(0).c_str(),
                         "\tPltGetUser() = %llu, PltGetUserCount() = %llu", &user, &count), 2);
        // The generation sits in the upper 32 bits and the address in the lower ones: 0x110001000
        // >> 32 is 1.
        EXPECT_EQ(user >> 32, 1u);
        // Both values carry the same generation, so the subtraction cancels it and leaves the
        // distance of the addresses. It is signed because either entry point may come first.
        EXPECT_EQ((long long)(user - count), palm::EntryDistance(aide, "PltGetUser", "PltGetUserCount"));
        getUser = std::to_string(user);
        getCount = std::to_string(count);
    }
    // The traced size counts the terminator and the result does not: Home gives 4 and 5, the empty
    // name 0 and 1. The tabs show how deep a step is nested.
    EXPECT_EQ(mark.CallLines(),
              (Lines{"GetUserList()", "\t_LoadInstAid()", "\t\tLoading CondMgr...",
                     "\t\tLoaded CondMgr.dll using system path", "\t_GetCorePath()",
                     "\t\tCmGetHotSyncExecPath returned path = " + exe + ", length " +
                         std::to_string(exe.size()),
                     "\t\tLoading InstAid...",
                     "\t\tLoading InstAid from " + desk.core + "\\InstAide.dll",
                     "\t\tSucceeded in loading InstAide.dll",
                     "\tPltGetUser() = " + getUser + ", PltGetUserCount() = " + getCount,
                     "\tUser count = 3",
                     "\tPltGetUser returned result = 4, user:0, name:Home, size:5",
                     "\tPltGetUser returned result = 0, user:1, name:, size:1",
                     "\tPltGetUser returned result = 4, user:2, name:Work, size:5"}));

    // A second call finds the install aide already loaded: no loading lines come between these
    // two, and the entry points keep their values.
    mark.Reset();
    dll.GetUserList(nullptr);
    Lines again = mark.CallLines();
    ASSERT_GE(again.size(), 3u);
    EXPECT_EQ(again[1], "\t_LoadInstAid()");
    EXPECT_EQ(again[2], "\tPltGetUser() = " + getUser + ", PltGetUserCount() = " + getCount);
}

TEST_F(UserListTest, AUserWithoutANameLeavesAnEmptyListInItsOwnBuffer)
{
    // A count without any name, so the one request is answered with -1.
    desk.SetInstAide("UserCount=1\n");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    LPSTR pszList = dll.GetUserList(nullptr);
    EXPECT_STREQ(pszList, "");
    // One user's room and the terminator, 23 + 1: a count of 1 gets a new block even when no name
    // ends up in it.
    EXPECT_EQ(_msize(pszList), 24u);
    // The size is still the 21 that was offered, since the refused request set no other.
    EXPECT_EQ(mark.CallLines().back(),
              "\tPltGetUser returned result = -1, user:0, name:, size:21");
}

// A count of 0 builds nothing. Before the first list the caller gets an empty text rather than
// NULL, and after it the very pointer returned last, with its text unchanged.
TEST_F(UserListTest, NoUsersGiveAnEmptyTextAndLaterTheLastList)
{
    desk.SetInstAide("UserCount=0\n");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    LPSTR pszEmpty = dll.GetUserList(nullptr);
    ASSERT_NE(pszEmpty, nullptr);
    EXPECT_STREQ(pszEmpty, "");
    EXPECT_EQ(mark.CallLines().back(), "\tUser list is empty");

    desk.SetInstAide(Users({"Home"}));
    LPSTR pszFirst = dll.GetUserList(nullptr);
    EXPECT_STREQ(pszFirst, "Home\r\n");
    desk.SetInstAide("UserCount=0\n");
    // Compares addresses, not texts: no new copy of the list is made.
    EXPECT_EQ(dll.GetUserList(nullptr), pszFirst);
    EXPECT_STREQ(pszFirst, "Home\r\n");
}

// A caller may still hold the pointer of an earlier call, so a new list must neither overwrite nor
// free the old block. Reading pszFirst after the second call depends on that.
TEST_F(UserListTest, ANewListGoesToANewAddressAndTheOldOneStaysReadable)
{
    desk.SetInstAide(Users({"Home", "Work"}));
    dh::Library lib;
    palm::Exports dll(lib);
    LPSTR pszFirst = dll.GetUserList(nullptr);
    desk.SetInstAide(Users({"Laptop"}));
    LPSTR pszSecond = dll.GetUserList(nullptr);
    EXPECT_NE(pszSecond, pszFirst);
    EXPECT_STREQ(pszSecond, "Laptop\r\n");
    EXPECT_STREQ(pszFirst, "Home\r\nWork\r\n");
}

// Each name takes 23 characters with its line end, so 35 of them make 805. The next would reach
// 805 + 21 = 826, over the cap of 813.
TEST_F(UserListTest, FortyLongNamesStopAtTheThirtyFifth)
{
    Lines names;
    for (int i = 0; i < 40; i++)
        names.push_back(Name21(i));
    desk.SetInstAide(Users(names));
    dh::Library lib;
    palm::Exports dll(lib);
    std::string expected;
    for (int i = 0; i < 35; i++)
        expected += names[i] + "\r\n";
    LPSTR pszList = dll.GetUserList(nullptr);
    EXPECT_EQ(strlen(pszList), 805u);
    EXPECT_EQ(pszList, expected);
    // 35 names kept and one more asked for, because a name's length is known only once it has been
    // fetched. The last four users are not asked for.
    EXPECT_EQ(GetUserCalls().size(), 36u);
}

// The cap is compared with the text so far plus the name, without the name's line end. So 805 + 8
// = 813 passes, and the line end takes the list to 815. From there even the empty name is over the
// cap and ends the list.
TEST_F(UserListTest, ANameThatReachesTheCapExactlyStaysAndTheNextEndsTheList)
{
    Lines names;
    for (int i = 0; i < 35; i++)
        names.push_back(Name21(i));
    names.insert(names.end(), {"Eight_ch", "", "Never"});      // 805 + 8 = 813
    desk.SetInstAide(Users(names));
    dh::Library lib;
    palm::Exports dll(lib);
    LPSTR pszList = dll.GetUserList(nullptr);
    EXPECT_EQ(strlen(pszList), 815u);
    EXPECT_EQ(std::string(pszList).substr(805), "Eight_ch\r\n");
    // 35 long names, "Eight_ch" and the empty one make 37.
    EXPECT_EQ(GetUserCalls().size(), 37u);      // "Never" is not asked for
}

TEST_F(UserListTest, WithoutTheEntryPointsNoListIsBuilt)
{
    // Replaces the complete install aide that SetUp put there.
    desk.PutInstAide("no-PltGetUser");
    desk.SetInstAide(Users({"Home"}));
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetUserList(nullptr), "");
    Lines lines = mark.CallLines();
    ASSERT_GE(lines.size(), 2u);
    // The 37 characters end just before the value of PltGetUserCount, which this test leaves open.
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 37), "\tPltGetUser() = 0, PltGetUserCount() ");
    EXPECT_EQ(lines.back(), "\tFailed - could not get entry points");
    // One missing entry point is enough: the other is not called either.
    EXPECT_TRUE(desk.InstAideCalls().empty());
}

// The install aide is loaded from a folder that the Conduit Manager names, and the two are
// released in the reverse order of loading.
TEST_F(UserListTest, UnloadingReleasesTheInstallAideBeforeTheConduitManager)
{
    desk.SetCondMgr("Log=" + desk.instAideLog + "\n");     // one log shows the order of both
    desk.SetInstAide(Users({"Home"}));
    dh::Library lib;
    palm::Exports dll(lib);
    ASSERT_STREQ(dll.GetUserList(nullptr), "Home\r\n");
    lib.Unload();
    // These two checks see only the modules of this process; the order of release comes from the
    // detach lines in the log.
    EXPECT_EQ(GetModuleHandleA("CondMgr.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("InstAide.dll"), nullptr);
    EXPECT_EQ(palm::Grep(palm::LogLines(desk.instAideLog), "detach "),
              (Lines{"detach " + desk.core + "\\InstAide.dll", "detach " + desk.SystemCondMgr()}));
}

// Stands outside UserListTest, whose SetUp would put the install aide in place.
TEST(UserListLoad, WithoutTheInstallAideEveryCallTriesAgain)
{
    palm::Desktop desk("ul-noaide");
    desk.PutSystemCondMgr();
    desk.SetInstAide(Users({"Home"}));
    dh::Library lib;
    palm::Exports dll(lib);
    // The lines that each failed load ends with, whichever export asked for it. Error 126 is
    // ERROR_MOD_NOT_FOUND.
    const Lines tail = {"\t\tLoading InstAid...",
                        "\t\tLoading InstAid from " + desk.core + "\\InstAide.dll",
                        "\t\tFailed - could not load InstAide.dll",
                        "\t\tFailed - loading " + desk.core + "\\InstAide.dll gave error 126"};
    // The second round shows that a failure is not remembered: the whole load is tried and traced
    // again, so an install aide that turns up later can still be found.
    for (int call = 0; call < 2; call++) {
        dh::TraceMark mark;
        EXPECT_STREQ(dll.GetUserList(nullptr), "");
        Lines lines = mark.CallLines();
        ASSERT_GE(lines.size(), 5u);
        // The four lines before the last one, which is the export's own and is checked by itself.
        EXPECT_EQ(Lines(lines.end() - 5, lines.end() - 1), tail);
        EXPECT_EQ(lines.back(), "\tFailed - InstAide.dll not loaded, no new user list");
    }
    // InstallFile goes through the same load, but reports the failure as -1 and with a last line
    // of its own.
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", "C:\\*.prc"), -1);
    Lines lines = mark.CallLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(Lines(lines.end() - 5, lines.end() - 1), tail);
    EXPECT_EQ(lines.back(), "\tFailed - could not load InstAid.dll");
}

// The limit comes from MAX_PATH: 246 characters, the 13 of "\InstAide.dll" and a terminator make
// exactly 260. One more character in the folder would leave no room for the terminator.
TEST(UserListLoad, ACoreFolderOf246FitsAndOneOf247FailsTheLoad)
{
    palm::Desktop desk("ul-longcore");
    desk.PutSystemCondMgr();
    desk.SetInstAide(Users({"Home"}));
    palm::EdgeFolders edge(desk, 246, palm::InstAideBuild(), "InstAide.dll");
    const std::string &fits = edge.fits, &over = edge.over;
    {
        // The core folder is the HotSync path without its last part, so "\H" is cut off again and
        // does not count towards the length.
        desk.SetCondMgr("HotSyncPath=" + over + "\\H\n");
        dh::Library lib;
        palm::Exports dll(lib);
        dh::TraceMark mark;
        EXPECT_STREQ(dll.GetUserList(nullptr), "");
        // The last line is the general one about the missing list; the cause stands just before
        // it.
        EXPECT_EQ(mark.CallLines().end()[-2], "\tFailed - Palm core path longer than 246 characters");
    }
    desk.SetCondMgr("HotSyncPath=" + fits + "\\H\n");
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_STREQ(dll.GetUserList(nullptr), "Home\r\n");
}

// Answers of PltGetUser that break its promises: the list stays in bounds.
TEST_F(UserListTest, AnOverlongResultIsCutAtTwentyOneCharacters)
{
    // User 0 has a short name with a result of 30, user 1 a name that really has 30 characters.
    // Both are reported as cut, but "Home" stays whole because its text ends before the limit.
    std::string longName = palm::Filler(30, 'n');
    desk.SetInstAide(Users({"Home", longName}) + "UserResult=0:30\n");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetUserList(nullptr), ("Home\r\n" + longName.substr(0, 21) + "\r\n").c_str());
    Lines lines = mark.CallLines();
    EXPECT_EQ(palm::Grep(lines, "\tFailed - name of user"),
              (Lines{"\tFailed - name of user 0 longer than 21 characters, cut",
                     "\tFailed - name of user 1 longer than 21 characters, cut"}));
}

TEST_F(UserListTest, AnUnterminatedNameIsReadNoFurtherThanItsRoom)
{
    // The names fill all 21 characters and come without a terminator, so their end has to be set
    // by the list's own code.
    desk.SetInstAide(Users({Name21(1), Name21(2)}) + "Unterminated=1\n");
    dh::Library lib;
    palm::Exports dll(lib);
    // Same size as the list for two users, 47 bytes. If the block is reused, a read past a name
    // would bring up a 'Z'. The heap does not promise the reuse, and the expected text is the same
    // without it.
    void *pDirty = malloc(2 * 23 + 1);      // the list is likely to get this block back
    memset(pDirty, 'Z', 2 * 23 + 1);
    free(pDirty);
    dh::TraceMark mark;
    EXPECT_EQ(std::string(dll.GetUserList(nullptr)), Name21(1) + "\r\n" + Name21(2) + "\r\n");
    Lines lines = mark.CallLines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tPltGetUser returned result = 21, user:0, name:" + Name21(1) + ", size:22",
                     "\tPltGetUser returned result = 21, user:1, name:" + Name21(2) + ", size:22"}));
}

// The fuzz found lists holding bytes that the install aide never wrote for
// that name (the heap's leftovers, line ends and TABs among them). Here
// they are what a refused name left in the same room.
TEST_F(UserListTest, AShortNameWithoutItsEndAnsweredAsLongerKeepsOnlyWhatWasWritten)
{
    // User 0 writes 21 times 'Z' and is refused with -5, so "Ann" goes into the same room. Her
    // result claims 21 characters, and without clearing the room first the list would show "Ann"
    // followed by 18 leftover 'Z'.
    desk.SetInstAide(Users({std::string(21, 'Z'), "Ann"}) +
                     "Unterminated=1\nUserResult=0:-5\nUserResult=1:21\n");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetUserList(nullptr), "Ann\r\n");
    EXPECT_EQ(palm::Grep(mark.CallLines(), "\tPltGetUser returned result = 21"),
              (Lines{"\tPltGetUser returned result = 21, user:1, name:Ann, size:4"}));
}

TEST_F(UserListTest, ANameWrittenWithANegativeResultIsNotKept)
{
    // "Junk" is written into the list's room before the result of -5 is known, so the list must
    // still end right after "Home\r\n".
    desk.SetInstAide(Users({"Home", "Junk"}) + "UserResult=1:-5\n");
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_STREQ(dll.GetUserList(nullptr), "Home\r\n");
}

// Counts beyond any HotSync installation are refused before a list is
// allocated or a name asked for: the earlier list stays. (The count of
// millions that a 64-bit process could allocate took 23 minutes; a 32-bit
// one built no list only because its allocation failed.)
class UserCountTest : public UserListTest, public ::testing::WithParamInterface<int> {};

TEST_P(UserCountTest, ACountBeyondAnyInstallationBuildsNoList)
{
    desk.SetInstAide(Users({"Home"}));
    dh::Library lib;
    palm::Exports dll(lib);
    LPSTR pszFirst = dll.GetUserList(nullptr);
    ASSERT_STREQ(pszFirst, "Home\r\n");

    // UserCount overrides the number of User lines: one name, but the count under test.
    desk.SetInstAide(Users({"Home"}) + "UserCount=" + std::to_string(GetParam()) + "\n");
    // The first list has already asked for a user, so the check below is against this number and
    // not against 0.
    size_t nAsked = GetUserCalls().size();
    dh::TraceMark mark;
    EXPECT_EQ(dll.GetUserList(nullptr), pszFirst);
    EXPECT_STREQ(pszFirst, "Home\r\n");
    Lines lines = mark.CallLines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tUser count = " + std::to_string(GetParam()),
                     "\tFailed - user count over 1000, more than any HotSync installation holds; no list"}));
    EXPECT_EQ(GetUserCalls().size(), nAsked);
}

// 1001 is the first count refused; 1000 is still accepted in TheLargestCountIsAskedInFull. With
// INT_MAX the size, 23 bytes for each user, would not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(Counts, UserCountTest, ::testing::Values(1001, 1000000, 93368087, INT_MAX));

// Users 3 to 999 have no name and add nothing. The text stays far below the cap, so nothing ends
// the loop early and each of the 1000 is asked for.
TEST_F(UserListTest, TheLargestCountIsAskedInFull)
{
    desk.SetInstAide(Users({"Home", "", "Work"}) + "UserCount=1000\n");
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_STREQ(dll.GetUserList(nullptr), "Home\r\nWork\r\n");
    EXPECT_EQ(GetUserCalls().size(), 1000u);
}

// Many short names fill the list only after hundreds of users: the last
// asked for is still the one that did not fit.
TEST_F(UserListTest, TheUserAfterAFullListOfShortNamesIsNotAskedFor)
{
    // Users 0 to 270 fill the list exactly, 271 * 3 = 813. User 271 is fetched and would make 814,
    // so it is the first left out, and the calls for users 0 to 271 are 272.
    desk.SetInstAide(Users(Lines(400, "s")));       // each takes 3 of the 813 characters
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(strlen(dll.GetUserList(nullptr)), 813u);
    EXPECT_EQ(mark.CallLines().back(),
              "\tFailed - user list full at 813 characters, users from 271 on left out");
    EXPECT_EQ(GetUserCalls().size(), 272u);
}

// A failed search for the install aide ends on a line that says so, after
// the lines of the step that failed.
struct NoAideCase {
    const char *name;
    bool condMgr;           // a Conduit Manager found by name
    const char *settings;
    const char *line;       // the line before the last
};

class NoInstallAideTest : public ::testing::TestWithParam<NoAideCase> {};

TEST_P(NoInstallAideTest, EndsOnAFailedLine)
{
    const NoAideCase &c = GetParam();
    palm::Desktop desk("ul-noaidepath");
    if (c.condMgr)
        desk.PutSystemCondMgr();
    // The install aide is in place in every case, so the failure can only come from the search for
    // its folder.
    desk.PutInstAide();
    desk.SetCondMgr(c.settings);
    desk.SetInstAide(Users({"Home"}));
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetUserList(nullptr), "");
    Lines lines = mark.CallLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{c.line, "\tFailed - InstAide.dll not loaded, no new user list"}));
    EXPECT_TRUE(desk.InstAideCalls().empty());
}

// The first case fails on loading the Conduit Manager, the others on the path it gives.
// NothingWritten ends like EmptyPath: a request that leaves the buffer untouched must count as an
// empty path, not as whatever the buffer held.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoInstallAideTest,
    ::testing::Values(
        NoAideCase{"NoConduitManager", false, "", "\t\tFailed - loading .\\CondMgr.dll gave error 126"},
        NoAideCase{"PathRequestFails", true, "Fail=CmGetHotSyncExecPath:-7\n",
                   "\t\tCmGetHotSyncExecPath failed with result -7"},
        NoAideCase{"EmptyPath", true, "HotSyncPath=\n", "\t\tCmGetHotSyncExecPath path is empty"},
        NoAideCase{"NothingWritten", true, "WritesNothing=1\n", "\t\tCmGetHotSyncExecPath path is empty"}),
    [](const ::testing::TestParamInfo<NoAideCase> &info) { return info.param.name; });

}  // namespace
