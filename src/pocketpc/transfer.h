// Copying local files into a directory of the device.
#pragma once
#include <windows.h>
#include "pocketpc/progress_pacing.h"

// The longest device directory, so that it, a backslash and "tempfile.tmp"
// fit in MAX_PATH characters with the terminator.
#define CCH_CE_DIR_MAX 246

// The texts of one PPCInstallFile call: the wide ones that the files are
// found and sent by, and the 8-bit ones that the trace shows, whole (the
// caller's own, or the wide ones narrowed): each line shows them through
// CTraceText.
struct INSTALLTEXTS {
    LPCWSTR pwszLocal;          // the wildcard, at most 259 characters
    LPCWSTR pwszDir;            // the device directory, at most CCH_CE_DIR_MAX
    LPCSTR  pszLocal;           // the wildcard for the trace
    LPCSTR  pszCE;              // the device directory for the trace
};

// Copies every match of the wildcard into the device directory, showing
// progress through the dialog's pacing. Returns 0, E_FAIL or
// ERROR_CANCELLED. Needs a connection.
HRESULT _VarMoveFileToCE(const INSTALLTEXTS *pTexts, PACING *pPace);

// The number of entries that a file search for the wildcard yields
// (directories included), and in *pnFiles those that are no directory. 0
// when nothing matches, with the search's last error. Traces nothing.
int _CountFiles(LPCWSTR pwszPattern, int *pnFiles);

