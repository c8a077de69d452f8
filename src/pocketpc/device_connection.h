// Connecting to the Pocket PC in the cradle, shared by both exports.
#pragma once
#include <windows.h>
#include "pocketpc/rapi_binding.h"
#include "pocketpc/progress_pacing.h"

// Creates the progress dialog owned by the thread's active window (stored
// in *phOwner) and starts its pacing in *pPace, asks the user to put the
// device in the cradle (the dialog's first picture) and starts the first
// connection attempt. Returns 0 when it started (_EndConnection
// is then due), E_FAIL on Cancel at the prompt (ERROR_CANCELLED when the
// host closed the dialog or is quitting), or the failure of CeRapiInitEx.
// The dialog is created in every case.
HRESULT _BeginConnection(CProgressDlg *pDlg, PACING *pPace, RAPIINIT *pInit, HWND *phOwner);

// Waits for the device in steps of 5000 ms. After every wait that ends
// unconnected the user may cancel and is told that the device could not
// be found: the box before the Cancel check when bBoxFirst is set, between
// two checks otherwise; a dialog that the host closed shows no box. Cancel
// is always checked after the box. An attempt that failed (any failing
// outcome) is ended and a new one started before the next wait. Returns 0
// once connected, ERROR_CANCELLED on Cancel, the failure of CeRapiInitEx
// for a new attempt, or, unattended, ERROR_CONNECTION_UNAVAIL once the
// mode's wait is over.
HRESULT _WaitForDevice(CProgressDlg *pDlg, RAPIINIT *pInit, HWND hOwner, BOOL bBoxFirst);

// Ends the attempt that is under way (CeRapiUninit), if there is one: none
// when the last CeRapiInitEx failed.
void _EndConnection(RAPIINIT *pInit);
