// _VarMoveFileToCE: the matches of a wildcard copied into a device
// directory, 2048 bytes at a time through one temporary file, each target
// replaced only once its whole new file has arrived.
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "pocketpc/rapi_binding.h"
#include "pocketpc/transfer.h"

static const DWORD s_cbChunk = 2048;
static const WCHAR s_wszTempName[] = L"tempfile.tmp";
static const WCHAR s_wszAsideName[] = L"tempfile.old";   // an old target being replaced
static const char  s_szInstalling[] = "Do not remove device from cradle!  Installing:";

// The working storage of one call.
struct TRANSFER {
    CProgressDlg *pDlg;
    LPBYTE pbBuffer;            // one chunk
    int    nFiles;              // the count of matches: 1 selects single-file mode
    BOOL   bRefused;            // a regular file could not be sent
    char   szDir[MAX_PATH];     // the wildcard's directory part
    WCHAR  wszDir[MAX_PATH];    // the device directory with a final backslash
    size_t cchDir;
    WCHAR  wszTemp[MAX_PATH];
    WCHAR  wszAside[MAX_PATH];
};

// The match being sent.
struct MATCH {
    LPCSTR pszName;
    char   szLocal[MAX_PATH];
    WCHAR  wszTarget[MAX_PATH];
    char   szStatus[MAX_PATH];  // the second status line
    HANDLE hLocal;
    DWORD  dwSize;
};

int _WidenDeviceDir(LPCSTR pszCEPath, WCHAR *pwszDir)
{
    if (_WidenText(pszCEPath, pwszDir, MAX_PATH) && lstrlenW(pwszDir) <= CCH_CE_DIR_MAX)
        return 1;
    _Trace(1, "Failed - CE path longer than %d characters\n", CCH_CE_DIR_MAX);
    return 0;
}

// The wildcard up to and including its last path separator.
static int _SetLocalDir(TRANSFER *pt, LPCSTR pszPattern)
{
    if (!_CopyText(pt->szDir, sizeof(pt->szDir), pszPattern))
        return 0;
    char *pszCut = pt->szDir;
    for (char *p = pt->szDir; *p; p = CharNextA(p))
        if (*p == '\\' || *p == '/' || *p == ':')
            pszCut = p + 1;
    *pszCut = '\0';
    return 1;
}

// Makes sure the device directory exists; builds the paths kept in it.
static int _PrepareDeviceDir(TRANSFER *pt, LPCSTR pszCEPath)
{
    if (!_WidenDeviceDir(pszCEPath, pt->wszDir))
        return 0;
    if (gRapi.CeGetFileAttributes(pt->wszDir) != FILE_ATTRIBUTE_DIRECTORY &&
        !gRapi.CeCreateDirectory(pt->wszDir, NULL)) {
        _TraceCeFailure("could not create the folder", pt->wszDir);
        return 0;
    }
    lstrcatW(pt->wszDir, L"\\");        // always, even after a final backslash
    pt->cchDir = lstrlenW(pt->wszDir);
    lstrcpyW(pt->wszTemp, pt->wszDir);
    lstrcatW(pt->wszTemp, s_wszTempName);
    lstrcpyW(pt->wszAside, pt->wszDir);
    lstrcatW(pt->wszAside, s_wszAsideName);
    return 1;
}

// Several files and a file of more than one chunk: the bytes sent are shown.
static BOOL _ShowsCounts(const TRANSFER *pt, const MATCH *pm)
{
    return pt->nFiles != 1 && pm->dwSize > s_cbChunk;
}

// The second status line: the name and "... ", with the bytes sent and the
// size when bCounts is set. Returns 0 when it does not fit.
static int _FormatStatus(MATCH *pm, DWORD dwDone, BOOL bCounts)
{
    char szCounts[32];
    wsprintfA(szCounts, "%lu of %lu", dwDone, pm->dwSize);
    return _CopyText(pm->szStatus, sizeof(pm->szStatus), pm->pszName) &&
           _AppendText(pm->szStatus, sizeof(pm->szStatus), "... ") &&
           (!bCounts || _AppendText(pm->szStatus, sizeof(pm->szStatus), szCounts));
}

