// The per-process state that core and both sides read. The module on top
// (src/dockhand.cpp) defines it and sets it up in DllMain.
#pragma once
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#define TRACE_FILE_NAME "C:\\Temp\\InsTrace.txt"

extern FILE     *gpTrace;
extern WCHAR     gwszLocalPath[MAX_PATH];    // folder of the private CondMgr.dll
extern HINSTANCE ghModule;
extern int       gnDeviceWaitSeconds;   // 0 attended; the unattended mode's wait
