#include "stage.h"
#include "fixture.h"

namespace robust {

const char kUser[] = "Home";
const char kCreator[] = "TLRX";
const char kDevicePath[] = "\\Program Files\\Tallyrix";
const char kNoParentPath[] = "\\No Parent\\Tallyrix";
const char kHotSyncClass[] = "DhRobustHotSync";

StagePaths::StagePaths(const std::string &r)
    : root(r), system(r + "\\System"), noCondMgr(r + "\\NoCondMgr"), local(r + "\\Local"),
      core(r + "\\Palm Desktop"), device(r + "\\Device"), files(r + "\\Files")
{
}

void BuildStage(const StagePaths &p)
{
    // kDevicePath starts with a backslash, so it joins straight onto p.device; making it also
    // makes the device root above it.
    for (const std::string &dir : {p.system, p.noCondMgr, p.local, p.core, p.files,
                                   p.device + kDevicePath})
        dh::MakeDirs(dir);
    std::string bin = dh::BinDir(), condMgr = bin + "\\sim\\condmgr\\full\\CondMgr.dll",
                rapi = bin + "\\sim\\device\\full\\rapi.dll";
    // p.noCondMgr is left out on purpose: a CondMgr.dll there would be found by bare name and undo
    // the case it stands for.
    for (const std::string &dir : {p.system, p.local, p.core})
        dh::CopyFileTo(condMgr, dir + "\\CondMgr.dll");
    dh::CopyFileTo(rapi, p.system + "\\rapi.dll");
    dh::CopyFileTo(rapi, p.noCondMgr + "\\rapi.dll");
    dh::CopyFileTo(bin + "\\sim\\instaide\\InstAide.dll", p.core + "\\InstAide.dll");

    dh::WriteFileBytes(p.root + "\\CondMgr.ini", "HotSyncPath=" + p.core + "\\HotSync.exe\r\n"
                                                 "Store=" + p.root + "\\Conduits.txt\r\nLog=off\r\n");
    dh::WriteFileBytes(p.root + "\\InstAide.ini", std::string("User=") + kUser +
                                                      "\r\nUser=Work\r\nQueue=" + p.root +
                                                      "\\Queue.txt\r\nLog=off\r\n");
    dh::WriteFileBytes(p.root + "\\rapi.ini", "DeviceRoot=" + p.device + "\r\nRegistry=" + p.root +
                                                  "\\registry.txt\r\nLog=off\r\n");
    dh::WriteFileBytes(p.root + "\\registry.txt",
                       std::string("[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Ledger]\r\n"
                                   "InstallDir=") + kDevicePath + "\r\n");
    // Same device folder, other registry. EnterStage selects rapi.ini, so a caller that wants this
    // one must set DOCKHAND_RAPI_INI after it.
    dh::WriteFileBytes(p.NoAppConfig(), "DeviceRoot=" + p.device + "\r\nRegistry=" + p.root +
                                            "\\registry-noapp.txt\r\nLog=off\r\n");
    dh::WriteFileBytes(p.root + "\\registry-noapp.txt", "[SOFTWARE\\Apps\\Other]\r\nInstallDir=\\\r\n");
    dh::WriteFileBytes(p.files + "\\a.prc", "application");
    dh::WriteFileBytes(p.files + "\\b.prc", "database");
    // 7 is odd, so the low byte of i * 7 runs through all 256 values before it repeats: 0, 7, 14,
    // then 3 at i = 37. Zeros and line-end bytes thus occur in the file.
    std::string cab(3000, '\0');
    for (size_t i = 0; i < cab.size(); i++)
        cab[i] = (char)(i * 7);
    dh::WriteFileBytes(p.DeviceFile(), cab);
}

void EnterStage(const StagePaths &p, bool bCondMgrByName)
{
    SetEnvironmentVariableA("DOCKHAND_CONDMGR_INI", (p.root + "\\CondMgr.ini").c_str());
    SetEnvironmentVariableA("DOCKHAND_INSTAIDE_INI", (p.root + "\\InstAide.ini").c_str());
    SetEnvironmentVariableA("DOCKHAND_RAPI_INI", (p.root + "\\rapi.ini").c_str());
    // The stage's library folder, as a setup program adds its own: the one
    // of the stage before is taken out again.
    static DLL_DIRECTORY_COOKIE s_cookie;
    // Left in, p.system would still supply CondMgr.dll after a switch to p.noCondMgr.
    if (s_cookie)
        RemoveDllDirectory(s_cookie);
    std::string dir = bCondMgrByName ? p.system : p.noCondMgr;
    // Each char is widened as it stands, so the stage's path must be plain ASCII.
    s_cookie = AddDllDirectory(std::wstring(dir.begin(), dir.end()).c_str());
    SetCurrentDirectoryA(p.root.c_str());
}

}  // namespace robust
