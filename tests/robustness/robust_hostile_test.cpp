// Every export with missing, empty, long, format-like, non-ASCII and badly
// ended texts in every position (the table is in hostile_cases.cpp, run by
// the child host). A case that ends the host is reported and the host is
// started again with the next case.
#include "staged_host.h"
#include "guard.h"
#include <stdlib.h>

namespace {

// The harness itself: a text ends right before a page that cannot be read.
TEST(RobustGuard, TheByteAfterATextsTerminatorCannotBeRead)
{
    std::string text = "abc";
    robust::GuardedText t(&text);
    EXPECT_STREQ(t.Get(), "abc");
    EXPECT_FALSE(IsBadReadPtr(t.Get(), 4));
    EXPECT_TRUE(IsBadReadPtr(t.Get() + 4, 1));
    EXPECT_EQ(robust::GuardedText(nullptr).Get(), nullptr);
}

struct Progress {
    int cases = -1;                 // as the host counts them
    int ended = 0;                  // cases the host finished or that ended it
    int next = 0;                   // where the next host starts
    bool done = false;
    std::vector<std::string> failures;
};

// Reads one run of the host; a case begun and not ended ended the host.
void ReadRun(const dh::ProcessOutput &out, Progress *pr)
{
    std::string begun;
    for (const std::string &line : dh::SplitLines(out.out)) {
        if (line.compare(0, 6, "cases ") == 0)
            pr->cases = atoi(line.c_str() + 6);
        else if (line.compare(0, 6, "begin ") == 0)
            begun = line.substr(6);
        else if (line.compare(0, 4, "end ") == 0) {
            begun.clear();
            pr->ended++;
            pr->next = atoi(line.c_str() + 4) + 1;
            if (line.find(" FAIL ") != std::string::npos)
                pr->failures.push_back(line.substr(4));
        } else if (line == "done")
            pr->done = true;
    }
    if (!begun.empty()) {
        pr->failures.push_back(begun + ": ended the host with exit code " + std::to_string(out.code));
        pr->ended++;
        pr->next = atoi(begun.c_str()) + 1;
    }
}

TEST(RobustHostileInput, EveryExportTakesEveryTextInEveryPosition)
{
    robust::StagedHost host;
    Progress pr;
    int nRun = 0;
    for (; nRun < 40 && !pr.done; nRun++) {
        int nBefore = pr.ended;
        dh::ProcessOutput out = host.Run("hostile", std::to_string(pr.next), 100000);
        if (getenv("DH_ROBUST_VERBOSE"))
            printf("%s", out.out.c_str());
        ReadRun(out, &pr);
        if (pr.ended == nBefore) {
            ADD_FAILURE() << "the host made no progress, exit code " << out.code << "\n" << out.out;
            break;
        }
    }
    printf("%d cases in %d runs of the host\n", pr.ended, nRun);
    EXPECT_TRUE(pr.done);
    EXPECT_GT(pr.cases, 0);
    EXPECT_EQ(pr.ended, pr.cases);
    std::string list;
    for (const std::string &f : pr.failures)
        list += f + "\n";
    EXPECT_TRUE(pr.failures.empty()) << pr.failures.size() << " cases failed:\n" << list;
}

}  // namespace
