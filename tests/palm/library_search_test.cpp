// Where the Palm libraries come from: CondMgr.dll by name only from the
// system folder or a folder that the host added, never from the host's own
// folder, the current folder or PATH; an install aide finds the libraries
// it imports beside itself; a private copy under a folder that the ANSI
// code page cannot write is found through SetLocalPathW.
#include <algorithm>
#include "palm_fixture.h"
#include "search_stage.h"

namespace {

using Lines = std::vector<std::string>;
using Stage = dh::SearchStage;

// Each copy answers with its own folder and logs beside itself.
const char kMarkedCondMgr[] = "HotSyncPath=%DIR%\\HotSync.exe\r\nLog=%DIR%\\CondMgr.log\r\n";
const Stage::Place kPlanted[] = {Stage::kHostFolder, Stage::kCurrentFolder, Stage::kPathFolder};

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)tolower(c); });
    return s;
}

void PlantCondMgrs(Stage &stage)
{
    dh::SetEnv("DOCKHAND_CONDMGR_INI", nullptr);
    for (Stage::Place p : kPlanted)
        stage.Put(p, palm::CondMgrBuild(), "CondMgr.dll", "CondMgr.ini", kMarkedCondMgr);
}

void ExpectPlantedUntouched(const Stage &stage)
{
    for (Stage::Place p : kPlanted)
        EXPECT_FALSE(dh::FileExists(stage.Folder(p) + "\\CondMgr.log"))
            << "the copy in the " << Stage::Name(p) << " was loaded";
}

TEST(CondMgrSearch, APlantedCopyIsNeverLoadedByName)
{
    Stage stage("cm-planted");
    PlantCondMgrs(stage);
    dh::TraceMark mark;
    // The local path names an empty folder, so the private copy is none of them.
    dh::ProcessOutput r = stage.Run("GetCorePath", stage.Local(), false);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "result \"\"\r\nloaded none\r\n");
    ExpectPlantedUntouched(stage);
    Lines lines = mark.Lines();
    auto at = std::find(lines.begin(), lines.end(), "\t\tDidn't find CondMgr.dll in system path");
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(at[1], "\t\tFailed - loading CondMgr.dll gave error 126");
}

TEST(CondMgrSearch, TheCopyInAnAddedFolderOrTheSystemFolderIsLoaded)
{
    for (Stage::Place chosen : {Stage::kAddedFolder, Stage::kSystemFolder}) {
        SCOPED_TRACE(Stage::Name(chosen));
        Stage stage("cm-chosen");
        PlantCondMgrs(stage);
        stage.Put(chosen, palm::CondMgrBuild(), "CondMgr.dll", "CondMgr.ini", kMarkedCondMgr);
        dh::ProcessOutput r = stage.Run("GetCorePath", stage.Local(),
                                        chosen == Stage::kAddedFolder);
        ASSERT_EQ(r.code, 0) << r.err;
        std::string dir = stage.Folder(chosen);
        if (std::string(DOCKHAND_ARCH) == "x64") {
            // The 32-bit helper searches neither the host's added folders
            // nor the 64-bit System32: a 64-bit setup names its own copy
            // with SetLocalPath instead.
            EXPECT_EQ(r.out, "result \"\"\r\nloaded none\r\n");
            EXPECT_FALSE(dh::FileExists(dir + "\\CondMgr.log"));
            ExpectPlantedUntouched(stage);
            continue;
        }
        EXPECT_EQ(Lower(r.out), Lower("result \"" + dir + "\"\r\nloaded " + dir + "\\CondMgr.dll\r\n"));
        EXPECT_FALSE(palm::Grep(palm::LogLines(dir + "\\CondMgr.log"), "CmGetHotSyncExecPath").empty());
        ExpectPlantedUntouched(stage);
        DeleteFileA((dir + "\\CondMgr.log").c_str());
    }
}

// The needs-helper install aide imports InstHelp.dll, which only its own
// folder holds.
TEST(InstAideLoad, AnInstallAideFindsTheLibraryItImportsBesideIt)
{
    palm::Desktop desk("ia-helper");
    desk.PutSystemCondMgr();
    desk.PutInstAide("needs-helper");
    dh::CopyFileTo(dh::BinDir() + "\\sim\\instaide\\needs-helper\\InstHelp.dll",
                   desk.core + "\\InstHelp.dll");
    desk.SetInstAide("User=Home\r\n");
    dh::WriteFileBytes(desk.scratch / "a.prc", "application");
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_STREQ(dll.GetUserList(nullptr), "Home\r\n");
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (desk.scratch / "a.prc").c_str()), 0);
    EXPECT_EQ(palm::Grep(desk.InstAideCalls(), "PltInstallFile("),
              (Lines{"PltInstallFile(Home, " + (desk.scratch / "a.prc") + ") = 0"}));
}

TEST(InstAideLoad, AFailedLoadTracesTheSystemsError)
{
    palm::Desktop desk("ia-missing");
    desk.PutSystemCondMgr();
    desk.PutInstAide("needs-helper");       // without its InstHelp.dll
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_STREQ(dll.GetUserList(nullptr), "");
    Lines lines = mark.Lines();
    auto at = std::find(lines.begin(), lines.end(), "\t\tFailed - could not load InstAide.dll");
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(at[1], "\t\tFailed - loading " + desk.core + "\\InstAide.dll gave error 126");
}

std::wstring Wide(const std::string &s)
{
    std::wstring w(s.size() + 1, L'\0');
    w.resize(MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], (int)w.size()) - 1);
    return w;
}

// A setup whose files sit under a folder with a Cyrillic name (none of it
// in code page 1252) hands that folder over wide.
TEST(LocalPathW, APrivateCopyUnderAFolderOutsideTheCodePageIsFound)
{
    palm::Desktop desk("lp-wide");
    desk.PutInstalledCondMgr();
    std::wstring folder = Wide(desk.scratch.Path()) + L"\\\u0401\u043b\u043a\u0430";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(Wide(palm::CondMgrBuild()).c_str(), (folder + L"\\CondMgr.dll").c_str(), FALSE));
    char szShown[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, (folder + L"\\.\\CondMgr.dll").c_str(), -1, szShown, MAX_PATH,
                        nullptr, nullptr);
    {
        dh::Library lib;
        palm::Exports dll(lib);
        auto SetLocalPathW = lib.Proc<int(WINAPI *)(LPCWSTR)>("SetLocalPathW");
        ASSERT_NE(SetLocalPathW, nullptr);
        dh::TraceMark mark;
        EXPECT_EQ(SetLocalPathW((folder + L"\\").c_str()), 0);
        EXPECT_EQ(std::string(dll.GetCorePath(nullptr)), desk.core);
        Lines lines = mark.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            std::string("\t\tAttempt to load my copy using path ") + szShown),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "\t\tLoaded " + desk.core + "\\CondMgr.dll"), lines.end());
    }
    {
        // A non-empty 8-bit local path still replaces the wide one.
        dh::Library lib;
        palm::Exports dll(lib);
        auto SetLocalPathW = lib.Proc<int(WINAPI *)(LPCWSTR)>("SetLocalPathW");
        EXPECT_EQ(SetLocalPathW((folder + L"\\").c_str()), 0);
        EXPECT_EQ(std::string(dll.GetCorePath((desk.local + "\\").c_str())), "");
        desk.PutPrivateCondMgr();
        EXPECT_EQ(std::string(dll.GetCorePath(nullptr)), desk.core);
        EXPECT_EQ(desk.LoadedCondMgr(), desk.core + "\\CondMgr.dll");
    }
}

}  // namespace
