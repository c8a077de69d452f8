// PPCInstallFile and PPCInstallFileW: copy the local files of a wildcard
// into a device folder. The 8-bit export checks and widens its texts; from
// there both take one path, by wide names.
#include "core/file_search.h"
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "core/trace_text.h"
#include "pocketpc/device_connection.h"
#include "pocketpc/rapi_binding.h"
#include "pocketpc/transfer.h"
#include "Dockhand.h"

static int _BothGiven(const void *pLocalFile, const void *pCEPath)
{
    if (pLocalFile && pCEPath)
        return 1;
    _Trace(1, "Failed - local file and CE path must both be given\n");
    return 0;
}

static int _LocalFileTooLong()
{
    _Trace(1, "Failed - local file longer than %d characters\n", MAX_PATH - 1);
    return 0;
}

// A device directory that does not fit its limit is refused, never cut.
static int _DeviceDirFits(int bWhole, LPCWSTR pwszDir)
{
    if (bWhole && lstrlenW(pwszDir) <= CCH_CE_DIR_MAX)
        return 1;
    _Trace(1, "Failed - CE path longer than %d characters\n", CCH_CE_DIR_MAX);
    return 0;
}

static int _WidenDeviceDir(LPCSTR pszCEPath, WCHAR *pwszDir)
{
    int bWhole = _WidenText(pszCEPath, pwszDir, MAX_PATH);
    DWORD dwError = GetLastError();
    if (dwError == ERROR_NO_UNICODE_TRANSLATION) {
        _Trace(1, "Failed - CE path %s is not text of code page %u\n", CTraceText(pszCEPath).Text(),
               GetACP());
        return 0;
    }
    if (dwError == ERROR_NOT_ENOUGH_MEMORY) {
        _Trace(1, "Failed - no memory to widen the CE path\n");
        return 0;
    }
    return _DeviceDirFits(bWhole, pwszDir);
}

// The 8-bit texts: given, text of the file code page (the device folder:
// the ANSI one) and within the limits, widened whole into pwszLocal and
// pwszDir (MAX_PATH each). The local file is counted in characters, as
// InstallFile counts its own: under a multi-byte code page a path of 259
// characters may take more bytes than that, and the files are found by
// their wide names.
static int _ArgumentsFit(LPCSTR lpszLocalFile, LPCSTR lpszCEPath, WCHAR *pwszLocal,
                         WCHAR *pwszDir)
{
    if (!_BothGiven(lpszLocalFile, lpszCEPath))
        return 0;
    int bLocal = _WidenPath(lpszLocalFile, pwszLocal, MAX_PATH);
    DWORD dwLocalError = GetLastError();
    if (!bLocal && dwLocalError == ERROR_INSUFFICIENT_BUFFER)
        return _LocalFileTooLong();
    if (!_WidenDeviceDir(lpszCEPath, pwszDir))
        return 0;
    if (bLocal)
        return 1;
    if (dwLocalError == ERROR_NOT_ENOUGH_MEMORY)
        _Trace(1, "Failed - no memory to widen the local file\n");
    else
        _Trace(1, "Failed - local file %s is not text of code page %u\n",
               CTraceText(lpszLocalFile).Text(), _FileCodePage());
    return 0;
}

// The same limits for wide texts, counted in characters.
static int _WideArgumentsFit(LPCWSTR lpszLocalFile, LPCWSTR lpszCEPath, WCHAR *pwszDir)
{
    if (!_BothGiven(lpszLocalFile, lpszCEPath))
        return 0;
    for (int cch = 0; lpszLocalFile[cch]; cch++)
        if (cch + 1 >= MAX_PATH)
            return _LocalFileTooLong();
    return _DeviceDirFits(_CopyWideText(lpszCEPath, pwszDir, MAX_PATH), pwszDir);
}

// Something to send: a match that is no folder. Known before the device is
// asked for, so that the user is not asked to cradle it for nothing.
static int _AnyFile(const INSTALLTEXTS *pTexts)
{
    int nFiles;
    if (!_CountFiles(pTexts->pwszLocal, &nFiles)) {
        _TraceSearchFailure(pTexts->pszLocal, GetLastError());
        return 0;
    }
    if (nFiles)
        return 1;
    _Trace(1, "Failed - nothing but folders matches %s\n", CTraceText(pTexts->pszLocal).Text());
    return 0;
}

static HRESULT _ConnectAndCopy(const INSTALLTEXTS *pTexts, int bRetry)
{
    CProgressDlg dlg;
    PACING pace;
    RAPIINIT init;
    HWND hOwner;
    HRESULT hr = _BeginConnection(&dlg, &pace, &init, &hOwner);
    if (hr == 0) {
        hr = ERROR_CONNECTION_UNAVAIL;
        if (bRetry)
            hr = _WaitForDevice(&dlg, &init, hOwner, TRUE);
        else
            _Trace(1, "Failed - retry:0, the device is not waited for\n");
        if (bRetry && hr == 0)
            hr = _VarMoveFileToCE(pTexts, &pace);
        _EndConnection(&init);
    }
    dlg.Destroy();
    return hr;
}

static HRESULT _InstallFiles(const INSTALLTEXTS *pTexts, int bRetry)
{
    if (!_LoadRAPI() || !_AnyFile(pTexts))
        return E_FAIL;
    return _ConnectAndCopy(pTexts, bRetry);
}

// The first line of both exports: the wide one's trace is the same. Each
// path takes at most its share of the line, which always ends with the
// retry flag.
static void _TraceCall(const CTracePair &texts, int bRetry)
{
    _Trace(0, "PPCInstallFile(localfile:%s, CE path:%s, retry:%d)\n", texts.First(),
           texts.Second(), bRetry);
}

extern "C" int WINAPI PPCInstallFile(LPCSTR lpszLocalFile, LPCSTR lpszCEPath, int bRetry)
{
    _TraceCall(CTracePair(lpszLocalFile, lpszCEPath), bRetry);
    HRESULT hr = E_FAIL;
    WCHAR wszLocal[MAX_PATH], wszDir[MAX_PATH];
    if (_ArgumentsFit(lpszLocalFile, lpszCEPath, wszLocal, wszDir)) {
        INSTALLTEXTS texts = {wszLocal, wszDir, lpszLocalFile, lpszCEPath};
        hr = _InstallFiles(&texts, bRetry);
    }
    _Trace(1, "returning %X\n", (unsigned)hr);
    return hr;
}

// The trace shows the texts in the ANSI code page, with its default
// character for what it cannot write; the later lines show them as the
// 8-bit export's lines show its own, from the texts narrowed whole.
extern "C" int WINAPI PPCInstallFileW(LPCWSTR lpszLocalFile, LPCWSTR lpszCEPath, int bRetry)
{
    _TraceCall(CTracePair(lpszLocalFile, lpszCEPath), bRetry);
    char szLocal[CB_SHOWN_PATH], szCE[CB_SHOWN_PATH];
    _NarrowText(lpszLocalFile, szLocal, sizeof(szLocal));
    _NarrowText(lpszCEPath, szCE, sizeof(szCE));
    LPCSTR pszLocal = lpszLocalFile ? szLocal : NULL, pszCE = lpszCEPath ? szCE : NULL;
    HRESULT hr = E_FAIL;
    WCHAR wszDir[MAX_PATH];
    if (_WideArgumentsFit(lpszLocalFile, lpszCEPath, wszDir)) {
        INSTALLTEXTS texts = {lpszLocalFile, wszDir, pszLocal, pszCE};
        hr = _InstallFiles(&texts, bRetry);
    }
    _Trace(1, "returning %X\n", (unsigned)hr);
    return hr;
}
