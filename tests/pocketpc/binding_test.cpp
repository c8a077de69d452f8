// The Remote API binding, seen through both exports: rapi.dll loaded once
// from the system folder or a folder the host added, used only with all fifteen entry points, tried again
// while it is missing.
#include <algorithm>
#include "device.h"
#include "import_patch.h"
#include "search_stage.h"

namespace {

using Lines = std::vector<std::string>;

// With variant "none" Device adds no simulator folder, so the load by name finds nothing and
// Windows gives error 126, module not found. The second PPCAppPresent must trace a full load
// attempt again, which shows that a failure is not remembered.
TEST(Binding, WithoutRapiBothExportsFailBeforeAnyDialogAndTryAgain)
{
    ppc::Device dev("ppc-bind", "none");
    dev.PutLocal("setup.cab", "x");
    std::string local = dev.Local("setup.cab");
    dh::TraceMark mark;
    EXPECT_EQ(dev.AppPresent(), ppc::kEFail);
    EXPECT_EQ(dev.AppPresent(), ppc::kEFail);
    EXPECT_EQ(dev.InstallFile(local.c_str(), "\\Temp"), ppc::kEFail);
    // Both exports trace these three lines alike. Only the result line differs in form:
    // -2147467259 in decimal and 80004005 in hex are the same E_FAIL.
    const Lines failed = {"\t_LoadRAPI()", "\t\tcould not load rapi.dll",
                          "\t\tFailed - no Remote API: loading rapi.dll gave error 126"};
    EXPECT_EQ(mark.Lines(), (Lines{"PPCAppPresent()", failed[0], failed[1], failed[2],
                                   "\treturning -2147467259",
                                   "PPCAppPresent()", failed[0], failed[1], failed[2],
                                   "\treturning -2147467259",
                                   "PPCInstallFile(localfile:" + local + ", CE path:\\Temp, retry:1)",
                                   failed[0], failed[1], failed[2], "\treturning 80004005"}));
    // Device empties its records at the start of each export call, so this looks at the last call,
    // PPCInstallFile.
    EXPECT_TRUE(dev.created.empty());
}

TEST(Binding, LoadsFromTheSystemSearchOnceAndKeepsIt)
{
    ppc::Device dev("ppc-bind");
    dh::TraceMark mark;
    // The registry is empty, so a call that gets past the binding ends with 3, not installed. That
    // result therefore also shows that the binding worked.
    EXPECT_EQ(dev.AppPresent(), ERROR_PATH_NOT_FOUND);
    Lines first = mark.Lines();
    mark.Reset();
    EXPECT_EQ(dev.AppPresent(), ERROR_PATH_NOT_FOUND);
    Lines second = mark.Lines();
    // These must be ASSERTs: the iterators below would run past the end of a shorter trace.
    ASSERT_GE(first.size(), 3u);
    ASSERT_GE(second.size(), 3u);
    EXPECT_EQ(Lines(first.begin(), first.begin() + 3),
              (Lines{"PPCAppPresent()", "\t_LoadRAPI()", "\t\tLoaded rapi.dll using system path"}));
    EXPECT_EQ(Lines(second.begin(), second.begin() + 3),
              (Lines{"PPCAppPresent()", "\t_LoadRAPI()", "\t\trapi.dll already loaded"}));
    // The trace only says that some rapi.dll was loaded; the module's path shows that it was the
    // simulator's.
    char sz[MAX_PATH];
    GetModuleFileNameA(GetModuleHandleA("rapi.dll"), sz, MAX_PATH);
    EXPECT_NE(std::string(sz).find("\\sim\\device\\full\\rapi.dll"), std::string::npos) << sz;
}

// The library stays loaded after it is refused, so the later calls trace "already loaded" and must
// still look for the entry points again.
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
    const char kLacks[] = "\t\tFailed - rapi.dll lacks CeRapiGetError";
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 12),
              (Lines{"PPCAppPresent()", "\t_LoadRAPI()", "\t\tLoaded rapi.dll using system path",
                     "\t\tcould not get function pointers", kLacks, "\treturning -2147467259",
                     "PPCAppPresent()", "\t_LoadRAPI()", "\t\trapi.dll already loaded",
                     "\t\tcould not get function pointers", kLacks, "\treturning -2147467259"}));
    EXPECT_EQ(Lines(lines.begin() + 14, lines.end()),
              (Lines{"\t\trapi.dll already loaded", "\t\tcould not get function pointers", kLacks,
                     "\treturning 80004005"}));
    EXPECT_TRUE(dev.calls.empty());
    EXPECT_TRUE(dev.created.empty());
}

