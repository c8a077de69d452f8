// PPCInstallFile: copies the local files of a wildcard into a device folder.
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "pocketpc/device_connection.h"
#include "pocketpc/rapi_binding.h"
#include "pocketpc/transfer.h"
#include "Dockhand.h"

// Both texts given and within the buffers they are copied into.
static int _ArgumentsFit(LPCSTR lpszLocalFile, LPCSTR lpszCEPath)
{
    if (!lpszLocalFile || !lpszCEPath) {
        _Trace(1, "Failed - local file and CE path must both be given\n");
        return 0;
    }
    if (_TextLen(lpszLocalFile, MAX_PATH) >= MAX_PATH) {
        _Trace(1, "Failed - local file longer than %d characters\n", MAX_PATH - 1);
        return 0;
    }
    WCHAR wszDir[MAX_PATH];
    return _WidenDeviceDir(lpszCEPath, wszDir);
}

static int _AnyMatch(LPCSTR lpszLocalFile)
{
    if (_CountFiles(lpszLocalFile))
        return 1;
    _Trace(1, "Failed - nothing matches %s\n", lpszLocalFile);
    return 0;
}

static HRESULT _ConnectAndCopy(LPCSTR lpszLocalFile, LPCSTR lpszCEPath, int bRetry)
{
    CProgressDlg dlg;
    RAPIINIT init;
    HWND hOwner;
    HRESULT hr = _BeginConnection(&dlg, &init, &hOwner);
    if (hr == 0) {
        hr = ERROR_CONNECTION_UNAVAIL;
        if (bRetry)
            hr = _WaitForDevice(&dlg, &init, hOwner, TRUE);
        else
            _Trace(1, "Failed - retry:0, the device is not waited for\n");
        if (bRetry && hr == 0)
            hr = _VarMoveFileToCE(lpszLocalFile, lpszCEPath, &dlg);
        _EndConnection(&init);
    }
    dlg.Destroy();
    return hr;
}

extern "C" int WINAPI PPCInstallFile(LPCSTR lpszLocalFile, LPCSTR lpszCEPath, int bRetry)
{
    _Trace(0, "PPCInstallFile(localfile:%s, CE path:%s, retry:%d)\n", lpszLocalFile,
           lpszCEPath, bRetry);
    HRESULT hr = E_FAIL;
    if (_ArgumentsFit(lpszLocalFile, lpszCEPath) && _LoadRAPI() && _AnyMatch(lpszLocalFile))
        hr = _ConnectAndCopy(lpszLocalFile, lpszCEPath, bRetry);
    _Trace(1, "returning %X\n", (unsigned)hr);
    return hr;
}

// Interim: narrowed to the ANSI code page until the files are found by
// their wide names.
extern "C" int WINAPI PPCInstallFileW(LPCWSTR lpszLocalFile, LPCWSTR lpszCEPath, int bRetry)
{
    char szLocal[MAX_PATH], szCE[MAX_PATH];
    _NarrowText(lpszLocalFile, szLocal, sizeof(szLocal));
    _NarrowText(lpszCEPath, szCE, sizeof(szCE));
    return PPCInstallFile(lpszLocalFile ? szLocal : NULL, lpszCEPath ? szCE : NULL, bRetry);
}
