// The x64 library's channel to its helper asked directly: what the helper
// answers to a request that the library never sends.
#include "palm_fixture.h"
#include "core/module.h"
#include "core/trace.h"
#include "helper/channel.h"
#include "palm/palm.h"
#include "palm/x64/helper_channel.h"

namespace {

class HelperInternal : public ::testing::Test {
protected:
    void SetUp() override
    {
        _OpenTrace(dh::kTracePath);
        desk.PutInstalledCondMgr();
        condMgr = _LoadPalmLibraryAt((desk.core + "\\CondMgr.dll").c_str());
    }
    void TearDown() override
    {
        if (condMgr)
            _FreePalmLibrary(condMgr);
        _ReleasePalmLibraries(FALSE);
        if (gpTrace)
            fclose(gpTrace);
        gpTrace = nullptr;
    }
    palm::Desktop desk{"hl-internal"};
    HMODULE condMgr = nullptr;
};

TEST_F(HelperInternal, AnUnknownRequestGetsARefusal)
{
    PALM_SKIP_WITHOUT_HELPER();
    ASSERT_NE(condMgr, nullptr);
    dh::TraceMark mark;
    DWORD dw = 0;
    EXPECT_EQ(_HelperRequest(0x55, &dw, sizeof(dw), nullptr, 0, FALSE, "asking something new"), 0);
    EXPECT_EQ(mark.CallLines(),
              std::vector<std::string>{"\t\tFailed - helper Dockhand32.exe refused asking "
                                       "something new: error 1, ended it"});
}

// The helper knows how many arguments each entry point takes, and calls
// none with another count.
TEST_F(HelperInternal, ACallWithAnotherArgumentCountThanItsEntryPointIsRefused)
{
    PALM_SKIP_WITHOUT_HELPER();
    ASSERT_NE(condMgr, nullptr);
    void *pfnTitle = _PalmProcAddress(condMgr, "CmSetCreatorTitle");
    ASSERT_NE(pfnTitle, nullptr);
    dh::TraceMark mark;
    EXPECT_EQ(_CallTextEntry(reinterpret_cast<int(WINAPI *)(const char *)>(pfnTitle), "Tlrx"), -1);
    EXPECT_EQ(mark.CallLines(),
              std::vector<std::string>{"\t\tFailed - helper Dockhand32.exe refused calling "
                                       "CmSetCreatorTitle: error 160, ended it"});
    EXPECT_TRUE(palm::Grep(desk.CondMgrCalls(), "CmSetCreatorTitle").empty());
    EXPECT_TRUE(_PalmLibraryLost(condMgr));
    condMgr = nullptr;
}

// A name that no call of the library takes is not looked up.
TEST_F(HelperInternal, AnEntryPointOfNoKnownShapeIsNotFound)
{
    PALM_SKIP_WITHOUT_HELPER();
    ASSERT_NE(condMgr, nullptr);
    EXPECT_EQ(_PalmProcAddress(condMgr, "DllMain"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_FALSE(_PalmLibraryLost(condMgr));
}

}  // namespace
