// A fixed slice of the fuzz of the outside libraries' answers, as CI runs it
// (scripts/fuzz runs any other): each seed in a child host of its own, a
// few at a time, every check after every call. A failure names the seed
// and the command that replays it.
#include "fixture.h"

namespace {

const char kSlice[] = "1 200";
const int kJobs = 8;

TEST(RobustFuzz, AFixedSliceOfSeedsPassesEveryCheck)
{
    dh::ScratchDir dir("fuzz");
    dh::ProcessOutput out = dh::RunCaptured("\"" + dh::BinDir() + "\\robust_host.exe\" fuzzrun \"" +
                                                dir.Path() + "\" " + kSlice + " " + std::to_string(kJobs),
                                            280000);
    printf("%s", out.out.c_str());
    EXPECT_EQ(out.code, 0) << out.out << out.err;
    EXPECT_NE(out.out.find("seeds 1-200: 200 run, 1600 calls, 0 failures"), std::string::npos) << out.out;
}

}  // namespace
