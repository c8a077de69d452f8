// A thousand calls in one host, cycling through all ten exports against the
// stand-ins (soak_host.cpp): the handles and modules of the process are the
// same at the end as after the first round, and its memory grows by the
// user lists that GetUserList keeps on purpose and by nothing else.
#include "staged_host.h"
#include <stdio.h>

namespace {

struct Usage {
    unsigned long handles = 0, modules = 0, privateBytes = 0, heapBytes = 0;
};

bool ReadUsage(const std::string &line, const char *pszWhen, Usage *pu)
{
    std::string format = std::string(pszWhen) + " handles %lu modules %lu private %lu heap %lu";
    return sscanf(line.c_str(), format.c_str(), &pu->handles, &pu->modules, &pu->privateBytes,
                  &pu->heapBytes) == 4;
}

TEST(RobustSoak, AThousandCallsKeepNothingButTheUserLists)
{
    robust::StagedHost host;
    dh::ProcessOutput out = host.Run("soak", "1000");
    ASSERT_EQ(out.code, 0) << out.out << out.err;
    Usage first, last;
    int nCalls = 0, nFailed = -1, nLists = 0;
    bool bFirst = false, bLast = false;
    for (const std::string &line : dh::SplitLines(out.out)) {
        bFirst |= ReadUsage(line, "first", &first);
        bLast |= ReadUsage(line, "last", &last);
        sscanf(line.c_str(), "calls %d failed %d lists %d", &nCalls, &nFailed, &nLists);
    }
    ASSERT_TRUE(bFirst && bLast) << out.out;
    printf("%s", out.out.c_str());
    EXPECT_EQ(nCalls, 1000);
    EXPECT_EQ(nFailed, 0) << out.out;
    EXPECT_EQ(last.handles, first.handles);
    EXPECT_EQ(last.modules, first.modules);
    // Each list of the two users is 2 * 23 + 1 bytes, in a heap block of at
    // most 64 usable bytes.
    unsigned long cbKept = nLists * 47ul, cbKeptMax = nLists * 64ul;
    EXPECT_GE(last.heapBytes, first.heapBytes + cbKept);
    EXPECT_LE(last.heapBytes, first.heapBytes + cbKeptMax);
    // The heap commits in steps of 64 KiB.
    EXPECT_LE(last.privateBytes, first.privateBytes + ((cbKeptMax + 0xFFFF) & ~0xFFFFul) + 0x10000);
}

}  // namespace
