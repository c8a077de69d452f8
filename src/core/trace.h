// The trace log: one line per call, indented by TAB characters.
#pragma once
#include <stdio.h>

FILE *_OpenTrace(const char *pszFileName);
void  _Trace(unsigned int nIndent, const char *pszFormat, ...);
