// The x64 library reaches the Palm Desktop libraries through its 32-bit
// helper: where 32-bit programs cannot run, every test of a program that
// links this is reported as skipped with the reason.
#include <gtest/gtest.h>

namespace {

class Needs32Bit : public ::testing::Environment {
public:
    void SetUp() override
    {
        static const char kReason[] = DOCKHAND_NO_32BIT_REASON;
        if (kReason[0])
            GTEST_SKIP() << "the x64 library's Palm exports need its 32-bit helper, and "
                         << kReason;
    }
};

const ::testing::Environment *const gpNeeds32Bit =
    ::testing::AddGlobalTestEnvironment(new Needs32Bit);

}  // namespace
