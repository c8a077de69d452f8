// The Remote API binding: rapi.dll loaded once, its entry points in gRapi.
#pragma once
#include <windows.h>

// Loads rapi.dll from the system folder (or a folder that the host added)
// and resolves the fifteen entry points.
// Returns 1 when every entry is present, 0 otherwise.
int _LoadRAPI(void);
