// Copying local files into a directory of the device.
#pragma once
#include <windows.h>
#include "pocketpc/progress_dialog.h"

// The longest device directory, so that it, a backslash and "tempfile.tmp"
// fit in MAX_PATH characters with the terminator.
#define CCH_CE_DIR_MAX 246

// Copies every match of the wildcard lpszLocalFile into the device
// directory lpszCEPath, showing progress in pDlg. Returns 0, E_FAIL or
// ERROR_CANCELLED. Needs a connection; the texts are at most 259 and 246
// characters long.
HRESULT _VarMoveFileToCE(LPCSTR lpszLocalFile, LPCSTR lpszCEPath, CProgressDlg *pDlg);

// Widens the device directory into pwszDir (MAX_PATH characters). Returns
// 1, or 0 with a trace line when it is longer than CCH_CE_DIR_MAX or not
// text of the ANSI code page.
int _WidenDeviceDir(LPCSTR pszCEPath, WCHAR *pwszDir);

// The number of entries that a file search for the wildcard yields
// (directories included), 0 when nothing matches.
int _CountFiles(LPCSTR pszPattern);

// Widens text of the ANSI code page into pwszDst of cchDst characters (at
// least 1), always terminated: a line feed becomes carriage return and line
// feed. Stops when the buffer is full. Returns 1 when the whole text fitted;
// 0 when it was cut (last error ERROR_INSUFFICIENT_BUFFER) or when it is not
// text of the code page (ERROR_NO_UNICODE_TRANSLATION, nothing written but
// the terminator).
int _WidenText(LPCSTR pszSrc, LPWSTR pwszDst, DWORD cchDst);
