// The fuzz of the outside libraries' answers, shared by its parts: the
// seed's run in a child host (fuzz_host.cpp), the checks after every call
// (fuzz_checks.cpp) and the runner of many seeds (fuzz_runner.cpp).
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include "host.h"

namespace robust {

typedef std::vector<LPCSTR> FuzzTexts;

// One export call as the seed drew it.
struct FuzzCall {
    std::string name;                               // the export
    std::string args;                               // for the report
    std::vector<std::unique_ptr<std::string>> texts;  // the texts (null: none)
    std::function<DWORD_PTR(const Dll &, const FuzzTexts &)> run;
    std::string pattern;                            // the local wildcard of a file export
    std::string cePath;                             // the device folder of PPCInstallFile
    int nRetry = 1;
    std::string note;                               // what else takes part, for the report
};

// The device's files: path below its "\" (lower case, "\" separated) ->
// contents; folders end in "\" and have no contents.
typedef std::map<std::string, std::string> DeviceTree;

// What one call did, as seen from outside Dockhand.
struct FuzzSeen {
    DWORD_PTR result = 0;
    std::string trace;                  // the call's part of the trace file
    std::vector<std::string> rapi;      // the Remote API's calls, as its log lines
    size_t nRapiAtBoxCancel = (size_t)-1;   // of them, those made before the user
                                            // cancelled during a box (-1: never)
    std::vector<std::string> instAide;  // the install aide's and the Conduit
    std::vector<std::string> condMgr;   // Manager's new log lines
    DeviceTree before, after;
    std::string coreBefore, coreAfter;  // the library's core path buffer
    bool bPrivateCopyLoaded = false;    // the host's own CondMgr.dll, afterwards
};

// The device's "\" folder of a stage as a \\?\ path, and its files.
std::wstring DeviceRoot(const StagePaths &p);
DeviceTree ReadDevice(const StagePaths &p);

// A device folder as PPCInstallFile is given it, as a key of DeviceTree
// with its final "\" ("\" alone is ""); false when the device refuses it.
bool DeviceKey(const std::string &cePath, std::string *pKey);

// The checks of the export's own behaviour after one call; each problem
// found is one text in the result.
std::vector<std::string> CheckCall(const FuzzCall &c, const FuzzSeen &s, const Dll &d);

// The checks of the trace part of one call.
std::vector<std::string> CheckTrace(const FuzzCall &c, const FuzzSeen &s);

}  // namespace robust
