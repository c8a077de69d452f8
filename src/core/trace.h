// The trace log: one line per call, indented by TAB characters.
#pragma once
#include <stdio.h>
#include <windows.h>

// Opens the trace file at the full path pszFileName into gpTrace, to be
// appended to; made when missing, in a folder that exists. Gives none, as
// for a file that cannot be opened, when the file or its folder is a link,
// the file has a second name, or it lies elsewhere than its name says.
FILE *_OpenTrace(const char *pszFileName);
void  _Trace(unsigned int nIndent, const char *pszFormat, ...);

// A line formatted now and traced later, exactly as _Trace would have
// traced it then: for work whose lines come after answers that arrive
// together.
struct TRACELINE {
    char m_szText[512];
};
void _HoldTrace(TRACELINE *pLine, const char *pszFormat, ...);
void _TraceHeld(unsigned int nIndent, const TRACELINE *pLine);

// A pointer or handle as a trace shows it: a decimal number at its full
// width, 0 for none. Traced with "%I64d".
inline long long _TracePtr(const void *p) { return (long long)(INT_PTR)p; }
