// TallyrixActions.dll: the custom actions of the Windows Installer package
// Tallyrix.wxs, which put Tallyrix onto the user's Palm OS handheld and
// Pocket PC through Dockhand.dll. Each is an in-script action: the install
// ones run after InstallFiles, their rollback before them, the uninstall one
// before RemoveFiles, when the package's properties can no longer be read,
// so each takes its arguments from CustomActionData, which a type 51 action
// of the same name sets:
//
//   UILevel|DEVICEWAIT|INSTALLDIR|HOTSYNCUSER|PALMNOTE
//
// A custom action shows no window of its own: at every UI level Dockhand's
// unattended mode is on, so that it shows no box and no progress dialog
// (which would come ownerless from the action's process, possibly behind
// the installer's window) and waits DEVICEWAIT seconds for a Pocket PC that
// is not in the cradle. Progress and outcomes go to the installer through
// MsiProcessMessage: to its log (msiexec /l*v) and its own UI, where a
// user's Cancel (IDCANCEL) ends the action with 1602. The actions run as the
// installing user (the package does not mark them NoImpersonate), since
// HotSync Manager and its users are the user's.
//
// Dockhand.dll is loaded from INSTALLDIR, where the package puts it (with
// its private copy of CondMgr.dll, if it carries one), and freed before
// the action returns. Each part ends done, skipped with a line that says
// why, or failed:
//   Palm OS    skipped without Palm Desktop and without a HotSync user (a
//              setup run as another account, such as SYSTEM, sees none);
//              a failed step fails the installation (1603), HotSync
//              Manager started again first when it was stopped;
//   Pocket PC  skipped without the Remote API and when no device is
//              connected (1201, 1223, E_FAIL or another negative result of
//              the connection), with one warning that says how to copy it
//              later; a failed copy fails the installation.
// The uninstall never fails for Dockhand: without a loadable Dockhand.dll it
// logs a line and leaves the conduit as it is. After UnInstallConduit, which
// stops HotSync Manager, HotSync Manager is started again when it ran.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

namespace {

const char kCreator[] = "TLRX";
const char kHotSyncClass[] = "KittyHawk";
const int kDefaultDeviceWait = 60;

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
    WCHAR wszDeviceWait[16];            // as given; checked when the DLL is set up
    WCHAR wszInstallDir[MAX_PATH];      // ends with a backslash
    WCHAR wszUser[256];                 // empty: the first HotSync user
    WCHAR wszPalmNote[512];             // why the Palm part may be missing here
};

// What an action ends with, besides the Windows Installer result: whether
// the user cancelled in the installer's UI.
struct RUN {
    MSIHANDLE hInstall;
    bool bCancelled;
};

// Hands a record to the installer; notes a Cancel the user chose in its UI.
int _Send(RUN *pRun, INSTALLMESSAGE eKind, MSIHANDLE hRecord)
{
    int n = MsiProcessMessage(pRun->hInstall, eKind, hRecord);
    MsiCloseHandle(hRecord);
    if (n == IDCANCEL)
        pRun->bCancelled = true;
    return n;
}

void _Format(WCHAR *pwsz, size_t cch, const WCHAR *pwszFormat, va_list args)
{
    _vsnwprintf(pwsz, cch - 1, pwszFormat, args);
    pwsz[cch - 1] = L'\0';
}

// One line in the installer's log, and the same as the progress text of its
// UI. The text goes in as field 1, so that brackets in a path are not taken
// for properties.
void _Log(RUN *pRun, const WCHAR *pwszFormat, ...)
{
    WCHAR wsz[1024];
    va_list args;
    va_start(args, pwszFormat);
    _Format(wsz, 1024, pwszFormat, args);
    va_end(args);
    MSIHANDLE hRecord = MsiCreateRecord(1);
    MsiRecordSetStringW(hRecord, 0, L"Tallyrix: [1]");
    MsiRecordSetStringW(hRecord, 1, wsz);
    _Send(pRun, INSTALLMESSAGE_INFO, hRecord);
    hRecord = MsiCreateRecord(1);
    MsiRecordSetStringW(hRecord, 1, wsz);
    _Send(pRun, INSTALLMESSAGE_ACTIONDATA, hRecord);
}

