// How often the progress dialog is served and redrawn while an export works.
// The export tells the pacing what changed (the file being sent, its bytes,
// the bar) and that a device call has ended; the pacing decides when the
// dialog's queued messages are let through (once a frame) and when the
// dialog is brought up to date (a picture), so that the dialog costs little
// on any display and nothing that the host does holds it still.
#pragma once
#include <windows.h>
#include "core/trace_text.h"
#include "pocketpc/progress_dialog.h"

// The parts of the dialog that a picture brings up to date: each is a
// window of its own, with a paint of its own.
enum { PART_BAR, PART_LINE1, PART_LINE2, PARTS };

struct PACING {
    CProgressDlg *pDlg;
    // What the lines and the bar are to show; the next picture puts it on
    // the screen. The title is set at once.
    LPCSTR pszLine1;            // the first line, none to keep it
    LPCSTR pszLine2;            // the second line, none to keep it
    char   szName[CB_SHOWN_PATH];   // the file being sent (or last sent), empty before
    DWORD  dwDone, dwSize;      // its bytes sent and its size
    BOOL   bCounts;             // the bytes shown after its name
    char   szLine2[MAX_PATH];   // the file's line, as the last picture made it
    int    nPos;                // the bar
    int    nPosShown;           // ... as the last picture put it
    DWORD  dwStale;             // the parts changed without a paint (a bit each)
    int    iNextPart;           // the part that the next picture takes first
    BOOL   bSending;            // a file has been named: the transfer's first picture is drawn
    // The clock, in counts of the high-resolution counter; no counter
    // (a frequency of 0) makes every frame and every picture due.
    LONGLONG llFrequency;
    LONGLONG llFrame;           // a frame: the dialog served 25 times a second
    LONGLONG llGap;             // the least time from one picture to the next
    LONGLONG llPumped;          // the last frame
    DWORD    dwTickPumped;      // ... by the tick count
    LONGLONG llDrawn;           // the start of the last picture
    LONGLONG llCost;            // what that picture cost, at most a frame
    LONGLONG rgllPartCost[PARTS];   // what each part's last paint cost
};

// Starts the clock for the dialog pDlg, which shows its creation state:
// the first frame is due at once.
void _StartPacing(PACING *pp, CProgressDlg *pDlg);

// The next device call's end lets the queue through, whenever the last
// frame was: a Cancel given while connecting is seen before anything is
// sent.
void _ServeAtNextCall(PACING *pp);

// A picture now, whatever the rule, with these lines (each none to keep
// it), then the queue let through: the dialog's first picture, and a
// prompt that must be seen. Returns whether the user chose Cancel.
BOOL _ShowNow(PACING *pp, LPCSTR pszLine1, LPCSTR pszLine2);

// The bar's range, and the first line, set on the dialog at once but
// painted with the next picture, as a part of it.
void _SetRange(PACING *pp, int nRange);
void _SetFirstLine(PACING *pp, LPCSTR pszLine1);

// A file's device file is open: the lines show pszLine1 and the file's
// name from now on, nothing of it sent yet; bCounts shows its bytes sent
// and its size after the name. The transfer's first file is drawn at once,
// whatever the rule, the whole dialog as the prompt is, so that the prompt
// leaves the screen as soon as a file is being sent; a later one as the
// rule allows. Either way the device call that opened it has ended.
// Returns whether the user chose Cancel.
BOOL _StartSending(PACING *pp, LPCSTR pszLine1, LPCSTR pszName, DWORD dwSize, BOOL bCounts);

// The bytes of the file being sent that have gone so far.
void _SetSent(PACING *pp, DWORD dwDone);

// The bar one step further: a chunk sent (one file), or a file in place.
void _StepBar(PACING *pp);

// A device call has ended: once a frame the queue is let through, and the
// dialog is brought up to date when a picture is due. Returns whether the
// user chose Cancel.
BOOL _DeviceCallEnded(PACING *pp);

// The final state drawn, whatever the rule, and the queue let through.
BOOL _ShowFinalState(PACING *pp);
