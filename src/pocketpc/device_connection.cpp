#include "core/trace.h"
#include "pocketpc/device_connection.h"

static const DWORD s_msConnectWait = 5000;

// Starts one connection attempt; the record is filled in afresh and belongs
// to it. A refused attempt leaves cbSize 0: nothing to end.
static HRESULT _StartAttempt(RAPIINIT *pInit)
{
    pInit->cbSize = sizeof(RAPIINIT);
    HRESULT hr = gRapi.CeRapiInitEx(pInit);
    _Trace(1, "CeRapiInitEx() returns %d\n", (int)hr);
    if (hr != 0) {
        pInit->cbSize = 0;
        _Trace(1, "Failed - the Remote API could not start a connection: %X\n", (unsigned)hr);
    }
    return hr;
}

void _EndConnection(RAPIINIT *pInit)
{
    if (pInit->cbSize == sizeof(RAPIINIT))
        gRapi.CeRapiUninit();
    pInit->cbSize = 0;
}

HRESULT _BeginConnection(CProgressDlg *pDlg, PACING *pPace, RAPIINIT *pInit, HWND *phOwner)
{
    pInit->cbSize = 0;
    *phOwner = GetActiveWindow();
    pDlg->Create(*phOwner, 0, "Connecting to Pocket PC device...");
    _StartPacing(pPace, pDlg);
    if (_ShowNow(pPace, "Please make sure that your device is in the cradle", "and turned on.")) {
        _Trace(1, "Failed - cancelled before connecting\n");
        return pDlg->m_bClosed ? ERROR_CANCELLED : E_FAIL;
    }
    return _StartAttempt(pInit);
}

// One wait for the attempt. Any failing outcome is no device, and that
// attempt is over (*pbOver): its event stays signalled with that outcome.
static BOOL _Connected(const RAPIINIT *pInit, BOOL *pbOver)
{
    *pbOver = FALSE;
    if (WaitForSingleObject(pInit->heRapiInit, s_msConnectWait) != WAIT_OBJECT_0)
        return FALSE;
    if (SUCCEEDED(pInit->hrRapiInit))
        return TRUE;
    _Trace(1, "the connection attempt failed: %X\n", (unsigned)pInit->hrRapiInit);
    *pbOver = TRUE;
    return FALSE;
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

// The Cancel check of the wait: the dialog's queued messages let through.
static BOOL _CancelledWhileWaiting(CProgressDlg *pDlg)
{
    if (!CProgressDlg::PumpMessages(pDlg, NULL, NULL, FALSE))
        return FALSE;
    _Trace(1, "Failed - cancelled while waiting for the device\n");
    return TRUE;
}

// Cancel is asked for right after the box as well, before a new attempt or
// wait: a Cancel given while the box was up, or the setup closed under it
// (the box ends with its owner, and the dialog with it), ends the call at
// once.
HRESULT _WaitForDevice(CProgressDlg *pDlg, RAPIINIT *pInit, HWND hOwner, BOOL bBoxFirst)
{
    BOOL bOver;
    while (!_Connected(pInit, &bOver)) {
        if (!bBoxFirst && _CancelledWhileWaiting(pDlg))
            return ERROR_CANCELLED;
        if (!pDlg->m_bClosed)
            _ShowConnectionError(hOwner);
        if (_CancelledWhileWaiting(pDlg))
            return ERROR_CANCELLED;
        if (!bOver)
            continue;
        gRapi.CeRapiUninit();       // a device cradled meanwhile needs a new attempt
        HRESULT hr = _StartAttempt(pInit);
        if (hr != 0)
            return hr;
    }
    return 0;
}
