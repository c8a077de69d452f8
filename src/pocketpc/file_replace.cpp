// Replacing a device file by the one that has arrived under the temporary
// name: the temporary file's path, the names that an old target is set
// aside under while the new file takes its place, and the moves that put
// the new file in place and keep the old one until it is there.
#include "core/trace.h"
#include "core/trace_text.h"
#include "pocketpc/file_transfer.h"
#include "pocketpc/rapi_binding.h"

static const WCHAR s_wszTempName[] = L"tempfile.tmp";
// An old target is set aside under the first of these names that is free
// ("tempfile.old", "tempfile.ol1" ... "tempfile.ol9"): one that is taken
// holds the old file of an earlier call that could not put it back.
static const WCHAR s_wszAsideName[] = L"tempfile.old";
static const int   s_nAsideNames = 10;

void _SetTempPath(TRANSFER *pt)
{
    lstrcpyW(pt->wszTemp, pt->wszDir);
    lstrcatW(pt->wszTemp, s_wszTempName);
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
BOOL _IsTransferPath(const TRANSFER *pt, LPCWSTR pwszPath)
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

// Moves the target to the first free aside name. A name that is taken
// holds the old file of an earlier call: it is neither deleted nor reused.
static BOOL _MoveAside(TRANSFER *pt, LPCWSTR pwszTarget, WCHAR *pwszAside)
{
    for (int n = 0; n < s_nAsideNames; n++) {
        _AsidePath(pt, n, pwszAside);
        BOOL bMoved = gRapi.CeMoveFile(pwszTarget, pwszAside);
        _DeviceCallEnded(pt->pPace);
        if (bMoved)
            return TRUE;
        DWORD dwAttr = gRapi.CeGetFileAttributes(pwszAside);
        _DeviceCallEnded(pt->pPace);
        if (dwAttr == INVALID_FILE_ATTRIBUTES)
            return FALSE;       // free, so the move failed for another reason
    }
    _Trace(1, "Failed - every name to set %s aside is taken\n", CTraceText(pwszTarget).Text());
    return FALSE;
}

// The move of the temporary file into the target. Once it is there, the
// bar counts it (several files), before the frame check shows the bar.
static BOOL _MoveIn(TRANSFER *pt, LPCWSTR pwszTarget)
{
    BOOL bMoved = gRapi.CeMoveFile(pt->wszTemp, pwszTarget);
    if (bMoved && pt->nFiles != 1)
        _StepBar(pt->pPace);
    _DeviceCallEnded(pt->pPace);
    return bMoved;
}

// Moves the temporary file to the target. The move is tried first, as most
// targets do not exist yet; one that does is moved aside and put back when
// the new file cannot take its place, so that the device keeps the old file
// or the new one, never neither. The frame checks here never act on Cancel:
// the old target may be aside.
BOOL _MoveIntoPlace(TRANSFER *pt, LPCWSTR pwszTarget)
{
    if (_MoveIn(pt, pwszTarget))
        return TRUE;
    DWORD dwAttr = gRapi.CeGetFileAttributes(pwszTarget);
    _DeviceCallEnded(pt->pPace);
    if (dwAttr == INVALID_FILE_ATTRIBUTES ||
        (dwAttr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return FALSE;
    WCHAR wszAside[MAX_PATH];
    if (!_MoveAside(pt, pwszTarget, wszAside))
        return FALSE;
    if (_MoveIn(pt, pwszTarget)) {
        BOOL bDeleted = gRapi.CeDeleteFile(wszAside);
        _DeviceCallEnded(pt->pPace);
        if (!bDeleted)      // the new file is in place: the result stands
            _TraceCeFailure(pt, "could not delete the old file", wszAside);
        return TRUE;
    }
    BOOL bBack = gRapi.CeMoveFile(wszAside, pwszTarget);
    _DeviceCallEnded(pt->pPace);
    if (!bBack)
        _Trace(1, "Failed - the old file is kept as %s\n", CTraceText(wszAside).Text());
    return FALSE;
}
