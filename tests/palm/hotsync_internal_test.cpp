// The shutdown message and its time limit, called directly with limits that
// a test can wait for: a HotSync Manager that takes the message and never
// answers is given up once the limit has passed; one that answers within it
// counts as stopped.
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
    dh::TraceMark mark;
    EXPECT_EQ(_SendShutdown(hotsync.Window(), 300), 0);
    EXPECT_EQ(mark.CallLines(),
              (Lines{"\tFailed - HotSync Manager is hung or did not handle the shutdown message "
                     "within 300 ms: error 1460"}));
    EXPECT_EQ(palm::Grep(desk.HotSyncLog(), "message "), (Lines{"message 0xBEC5 wParam 1 sent"}));
    EXPECT_FALSE(hotsync.WaitForExit(0));
}

TEST_F(SendShutdown, AnAnswerWithinTheLimitCounts)
{
    palm::HotSyncProcess hotsync(palm::HotSyncBuild(), kTestClass, "/shutdown-delay 200");
    dh::TraceMark mark;
    EXPECT_EQ(_SendShutdown(hotsync.Window(), 5000), 1);
    EXPECT_EQ(mark.Text(), "");
    EXPECT_TRUE(hotsync.WaitForExit());
}

}  // namespace
