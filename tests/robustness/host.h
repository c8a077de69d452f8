// What the child host (robust_host.exe) shares between its modes: the
// exports of a Dockhand.dll it loaded, and its HotSync-like window.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "Dockhand.h"
#include "guard.h"
#include "stage.h"

namespace robust {

// Dockhand.dll loaded from the build's bin folder (or from path), its
// exports resolved by name, and where it keeps its two path buffers.
class Dll {
public:
    explicit Dll(const std::string &path = "");
    ~Dll();
    Dll(const Dll &) = delete;
    Dll &operator=(const Dll &) = delete;
    bool Loaded() const { return m_h && m_pCorePath && m_pLocalPath; }
    HMODULE Handle() const { return m_h; }
    const ModuleData &Data() const { return *m_pData; }
    const BYTE *CorePath() const { return m_pCorePath; }
    const BYTE *LocalPath() const { return m_pLocalPath; }
    static const size_t kLocalPathBytes = MAX_PATH * sizeof(WCHAR);     // the folder is kept wide
    // The ranges that a call may change, and whether both texts end in them.
    std::vector<ByteRange> PathBuffers() const;
    bool PathsTerminated() const;

    decltype(&::GetCorePath) GetCorePath = nullptr;
    decltype(&::GetUserList) GetUserList = nullptr;
    decltype(&::InstallConduit) InstallConduit = nullptr;
    decltype(&::InstallFile) InstallFile = nullptr;
    decltype(&::SetLocalPath) SetLocalPath = nullptr;
    decltype(&::StartHotSync) StartHotSync = nullptr;
    decltype(&::UnInstallConduit) UnInstallConduit = nullptr;
    decltype(&::InstallCondRegStr) InstallCondRegStr = nullptr;
    decltype(&::PPCAppPresent) PPCAppPresent = nullptr;
    decltype(&::PPCInstallFile) PPCInstallFile = nullptr;

private:
    void _Locate();
    HMODULE m_h = nullptr;
    ModuleData *m_pData = nullptr;
    const BYTE *m_pCorePath = nullptr;
    const BYTE *m_pLocalPath = nullptr;
};

// Each export once with sane arguments, so that everything it loads once
// is loaded.
void WarmUp(const Dll &dll, const StagePaths &p);

// For a stage entered with its Conduit Manager found by name: on x64 the
// 32-bit helper that loads it cannot see the stage's added folder, so the
// folder is named with SetLocalPath instead, as a 64-bit setup names its own.
void NameStageCondMgr(const Dll &dll, const StagePaths &p);

// Calls one export, by name, with sane arguments and pszLocal as the local
// path of the Palm exports. Besides the exports' names: "StopHotSync", a
// stop with the default class, which finds no HotSync Manager;
// "GetCorePathOfTheStage", whether GetCorePath gives the stage's core folder;
// "InstallConduitNoTexts", without the optional texts; "PPCAppPresentNoApp",
// against a device registry that names no application (3);
// "PPCInstallFileNoParent", a wildcard into a device folder whose parent
// does not exist (E_FAIL). *pResult is the export's result, for
// GetCorePath whether the path is not empty and for GetUserList the list's
// length. False for an unknown name.
bool CallByName(const Dll &d, const StagePaths &p, const std::string &name, int *pResult,
                LPCSTR pszLocal = nullptr);

// Runs the hostile input table from case nFrom on; prints one line per case.
int RunHostile(const StagePaths &p, int nFrom);

// Makes nCalls export calls in turn (the exports named in only, comma
// separated, or all); prints the process's handles, modules and memory
// after the first round of calls and at the end.
int RunSoak(const StagePaths &p, int nCalls, const std::string &only);

// The fuzz of the outside libraries' answers (fuzz_host.cpp): one seed in
// this process, against a fresh stage in p; prints each call and every
// check that failed.
int RunFuzzSeed(const StagePaths &p, unsigned long nSeed);

// Runs the seeds nFrom to nTo, each in a child host of its own with a stage
// below root, nJobs at a time; prints the failures, each with the command
// that replays it, and a summary. 0 when every seed passed.
int RunFuzzSeeds(const std::string &root, unsigned long nFrom, unsigned long nTo, int nJobs);

}  // namespace robust
