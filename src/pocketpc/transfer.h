// Copying local files into a directory of the device.
#pragma once
#include <windows.h>
#include "pocketpc/progress_dialog.h"

// The longest device directory, so that it, a backslash and "tempfile.tmp"
// fit in MAX_PATH characters with the terminator.
#define CCH_CE_DIR_MAX 246

// The texts of one PPCInstallFile call: the wide ones that the files are
// found and sent by, and the 8-bit ones that the trace shows.
struct INSTALLTEXTS {
    LPCWSTR pwszLocal;          // the wildcard, at most 259 characters
    LPCWSTR pwszDir;            // the device directory, at most CCH_CE_DIR_MAX
    LPCSTR  pszLocal;           // the wildcard as the trace shows it
    LPCSTR  pszCE;              // the device directory as the trace shows it
};

// Copies every match of the wildcard into the device directory, showing
// progress in pDlg. Returns 0, E_FAIL or ERROR_CANCELLED. Needs a
// connection.
HRESULT _VarMoveFileToCE(const INSTALLTEXTS *pTexts, CProgressDlg *pDlg);

// The number of entries that a file search for the wildcard yields
// (directories included), and in *pnFiles those that are no directory. 0
// when nothing matches, with FindFirstFileW's last error.
int _CountFiles(LPCWSTR pwszPattern, int *pnFiles);

// Traces why a search for pszPattern found nothing, from its error.
void _TraceNoMatch(LPCSTR pszPattern, DWORD dwError);

// Widens text of the ANSI code page into pwszDst of cchDst characters (at
// least 1), always terminated: a line feed becomes carriage return and line
// feed. Stops when the buffer is full. Returns 1 when the whole text fitted;
// 0 when it was cut (last error ERROR_INSUFFICIENT_BUFFER), when it is not
// text of the code page (ERROR_NO_UNICODE_TRANSLATION) or when no memory
// was left to widen it (ERROR_NOT_ENOUGH_MEMORY), nothing written but the
// terminator in the last two cases.
int _WidenText(LPCSTR pszSrc, LPWSTR pwszDst, DWORD cchDst);

// The same copy of a wide text: line feeds widened, whole characters (a
// surrogate pair is never split), at most cchDst - 1 of them.
int _CopyWideText(LPCWSTR pwszSrc, LPWSTR pwszDst, DWORD cchDst);
