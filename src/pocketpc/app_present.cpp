// PPCAppPresent: is one of the maker's applications installed on the device?
#include "core/module.h"
#include "core/trace.h"
#include "core/trace_text.h"
#include "pocketpc/app_present.h"
#include "pocketpc/device_connection.h"
#include "pocketpc/rapi_binding.h"
#include "Dockhand.h"

// The application keys under SOFTWARE\Apps\ of the device, in search order.
static const WCHAR *const s_rgpwszAppKeys[] = {
    L"Marrowby Digital Tallyrix Ledger",
    L"Marrowby Digital Tallyrix Home",
};

// Whether a call that failed did so because the link did, not the device:
// its answer then tells nothing about the device.
static BOOL _LinkFailed(void)
{
    HRESULT hr = gRapi.CeRapiGetError();
    if (hr != 0)
        _Trace(2, "the link to the device failed: %X\n", (unsigned)hr);
    return hr != 0;
}

// A registry call of the lookup that failed: -1 when the link did, 0 when
// the device answered that it has nothing there.
static int _LookupFailed(void)
{
    return _LinkFailed() ? -1 : 0;
}

// Reads "InstallDir" of the open key into pwszPath (MAX_PATH characters) as
// the zero-terminated text that the device wrote there: the byte count that
// it reports is not taken as the text's length, since devices report counts
// that do not match the text. The buffer is cleared first, so that a query
// that writes nothing leaves an empty value, never the key path; its last
// character stays a terminator for a value that has none. An empty value
// names no folder and counts as none. Returns 1 for a value, 0 for none,
// -1 when the query failed because the link did.
static int _QueryInstallDir(HKEY hKey, WCHAR *pwszPath, LPCWSTR pwszKey)
{
    DWORD cbData = (MAX_PATH - 1) * sizeof(WCHAR);
    ZeroMemory(pwszPath, MAX_PATH * sizeof(WCHAR));
    LONG lResult = gRapi.CeRegQueryValueEx(hKey, L"InstallDir", NULL, NULL, (LPBYTE)pwszPath,
                                           &cbData);
    pwszPath[MAX_PATH - 1] = L'\0';
    if (lResult != 0) {
        _Trace(2, "no InstallDir under %s: error %d\n", CTraceText(pwszKey).Text(), (int)lResult);
        return _LookupFailed();
    }
    if (!pwszPath[0]) {
        _Trace(2, "InstallDir under %s is empty\n", CTraceText(pwszKey).Text());
        return 0;
    }
    return 1;
}

int _GetCEAppPath(WCHAR *pwszPath)
{
    _Trace(1, "_GetCEAppPath()\n");
    int nFound = 0;
    for (size_t i = 0; !nFound && i < sizeof(s_rgpwszAppKeys) / sizeof(s_rgpwszAppKeys[0]); i++) {
        lstrcpyW(pwszPath, L"SOFTWARE\\Apps\\");
        lstrcatW(pwszPath, s_rgpwszAppKeys[i]);
        HKEY hKey;
        LONG lResult = gRapi.CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, pwszPath, 0, 0, &hKey);
        if (lResult != 0) {
            _Trace(2, "could not open %s: error %d\n", CTraceText(pwszPath).Text(), (int)lResult);
            nFound = _LookupFailed();
            continue;
        }
        nFound = _QueryInstallDir(hKey, pwszPath, s_rgpwszAppKeys[i]);
        gRapi.CeRegCloseKey(hKey);
    }
    if (nFound >= 0)
        _Trace(2, "returning success:%d\n", nFound);
    return nFound;
}

// Connected: 0 when an install directory is named and exists, E_FAIL when
// the link failed on the way, 3 otherwise.
static HRESULT _FindApp(CProgressDlg *pDlg)
{
    // A Cancel seen here comes too late to matter: the lookup is quick.
    CProgressDlg::PumpMessages(pDlg, "Looking for a Tallyrix application...", "", FALSE);
    WCHAR wszPath[MAX_PATH];
    int nFound = _GetCEAppPath(wszPath);
    if (nFound < 0) {
        _Trace(1, "Failed - the link to the device failed while looking for the application\n");
        return E_FAIL;
    }
    if (!nFound) {
        _Trace(1, "Failed - no application key names an InstallDir\n");
        return ERROR_PATH_NOT_FOUND;
    }
    if (gRapi.CeGetFileAttributes(wszPath) == INVALID_FILE_ATTRIBUTES) {
        if (_LinkFailed()) {
            _Trace(1, "Failed - the link to the device failed while checking %s\n",
                   CTraceText(wszPath).Text());
            return E_FAIL;
        }
        DWORD dwError = gRapi.CeGetLastError();
        _Trace(1, "Failed - %s is not on the device: error %d\n", CTraceText(wszPath).Text(),
               (int)dwError);
        return ERROR_PATH_NOT_FOUND;
    }
    _Trace(1, "got CE app path: %s\n", CTraceText(wszPath).Text());
    return 0;
}

static HRESULT _ConnectAndFind(void)
{
    CProgressDlg dlg;
    PACING pace;
    RAPIINIT init;
    HWND hOwner;
    HRESULT hr = _BeginConnection(&dlg, &pace, &init, &hOwner);
    if (hr == 0) {
        hr = _WaitForDevice(&dlg, &init, hOwner, FALSE);
        if (hr == 0)
            hr = _FindApp(&dlg);
        _EndConnection(&init);
    }
    dlg.Destroy();
    return hr;
}

extern "C" int WINAPI PPCAppPresent(void)
{
    _Trace(0, "PPCAppPresent()\n");
    HRESULT hr = E_FAIL;
    if (_LoadRAPI())
        hr = _ConnectAndFind();
    _Trace(1, "returning %d\n", (int)hr);
    return hr;
}
