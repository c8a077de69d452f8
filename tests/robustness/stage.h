// The world of a setup program, staged in one folder for a child host: the
// Palm Desktop stand-ins, a simulated Pocket PC and files to install. The
// test builds it; the child host (robust_host.exe) is given its folder and
// enters it.
#pragma once
#include <windows.h>
#include <string>

namespace robust {

// The sane arguments the exports get in every position not under test.
extern const char kUser[];            // a HotSync user of the stage
extern const char kCreator[];
extern const char kDevicePath[];      // a device folder that exists
extern const char kNoParentPath[];    // a device folder whose parent does not exist
extern const char kHotSyncClass[];    // the class of the child's HotSync-like window

struct StagePaths {
    explicit StagePaths(const std::string &root);
    std::string root;
    std::string system;         // CondMgr.dll and rapi.dll, found by bare name
    std::string noCondMgr;      // rapi.dll alone: the Conduit Manager only through the local path
    std::string local;          // the setup program's private CondMgr.dll
    std::string core;           // Palm Desktop: CondMgr.dll and InstAide.dll
    std::string device;         // the device's "\"
    std::string files;          // local files to install
    std::string PalmFiles() const { return files + "\\*.prc"; }     // two files
    std::string DeviceFile() const { return files + "\\setup.cab"; } // one file of 3000 bytes
    std::string DeviceFiles() const { return files + "\\*.cab"; }    // the same file
    // The simulated Pocket PC with a registry that names no application.
    std::string NoAppConfig() const { return root + "\\rapi-noapp.ini"; }
};

// Test side: fills a folder from the build's stand-ins.
void BuildStage(const StagePaths &p);

// Child side: the stand-ins' configuration variables and the folder that the
// bare-name search looks in (p.system, or p.noCondMgr when !bCondMgrByName).
void EnterStage(const StagePaths &p, bool bCondMgrByName);

}  // namespace robust
