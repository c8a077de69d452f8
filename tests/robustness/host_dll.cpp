/*
 * Loads Dockhand.dll, resolves its exports by name and calls them for the host's modes. Loading
 * also finds the addresses of the library's two path buffers, which the checks later use to tell
 * permitted writes from stray ones. The exports are called through the resolved pointers without a
 * null test, so Loaded() has to be true before a Dll goes to WarmUp, NameStageCondMgr or
 * CallByName. WarmUp makes one fixed round of calls and drops the results, while CallByName makes
 * a single call and hands its result back.
 */
#include "host.h"
#include <stdio.h>
#include <string.h>

namespace robust {

// GetProcAddress yields null for a name the library does not export, and the pointer is then null
// too. The step through void (*)(void) keeps the compiler from warning about a cast between unlike
// function types.
template <typename F> static void _Resolve(HMODULE h, const char *pszName, F *pf)
{
    *pf = reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(GetProcAddress(h, pszName)));
}

Dll::Dll(const std::string &given)
{
    // The default is the folder of the running program: C:\b\robust_host.exe gives
    // C:\b\Dockhand.dll.
    char sz[MAX_PATH];
    GetModuleFileNameA(nullptr, sz, MAX_PATH);
    std::string path = sz;
    path = path.substr(0, path.find_last_of('\\')) + "\\Dockhand.dll";
    m_h = LoadLibraryA((given.empty() ? path : given).c_str());
    if (!m_h)
        return;
    _Resolve(m_h, "GetCorePath", &GetCorePath);
    _Resolve(m_h, "GetUserList", &GetUserList);
    _Resolve(m_h, "InstallConduit", &InstallConduit);
    _Resolve(m_h, "InstallFile", &InstallFile);
    _Resolve(m_h, "SetLocalPath", &SetLocalPath);
    _Resolve(m_h, "StartHotSync", &StartHotSync);
    _Resolve(m_h, "UnInstallConduit", &UnInstallConduit);
    _Resolve(m_h, "InstallCondRegStr", &InstallCondRegStr);
    _Resolve(m_h, "PPCAppPresent", &PPCAppPresent);
    _Resolve(m_h, "PPCInstallFile", &PPCInstallFile);
    // Has to exist before _Locate, which searches the module's data through it.
    m_pData = new ModuleData(m_h);
    _Locate();
}

Dll::~Dll()
{
    // Goes first, while the module it was built from is still loaded.
    delete m_pData;
    if (m_h)
        FreeLibrary(m_h);
}

// GetCorePath returns the core path buffer; the local path buffer is where
// a marker given to SetLocalPath lands. The marker is taken out again.
void Dll::_Locate()
{
    // Both buffer pointers then stay null and Loaded() reports false.
    if (!GetCorePath || !SetLocalPath)
        return;
    m_pCorePath = (const BYTE *)GetCorePath(nullptr);
    // Process id and tick count make a chance match elsewhere in the library's data unlikely.
    char szMarker[64];
    snprintf(szMarker, sizeof(szMarker), "robust-marker-%lu-%lu", GetCurrentProcessId(),
             GetTickCount());
    SetLocalPath(szMarker);
    std::string wide;           // the marker as the wide buffer holds it
    // Each character gets a zero high byte, so "ro" becomes 72 00 6F 00. This equals UTF-16 only
    // because the marker is plain ASCII.
    for (const char *p = szMarker; *p; p++)
        wide += std::string(1, *p) + '\0';
    // The search has to come before the next call, which overwrites the marker.
    m_pLocalPath = m_pData->Find(wide);
    SetLocalPath("");
}

std::vector<ByteRange> Dll::PathBuffers() const
{
    return {{m_pLocalPath, kLocalPathBytes}, {m_pCorePath, MAX_PATH}};
}

bool Dll::PathsTerminated() const
{
    bool bWide = false;
    // Steps by whole WCHARs, so the bytes 41 00 00 42 do not count as a terminator: the two zeros
    // belong to different characters. The last pair tested is at 518 and 519.
    for (size_t i = 0; i + 1 < kLocalPathBytes; i += 2)
        bWide = bWide || (!m_pLocalPath[i] && !m_pLocalPath[i + 1]);
    return bWide && memchr(m_pCorePath, 0, MAX_PATH);
}

