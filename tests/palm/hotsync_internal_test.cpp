// The shutdown message and its time limit, called directly with limits that
// a test can wait for: a HotSync Manager that takes the message and never
// answers is given up once the limit has passed; one that answers within it
// counts as stopped; one that ends a moment after the limit has stopped,
// whether its process can be waited for or only its window watched.
#include "palm_fixture.h"
#include "core/module.h"
#include "core/trace.h"
#include "palm/palm.h"

namespace {

using Lines = std::vector<std::string>;

const char kTestClass[] = "DockhandTestHotSync";

class SendShutdown : public ::testing::Test {
protected:
    void SetUp() override { _OpenTrace(dh::kTracePath); }
    void TearDown() override
    {
        if (gpTrace)
            fclose(gpTrace);
        gpTrace = nullptr;
    }
    palm::Desktop desk{"hs-internal"};
};

TEST_F(SendShutdown, AnAnswerThatNeverComesIsGivenUpAtTheLimit)
{
    palm::HotSyncProcess hotsync(palm::HotSyncBuild(), kTestClass, "/shutdown-delay never");
    for (bool bProcess : {true, false}) {
        SCOPED_TRACE(bProcess ? "with its process" : "without its process");
        HANDLE hProcess = bProcess ? _OpenHotSyncProcess(hotsync.Window()) : nullptr;
        ASSERT_EQ(hProcess != nullptr, bProcess);
        dh::TraceMark mark;
        EXPECT_EQ(_SendShutdown(hotsync.Window(), hProcess, 300), 0);
        EXPECT_EQ(mark.CallLines(),
                  (Lines{"\tFailed - HotSync Manager did not handle the shutdown message within "
                         "300 ms: error 1460"}));
        if (hProcess)
            CloseHandle(hProcess);
    }
    // The second send waits behind the first, which is never answered.
    EXPECT_EQ(palm::Grep(desk.HotSyncLog(), "message "), (Lines{"message 0xBEC5 wParam 1 sent"}));
    EXPECT_FALSE(hotsync.WaitForExit(0));
}

// A HotSync Manager whose process this user may not open, and that ends a
// moment after the send gave up (its window outlives the send): the window
// is watched for as long as a process would be waited for. (Without the
// process nothing was waited for, and the stop failed.)
TEST_F(SendShutdown, WithoutItsProcessAWindowThatGoesAMomentLaterHasStopped)
{
    palm::HotSyncProcess hotsync(palm::HotSyncBuild(), kTestClass,
                                 "/shutdown-delay 700 /exit-in-handler");
    dh::TraceMark mark;
    EXPECT_EQ(_SendShutdown(hotsync.Window(), nullptr, 300), 1);
    EXPECT_EQ(mark.CallLines(), (Lines{"\tHotSync Manager went while it handled the shutdown message"}));
    EXPECT_FALSE(IsWindow(hotsync.Window()));
    EXPECT_TRUE(hotsync.WaitForExit());
}

TEST_F(SendShutdown, AnAnswerWithinTheLimitCounts)
{
    palm::HotSyncProcess hotsync(palm::HotSyncBuild(), kTestClass, "/shutdown-delay 200");
    dh::TraceMark mark;
    EXPECT_EQ(_SendShutdown(hotsync.Window(), nullptr, 5000), 1);
    EXPECT_EQ(mark.Text(), "");
    EXPECT_TRUE(hotsync.WaitForExit());
}

}  // namespace
