// The Conduit Manager loader called directly, with the library's state in
// view: what a load after a success leaves alone, and what _GetCorePath
// refuses before it asks anything.
#include "palm_fixture.h"
#include "core/module.h"
#include "core/trace.h"
#include "palm/palm.h"

namespace {

// Calls the loader's own functions instead of its exports, so the module globals it fills are
// there to read and outlive each test. TearDown puts them back: a module left in place would make
// the next _LoadCondMgr return 1 at once without looking for anything.
class CondMgrInternal : public ::testing::Test {
protected:
    void SetUp() override { _OpenTrace(dh::kTracePath); }
    void TearDown() override
    {
        // Runs while desk still exists, since a fixture's members are destroyed only after
        // TearDown.
        _ReleasePalmLibraries(FALSE);
        gwszLocalPath[0] = L'\0';
        if (gpTrace)
            fclose(gpTrace);
        gpTrace = nullptr;
    }
    palm::Desktop desk{"cm-internal"};
};

TEST_F(CondMgrInternal, ALoadAfterASuccessTracesNothingAndKeepsTheLocalPath)
{
    desk.PutSystemCondMgr();
    ASSERT_EQ(_LoadCondMgr("C:\\Second"), 1);
    EXPECT_STREQ(gwszLocalPath, L"C:\\Second");
    HMODULE hLoaded = ghCondMgr;

    dh::TraceMark mark;
    EXPECT_EQ(_LoadCondMgr("C:\\Third"), 1);
    EXPECT_EQ(ghCondMgr, hLoaded);
    EXPECT_STREQ(gwszLocalPath, L"C:\\Second");
    EXPECT_EQ(mark.Text(), "");
}

TEST_F(CondMgrInternal, AnEmptyOrMissingLocalPathKeepsTheStoredOne)
{
    wcscpy(gwszLocalPath, L"C:\\Stored");
    // No Conduit Manager has been put in place, so both loads search and fail with 0; the stored
    // path must survive that failure too.
    EXPECT_EQ(_LoadCondMgr(""), 0);
    EXPECT_STREQ(gwszLocalPath, L"C:\\Stored");
    EXPECT_EQ(_LoadCondMgr(nullptr), 0);
    EXPECT_STREQ(gwszLocalPath, L"C:\\Stored");
}

TEST_F(CondMgrInternal, GetCorePathRefusesMissingArgumentsWithoutAsking)
{
    desk.PutSystemCondMgr();
    ASSERT_EQ(_LoadCondMgr(nullptr), 1);
    char sz[MAX_PATH] = "kept";
    struct {
        HMODULE h;
        char *psz;
        int cb;
    } cases[] = {{nullptr, sz, MAX_PATH}, {ghCondMgr, nullptr, MAX_PATH}, {ghCondMgr, sz, 0},
                 {ghCondMgr, sz, -1}};
    for (const auto &c : cases) {
        // A new mark for each case, so the text holds that call's trace alone: the entry line and
        // nothing after it.
        dh::TraceMark mark;
        EXPECT_EQ(_GetCorePath(c.h, c.psz, c.cb), 0);
        EXPECT_EQ(mark.Text(), "\t_GetCorePath()\r\n");
    }
    EXPECT_STREQ(sz, "kept");
    EXPECT_TRUE(desk.CondMgrCalls().empty());
}

TEST_F(CondMgrInternal, ASmallBufferGetsTheRequiredSize)
{
    desk.PutSystemCondMgr();
    ASSERT_EQ(_LoadCondMgr(nullptr), 1);
    std::string exe = desk.core + "\\HotSync.exe";
    // "\\HotSync.exe" alone has 12 characters, so 10 bytes are too few whatever the core folder
    // is. The size traced counts the terminator: a path of 40 characters asks for 41.
    char sz[10] = "kept";
    dh::TraceMark mark;
    EXPECT_EQ(_GetCorePath(ghCondMgr, sz, sizeof(sz)), 0);
    EXPECT_EQ(mark.CallLines(),
              (std::vector<std::string>{
                  "\t_GetCorePath()",
                  "\t\tCmGetHotSyncExecPath failed ERR_BUFFER_TOO_SMALL: required size " +
                      std::to_string(exe.size() + 1)}));
    EXPECT_STREQ(sz, "kept");
}

}  // namespace