// Names the action in the installer's UI; its ACTIONDATA lines follow.
void _Start(RUN *pRun, const WCHAR *pwszAction, const WCHAR *pwszDescription)
{
    MSIHANDLE hRecord = MsiCreateRecord(3);
    MsiRecordSetStringW(hRecord, 1, pwszAction);
    MsiRecordSetStringW(hRecord, 2, pwszDescription);
    MsiRecordSetStringW(hRecord, 3, L"[1]");
    _Send(pRun, INSTALLMESSAGE_ACTIONSTART, hRecord);
}

// A warning for the user, once: in the installer's UI as a box of its own
// when there is one, in the log always.
void _Warn(RUN *pRun, const WCHAR *pwszText)
{
    MSIHANDLE hRecord = MsiCreateRecord(1);
    MsiRecordSetStringW(hRecord, 0, L"[1]");
    MsiRecordSetStringW(hRecord, 1, pwszText);
    _Send(pRun, INSTALLMESSAGE_WARNING, hRecord);
}

// Copies the next '|'-separated field of *ppwsz into pwszField (cch
// characters); false when it does not fit. Moves *ppwsz past it.
bool _NextField(const WCHAR **ppwsz, WCHAR *pwszField, size_t cch)
{
    size_t n = 0;
    const WCHAR *p = *ppwsz;
    bool bFits = true;
    for (; *p && *p != L'|'; p++) {
        if (n + 1 < cch)
            pwszField[n++] = *p;
        else
            bFits = false;
    }
    pwszField[n] = L'\0';
    *ppwsz = *p ? p + 1 : p;
    return bFits;
}

// CustomActionData, whatever its length: first asked for its length.
WCHAR *_GetActionData(RUN *pRun)
{
    DWORD cch = 0;
    WCHAR wszEmpty[1] = L"";
    UINT u = MsiGetPropertyW(pRun->hInstall, L"CustomActionData", wszEmpty, &cch);
    if (u != ERROR_MORE_DATA && u != ERROR_SUCCESS) {
        _Log(pRun, L"CustomActionData cannot be read: error %u", u);
        return nullptr;
    }
    cch++;
    WCHAR *pwsz = static_cast<WCHAR *>(HeapAlloc(GetProcessHeap(), 0, cch * sizeof(WCHAR)));
    if (!pwsz) {
        _Log(pRun, L"no memory for CustomActionData of %lu characters", cch);
        return nullptr;
    }
    u = MsiGetPropertyW(pRun->hInstall, L"CustomActionData", pwsz, &cch);
    if (u != ERROR_SUCCESS) {
        _Log(pRun, L"CustomActionData cannot be read: error %u", u);
        HeapFree(GetProcessHeap(), 0, pwsz);
        return nullptr;
    }
    return pwsz;
}

bool _ReadData(RUN *pRun, ACTIONDATA *pData)
{
    WCHAR *pwszData = _GetActionData(pRun);
    if (!pwszData)
        return false;
    const WCHAR *p = pwszData;
    WCHAR wszNumber[16];
    _NextField(&p, wszNumber, 16);
    pData->nUILevel = _wtoi(wszNumber);
    bool bFits = _NextField(&p, pData->wszDeviceWait, 16) &&
                 _NextField(&p, pData->wszInstallDir, MAX_PATH) &&
                 _NextField(&p, pData->wszUser, 256);
    _NextField(&p, pData->wszPalmNote, 512);
    HeapFree(GetProcessHeap(), 0, pwszData);
    if (!bFits) {
        _Log(pRun, L"CustomActionData holds a field too long for it (INSTALLDIR at most %d "
                   L"characters, HOTSYNCUSER 255)", MAX_PATH - 1);
        return false;
    }
    if (!pData->wszInstallDir[0]) {
        _Log(pRun, L"no INSTALLDIR in CustomActionData");
        return false;
    }
    return true;
}

