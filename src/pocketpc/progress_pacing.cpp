// The frames and pictures of the progress dialog. A frame (every 40 ms) lets
// the thread's queued messages through: Cancel, a move, a repaint that the
// system asks for. A picture brings the lines and the bar up to
// date and repaints what changed; it is what costs, milliseconds on a fast
// display and tens of them where every paint is slow (a remote session, a
// virtual machine without graphics acceleration). Only the picture is
// timed: the pump that follows it also runs the host's own windows and any
// modal loop that they start, and that time is never the dialog's. Timed on
// the high-resolution counter: GetTickCount moves in steps of about 15.6
// ms, which would stretch a frame of 40 ms to 46.9 ms. The tick count only
// tells when a frame cannot be due yet, which spares most reads of the
// counter: under some hosts each is a system call, and a fast link ends a
// device call every few microseconds.
#include <string.h>
#include "core/text.h"
#include "core/trace_text.h"
#include "pocketpc/progress_pacing.h"
#include "resource.h"

static const DWORD s_msFrame = 40;
static const DWORD s_msGap = 100;       // at most ten pictures a second
static const int   s_nShare = 50;       // ... taking at most a fiftieth of the time
static const DWORD s_msTickStep = 16;   // the tick count's step, at most

// The counter now; 0 once it has failed, and from then on no counter.
static LONGLONG _Now(PACING *pp)
{
    LARGE_INTEGER li;
    if (pp->llFrequency && !QueryPerformanceCounter(&li))
        pp->llFrequency = 0;
    return pp->llFrequency ? li.QuadPart : 0;
}

// Whether llSpan has passed since llSince. A counter that stepped back (a
// machine whose processors' counters disagree) makes it due at once: the
// time passed is not known, and waiting for the counter to catch up would
// leave the dialog unserved for as long as it stepped back.
static BOOL _IsDue(const PACING *pp, LONGLONG llNow, LONGLONG llSince, LONGLONG llSpan)
{
    LONGLONG ll = llNow - llSince;
    return !pp->llFrequency || ll < 0 || ll >= llSpan;
}

// The rule: a picture at most every 100 ms, and only once the last one's
// cost is at most a fiftieth of the time since it began. The last one may
// be the dialog's first, the whole dialog drawn. A counter that stepped
// back makes the frame due, not a picture: the last picture is taken to
// have begun now, and the rule's wait starts over.
static BOOL _PictureDue(PACING *pp, LONGLONG llNow)
{
    if (pp->llFrequency && llNow < pp->llDrawn) {
        pp->llDrawn = llNow;
        return FALSE;
    }
    return _IsDue(pp, llNow, pp->llDrawn, pp->llGap) &&
           _IsDue(pp, llNow, pp->llDrawn, pp->llCost * s_nShare);
}

void _StartPacing(PACING *pp, CProgressDlg *pDlg)
{
    memset(pp, 0, sizeof(*pp));
    pp->pDlg = pDlg;
    LARGE_INTEGER li;
    pp->llFrequency = QueryPerformanceFrequency(&li) ? li.QuadPart : 0;
    pp->llFrame = pp->llFrequency * s_msFrame / 1000;
    pp->llGap = pp->llFrequency * s_msGap / 1000;
    _ServeAtNextCall(pp);
    pp->llDrawn = pp->llPumped - pp->llGap;
}

void _ServeAtNextCall(PACING *pp)
{
    pp->llPumped = _Now(pp) - pp->llFrame;
    pp->dwTickPumped = GetTickCount() - s_msFrame;
}

// A frame is known not to be due: the tick count says that less than a
// frame less one of its steps has passed since the last one.
static BOOL _FrameNotDueYet(const PACING *pp)
{
    return pp->llFrequency && GetTickCount() - pp->dwTickPumped < s_msFrame - s_msTickStep;
}

// The frame starts now: its pump runs after what the caller draws.
static void _StartFrame(PACING *pp, LONGLONG llNow)
{
    pp->llPumped = llNow;
    pp->dwTickPumped = GetTickCount();
}

// The file's line: its name and "... ", then the bytes sent and the size
// once a chunk has gone, where they are shown. A name too long for the
// line's buffer is cut in its middle, so that the counts are always shown:
// a display limit never stops an installation.
static void _FormatLine2(PACING *pp)
{
    static const char s_szAfterName[] = "... ";
    char szCounts[32] = "";
    if (pp->bCounts && pp->dwDone)
        wsprintfA(szCounts, "%lu of %lu", pp->dwDone, pp->dwSize);
    size_t cbName = sizeof(pp->szLine2) - (sizeof(s_szAfterName) - 1) - strlen(szCounts);
    _CutInMiddle(pp->szName, pp->szLine2, cbName);
    _AppendText(pp->szLine2, sizeof(pp->szLine2), s_szAfterName);
    _AppendText(pp->szLine2, sizeof(pp->szLine2), szCounts);
}

static HWND _PartWindow(const PACING *pp, int iPart)
{
    static const int s_rgnId[PARTS] = {IDC_PROGRESS, IDC_STATUS1, IDC_STATUS2};
    HWND hDlg = pp->pDlg->m_hWnd;
    return hDlg ? GetDlgItem(hDlg, s_rgnId[iPart]) : NULL;
}

// Changes a part without painting it, and marks it for the next picture
// that takes it. A part that was already waiting for a paint (the system
// asked for one) keeps it.
static void _SetQuietly(PACING *pp, int iPart, int nRange, LPCSTR pszLine1)
{
    HWND h = _PartWindow(pp, iPart);
    BOOL bWaiting = h && GetUpdateRect(h, NULL, FALSE);
    if (iPart == PART_BAR)
        pp->pDlg->SetRange(nRange);
    else
        pp->pDlg->SetStatus(pszLine1, NULL);
    if (h && !bWaiting)
        ValidateRect(h, NULL);
    pp->dwStale |= 1u << iPart;
}

