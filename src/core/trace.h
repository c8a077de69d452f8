// The trace log: one line per call, indented by TAB characters.
#pragma once
#include <stdio.h>
#include <windows.h>

FILE *_OpenTrace(const char *pszFileName);
void  _Trace(unsigned int nIndent, const char *pszFormat, ...);

// A pointer or handle as a trace shows it: a decimal number at its full
// width, 0 for none. Traced with "%I64d".
inline long long _TracePtr(const void *p) { return (long long)(INT_PTR)p; }