// DEVICEWAIT as a number of seconds above 0; anything else is refused in
// the log and the default is used.
int _DeviceWait(RUN *pRun, const WCHAR *pwsz)
{
    WCHAR *pwszEnd = nullptr;
    long n = wcstol(pwsz, &pwszEnd, 10);
    if (pwsz[0] && !*pwszEnd && n > 0 && n <= 86400)
        return (int)n;
    _Log(pRun, L"DEVICEWAIT \"%ls\" refused: it must be a number of seconds from 1 to 86400; "
               L"the device is waited for %d seconds", pwsz, kDefaultDeviceWait);
    return kDefaultDeviceWait;
}

template <typename F> bool _Find(HMODULE h, const char *pszName, F *ppfn)
{
    *ppfn = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(h, pszName)));
    return *ppfn != nullptr;
}

bool _FindAll(HMODULE h, DOCKHAND *pDh)
{
    return _Find(h, "GetCorePath", &pDh->GetCorePath) && _Find(h, "GetUserList", &pDh->GetUserList) &&
           _Find(h, "InstallConduit", &pDh->InstallConduit) &&
           _Find(h, "InstallCondRegStr", &pDh->InstallCondRegStr) &&
           _Find(h, "StartHotSync", &pDh->StartHotSync) &&
           _Find(h, "UnInstallConduit", &pDh->UnInstallConduit) &&
           _Find(h, "InstallFileW", &pDh->InstallFileW) &&
           _Find(h, "PPCAppPresent", &pDh->PPCAppPresent) &&
           _Find(h, "PPCInstallFileW", &pDh->PPCInstallFileW) &&
           _Find(h, "SetLocalPathW", &pDh->SetLocalPathW) &&
           _Find(h, "SetUnattended", &pDh->SetUnattended);
}

// Loads INSTALLDIR\Dockhand.dll, points it at INSTALLDIR for the private
// CondMgr.dll and turns the unattended mode on.
bool _LoadDockhand(RUN *pRun, const ACTIONDATA &data, DOCKHAND *pDh)
{
    WCHAR wszDll[MAX_PATH + 16];
    _snwprintf(wszDll, MAX_PATH + 15, L"%lsDockhand.dll", data.wszInstallDir);
    wszDll[MAX_PATH + 15] = L'\0';
    pDh->h = LoadLibraryExW(wszDll, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!pDh->h) {
        _Log(pRun, L"%ls could not be loaded: error %lu", wszDll, GetLastError());
        return false;
    }
    if (!_FindAll(pDh->h, pDh)) {
        _Log(pRun, L"%ls could not be loaded: it lacks an export", wszDll);
        FreeLibrary(pDh->h);
        return false;
    }
    pDh->SetLocalPathW(data.wszInstallDir);
    int nWait = _DeviceWait(pRun, data.wszDeviceWait);
    _Log(pRun, L"UILevel %d: unattended, a Pocket PC is waited for %d seconds", data.nUILevel, nWait);
    pDh->SetUnattended(nWait);
    return true;
}

// Logs a step's result; false when it is not the expected one.
bool _Step(RUN *pRun, const WCHAR *pwszWhat, int nResult, int nExpected)
{
    _Log(pRun, L"%ls: %d", pwszWhat, nResult);
    if (nResult == nExpected)
        return true;
    _Log(pRun, L"%ls failed (%d, not %d)", pwszWhat, nResult, nExpected);
    return false;
}

// The user to queue the Palm files for: HOTSYNCUSER, else the first user;
// false when there is none.
bool _ChooseUser(const DOCKHAND &dh, const ACTIONDATA &data, WCHAR *pwszUser, size_t cch)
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
    return szUser[0] && MultiByteToWideChar(CP_ACP, 0, szUser, -1, pwszUser, (int)cch) > 0;
}

