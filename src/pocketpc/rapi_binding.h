// The Remote API binding: rapi.dll loaded once, its entry points in gRapi.
#pragma once
#include <windows.h>

// Loads rapi.dll by its bare name and resolves the fifteen entry points.
// Returns 1 when every entry is present, 0 otherwise.
int _LoadRAPI(void);

// Traces "Failed - " pszWhat and the device path of a device call that just
// failed, with the Remote API's own account of it: the device's last error
// and the Remote API's result, which is not 0 when the call did not reach
// the device.
void _TraceCeFailure(const char *pszWhat, LPCWSTR pwszPath);