void NameStageCondMgr(const Dll &d, const StagePaths &p)
{
    if (std::string(DOCKHAND_ARCH) == "x64")
        d.SetLocalPath(p.system.c_str());
}

void WarmUp(const Dll &d, const StagePaths &p)
{
    d.GetCorePath(nullptr);
    d.GetUserList(nullptr);
    d.InstallConduit(nullptr, kCreator, "Tallyrix Ledger", "Tallyrix", "TallyrixSync.dll",
                     "TallyrixDB", "Tallyrix", 2);
    d.InstallCondRegStr(nullptr, kCreator, "Server", "sync.example");
    d.InstallFile(nullptr, kUser, p.PalmFiles().c_str());
    d.StartHotSync(nullptr, 0, "Tallyrix Setup", "HotSync Manager will be closed.", kHotSyncClass);
    d.UnInstallConduit(nullptr, kCreator);
    d.PPCAppPresent();
    d.PPCInstallFile(p.DeviceFile().c_str(), kDevicePath, 1);
}

// The device answers from another configuration for the length of a call.
static int _WithDeviceConfig(const std::string &ini, int (WINAPI *pfnCall)(void))
{
    char szOld[MAX_PATH * 2] = "";
    DWORD cch = GetEnvironmentVariableA("DOCKHAND_RAPI_INI", szOld, sizeof(szOld));
    SetEnvironmentVariableA("DOCKHAND_RAPI_INI", ini.c_str());
    int r = pfnCall();
    // A length of 0 means the variable was not set, and null removes it again. The environment
    // belongs to the whole process, so other threads would see the changed value during the call.
    SetEnvironmentVariableA("DOCKHAND_RAPI_INI", cch ? szOld : nullptr);
    return r;
}

// Each export with sane arguments, by name; false for an unknown name.
bool CallByName(const Dll &d, const StagePaths &p, const std::string &name, int *pResult,
                LPCSTR pszLocal)
{
    const std::string palm = p.PalmFiles(), cab = p.DeviceFile();
    int r = 0;
    // An unknown name falls through to the end and leaves *pResult untouched. SetLocalPath and the
    // PPC names do not use pszLocal.
    if (name == "GetCorePath")
        r = d.GetCorePath(pszLocal)[0] != '\0';
    else if (name == "GetCorePathOfTheStage")
        r = p.core == d.GetCorePath(pszLocal);
    else if (name == "GetUserList")
        r = (int)strlen(d.GetUserList(pszLocal));
    else if (name == "InstallConduit")
        r = d.InstallConduit(pszLocal, kCreator, "Tallyrix Ledger", "Tallyrix", "TallyrixSync.dll",
                             "TallyrixDB", "Tallyrix", 2);
    else if (name == "InstallConduitNoTexts")   // the optional texts left out
        r = d.InstallConduit(pszLocal, kCreator, "Tallyrix Ledger", nullptr, nullptr, nullptr,
                             "Tallyrix", 2);
    else if (name == "InstallFile")
        r = d.InstallFile(pszLocal, kUser, palm.c_str());
    else if (name == "SetLocalPath")
        r = d.SetLocalPath(p.local.c_str());
    else if (name == "StartHotSync")
        r = d.StartHotSync(pszLocal, 0, "Tallyrix Setup", nullptr, kHotSyncClass);
    else if (name == "StopHotSync")        // with no HotSync Manager running
        r = d.StartHotSync(pszLocal, 0, nullptr, nullptr, nullptr);
    else if (name == "UnInstallConduit")
        r = d.UnInstallConduit(pszLocal, kCreator);
    else if (name == "InstallCondRegStr")
        r = d.InstallCondRegStr(pszLocal, kCreator, "Server", "sync.example");
    else if (name == "PPCAppPresent")
        r = d.PPCAppPresent();
    else if (name == "PPCAppPresentNoApp")
        r = _WithDeviceConfig(p.NoAppConfig(), d.PPCAppPresent);
    else if (name == "PPCInstallFile")
        r = d.PPCInstallFile(cab.c_str(), kDevicePath, 1);
    else if (name == "PPCInstallFileNoParent")  // a wildcard into a folder that cannot be made
        r = d.PPCInstallFile(p.DeviceFiles().c_str(), kNoParentPath, 1);
    else
        return false;
    *pResult = r;
    return true;
}

}  // namespace robust
