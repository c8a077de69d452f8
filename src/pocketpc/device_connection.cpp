#include "core/trace.h"
#include "pocketpc/device_connection.h"

static const DWORD s_msConnectWait = 5000;

HRESULT _BeginConnection(CProgressDlg *pDlg, RAPIINIT *pInit, HWND *phOwner)
{
    *phOwner = GetActiveWindow();
    pDlg->Create(*phOwner, 0, "Connecting to Pocket PC device...");
    if (CProgressDlg::PumpMessages(pDlg, "Please make sure that your device is in the cradle",
                                   "and turned on.", FALSE)) {
        _Trace(1, "Failed - cancelled before connecting\n");
        return E_FAIL;
    }
    pInit->cbSize = sizeof(RAPIINIT);
    HRESULT hr = gRapi.CeRapiInitEx(pInit);
    _Trace(1, "CeRapiInitEx() returns %d\n", (int)hr);
    if (hr != 0)
        _Trace(1, "Failed - the Remote API could not start a connection: %X\n", (unsigned)hr);
    return hr;
}

// Only E_FAIL counts as a failed attempt: any other outcome is a device.
static BOOL _Connected(const RAPIINIT *pInit)
{
    return WaitForSingleObject(pInit->heRapiInit, s_msConnectWait) == WAIT_OBJECT_0 &&
           pInit->hrRapiInit != E_FAIL;
}

// An owner that is gone (a host window may destroy itself while the dialog
// is served) would make the box fail unseen: the box then has none.
static void _ShowConnectionError(HWND hOwner)
{
    MessageBoxA(IsWindow(hOwner) ? hOwner : NULL,
                "The device could not be found.\nPlease place the device in the cradle "
                "and check that ActiveSync is working.",
                "Connection Error", MB_ICONERROR);
}

HRESULT _WaitForDevice(CProgressDlg *pDlg, const RAPIINIT *pInit, HWND hOwner,
                       BOOL bBoxFirst)
{
    while (!_Connected(pInit)) {
        if (bBoxFirst)
            _ShowConnectionError(hOwner);
        if (CProgressDlg::PumpMessages(pDlg, NULL, NULL, FALSE)) {
            _Trace(1, "Failed - cancelled while waiting for the device\n");
            return ERROR_CANCELLED;
        }
        if (!bBoxFirst)
            _ShowConnectionError(hOwner);
    }
    return 0;
}