// What could refuse an open file is checked before the device is touched.
static int _CheckMatch(const TRANSFER *pt, MATCH *pm)
{
    lstrcpyW(pm->wszTarget, pt->wszDir);
    if (!_WidenText(pm->pszName, pm->wszTarget + pt->cchDir, MAX_PATH - pt->cchDir)) {
        _Trace(1, "Failed - device path too long for %s\n", pm->pszName);
        return 0;
    }
    if (!lstrcmpiW(pm->wszTarget, pt->wszTemp) || !lstrcmpiW(pm->wszTarget, pt->wszAside)) {
        _Trace(1, "Failed - %s is the name of the transfer file\n", pm->pszName);
        return 0;
    }
    LARGE_INTEGER liSize;
    if (!GetFileSizeEx(pm->hLocal, &liSize) || liSize.HighPart != 0) {
        _Trace(1, "Failed - %s is 4 GB or larger\n", pm->szLocal);
        return 0;
    }
    pm->dwSize = liSize.LowPart;
    if (!_FormatStatus(pm, pm->dwSize, _ShowsCounts(pt, pm))) {
        _Trace(1, "Failed - status text too long for %s\n", pm->pszName);
        return 0;
    }
    return 1;
}

// Opens a found file and checks it. Returns 0, traced, when it is refused.
static int _OpenMatch(const TRANSFER *pt, LPCSTR pszName, MATCH *pm)
{
    pm->pszName = pszName;
    if (!_CopyText(pm->szLocal, sizeof(pm->szLocal), pt->szDir) ||
        !_AppendText(pm->szLocal, sizeof(pm->szLocal), pszName)) {
        _Trace(1, "Failed - local path too long: %s%s\n", pt->szDir, pszName);
        return 0;
    }
    pm->hLocal = CreateFileA(pm->szLocal, GENERIC_READ, 0, NULL, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (pm->hLocal == INVALID_HANDLE_VALUE) {
        _Trace(1, "Failed - could not open %s\n", pm->szLocal);
        return 0;
    }
    if (_CheckMatch(pt, pm))
        return 1;
    CloseHandle(pm->hLocal);
    return 0;
}

static BOOL _ReportProgress(TRANSFER *pt, MATCH *pm, DWORD dwDone)
{
    if (_ShowsCounts(pt, pm)) {
        _FormatStatus(pm, dwDone, TRUE);
        return CProgressDlg::PumpMessages(pt->pDlg, NULL, pm->szStatus, FALSE);
    }
    return CProgressDlg::PumpMessages(pt->pDlg, NULL, NULL, pt->nFiles == 1);
}

// A read or a write of fewer bytes than asked fails the file.
static HRESULT _CopyChunks(TRANSFER *pt, MATCH *pm, HANDLE hDevice)
{
    for (DWORD dwDone = 0; dwDone < pm->dwSize;) {
        DWORD cb = pm->dwSize - dwDone < s_cbChunk ? pm->dwSize - dwDone : s_cbChunk;
        DWORD cbRead = 0, cbWritten = 0;
        if (!ReadFile(pm->hLocal, pt->pbBuffer, cb, &cbRead, NULL) || cbRead != cb) {
            _Trace(1, "Failed - could not read %s\n", pm->szLocal);
            return E_FAIL;
        }
        if (!gRapi.CeWriteFile(hDevice, pt->pbBuffer, cb, &cbWritten, NULL) || cbWritten != cb) {
            _Trace(1, "Failed - could not write %S: %lu of %lu bytes written, error %d\n", pt->wszTemp,
                   cbWritten, cb, (int)gRapi.CeGetLastError());
            return E_FAIL;
        }
        dwDone += cb;
        if (_ReportProgress(pt, pm, dwDone)) {
            _Trace(1, "Failed - cancelled while sending %s\n", pm->szLocal);
            return ERROR_CANCELLED;
        }
    }
    return 0;
}

// Moves the temporary file to the target. An old target is moved aside
// first and put back when the new file cannot take its place, so that the
// device keeps the old file or the new one, never neither.
static BOOL _MoveIntoPlace(const TRANSFER *pt, LPCWSTR pwszTarget)
{
    DWORD dwAttr = gRapi.CeGetFileAttributes(pwszTarget);
    if (dwAttr == INVALID_FILE_ATTRIBUTES)
        return gRapi.CeMoveFile(pt->wszTemp, pwszTarget);
    if (dwAttr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
        return FALSE;
    gRapi.CeDeleteFile(pt->wszAside);           // left by an interrupted call
    if (!gRapi.CeMoveFile(pwszTarget, pt->wszAside))
        return FALSE;
    if (gRapi.CeMoveFile(pt->wszTemp, pwszTarget)) {
        gRapi.CeDeleteFile(pt->wszAside);
        return TRUE;
    }
    if (!gRapi.CeMoveFile(pt->wszAside, pwszTarget))
        _Trace(1, "Failed - the old file is kept as %S\n", pt->wszAside);
    return FALSE;
}

// Sends one open file through the temporary file into its target.
static HRESULT _SendFile(TRANSFER *pt, MATCH *pm, HANDLE hDevice)
{
    if (pt->nFiles == 1)
        pt->pDlg->SetRange((int)(pm->dwSize >> 11) + 1);
    _FormatStatus(pm, 0, FALSE);
    pt->pDlg->SetStatus(s_szInstalling, pm->szStatus);
    HRESULT hr = _CopyChunks(pt, pm, hDevice);
    gRapi.CeSetEndOfFile(hDevice);
    gRapi.CeCloseHandle(hDevice);
    if (hr == 0 && !_MoveIntoPlace(pt, pm->wszTarget)) {
        _Trace(1, "Failed - could not replace %S\n", pm->wszTarget);
        hr = E_FAIL;
    }
    if (hr == 0 && pt->nFiles != 1)
        pt->pDlg->StepIt();
    gRapi.CeDeleteFile(pt->wszTemp);
    return hr;
}

// One match. A directory is passed over; a file that cannot be sent is
// traced and marks the call as failed, and the next match is tried.
static HRESULT _SendMatch(TRANSFER *pt, const WIN32_FIND_DATAA *pfd)
{
    if (pfd->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    MATCH m;
    if (!_OpenMatch(pt, pfd->cFileName, &m)) {
        pt->bRefused = TRUE;
        return 0;
    }
    HRESULT hr = 0;
    HANDLE hDevice = gRapi.CeCreateFile(pt->wszTemp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, NULL);
    if (hDevice == INVALID_HANDLE_VALUE) {
        _TraceCeFailure("could not create", pt->wszTemp);
        pt->bRefused = TRUE;
    } else {
        hr = _SendFile(pt, &m, hDevice);
    }
    CloseHandle(m.hLocal);
    return hr;
}

static HRESULT _SendMatches(TRANSFER *pt, LPCSTR pszPattern, LPCSTR pszCEPath)
{
    pt->nFiles = _CountFiles(pszPattern);
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(pszPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE) {
        _Trace(1, "Failed - nothing matches %s\n", pszPattern);
        return E_FAIL;
    }
    HRESULT hr = E_FAIL;
    if (_SetLocalDir(pt, pszPattern) && _PrepareDeviceDir(pt, pszCEPath)) {
        pt->pDlg->SetTitle("Installing files to handheld");
        pt->pDlg->SetStatus("", NULL);
        if (pt->nFiles != 1)
            pt->pDlg->SetRange(pt->nFiles);     // one step per file put in place
        hr = 0;
        do
            hr = _SendMatch(pt, &fd);
        while (hr == 0 && FindNextFileA(hFind, &fd));
        if (hr == 0 && pt->bRefused)
            hr = E_FAIL;
    }
    FindClose(hFind);
    return hr;
}

HRESULT _VarMoveFileToCE(LPCSTR lpszLocalFile, LPCSTR lpszCEPath, CProgressDlg *pDlg)
{
    TRANSFER t = {};
    t.pDlg = pDlg;
    t.pbBuffer = (LPBYTE)LocalAlloc(LMEM_FIXED, s_cbChunk);
    _Trace(1, "_VarMoveFileToCE(local filename:%s, CE path:%s, %d)\n", lpszLocalFile,
           lpszCEPath, (int)(INT_PTR)pDlg);
    if (!t.pbBuffer) {
        _Trace(1, "Failed - no memory for the transfer buffer\n");
        return E_FAIL;
    }
    HRESULT hr = _SendMatches(&t, lpszLocalFile, lpszCEPath);
    LocalFree(t.pbBuffer);
    return hr;
}