// No ppc::Device here: it holds its own reference to rapi.dll, which would keep the module loaded
// after Dockhand.dll has let go. What its constructor prepares is done by hand instead.
TEST(Binding, TheLastDetachReleasesRapi)
{
    dh::ScratchDir dir("ppc-bind");
    dh::WriteFileBytes(dir / "rapi.ini", "DeviceRoot=" + (dir / "device") + "\r\nLog=off\r\n");
    dh::SetEnv("DOCKHAND_RAPI_INI", (dir / "rapi.ini").c_str());
    dh::DllDirectory simDir(dh::BinDir() + "\\sim\\device\\full");
    ppc::InitProgressClass();
    {
        // The end of this block destroys lib, and that is the detach under test; the check for a
        // null handle has to come after it.
        dh::Library lib;
        EXPECT_EQ(lib.Proc<int(WINAPI *)(void)>("PPCAppPresent")(), ERROR_PATH_NOT_FOUND);
        EXPECT_NE(GetModuleHandleA("rapi.dll"), nullptr);
    }
    EXPECT_EQ(GetModuleHandleA("rapi.dll"), nullptr);
    dh::SetEnv("DOCKHAND_RAPI_INI", nullptr);
}

}  // namespace

// rapi.dll by name: a copy that a web page dropped beside the setup, into
// the current folder or a PATH folder is never loaded; the system's, or one
// in a folder that the setup added, is. Each copy logs beside itself.
namespace {

using Stage = dh::SearchStage;
const char kMarkedRapi[] = "DeviceRoot=%DIR%\r\nLog=%DIR%\\rapi.log\r\n";
// PlantRapis fills these places and ExpectPlantedUntouched checks the same ones, so a place added
// here is covered by both.
const Stage::Place kPlanted[] = {Stage::kHostFolder, Stage::kCurrentFolder, Stage::kPathFolder};
const std::string kSim = dh::BinDir() + "\\sim\\device\\full\\rapi.dll";

void PlantRapis(Stage &stage)
{
    // Cleared so that an ini file named by an earlier test cannot stand in for the rapi.ini put
    // beside each copy.
    dh::SetEnv("DOCKHAND_RAPI_INI", nullptr);
    for (Stage::Place p : kPlanted)
        stage.Put(p, kSim, "rapi.dll", "rapi.ini", kMarkedRapi);
}

// Call it after the host has run: a rapi.log in a planted folder is the sign that the copy there
// was loaded.
void ExpectPlantedUntouched(const Stage &stage)
{
    for (Stage::Place p : kPlanted)
        EXPECT_FALSE(dh::FileExists(stage.Folder(p) + "\\rapi.log"))
            << "the copy in the " << Stage::Name(p) << " was loaded";
}

std::string Lower(std::string s)
{
    // The cast matters: tolower is undefined for negative values, which a plain char above 0x7F
    // can be.
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

TEST(BindingSearch, APlantedRapiIsNeverLoaded)
{
    Stage stage("ppc-planted");
    PlantRapis(stage);
    // Set before the run, since the lines read below are those that the host process adds to the
    // trace.
    dh::TraceMark mark;
    dh::ProcessOutput r = stage.Run("PPCAppPresent", "", false);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "result -2147467259\r\nloaded none\r\n");
    ExpectPlantedUntouched(stage);
    Lines lines = mark.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "\t\tFailed - no Remote API: loading rapi.dll gave error 126"),
              lines.end());
}

