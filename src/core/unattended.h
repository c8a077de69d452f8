// The unattended mode, for setups that run with nobody at the screen:
// Dockhand then shows no window, and a wait for the device has an end.
#pragma once
#include <windows.h>

// Whether the mode is on.
BOOL _Unattended(void);

// The message box of the attended mode. In the unattended mode no box is
// shown: a trace line names it, and the answer is IDOK, the answer of the
// one button of every box the library shows.
int _MessageBox(HWND hOwner, LPCSTR pszText, LPCSTR pszCaption, UINT uType);

// A wait for the device, timed by GetTickCount carried on from the wait's
// start (core/tick_count.h): ullNow at its last look, ullEnd when it ends,
// 0 for a wait without end (the attended mode).
typedef struct DEVICE_WAIT {
    ULONGLONG ullNow;
    ULONGLONG ullEnd;
} DEVICE_WAIT;

// Starts a wait for the device now, with the end that the mode gives.
void _StartDeviceWait(DEVICE_WAIT *pWait);

// The milliseconds left of a wait with an end as of dwNow, a GetTickCount
// value; 0 once it is over. The wait's looks must be less than 24.8 days
// apart (its steps are of 5 s).
ULONGLONG _DeviceWaitLeft(DEVICE_WAIT *pWait, DWORD dwNow);
