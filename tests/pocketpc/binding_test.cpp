// The Remote API binding, seen through both exports: rapi.dll loaded once
// by its bare name, used only with all fifteen entry points, tried again
// while it is missing.
#include "device.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Binding, WithoutRapiBothExportsFailBeforeAnyDialogAndTryAgain)
{
    ppc::Device dev("ppc-bind", "none");
    dev.PutLocal("setup.cab", "x");
    std::string local = dev.Local("setup.cab");
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), ppc::kEFail);
    EXPECT_EQ(dev.AppPresent(), ppc::kEFail);
    EXPECT_EQ(dev.InstallFile(local.c_str(), "\\Temp"), ppc::kEFail);
    EXPECT_EQ(mark.Lines(), (Lines{"PPCAppPresent()", "\t_LoadRAPI()", "\t\tcould not load rapi.dll",
                                   "\treturning -2147467259",
                                   "PPCAppPresent()", "\t_LoadRAPI()", "\t\tcould not load rapi.dll",
                                   "\treturning -2147467259",
                                   "PPCInstallFile(localfile:" + local + ", CE path:\\Temp, retry:1)",
                                   "\t_LoadRAPI()", "\t\tcould not load rapi.dll",
                                   "\treturning 80004005"}));
    EXPECT_TRUE(dev.created.empty());
}

TEST(Binding, LoadsFromTheSystemSearchOnceAndKeepsIt)
{
    ppc::Device dev("ppc-bind");
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), ERROR_PATH_NOT_FOUND);
    Lines first = mark.Lines();
    mark.Reset();
    EXPECT_EQ(dev.AppPresent(), ERROR_PATH_NOT_FOUND);
    Lines second = mark.Lines();
    ASSERT_GE(first.size(), 3u);
    ASSERT_GE(second.size(), 3u);
    EXPECT_EQ(Lines(first.begin(), first.begin() + 3),
              (Lines{"PPCAppPresent()", "\t_LoadRAPI()", "\t\tLoaded rapi.dll using system path"}));
    EXPECT_EQ(Lines(second.begin(), second.begin() + 3),
              (Lines{"PPCAppPresent()", "\t_LoadRAPI()", "\t\trapi.dll already loaded"}));
    char sz[MAX_PATH];
    GetModuleFileNameA(GetModuleHandleA("rapi.dll"), sz, MAX_PATH);
    EXPECT_NE(std::string(sz).find("\\sim\\device\\full\\rapi.dll"), std::string::npos) << sz;
}

TEST(Binding, ALibraryWithoutCeRapiGetErrorIsNeverUsed)
{
    ppc::Device dev("ppc-bind", "no-CeRapiGetError");
    dev.PutLocal("setup.cab", "x");
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), ppc::kEFail);
    EXPECT_EQ(dev.AppPresent(), ppc::kEFail);
    EXPECT_EQ(dev.InstallFile(dev.Local("setup.cab").c_str(), "\\Temp"), ppc::kEFail);
    // Every call says why it fails, not only the first (the fuzz found the
    // later ones ending after "rapi.dll already loaded").
    Lines lines = mark.Lines();
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 10),
              (Lines{"PPCAppPresent()", "\t_LoadRAPI()", "\t\tLoaded rapi.dll using system path",
                     "\t\tcould not get function pointers", "\treturning -2147467259",
                     "PPCAppPresent()", "\t_LoadRAPI()", "\t\trapi.dll already loaded",
                     "\t\tcould not get function pointers", "\treturning -2147467259"}));
    EXPECT_EQ(lines[12], "\t\trapi.dll already loaded");
    EXPECT_EQ(lines[13], "\t\tcould not get function pointers");
    EXPECT_EQ(lines[14], "\treturning 80004005");
    EXPECT_TRUE(dev.calls.empty());
    EXPECT_TRUE(dev.created.empty());
}

TEST(Binding, TheLastDetachReleasesRapi)
{
    dh::ScratchDir dir("ppc-bind");
    dh::WriteFileBytes(dir / "rapi.ini", "DeviceRoot=" + (dir / "device") + "\r\nLog=off\r\n");
    dh::SetEnv("DOCKHAND_RAPI_INI", (dir / "rapi.ini").c_str());
    ASSERT_TRUE(SetDllDirectoryA((dh::BinDir() + "\\sim\\device\\full").c_str()));
    ppc::InitProgressClass();
    {
        dh::Library lib;
        EXPECT_EQ(lib.Proc<int(WINAPI *)(void)>("PPCAppPresent")(), ERROR_PATH_NOT_FOUND);
        EXPECT_NE(GetModuleHandleA("rapi.dll"), nullptr);
    }
    EXPECT_EQ(GetModuleHandleA("rapi.dll"), nullptr);
    SetDllDirectoryA(nullptr);
    dh::SetEnv("DOCKHAND_RAPI_INI", nullptr);
}

}  // namespace
