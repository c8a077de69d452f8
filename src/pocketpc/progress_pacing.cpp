// The frames and pictures of the progress dialog. A frame (every 40 ms) lets
// the thread's queued messages through: Cancel, a move, a repaint that the
// system asks for. A picture brings the lines and the bar up to
// date and repaints what changed; it is what costs, milliseconds on a fast
// display and tens of them where every paint is slow (a remote session, a
// virtual machine without graphics acceleration). Only the picture is
// timed: the pump that follows it also runs the host's own windows and any
// modal loop that they start, and that time is never the dialog's. Timed on
// the high-resolution counter: GetTickCount moves in steps of about 15.6
// ms, which would stretch a frame of 40 ms to 46.9 ms.
#include <string.h>
#include "core/text.h"
#include "pocketpc/progress_pacing.h"

static const DWORD s_msFrame = 40;
static const DWORD s_msGap = 100;       // at most ten pictures a second
static const int   s_nShare = 50;       // ... taking at most a fiftieth of the time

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
// be the dialog's first, the whole dialog drawn.
static BOOL _PictureDue(const PACING *pp, LONGLONG llNow)
{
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
    pp->llPumped = _Now(pp) - pp->llFrame;
    pp->llDrawn = pp->llPumped - pp->llGap;
}

void _ServeAtNextCall(PACING *pp)
{
    pp->llPumped = _Now(pp) - pp->llFrame;
}

void _SetSending(PACING *pp, LPCSTR pszName, DWORD dwSize, BOOL bCounts)
{
    _CutText(pp->szName, sizeof(pp->szName), pszName);
    pp->dwDone = 0;
    pp->dwSize = dwSize;
    pp->bCounts = bCounts;
    pp->pszLine2 = pp->szLine2;
}

// The file's line: its name and "... ", then the bytes sent and the size
// once a chunk has gone, where they are shown. Cut to the line's buffer: a
// display limit never stops an installation.
static void _FormatLine2(PACING *pp)
{
    char sz[sizeof(pp->szName) + 40];
    int cch = wsprintfA(sz, "%s... ", pp->szName);
    if (pp->bCounts && pp->dwDone)
        wsprintfA(sz + cch, "%lu of %lu", pp->dwDone, pp->dwSize);
    _CutText(pp->szLine2, sizeof(pp->szLine2), sz);
}

// One picture, timed from llStart: what is to be shown set on the dialog,
// and what that changed repainted at once.
static void _Draw(PACING *pp, LONGLONG llStart)
{
    CProgressDlg *pDlg = pp->pDlg;
    if (pp->szName[0] && pp->pszLine2 == pp->szLine2)
        _FormatLine2(pp);
    pDlg->SetStatus(pp->pszLine1, pp->pszLine2);
    pDlg->SetPos(pp->nPos);
    if (pDlg->m_hWnd)
        RedrawWindow(pDlg->m_hWnd, NULL, NULL, RDW_UPDATENOW | RDW_ALLCHILDREN);
    LONGLONG llCost = _Now(pp) - llStart;
    pp->llDrawn = llStart;
    pp->llCost = llCost < 0 ? 0 : llCost > pp->llFrame ? pp->llFrame : llCost;
}

// A picture now, then the frame's pump.
static BOOL _DrawAndPump(PACING *pp)
{
    LONGLONG llNow = _Now(pp);
    pp->llPumped = llNow;
    _Draw(pp, llNow);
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
    LONGLONG llNow = _Now(pp);
    if (!_IsDue(pp, llNow, pp->llPumped, pp->llFrame))
        return pp->pDlg->m_bCancel;
    pp->llPumped = llNow;
    if (_PictureDue(pp, llNow))
        _Draw(pp, llNow);
    return CProgressDlg::PumpMessages(pp->pDlg, NULL, NULL, FALSE);
}

BOOL _ShowFinalState(PACING *pp)
{
    return _DrawAndPump(pp);
}
