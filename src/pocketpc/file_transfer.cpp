// _VarMoveFileToCE: the matches of a wildcard copied into a device
// directory, 2048 bytes at a time through one temporary file, each target
// replaced only once its whole new file has arrived and been closed (the
// replacement itself, with the temporary file's name and the names that
// an old target is set aside under, is in file_replace.cpp). Every
// device call is a round trip over the cradle link, so none is made that
// changes nothing. The pacing is told of every device call's end and of
// what the dialog is to show; it decides when the dialog is served and
// drawn.
#include "core/file_search.h"
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "core/trace_text.h"
#include "pocketpc/file_transfer.h"
#include "pocketpc/rapi_binding.h"

static const DWORD s_cbChunk = 2048;
static const char  s_szInstalling[] = "Do not remove device from cradle!  Installing:";

// The match being sent.
struct MATCH {
    char   szName[CB_SHOWN_PATH];   // the found name, narrowed whole
    char   szLocal[CB_TRACE_PATH_MAX + 1];  // wszLocal as the trace shows it, cut in its middle
    WCHAR  wszLocal[MAX_PATH];
    WCHAR  wszTarget[MAX_PATH];
    HANDLE hLocal;
    DWORD  dwSize;
    DWORD  dwDone;              // the bytes sent so far
};

// The wildcard up to and including its last "\\", "/" or drive ":".
static void _SetLocalDir(TRANSFER *pt, LPCWSTR pwszPattern)
{
    lstrcpynW(pt->wszLocalDir, pwszPattern, MAX_PATH);
    pt->wszLocalDir[_FolderPartLenW(pt->wszLocalDir)] = L'\0';
    _NarrowText(pt->wszLocalDir, pt->szDir, sizeof(pt->szDir));
}

// Makes sure the device directory exists; builds the paths kept in it. Any
// folder is there, whatever its other bits: a storage card's mount point
// (0x110), a hidden or a system folder. A Cancel seen before a folder is
// made is acted on: the device then stays as it was.
static HRESULT _PrepareDeviceDir(TRANSFER *pt, LPCWSTR pwszDir)
{
    lstrcpynW(pt->wszDir, pwszDir, CCH_CE_DIR_MAX + 1);
    DWORD dwAttr = gRapi.CeGetFileAttributes(pt->wszDir);
    BOOL bCancel = _DeviceCallEnded(pt->pPace);
    if (dwAttr == INVALID_FILE_ATTRIBUTES || !(dwAttr & FILE_ATTRIBUTE_DIRECTORY)) {
        if (bCancel) {
            _Trace(1, "Failed - cancelled before creating the folder %s\n",
                   CTraceText(pt->wszDir).Text());
            return ERROR_CANCELLED;
        }
        BOOL bMade = gRapi.CeCreateDirectory(pt->wszDir, NULL);
        _DeviceCallEnded(pt->pPace);
        if (!bMade) {
            _TraceCeFailure(pt, "could not create the folder", pt->wszDir);
            return E_FAIL;
        }
    }
    lstrcatW(pt->wszDir, L"\\");        // always, even after a final backslash
    pt->cchDir = lstrlenW(pt->wszDir);
    _SetTempPath(pt);
    return 0;
}

// Several files and a file of more than one chunk: the bytes sent are shown.
static BOOL _ShowsCounts(const TRANSFER *pt, const MATCH *pm)
{
    return pt->nFiles != 1 && pm->dwSize > s_cbChunk;
}

// Traces "Failed - " pszWhat and the device path of a device call that just
// failed, with the Remote API's own account of it: the device's last error
// and the Remote API's result, which is not 0 when the call did not reach
// the device. Each is a call of its own, with its frame check.
void _TraceCeFailure(TRANSFER *pt, const char *pszWhat, LPCWSTR pwszPath)
{
    DWORD dwError = gRapi.CeGetLastError();
    _DeviceCallEnded(pt->pPace);
    HRESULT hrRapi = gRapi.CeRapiGetError();
    _DeviceCallEnded(pt->pPace);
    _Trace(1, "Failed - %s %s: error %d, Remote API %X\n", pszWhat, CTraceText(pwszPath).Text(),
           (int)dwError, (unsigned)hrRapi);
}

