// TallyrixActions.dll: the custom actions of the Windows Installer package
// Tallyrix.wxs, which put Tallyrix onto the user's Palm OS handheld and
// Pocket PC through Dockhand.dll. Each is a deferred action: it runs after
// InstallFiles (the uninstall one before RemoveFiles), when the package's
// properties can no longer be read, so it takes its arguments from
// CustomActionData, which a type 51 action of the same name sets:
//
//   UILevel|DEVICEWAIT|INSTALLDIR|HOTSYNCUSER|PALMNOTE
//
// UILevel 2 or 3 (msiexec /qn, /qb) is an installation with nobody at the
// screen: Dockhand's unattended mode is turned on, so that it shows no box
// and no progress dialog and waits DEVICEWAIT seconds for a Pocket PC that
// is not in the cradle. The actions run as the installing user (the package
// does not mark them NoImpersonate), since HotSync Manager and its users
// are the user's; a deferred action as the system account would show its
// boxes on a desktop that nobody sees.
//
// Dockhand.dll is loaded from INSTALLDIR, where the package puts it (with
// its private copy of CondMgr.dll, if it carries one), and freed before
// the action returns. Each step's result goes to the installer's log
// (msiexec /l*v). A part whose side is absent (no Palm Desktop, no Remote
// API, no Pocket PC within DEVICEWAIT seconds) is left out with a line that
// says why, and the installation goes on; a step that fails fails the
// installation.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

namespace {

const char kCreator[] = "TLRX";

// The exports of Dockhand.dll that the actions call, as include/Dockhand.h
// declares them.
struct DOCKHAND {
    HMODULE h;
    LPSTR (WINAPI *GetCorePath)(LPCSTR);
    LPSTR (WINAPI *GetUserList)(LPCSTR);
    int (WINAPI *InstallConduit)(LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, int);
    int (WINAPI *InstallCondRegStr)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);
    int (WINAPI *StartHotSync)(LPCSTR, int, LPCSTR, LPCSTR, LPCSTR);
    int (WINAPI *UnInstallConduit)(LPCSTR, LPCSTR);
    int (WINAPI *InstallFileW)(LPCWSTR, LPCWSTR, LPCWSTR);
    int (WINAPI *PPCAppPresent)(void);
    int (WINAPI *PPCInstallFileW)(LPCWSTR, LPCWSTR, int);
    int (WINAPI *SetLocalPathW)(LPCWSTR);
    int (WINAPI *SetUnattended)(int);
};

// CustomActionData, split.
struct ACTIONDATA {
    int   nUILevel;
    int   nDeviceWait;
    WCHAR wszInstallDir[MAX_PATH];      // ends with a backslash
    WCHAR wszUser[256];                 // empty: the first HotSync user
    WCHAR wszPalmNote[512];             // why the Palm part may be missing here
};

// One line in the installer's log. The text goes in as field 1, so that
// brackets in a path are not taken for properties.
void _Log(MSIHANDLE hInstall, const WCHAR *pwszFormat, ...)
{
    WCHAR wsz[1024];
    va_list args;
    va_start(args, pwszFormat);
    _vsnwprintf(wsz, 1023, pwszFormat, args);
    va_end(args);
    wsz[1023] = L'\0';
    MSIHANDLE hRecord = MsiCreateRecord(1);
    MsiRecordSetStringW(hRecord, 0, L"Tallyrix: [1]");
    MsiRecordSetStringW(hRecord, 1, wsz);
    MsiProcessMessage(hInstall, INSTALLMESSAGE_INFO, hRecord);
    MsiCloseHandle(hRecord);
}

// Copies the next '|'-separated field of *ppwsz into pwszField (cch
// characters), cut where it does not fit; moves *ppwsz past it.
void _NextField(const WCHAR **ppwsz, WCHAR *pwszField, size_t cch)
{
    size_t n = 0;
    const WCHAR *p = *ppwsz;
    for (; *p && *p != L'|'; p++)
        if (n + 1 < cch)
            pwszField[n++] = *p;
    pwszField[n] = L'\0';
    *ppwsz = *p ? p + 1 : p;
}

bool _ReadData(MSIHANDLE hInstall, ACTIONDATA *pData)
{
    WCHAR wszData[2048];
    DWORD cch = 2048;
    if (MsiGetPropertyW(hInstall, L"CustomActionData", wszData, &cch) != ERROR_SUCCESS) {
        _Log(hInstall, L"no CustomActionData");
        return false;
    }
    const WCHAR *p = wszData;
    WCHAR wszNumber[16];
    _NextField(&p, wszNumber, 16);
    pData->nUILevel = _wtoi(wszNumber);
    _NextField(&p, wszNumber, 16);
    pData->nDeviceWait = _wtoi(wszNumber);
    _NextField(&p, pData->wszInstallDir, MAX_PATH);
    _NextField(&p, pData->wszUser, 256);
    _NextField(&p, pData->wszPalmNote, 512);
    if (!pData->wszInstallDir[0]) {
        _Log(hInstall, L"no INSTALLDIR in CustomActionData");
        return false;
    }
    return true;
}

