// The application check on the device.
#pragma once
#include <windows.h>

// Looks for "InstallDir" under each application key of the device in turn;
// pwszPath (MAX_PATH characters) holds the key path and then the value.
// Returns 1 when a value that is not empty was read, -1 when a key could
// not be opened or its value read because the link failed (CeRapiGetError),
// 0 otherwise.
// Needs a connection.
int _GetCEAppPath(WCHAR *pwszPath);