// What could refuse an open file is checked before the device is touched.
static int _CheckMatch(const TRANSFER *pt, LPCWSTR pwszName, MATCH *pm)
{
    lstrcpyW(pm->wszTarget, pt->wszDir);
    if (!_CopyWideText(pwszName, pm->wszTarget + pt->cchDir, MAX_PATH - pt->cchDir)) {
        _Trace(1, "Failed - device path too long for %s\n", CTraceText(pm->szName).Text());
        return 0;
    }
    if (_IsTransferPath(pt, pm->wszTarget)) {
        _Trace(1, "Failed - %s is the name of the transfer file\n", CTraceText(pm->szName).Text());
        return 0;
    }
    LARGE_INTEGER liSize;
    if (!GetFileSizeEx(pm->hLocal, &liSize)) {
        _Trace(1, "Failed - could not get the size of %s: error %d\n", pm->szLocal,
               (int)GetLastError());
        return 0;
    }
    if (liSize.HighPart != 0) {
        _Trace(1, "Failed - %s is 4 GB or larger\n", pm->szLocal);
        return 0;
    }
    pm->dwSize = liSize.LowPart;
    pm->dwDone = 0;
    return 1;
}

// Traces a line of a found name's local path, the wildcard's directory
// and the name (pszFormat takes it as one text).
static void _TraceInDir(const TRANSFER *pt, const char *pszFormat, const char *pszName)
{
    char szPath[2 * CB_SHOWN_PATH];
    _CopyText(szPath, sizeof(szPath), pt->szDir);
    _AppendText(szPath, sizeof(szPath), pszName);
    _Trace(1, pszFormat, CTraceText(szPath).Text());
}

// Opens a found file by the wide name that the listing gave, and checks
// it. Returns 0, traced, when it is refused.
static int _OpenMatch(const TRANSFER *pt, LPCWSTR pwszName, MATCH *pm)
{
    _NarrowText(pwszName, pm->szName, sizeof(pm->szName));
    size_t cchDir = lstrlenW(pt->wszLocalDir), cchName = lstrlenW(pwszName);
    if (cchDir + cchName >= MAX_PATH) {
        _TraceInDir(pt, "Failed - local path too long: %s\n", pm->szName);
        return 0;
    }
    lstrcpyW(pm->wszLocal, pt->wszLocalDir);
    lstrcpyW(pm->wszLocal + cchDir, pwszName);
    _TraceTextOf(pm->wszLocal, pm->szLocal, sizeof(pm->szLocal));
    pm->hLocal = CreateFileW(pm->wszLocal, GENERIC_READ, 0, NULL, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (pm->hLocal == INVALID_HANDLE_VALUE) {
        _Trace(1, "Failed - could not open %s\n", pm->szLocal);
        return 0;
    }
    if (_CheckMatch(pt, pwszName, pm))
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
        BOOL bWritten = gRapi.CeWriteFile(hDevice, pt->pbBuffer, cb, &cbWritten, NULL);
        if (!bWritten || cbWritten != cb) {
            _DeviceCallEnded(pt->pPace);
            DWORD dwError = gRapi.CeGetLastError();
            _DeviceCallEnded(pt->pPace);
            _Trace(1, "Failed - could not write %s: %lu of %lu bytes written, error %d\n",
                   CTraceText(pt->wszTemp).Text(), cbWritten, cb, (int)dwError);
            return E_FAIL;
        }
        pm->dwDone += cb;
        _SetSent(pt->pPace, pm->dwDone);
        if (pt->nFiles == 1)
            _StepBar(pt->pPace);
        if (_DeviceCallEnded(pt->pPace))
            return ERROR_CANCELLED;
    }
    return 0;
}

// Sets the end of the device file and closes it, both in every case. A
// device that fails either may not have written the file's last data (a
// storage card pulled, a full store): such a file is never put in place.
static BOOL _CloseDeviceFile(TRANSFER *pt, HANDLE hDevice)
{
    BOOL bEnded = gRapi.CeSetEndOfFile(hDevice);
    _DeviceCallEnded(pt->pPace);
    if (!bEnded)
        _TraceCeFailure(pt, "could not set the end of", pt->wszTemp);
    BOOL bClosed = gRapi.CeCloseHandle(hDevice);
    _DeviceCallEnded(pt->pPace);
    if (!bClosed)
        _TraceCeFailure(pt, "could not close", pt->wszTemp);
    return bEnded && bClosed;
}

// Sends one open file through the temporary file into its target. The
// temporary file is deleted unless it was moved into place. Cancel is acted
// on up to the move, while the target is still as it was.
static HRESULT _SendFile(TRANSFER *pt, MATCH *pm, HANDLE hDevice)
{
    HRESULT hr = pt->pPace->pDlg->m_bCancel ? ERROR_CANCELLED : _CopyChunks(pt, pm, hDevice);
    if (!_CloseDeviceFile(pt, hDevice) && hr == 0)
        hr = E_FAIL;
    if (hr == 0 && pt->pPace->pDlg->m_bCancel)
        hr = ERROR_CANCELLED;
    BOOL bPlaced = hr == 0 && _MoveIntoPlace(pt, pm->wszTarget);
    if (hr == 0 && !bPlaced) {
        _Trace(1, "Failed - could not replace %s\n", CTraceText(pm->wszTarget).Text());
        hr = E_FAIL;
    }
    if (!bPlaced) {
        gRapi.CeDeleteFile(pt->wszTemp);
        _DeviceCallEnded(pt->pPace);
    }
    if (hr == ERROR_CANCELLED)
        _Trace(1, "Failed - cancelled while sending %s\n", pm->szLocal);
    return hr;
}