template <typename F> bool _Find(HMODULE h, const char *pszName, F *ppfn)
{
    *ppfn = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(h, pszName)));
    return *ppfn != nullptr;
}

// Loads INSTALLDIR\Dockhand.dll, points it at INSTALLDIR for the private
// CondMgr.dll and, with nobody at the screen, turns the unattended mode on.
bool _LoadDockhand(MSIHANDLE hInstall, const ACTIONDATA &data, DOCKHAND *pDh)
{
    WCHAR wszDll[MAX_PATH + 16];
    _snwprintf(wszDll, MAX_PATH + 15, L"%lsDockhand.dll", data.wszInstallDir);
    wszDll[MAX_PATH + 15] = L'\0';
    pDh->h = LoadLibraryExW(wszDll, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!pDh->h) {
        _Log(hInstall, L"cannot load %ls: error %lu", wszDll, GetLastError());
        return false;
    }
    HMODULE h = pDh->h;
    if (!_Find(h, "GetCorePath", &pDh->GetCorePath) || !_Find(h, "GetUserList", &pDh->GetUserList) ||
        !_Find(h, "InstallConduit", &pDh->InstallConduit) ||
        !_Find(h, "InstallCondRegStr", &pDh->InstallCondRegStr) ||
        !_Find(h, "StartHotSync", &pDh->StartHotSync) ||
        !_Find(h, "UnInstallConduit", &pDh->UnInstallConduit) ||
        !_Find(h, "InstallFileW", &pDh->InstallFileW) ||
        !_Find(h, "PPCAppPresent", &pDh->PPCAppPresent) ||
        !_Find(h, "PPCInstallFileW", &pDh->PPCInstallFileW) ||
        !_Find(h, "SetLocalPathW", &pDh->SetLocalPathW) ||
        !_Find(h, "SetUnattended", &pDh->SetUnattended)) {
        _Log(hInstall, L"%ls lacks an export", wszDll);
        FreeLibrary(h);
        return false;
    }
    pDh->SetLocalPathW(data.wszInstallDir);
    if (data.nUILevel == 2 || data.nUILevel == 3) {
        int nWait = data.nDeviceWait > 0 ? data.nDeviceWait : 60;
        _Log(hInstall, L"no user interface (UILevel %d): unattended, a Pocket PC is waited for "
                       L"%d seconds", data.nUILevel, nWait);
        pDh->SetUnattended(nWait);
    }
    return true;
}

// Logs a step's result; false when it is not the expected one.
bool _Step(MSIHANDLE hInstall, const WCHAR *pwszWhat, int nResult, int nExpected)
{
    _Log(hInstall, L"%ls: %d", pwszWhat, nResult);
    if (nResult == nExpected)
        return true;
    _Log(hInstall, L"%ls failed (%d, not %d)", pwszWhat, nResult, nExpected);
    return false;
}

// The user to queue the Palm files for: HOTSYNCUSER, else the first user.
bool _ChooseUser(MSIHANDLE hInstall, const DOCKHAND &dh, const ACTIONDATA &data, WCHAR *pwszUser,
                 size_t cch)
{
    if (data.wszUser[0]) {
        wcsncpy(pwszUser, data.wszUser, cch - 1);
        pwszUser[cch - 1] = L'\0';
        return true;
    }
    char szUser[256];
    const char *pszList = dh.GetUserList("");
    size_t n = 0;
    while (pszList[n] && pszList[n] != '\r' && n + 1 < sizeof(szUser)) {
        szUser[n] = pszList[n];
        n++;
    }
    szUser[n] = '\0';
    if (!szUser[0]) {
        _Log(hInstall, L"There is no HotSync user on this PC.");
        return false;
    }
    MultiByteToWideChar(CP_ACP, 0, szUser, -1, pwszUser, (int)cch);
    return true;
}