void _SetRange(PACING *pp, int nRange)
{
    _SetQuietly(pp, PART_BAR, nRange, NULL);
}

void _SetFirstLine(PACING *pp, LPCSTR pszLine1)
{
    _SetQuietly(pp, PART_LINE1, 0, pszLine1);
}

// Sets one part to what is to be shown and paints it at once, where that
// or a quiet change left it waiting for a paint. A stale part is marked
// for its paint first: a control that paints itself as it changes (the
// bar does) then paints once. Returns whether it had anything to paint.
static BOOL _PaintPart(PACING *pp, int iPart)
{
    CProgressDlg *pDlg = pp->pDlg;
    HWND h = _PartWindow(pp, iPart);
    if (h && (pp->dwStale & (1u << iPart)))
        InvalidateRect(h, NULL, TRUE);
    pp->dwStale &= ~(1u << iPart);
    BOOL bWaiting = h && GetUpdateRect(h, NULL, FALSE);
    if (iPart == PART_BAR) {
        bWaiting |= pp->nPos != pp->nPosShown;      // it may paint as it moves
        pDlg->SetPos(pp->nPos);
        pp->nPosShown = pp->nPos;
    } else if (iPart == PART_LINE1) {
        pDlg->SetStatus(pp->pszLine1, NULL);
    } else {
        if (pp->szName[0] && pp->pszLine2 == pp->szLine2)
            _FormatLine2(pp);
        pDlg->SetStatus(NULL, pp->pszLine2);
    }
    bWaiting |= h && GetUpdateRect(h, NULL, FALSE);
    if (h)
        UpdateWindow(h);
    return bWaiting;
}

// One picture, timed from llStart: the parts brought up to date one window
// at a time, each painted at once. Once a part has been painted, the
// picture stops before the next one when the time so far and that part's
// own last cost would pass a frame: the next picture takes that part
// first. So a slow display paints the parts in turn, and a picture costs
// what it is charged, where a picture of every part would cost more than
// the frame it may be charged; the parts' costs may differ (a line of text
// against the bar). A part that had nothing to paint keeps its cost, and
// does not end the picture. bEveryPart brings every part up to date and
// paints whatever else of the dialog waits.
static void _Draw(PACING *pp, LONGLONG llStart, BOOL bEveryPart)
{
    int iFirst = pp->iNextPart;
    BOOL bAny = FALSE;
    for (int n = 0; n < PARTS; n++) {
        int iPart = (iFirst + n) % PARTS;
        LONGLONG llPart = _Now(pp);
        if (!bEveryPart && bAny && llPart - llStart + pp->rgllPartCost[iPart] > pp->llFrame) {
            pp->iNextPart = iPart;
            break;
        }
        BOOL bPainted = _PaintPart(pp, iPart);
        bAny |= bPainted;
        LONGLONG llPaint = _Now(pp) - llPart;
        if (llPaint >= 0 && (bPainted || llPaint > pp->rgllPartCost[iPart]))
            pp->rgllPartCost[iPart] = llPaint;
    }
    if (bEveryPart && pp->pDlg->m_hWnd)
        RedrawWindow(pp->pDlg->m_hWnd, NULL, NULL, RDW_UPDATENOW | RDW_ALLCHILDREN);
    LONGLONG llCost = _Now(pp) - llStart;
    pp->llDrawn = llStart;
    pp->llCost = llCost < 0 ? 0 : llCost > pp->llFrame ? pp->llFrame : llCost;
}

// A picture now, then the frame's pump.
static BOOL _DrawAndPump(PACING *pp)
{
    LONGLONG llNow = _Now(pp);
    _StartFrame(pp, llNow);
    _Draw(pp, llNow, TRUE);
    return CProgressDlg::PumpMessages(pp->pDlg, NULL, NULL, FALSE);
}

BOOL _ShowNow(PACING *pp, LPCSTR pszLine1, LPCSTR pszLine2)
{
    pp->pszLine1 = pszLine1;
    pp->pszLine2 = pszLine2;
    BOOL bCancel = _DrawAndPump(pp);
    pp->pszLine1 = pp->pszLine2 = NULL;
    return bCancel;
}

BOOL _DeviceCallEnded(PACING *pp)
{
    if (_FrameNotDueYet(pp))
        return pp->pDlg->m_bCancel;
    LONGLONG llNow = _Now(pp);
    if (!_IsDue(pp, llNow, pp->llPumped, pp->llFrame))
        return pp->pDlg->m_bCancel;
    _StartFrame(pp, llNow);
    if (_PictureDue(pp, llNow))
        _Draw(pp, llNow, FALSE);
    return CProgressDlg::PumpMessages(pp->pDlg, NULL, NULL, FALSE);
}

BOOL _StartSending(PACING *pp, LPCSTR pszLine1, LPCSTR pszName, DWORD dwSize, BOOL bCounts)
{
    pp->pszLine1 = pszLine1;
    _CutText(pp->szName, sizeof(pp->szName), pszName);
    pp->dwDone = 0;
    pp->dwSize = dwSize;
    pp->bCounts = bCounts;
    pp->pszLine2 = pp->szLine2;
    if (pp->bSending)
        return _DeviceCallEnded(pp);
    pp->bSending = TRUE;
    return _DrawAndPump(pp);
}

void _SetSent(PACING *pp, DWORD dwDone)
{
    pp->dwDone = dwDone;
}

void _StepBar(PACING *pp)
{
    pp->nPos++;
}

BOOL _ShowFinalState(PACING *pp)
{
    return _DrawAndPump(pp);
}