// One match. A directory is passed over; a file that cannot be sent is
// traced and marks the call as failed, and the next match is tried. A
// Cancel seen since the last file is acted on here, before the device is
// touched for this one: a Cancel after the last file changes nothing.
static HRESULT _SendMatch(TRANSFER *pt, const WIN32_FIND_DATAW *pfd)
{
    if (pfd->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    pt->nTried++;
    MATCH m;
    if (_DeviceCallEnded(pt->pPace)) {
        _NarrowText(pfd->cFileName, m.szName, sizeof(m.szName));
        _TraceInDir(pt, "Failed - cancelled before sending %s\n", m.szName);
        return ERROR_CANCELLED;
    }
    if (!_OpenMatch(pt, pfd->cFileName, &m)) {
        pt->bRefused = TRUE;
        return 0;
    }
    HRESULT hr = 0;
    HANDLE hDevice = gRapi.CeCreateFile(pt->wszTemp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, NULL);
    if (hDevice == INVALID_HANDLE_VALUE) {
        _DeviceCallEnded(pt->pPace);
        _TraceCeFailure(pt, "could not create", pt->wszTemp);
        pt->bRefused = TRUE;
    } else {
        // Named once it is being sent; the line stays until the next file's.
        // One file: the bar counts its chunks.
        if (pt->nFiles == 1)
            _SetRange(pt->pPace, (int)(m.dwSize >> 11) + 1);
        _StartSending(pt->pPace, s_szInstalling, m.szName, m.dwSize, _ShowsCounts(pt, &m));
        hr = _SendFile(pt, &m, hDevice);
    }
    CloseHandle(m.hLocal);
    return hr;
}

// The matches in the order that the search yields them, by their wide
// names: no name is changed by a best fit, so each file is sent once.
static HRESULT _SendMatches(TRANSFER *pt, const INSTALLTEXTS *pTexts)
{
    int nRegular;               // the listing may have changed since the call
                                // checked it: the files tried are counted
    pt->nFiles = _CountFiles(pTexts->pwszLocal, &nRegular);
    WIN32_FIND_DATAW fd;
    HANDLE hFind = _FirstMatchW(pTexts->pwszLocal, &fd, pTexts->pszLocal);
    if (hFind == INVALID_HANDLE_VALUE)
        return E_FAIL;
    _SetLocalDir(pt, pTexts->pwszLocal);
    HRESULT hr = _PrepareDeviceDir(pt, pTexts->pwszDir);
    if (hr == 0) {
        // The files that can be sent: the bar is full once they have gone.
        pt->pPace->pDlg->SetTitle("Installing files to handheld");
        _SetFirstLine(pt->pPace, "");
        if (pt->nFiles != 1)
            _SetRange(pt->pPace, nRegular);     // one step per file put in place
        int nNext = 1;
        do
            hr = _SendMatch(pt, &fd);
        while (hr == 0 && (nNext = _NextMatchW(hFind, &fd, pTexts->pszLocal)) > 0);
        _ShowFinalState(pt->pPace);             // it ends where the transfer ended
        if (hr == 0 && nNext == 0 && pt->nTried == 0) {
            _Trace(1, "Failed - nothing but folders matches %s\n", CTraceText(pTexts->pszLocal).Text());
            hr = E_FAIL;
        } else if (hr == 0 && (nNext < 0 || pt->bRefused))
            hr = E_FAIL;
        else if (hr == 0 && pt->pPace->pDlg->m_bCancel)
            _Trace(1, "Cancel came after the last file: nothing was left to send\n");
    }
    FindClose(hFind);
    return hr;
}

HRESULT _VarMoveFileToCE(const INSTALLTEXTS *pTexts, PACING *pPace)
{
    TRANSFER t = {};
    t.pPace = pPace;
    _ServeAtNextCall(pPace);
    t.pbBuffer = (LPBYTE)LocalAlloc(LMEM_FIXED, s_cbChunk);
    CTracePair texts(pTexts->pszLocal, pTexts->pszCE);
    _Trace(1, "_VarMoveFileToCE(local filename:%s, CE path:%s, %I64d)\n", texts.First(),
           texts.Second(), _TracePtr(pPace->pDlg));
    if (!t.pbBuffer) {
        _Trace(1, "Failed - no memory for the transfer buffer\n");
        return E_FAIL;
    }
    HRESULT hr = _SendMatches(&t, pTexts);
    LocalFree(t.pbBuffer);
    return hr;
}
