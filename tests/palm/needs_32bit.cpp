// The x64 library reaches the Palm Desktop libraries through its 32-bit
// helper: where 32-bit programs cannot run, a program that links this main
// lists its tests as usual, and a run of them runs none and says that they
// are skipped and why, in the words that CTest takes for a skip.
#include <stdio.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    static const char kReason[] = DOCKHAND_NO_32BIT_REASON;
    ::testing::InitGoogleTest(&argc, argv);
    if (kReason[0] && !GTEST_FLAG_GET(list_tests)) {
        printf("[  SKIPPED ] the x64 library's Palm exports need its 32-bit helper, and %s\n", kReason);
        return 0;
    }
    return RUN_ALL_TESTS();
}
