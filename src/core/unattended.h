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

// When a wait for the device that starts now is to end, on the scale of
// GetTickCount64; 0 for a wait without end (the attended mode).
ULONGLONG _DeviceWaitEnd(void);