UINT _InstallPalm(MSIHANDLE hInstall, const DOCKHAND &dh, const ACTIONDATA &data)
{
    const char *pszCore = dh.GetCorePath("");
    if (!pszCore[0]) {
        _Log(hInstall, L"Palm Desktop was not found: Tallyrix is not installed for a Palm OS "
                       L"handheld. %ls", data.wszPalmNote);
        return ERROR_SUCCESS;
    }
    _Log(hInstall, L"Palm Desktop: %hs", pszCore);
    // HotSync Manager is stopped while the conduit is registered (0: it was
    // not running). The package's own user interface tells the user; no box.
    _Log(hInstall, L"Stop HotSync Manager: %d", dh.StartHotSync("", 0, nullptr, nullptr, nullptr));
    if (!_Step(hInstall, L"Register the conduit",
               dh.InstallConduit("", kCreator, "Tallyrix", "Tallyrix", "TallyrixCond.dll", nullptr,
                                 "Tallyrix Ledger", 2), 0) ||
        !_Step(hInstall, L"Store the conduit setting",
               dh.InstallCondRegStr("", kCreator, "Server", "ledger.local"), 0))
        return ERROR_INSTALL_FAILURE;
    WCHAR wszUser[256], wszFiles[MAX_PATH + 32];
    if (!_ChooseUser(hInstall, dh, data, wszUser, 256))
        return ERROR_INSTALL_FAILURE;
    _Log(hInstall, L"HotSync user: %ls", wszUser);
    _snwprintf(wszFiles, MAX_PATH + 31, L"%lsPalm\\Tallyrix*.p*", data.wszInstallDir);
    wszFiles[MAX_PATH + 31] = L'\0';
    if (!_Step(hInstall, L"Queue the files for the next HotSync", dh.InstallFileW(L"", wszUser, wszFiles), 0) ||
        !_Step(hInstall, L"Start HotSync Manager", dh.StartHotSync("", 1, nullptr, nullptr, nullptr), 1))
        return ERROR_INSTALL_FAILURE;
    return ERROR_SUCCESS;
}

// Whether the Remote API (ActiveSync's rapi.dll) is where ActiveSync puts it.
bool _RemoteApiThere()
{
    WCHAR wsz[MAX_PATH + 16];
    UINT n = GetSystemDirectoryW(wsz, MAX_PATH);
    if (!n || n >= MAX_PATH)
        return false;
    wcscat(wsz, L"\\rapi.dll");
    return GetFileAttributesW(wsz) != INVALID_FILE_ATTRIBUTES;
}

UINT _InstallPocketPC(MSIHANDLE hInstall, const DOCKHAND &dh, const ACTIONDATA &data)
{
    if (!_RemoteApiThere()) {
        _Log(hInstall, L"The Remote API (ActiveSync) was not found: Tallyrix is not copied to a "
                       L"Pocket PC.");
        return ERROR_SUCCESS;
    }
    int nPresent = dh.PPCAppPresent();
    _Log(hInstall, L"Tallyrix already on the Pocket PC: %d (0 = yes, 3 = no)", nPresent);
    if (nPresent == ERROR_CONNECTION_UNAVAIL) {
        _Log(hInstall, L"No Pocket PC in the cradle: Tallyrix is not copied to a Pocket PC.");
        return ERROR_SUCCESS;
    }
    WCHAR wszFiles[MAX_PATH + 32];
    _snwprintf(wszFiles, MAX_PATH + 31, L"%lsPocket PC\\*.*", data.wszInstallDir);
    wszFiles[MAX_PATH + 31] = L'\0';
    if (!_Step(hInstall, L"Copy the files to the Pocket PC",
               dh.PPCInstallFileW(wszFiles, L"\\Program Files\\Tallyrix", 1), 0))
        return ERROR_INSTALL_FAILURE;
    return ERROR_SUCCESS;
}

// An uninstall goes on whatever the removal answers: -1 without Palm
// Desktop, where there is no conduit to remove.
UINT _UninstallPalm(MSIHANDLE hInstall, const DOCKHAND &dh, const ACTIONDATA &)
{
    _Log(hInstall, L"Remove the conduit: %d", dh.UnInstallConduit("", kCreator));
    return ERROR_SUCCESS;
}

UINT _Run(MSIHANDLE hInstall, UINT (*pfnPart)(MSIHANDLE, const DOCKHAND &, const ACTIONDATA &))
{
    static ACTIONDATA data;         // large; the actions run one at a time
    DOCKHAND dh;
    if (!_ReadData(hInstall, &data) || !_LoadDockhand(hInstall, data, &dh))
        return ERROR_INSTALL_FAILURE;
    UINT uResult = pfnPart(hInstall, dh, data);
    FreeLibrary(dh.h);
    return uResult;
}

}  // namespace

extern "C" UINT WINAPI InstallPalm(MSIHANDLE hInstall)
{
    return _Run(hInstall, _InstallPalm);
}

extern "C" UINT WINAPI InstallPocketPC(MSIHANDLE hInstall)
{
    return _Run(hInstall, _InstallPocketPC);
}

extern "C" UINT WINAPI UninstallPalm(MSIHANDLE hInstall)
{
    return _Run(hInstall, _UninstallPalm);
}
