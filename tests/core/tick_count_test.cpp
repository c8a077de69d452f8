// GetTickCount carried on to 64 bits, and the unattended device wait timed
// by it: GetTickCount wraps every 49.7 days, and Windows XP has no
// GetTickCount64.
#include <gtest/gtest.h>
#include "core/tick_count.h"
#include "core/unattended.h"

namespace {

struct Carry {
    ULONGLONG ullSeen;
    DWORD dwNow;
    ULONGLONG ullCarried;
};

TEST(TickCount, IsCarriedOnAcrossTheWrap)
{
    const Carry cases[] = {
        {1000, 1500, 1500},                                     // plain time
        {0x100000100ull, 0x100, 0x100000100ull},                // no time
        {0xFFFFFF00ull, 0x100, 0x100000100ull},                 // across the wrap
        {0x1FFFFFFF0ull, 0x10, 0x200000010ull},                 // the second wrap
        {0, 0x7FFFFFFF, 0x7FFFFFFF},                            // 24.8 days at once
        {0xFFFFFFF0ull, 0x7FFFFFEF, 0x17FFFFFEFull},            // the same across the wrap
        {5000, 4990, 5000},                                     // a look overtaken: never back
        {0x100000005ull, 0xFFFFFFF0, 0x100000005ull},           // the same across the wrap
    };
    for (const Carry &c : cases)
        EXPECT_EQ(_CarryTicks(c.ullSeen, c.dwNow), c.ullCarried)
            << std::hex << c.ullSeen << " carried to " << c.dwNow;
}

// A wait of 1 s that starts 0x200 ms before the wrap: each look sees the
// time since the start, on both sides of the wrap.
TEST(TickCount, ADeviceWaitAcrossTheWrapTakesItsTime)
{
    DEVICE_WAIT wait = {0xFFFFFE00ull, 0xFFFFFE00ull + 1000};
    const struct {
        DWORD dwNow;
        ULONGLONG ullLeft;
    } looks[] = {{0xFFFFFF00, 744}, {0xFFFFFFFF, 489}, {0x00000100, 232}, {0x000001E8, 0},
                 {0x00000300, 0}};
    for (const auto &look : looks)
        EXPECT_EQ(_DeviceWaitLeft(&wait, look.dwNow), look.ullLeft) << std::hex << look.dwNow;
}

}  // namespace