// The steps while HotSync Manager is stopped.
bool _RegisterAndQueue(RUN *pRun, const DOCKHAND &dh, const ACTIONDATA &data, const WCHAR *pwszUser)
{
    WCHAR wszFiles[MAX_PATH + 32];
    _snwprintf(wszFiles, MAX_PATH + 31, L"%lsPalm\\Tallyrix*.p*", data.wszInstallDir);
    wszFiles[MAX_PATH + 31] = L'\0';
    return _Step(pRun, L"Register the conduit",
                 dh.InstallConduit("", kCreator, "Tallyrix", "Tallyrix", "TallyrixCond.dll", nullptr,
                                   "Tallyrix Ledger", 2), 0) &&
           _Step(pRun, L"Store the conduit setting",
                 dh.InstallCondRegStr("", kCreator, "Server", "ledger.local"), 0) &&
           _Step(pRun, L"Queue the files for the next HotSync", dh.InstallFileW(L"", pwszUser, wszFiles), 0);
}

UINT _InstallPalm(RUN *pRun, const DOCKHAND &dh, const ACTIONDATA &data)
{
    const char *pszCore = dh.GetCorePath("");
    if (!pszCore[0]) {
        _Log(pRun, L"Palm Desktop was not found: Tallyrix is not installed for a Palm OS "
                   L"handheld. %ls", data.wszPalmNote);
        return ERROR_SUCCESS;
    }
    _Log(pRun, L"Palm Desktop: %hs", pszCore);
    WCHAR wszUser[256];
    if (!_ChooseUser(dh, data, wszUser, 256)) {
        _Log(pRun, L"There is no HotSync user on this PC: Tallyrix is not installed for a Palm OS "
                   L"handheld. Install as the user who synchronises the handheld, or name one in "
                   L"HOTSYNCUSER.");
        return ERROR_SUCCESS;
    }
    _Log(pRun, L"HotSync user: %ls", wszUser);
    // HotSync Manager is stopped while the conduit is registered (0: it was
    // not running). The installer's own UI tells the user; no box.
    int nStopped = dh.StartHotSync("", 0, nullptr, nullptr, nullptr);
    _Log(pRun, L"Stop HotSync Manager: %d", nStopped);
    if (_RegisterAndQueue(pRun, dh, data, wszUser))
        return _Step(pRun, L"Start HotSync Manager", dh.StartHotSync("", 1, nullptr, nullptr, nullptr), 1)
                   ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
    if (nStopped == 1)
        _Log(pRun, L"Start HotSync Manager again: %d", dh.StartHotSync("", 1, nullptr, nullptr, nullptr));
    return ERROR_INSTALL_FAILURE;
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

// A result that means that no device is connected: none came within
// DEVICEWAIT seconds (1201), a cancel (1223), or no connection (E_FAIL, or
// CeRapiInitEx's own negative value).
bool _NoDevice(int nResult)
{
    return nResult == ERROR_CONNECTION_UNAVAIL || nResult == ERROR_CANCELLED || nResult < 0;
}

UINT _SkipPocketPC(RUN *pRun)
{
    _Log(pRun, L"No Pocket PC in the cradle: Tallyrix is not copied to a Pocket PC.");
    _Warn(pRun, L"Tallyrix was not copied to the Pocket PC: no device was connected. To copy it "
                L"later, connect the Pocket PC, then remove Tallyrix and install it again.");
    return ERROR_SUCCESS;
}

UINT _InstallPocketPC(RUN *pRun, const DOCKHAND &dh, const ACTIONDATA &data)
{
    if (!_RemoteApiThere()) {
        _Log(pRun, L"The Remote API (ActiveSync) was not found: Tallyrix is not copied to a "
                   L"Pocket PC.");
        return ERROR_SUCCESS;
    }
    int nPresent = dh.PPCAppPresent();
    _Log(pRun, L"Tallyrix already on the Pocket PC: %d (0 = yes, 3 = no)", nPresent);
    if (_NoDevice(nPresent))
        return _SkipPocketPC(pRun);
    WCHAR wszFiles[MAX_PATH + 32];
    _snwprintf(wszFiles, MAX_PATH + 31, L"%lsPocket PC\\*.*", data.wszInstallDir);
    wszFiles[MAX_PATH + 31] = L'\0';
    // The device was just there: 1201 or 1223 now mean that it went.
    int nCopied = dh.PPCInstallFileW(wszFiles, L"\\Program Files\\Tallyrix", 1);
    if (nCopied == ERROR_CONNECTION_UNAVAIL || nCopied == ERROR_CANCELLED) {
        _Log(pRun, L"Copy the files to the Pocket PC: %d", nCopied);
        return _SkipPocketPC(pRun);
    }
    return _Step(pRun, L"Copy the files to the Pocket PC", nCopied, 0) ? ERROR_SUCCESS
                                                                        : ERROR_INSTALL_FAILURE;
}

// Removes the conduit (0 also when it was never registered, -1 without Palm
// Desktop) and starts HotSync Manager again when it ran before, since
// UnInstallConduit stops it. The uninstall and the rollback both go on
// whatever it answers.
UINT _RemovePalm(RUN *pRun, const DOCKHAND &dh, const ACTIONDATA &)
{
    bool bHotSyncRan = FindWindowA(kHotSyncClass, nullptr) != nullptr;
    _Log(pRun, L"Remove the conduit: %d", dh.UnInstallConduit("", kCreator));
    if (bHotSyncRan)
        _Log(pRun, L"Start HotSync Manager again: %d", dh.StartHotSync("", 1, nullptr, nullptr, nullptr));
    return ERROR_SUCCESS;
}

// One action: its data, Dockhand.dll, the part. uFailure is what a missing
// Dockhand.dll or bad data means for it. A Cancel in the installer's UI
// gives 1602.
UINT _Run(MSIHANDLE hInstall, const WCHAR *pwszAction, const WCHAR *pwszDescription,
          UINT (*pfnPart)(RUN *, const DOCKHAND &, const ACTIONDATA &), UINT uFailure)
{
    static ACTIONDATA data;         // large; the actions run one at a time
    RUN run = {hInstall, false};
    _Start(&run, pwszAction, pwszDescription);
    DOCKHAND dh;
    UINT uResult = uFailure;
    if (!_ReadData(&run, &data) || !_LoadDockhand(&run, data, &dh)) {
        if (uFailure == ERROR_SUCCESS)
            _Log(&run, L"The conduit is left as it is.");
    } else {
        uResult = run.bCancelled ? ERROR_INSTALL_USEREXIT : pfnPart(&run, dh, data);
        FreeLibrary(dh.h);
    }
    if (run.bCancelled) {
        _Log(&run, L"cancelled by the user");
        return ERROR_INSTALL_USEREXIT;
    }
    return uResult;
}

}  // namespace

extern "C" UINT WINAPI InstallPalm(MSIHANDLE hInstall)
{
    return _Run(hInstall, L"InstallPalm", L"Installing Tallyrix for the Palm OS handheld",
                _InstallPalm, ERROR_INSTALL_FAILURE);
}

extern "C" UINT WINAPI RollbackPalm(MSIHANDLE hInstall)
{
    return _Run(hInstall, L"RollbackPalm", L"Removing the Tallyrix conduit", _RemovePalm,
                ERROR_SUCCESS);
}

extern "C" UINT WINAPI InstallPocketPC(MSIHANDLE hInstall)
{
    return _Run(hInstall, L"InstallPocketPC", L"Copying Tallyrix to the Pocket PC",
                _InstallPocketPC, ERROR_INSTALL_FAILURE);
}

extern "C" UINT WINAPI UninstallPalm(MSIHANDLE hInstall)
{
    return _Run(hInstall, L"UninstallPalm", L"Removing the Tallyrix conduit", _RemovePalm,
                ERROR_SUCCESS);
}