// The planted copies are there in both rounds, so the right one has to win over them, not merely
// be found alone.
TEST(BindingSearch, TheRapiInAnAddedFolderOrTheSystemFolderIsLoaded)
{
    for (Stage::Place chosen : {Stage::kAddedFolder, Stage::kSystemFolder}) {
        SCOPED_TRACE(Stage::Name(chosen));
        Stage stage("ppc-chosen");
        PlantRapis(stage);
        stage.Put(chosen, kSim, "rapi.dll", "rapi.ini", kMarkedRapi);
        dh::ProcessOutput r = stage.Run("PPCAppPresent", "", chosen == Stage::kAddedFolder);
        ASSERT_EQ(r.code, 0) << r.err;
        std::string dir = stage.Folder(chosen);
        // Result 3 is ERROR_PATH_NOT_FOUND: the call reached the simulator, which has no
        // application installed. Paths are compared without case, as Windows treats them.
        EXPECT_EQ(Lower(r.out), Lower("result 3\r\nloaded " + dir + "\\rapi.dll\r\n"));
        std::string log = dh::ReadFileBytes(dir + "\\rapi.log");
        // The log shows that the copy was called, not just mapped into the process.
        EXPECT_NE(log.find("CeRapiInitEx("), std::string::npos) << log;
        ExpectPlantedUntouched(stage);
        DeleteFileA((dir + "\\rapi.log").c_str());
    }
}

// A Windows without the search flags refuses them with error 87: then the
// system folder's copy is loaded by its full path, never a bare name (which
// would reach the host's folder, the current folder and PATH).
std::vector<std::pair<std::wstring, DWORD>> s_byPath;

// Takes the place of LoadLibraryExA in Dockhand.dll's imports only, so the call below still
// reaches the real function. Either search flag is enough for a refusal; other loads pass through.
HMODULE WINAPI _RefuseSearchFlags(LPCSTR pszName, HANDLE hFile, DWORD dwFlags)
{
    if (dwFlags & (LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExA(pszName, hFile, dwFlags);
}

HMODULE WINAPI _RecordPath(LPCWSTR pwszPath, HANDLE hFile, DWORD dwFlags)
{
    // The path is copied into a wstring, so the record outlives the caller's buffer.
    s_byPath.emplace_back(pwszPath, dwFlags);
    return LoadLibraryExW(pwszPath, hFile, dwFlags);
}

// Runs inside the test process, unlike the two tests above, because the import patches must be
// applied to a Dockhand.dll loaded here.
TEST(BindingSearch, WhereTheSearchFlagsAreRefusedTheSystemFoldersCopyIsLoadedByPath)
{
    Stage stage("ppc-oldwin");
    dh::SetEnv("DOCKHAND_RAPI_INI", nullptr);
    // The added folder gets a copy as well, so that loading the system folder's copy is a real
    // choice between two.
    stage.Put(Stage::kAddedFolder, kSim, "rapi.dll", "rapi.ini", kMarkedRapi);
    stage.Put(Stage::kSystemFolder, kSim, "rapi.dll", "rapi.ini", kMarkedRapi);
    dh::DllDirectory added(stage.Folder(Stage::kAddedFolder));
    ppc::InitProgressClass();
    std::string system = stage.Folder(Stage::kSystemFolder);
    {
        dh::Library lib;
        dh::ImportPatch refuse(lib.Handle(), "LoadLibraryExA", (const void *)_RefuseSearchFlags);
        dh::ImportPatch record(lib.Handle(), "LoadLibraryExW", (const void *)_RecordPath);
        // Without both patches the ordinary search would run and the checks below would say
        // nothing about the refusal.
        ASSERT_TRUE(refuse.Patched() && record.Patched());
        EXPECT_EQ(lib.Proc<int(WINAPI *)(void)>("PPCAppPresent")(), ERROR_PATH_NOT_FOUND);
        ASSERT_EQ(s_byPath.size(), 1u);
        EXPECT_EQ(Lower(std::string(s_byPath[0].first.begin(), s_byPath[0].first.end())),
                  Lower(system + "\\rapi.dll"));
        // With this flag and a full path, Windows looks for the library's own dependencies in its
        // folder instead of the host's.
        EXPECT_EQ(s_byPath[0].second, (DWORD)LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    // Read after the block, when lib has been destroyed and the simulator's work is over.
    EXPECT_NE(dh::ReadFileBytes(system + "\\rapi.log").find("CeRapiInitEx("), std::string::npos);
    EXPECT_FALSE(dh::FileExists(stage.Folder(Stage::kAddedFolder) + "\\rapi.log"));
    DeleteFileA((system + "\\rapi.log").c_str());
}

}  // namespace
