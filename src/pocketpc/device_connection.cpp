#include "core/module.h"
#include "core/trace.h"
#include "core/unattended.h"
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

// The length of the next wait: 5000 ms, or what is left of a wait with an
// end.
static DWORD _StepLength(DEVICE_WAIT *pWait)
{
    if (!pWait->ullEnd)
        return s_msConnectWait;
    ULONGLONG ullLeft = _DeviceWaitLeft(pWait, GetTickCount());
    return ullLeft < s_msConnectWait ? (DWORD)ullLeft : s_msConnectWait;
}

// One wait for the attempt. Any failing outcome is no device, and that
// attempt is over (*pbOver): its event stays signalled with that outcome.
// A wait with an end is not cut short by an attempt that failed: with no
// box to pace them, new attempts would follow each other without a pause.
static BOOL _Connected(const RAPIINIT *pInit, DEVICE_WAIT *pWait, BOOL *pbOver)
{
    *pbOver = FALSE;
    DWORD msStep = _StepLength(pWait);
    DWORD dwStart = GetTickCount();
    if (WaitForSingleObject(pInit->heRapiInit, msStep) != WAIT_OBJECT_0)
        return FALSE;
    if (SUCCEEDED(pInit->hrRapiInit))
        return TRUE;
    _Trace(1, "the connection attempt failed: %X\n", (unsigned)pInit->hrRapiInit);
    *pbOver = TRUE;
    DWORD msWaited = GetTickCount() - dwStart;
    if (pWait->ullEnd && msWaited < msStep)
        Sleep(msStep - msWaited);
    return FALSE;
}

// An owner that is gone (a host window may destroy itself while the dialog
// is served) would make the box fail unseen: the box then has none.
static void _ShowConnectionError(HWND hOwner)
{
    _MessageBox(IsWindow(hOwner) ? hOwner : NULL,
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
// Unattended, the wait ends at its given time, right after the box that
// is not shown.
HRESULT _WaitForDevice(CProgressDlg *pDlg, RAPIINIT *pInit, HWND hOwner, BOOL bBoxFirst)
{
    DEVICE_WAIT wait;
    _StartDeviceWait(&wait);
    BOOL bOver;
    while (!_Connected(pInit, &wait, &bOver)) {
        if (!bBoxFirst && _CancelledWhileWaiting(pDlg))
            return ERROR_CANCELLED;
        if (!pDlg->m_bClosed)
            _ShowConnectionError(hOwner);
        if (_CancelledWhileWaiting(pDlg))
            return ERROR_CANCELLED;
        if (wait.ullEnd && _DeviceWaitLeft(&wait, GetTickCount()) == 0) {
            _Trace(1, "Failed - the device did not connect within %d s\n",
                   gnDeviceWaitSeconds);
            return ERROR_CONNECTION_UNAVAIL;
        }
        if (!bOver)
            continue;
        gRapi.CeRapiUninit();       // a device cradled meanwhile needs a new attempt
        HRESULT hr = _StartAttempt(pInit);
        if (hr != 0)
            return hr;
    }
    return 0;
}
