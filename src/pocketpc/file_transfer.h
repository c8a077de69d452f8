// What the two rooms of a transfer share: the working storage of one call,
// and the replacement of a target (file_replace.cpp) that the chunk loop
// (file_transfer.cpp) ends each file with. Each device call's end is told
// to the pacing, _DeviceCallEnded, with the transfer's pPace.
#pragma once
#include <windows.h>
#include "core/trace_text.h"
#include "pocketpc/progress_pacing.h"
#include "pocketpc/transfer.h"

// The working storage of one call.
struct TRANSFER {
    PACING *pPace;              // the dialog and what it is to show
    LPBYTE pbBuffer;            // one chunk
    int    nFiles;              // the count of matches: 1 selects single-file mode
    BOOL   bRefused;            // a regular file could not be sent
    int    nTried;              // the matches that are no folder
    WCHAR  wszLocalDir[MAX_PATH];   // the wildcard's directory part
    char   szDir[CB_SHOWN_PATH];    // the same narrowed whole, for the trace
    WCHAR  wszDir[MAX_PATH];    // the device directory with a final backslash
    size_t cchDir;
    WCHAR  wszTemp[MAX_PATH];
};

// Traces "Failed - " pszWhat and the device path of a device call that just
// failed, with the device's last error and the Remote API's result.
void _TraceCeFailure(TRANSFER *pt, const char *pszWhat, LPCWSTR pwszPath);

// Sets pt->wszTemp, the temporary file in the device directory pt->wszDir
// (which ends in a backslash).
void _SetTempPath(TRANSFER *pt);

// A file of the name of the temporary file or of an aside name would be
// overwritten by the transfer itself.
BOOL _IsTransferPath(const TRANSFER *pt, LPCWSTR pwszPath);

// Moves the temporary file to the target; an old target is set aside and
// put back when the new file cannot take its place. Returns whether the new
// file is in place. Never acts on Cancel: the old target may be aside.
BOOL _MoveIntoPlace(TRANSFER *pt, LPCWSTR pwszTarget);
