// _VarMoveFileToCE: the matches of a wildcard copied into a device
// directory, 2048 bytes at a time through one temporary file, each target
// replaced only once its whole new file has arrived. Every device call is a
// round trip over the cradle link, so none is made that changes nothing,
// and the dialog is brought up to date once a frame, not once a chunk.
#include "core/file_search.h"
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "pocketpc/rapi_binding.h"
#include "pocketpc/transfer.h"

static const DWORD s_cbChunk = 2048;
static const DWORD s_msFrame = 40;      // a frame: 25 updates a second
static const WCHAR s_wszTempName[] = L"tempfile.tmp";
// An old target is set aside under the first of these names that is free
// ("tempfile.old", "tempfile.ol1" ... "tempfile.ol9"): one that is taken
// holds the old file of an earlier call that could not put it back.
static const WCHAR s_wszAsideName[] = L"tempfile.old";
static const int   s_nAsideNames = 10;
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
    // What the dialog is to show, brought onto it once a frame.
    int    nPos;                // the bar: chunks sent (one file) or files put in place
    char   szStatus[MAX_PATH];  // the second status line; empty until a file is sent
    DWORD  dwShown;             // GetTickCount of the last update
};

// The match being sent.
struct MATCH {
    LPCSTR pszName;
    char   szLocal[MAX_PATH];
    WCHAR  wszTarget[MAX_PATH];
    HANDLE hLocal;
    DWORD  dwSize;
    DWORD  dwDone;              // the bytes sent so far
};

int _WidenDeviceDir(LPCSTR pszCEPath, WCHAR *pwszDir)
{
    if (_WidenText(pszCEPath, pwszDir, MAX_PATH) && lstrlenW(pwszDir) <= CCH_CE_DIR_MAX)
        return 1;
    if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
        _Trace(1, "Failed - CE path %s is not text of code page %u\n", pszCEPath, GetACP());
    else
        _Trace(1, "Failed - CE path longer than %d characters\n", CCH_CE_DIR_MAX);
    return 0;
}

// The wildcard up to and including its last path separator.
static int _SetLocalDir(TRANSFER *pt, LPCSTR pszPattern)
{
    if (!_CopyText(pt->szDir, sizeof(pt->szDir), pszPattern))
        return 0;
    pt->szDir[_FolderPartLen(pt->szDir)] = '\0';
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
    return 1;
}

// The nth aside path (from 0): as long as the temporary path, so it fits.
static void _AsidePath(const TRANSFER *pt, int n, WCHAR *pwszAside)
{
    lstrcpyW(pwszAside, pt->wszDir);
    lstrcatW(pwszAside, s_wszAsideName);
    if (n > 0)
        pwszAside[lstrlenW(pwszAside) - 1] = (WCHAR)(L'0' + n);
}

// A file of the name of the temporary file or of an aside name would be
// overwritten by the transfer itself.
static BOOL _IsTransferPath(const TRANSFER *pt, LPCWSTR pwszPath)
{
    if (!lstrcmpiW(pwszPath, pt->wszTemp))
        return TRUE;
    WCHAR wszAside[MAX_PATH];
    for (int n = 0; n < s_nAsideNames; n++) {
        _AsidePath(pt, n, wszAside);
        if (!lstrcmpiW(pwszPath, wszAside))
            return TRUE;
    }
    return FALSE;
}

// Several files and a file of more than one chunk: the bytes sent are shown.
static BOOL _ShowsCounts(const TRANSFER *pt, const MATCH *pm)
{
    return pt->nFiles != 1 && pm->dwSize > s_cbChunk;
}

// The second status line of the file being sent: the name and "... ",
// followed by the bytes sent and the size where counts are shown and a
// chunk has gone. A line too long for the status text is cut: a display
// limit never stops an installation.
static void _FormatStatus(TRANSFER *pt, const MATCH *pm)
{
    char sz[MAX_PATH + 40];     // a found name is at most 259 characters
    int cch = wsprintfA(sz, "%s... ", pm->pszName);
    if (_ShowsCounts(pt, pm) && pm->dwDone)
        wsprintfA(sz + cch, "%lu of %lu", pm->dwDone, pm->dwSize);
    _CutText(pt->szStatus, sizeof(pt->szStatus), sz);
}

// Puts on the dialog what it is to show.
static void _UpdateDialog(TRANSFER *pt)
{
    if (pt->szStatus[0])
        pt->pDlg->SetStatus(s_szInstalling, pt->szStatus);
    pt->pDlg->SetPos(pt->nPos);
}

// Called after every step of the transfer. Once a frame has passed since
// the last update, the dialog is brought up to date with the file being
// sent and its queued messages are let through; otherwise nothing is done,
// so that Dockhand's own cost stays small against the link. Returns whether
// the user chose Cancel.
static BOOL _ShowProgress(TRANSFER *pt, const MATCH *pm)
{
    DWORD dwNow = GetTickCount();
    if (dwNow - pt->dwShown < s_msFrame)
        return pt->pDlg->m_bCancel;
    pt->dwShown = dwNow;
    _FormatStatus(pt, pm);
    _UpdateDialog(pt);
    return CProgressDlg::PumpMessages(pt->pDlg, NULL, NULL, FALSE);
}

