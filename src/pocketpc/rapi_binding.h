// The Remote API binding: rapi.dll loaded once, its entry points in gRapi.
#pragma once
#include <windows.h>

// Loads rapi.dll by its bare name and resolves the fifteen entry points.
// Returns 1 when every entry is present, 0 otherwise.
int _LoadRAPI(void);
