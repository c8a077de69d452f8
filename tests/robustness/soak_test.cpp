// A thousand calls in one process, cycling through the exports against the
// stand-ins: nothing may pile up. Handles and loaded modules must be the
// same at the end as after the first cycle; private memory may grow by heap
// noise only, since none of these calls keeps anything on purpose (the
// user lists, which GetUserList does keep, are left out of the cycle).
#include "device.h"
#include "palm_fixture.h"
#include <psapi.h>

namespace {

struct Usage {
    DWORD  handles = 0;
    DWORD  modules = 0;
    SIZE_T privateBytes = 0;
};

// Counted by hand: Wine answers GetProcessHandleCount and PrivateUsage
// with 0. A handle value is valid when GetHandleInformation accepts it; the
// private memory is the committed private memory of the address space.
DWORD CountHandles()
{
    DWORD n = 0, dwFlags;
    for (ULONG_PTR v = 4; v < 0x20000; v += 4)
        if (GetHandleInformation((HANDLE)v, &dwFlags))
            n++;
    return n;
}

SIZE_T PrivateCommitted()
{
    SIZE_T cb = 0;
    MEMORY_BASIC_INFORMATION mbi;
    for (char *p = nullptr; VirtualQuery(p, &mbi, sizeof(mbi)) == sizeof(mbi);
         p = (char *)mbi.BaseAddress + mbi.RegionSize)
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE)
            cb += mbi.RegionSize;
    return cb;
}

Usage Measure()
{
    Usage u;
    u.handles = CountHandles();
    HMODULE ahModules[1024];
    DWORD cbNeeded = 0;
    EnumProcessModules(GetCurrentProcess(), ahModules, sizeof(ahModules), &cbNeeded);
    u.modules = cbNeeded / sizeof(HMODULE);
    u.privateBytes = PrivateCommitted();
    return u;
}

TEST(Soak, AThousandCallsLeaveNoHandleModuleOrMemoryBehind)
{
    palm::Desktop desk("soak-palm");
    ppc::Device dev("soak-ppc");
    desk.PutPrivateCondMgr();
    desk.PutInstalledCondMgr();
    desk.PutInstAide();
    desk.SetInstAide("User=Home\n");
    // The stand-ins' logs would only grow files; the trace stays on.
    desk.SetCondMgr("Log=off\n");
    dev.Configure("Log=off\r\n");
    dh::MakeDirs(desk.scratch / "files");
    dh::WriteFileBytes(desk.scratch / "files\\app.prc", "prc");
    dev.PutLocal("app.cab", ppc::Bytes(3000));
    palm::Exports x(dev.Lib());
    std::string local = desk.local + "\\";
    std::string files = desk.scratch / "files\\app.prc";
    std::string cab = dev.Local("app.cab");

    auto cycle = [&]() {
        EXPECT_EQ(dev.InstallFile(cab.c_str(), "\\App"), 0);
        EXPECT_EQ(x.InstallConduit(local.c_str(), "TLRX", "Title", nullptr, nullptr, nullptr,
                                   "Name", 2), 0);
        EXPECT_STREQ(x.GetCorePath(local.c_str()), desk.core.c_str());
        EXPECT_EQ(x.StartHotSync(local.c_str(), 0, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(x.InstallFile(local.c_str(), "Home", files.c_str()), 0);
    };

    cycle();
    Usage first = Measure();
    for (int i = 1; i < 200 && !HasFailure(); i++)
        cycle();
    Usage last = Measure();

    EXPECT_EQ(last.handles, first.handles);
    EXPECT_EQ(last.modules, first.modules);
    EXPECT_LE(last.privateBytes, first.privateBytes + 256 * 1024)
        << "private memory grew from " << first.privateBytes << " to " << last.privateBytes;
    RecordProperty("private_growth_bytes",
                   std::to_string((long long)last.privateBytes - (long long)first.privateBytes));
    printf("after the first cycle: %lu handles, %lu modules, %lu private bytes\n"
           "after 200 cycles:      %lu handles, %lu modules, %lu private bytes\n",
           first.handles, first.modules, (unsigned long)first.privateBytes, last.handles,
           last.modules, (unsigned long)last.privateBytes);
}

}  // namespace