// What could refuse an open file is checked before the device is touched.
static int _CheckMatch(const TRANSFER *pt, MATCH *pm)
{
    lstrcpyW(pm->wszTarget, pt->wszDir);
    if (!_WidenText(pm->pszName, pm->wszTarget + pt->cchDir, MAX_PATH - pt->cchDir)) {
        _Trace(1, "Failed - device path too long for %s\n", pm->pszName);
        return 0;
    }
    if (_IsTransferPath(pt, pm->wszTarget)) {
        _Trace(1, "Failed - %s is the name of the transfer file\n", pm->pszName);
        return 0;
    }
    LARGE_INTEGER liSize;
    if (!GetFileSizeEx(pm->hLocal, &liSize) || liSize.HighPart != 0) {
        _Trace(1, "Failed - %s is 4 GB or larger\n", pm->szLocal);
        return 0;
    }
    pm->dwSize = liSize.LowPart;
    pm->dwDone = 0;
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

// A read or a write of fewer bytes than asked fails the file. Cancel stops
// it after the chunk being sent.
static HRESULT _CopyChunks(TRANSFER *pt, MATCH *pm, HANDLE hDevice)
{
    while (pm->dwDone < pm->dwSize) {
        DWORD cb = pm->dwSize - pm->dwDone < s_cbChunk ? pm->dwSize - pm->dwDone : s_cbChunk;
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
        pm->dwDone += cb;
        if (pt->nFiles == 1)
            pt->nPos++;
        if (_ShowProgress(pt, pm))
            return ERROR_CANCELLED;
    }
    return 0;
}

// Moves the target to the first free aside name. A name that is taken
// holds the old file of an earlier call: it is neither deleted nor reused.
static BOOL _MoveAside(const TRANSFER *pt, LPCWSTR pwszTarget, WCHAR *pwszAside)
{
    for (int n = 0; n < s_nAsideNames; n++) {
        _AsidePath(pt, n, pwszAside);
        if (gRapi.CeMoveFile(pwszTarget, pwszAside))
            return TRUE;
        if (gRapi.CeGetFileAttributes(pwszAside) == INVALID_FILE_ATTRIBUTES)
            return FALSE;       // free, so the move failed for another reason
    }
    _Trace(1, "Failed - every name to set %S aside is taken\n", pwszTarget);
    return FALSE;
}

// Moves the temporary file to the target. The move is tried first, as most
// targets do not exist yet; one that does is moved aside and put back when
// the new file cannot take its place, so that the device keeps the old file
// or the new one, never neither.
static BOOL _MoveIntoPlace(const TRANSFER *pt, LPCWSTR pwszTarget)
{
    if (gRapi.CeMoveFile(pt->wszTemp, pwszTarget))
        return TRUE;
    DWORD dwAttr = gRapi.CeGetFileAttributes(pwszTarget);
    if (dwAttr == INVALID_FILE_ATTRIBUTES ||
        (dwAttr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return FALSE;
    WCHAR wszAside[MAX_PATH];
    if (!_MoveAside(pt, pwszTarget, wszAside))
        return FALSE;
    if (gRapi.CeMoveFile(pt->wszTemp, pwszTarget)) {
        gRapi.CeDeleteFile(wszAside);
        return TRUE;
    }
    if (!gRapi.CeMoveFile(wszAside, pwszTarget))
        _Trace(1, "Failed - the old file is kept as %S\n", wszAside);
    return FALSE;
}

// Sends one open file through the temporary file into its target. The
// temporary file is deleted unless it was moved into place.
static HRESULT _SendFile(TRANSFER *pt, MATCH *pm, HANDLE hDevice)
{
    if (pt->nFiles == 1)
        pt->pDlg->SetRange((int)(pm->dwSize >> 11) + 1);
    HRESULT hr = _ShowProgress(pt, pm) ? ERROR_CANCELLED : _CopyChunks(pt, pm, hDevice);
    gRapi.CeSetEndOfFile(hDevice);
    gRapi.CeCloseHandle(hDevice);
    BOOL bPlaced = hr == 0 && _MoveIntoPlace(pt, pm->wszTarget);
    if (hr == 0 && !bPlaced) {
        _Trace(1, "Failed - could not replace %S\n", pm->wszTarget);
        hr = E_FAIL;
    }
    if (!bPlaced)
        gRapi.CeDeleteFile(pt->wszTemp);
    else if (pt->nFiles != 1)
        pt->nPos++;
    _FormatStatus(pt, pm);      // the file's last line, until the next file shows
    if (_ShowProgress(pt, pm) && hr == 0) {
        _Trace(1, "Failed - cancelled after sending %s\n", pm->szLocal);
        hr = ERROR_CANCELLED;
    } else if (hr == ERROR_CANCELLED) {
        _Trace(1, "Failed - cancelled while sending %s\n", pm->szLocal);
    }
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
        pt->dwShown = GetTickCount();
        hr = 0;
        int nNext = 1;
        do
            hr = _SendMatch(pt, &fd);
        while (hr == 0 && (nNext = _NextMatch(hFind, &fd, pszPattern)) > 0);
        _UpdateDialog(pt);                      // it ends where the transfer ended
        if (hr == 0 && (nNext < 0 || pt->bRefused))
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
    _Trace(1, "_VarMoveFileToCE(local filename:%s, CE path:%s, %I64d)\n", lpszLocalFile,
           lpszCEPath, _TracePtr(pDlg));
    if (!t.pbBuffer) {
        _Trace(1, "Failed - no memory for the transfer buffer\n");
        return E_FAIL;
    }
    HRESULT hr = _SendMatches(&t, lpszLocalFile, lpszCEPath);
    LocalFree(t.pbBuffer);
    return hr;
}
