// Connecting to the Pocket PC in the cradle, shared by both exports.
#pragma once
#include <windows.h>
#include "core/module.h"
#include "pocketpc/progress_dialog.h"

// Creates the progress dialog owned by the thread's active window (stored
// in *phOwner), asks the user to put the device in the cradle and starts
// the connection. Returns 0 when it started (CeRapiUninit is then due),
// E_FAIL on Cancel at the prompt, or the failure of CeRapiInitEx. The
// dialog is created in every case.
HRESULT _BeginConnection(CProgressDlg *pDlg, RAPIINIT *pInit, HWND *phOwner);

// Waits for the device in steps of 5000 ms. After every wait that ends
// unconnected the user may cancel and is told that the device could not
// be found: the box before the Cancel check when bBoxFirst is set, after it
// otherwise. Returns 0 once connected, ERROR_CANCELLED on Cancel.
HRESULT _WaitForDevice(CProgressDlg *pDlg, const RAPIINIT *pInit, HWND hOwner,
                       BOOL bBoxFirst);
