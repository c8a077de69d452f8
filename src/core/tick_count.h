// GetTickCount carried on to 64 bits. GetTickCount64 is Vista's, and the
// 32-bit count wraps every 49.7 days.
#pragma once
#include <windows.h>

// The count ullSeen, taken at an earlier look, carried on to dwNow, the
// GetTickCount of this look: ullSeen's low 32 bits are the GetTickCount of
// that look, so their difference is the time since, across a wrap too.
// Looks must be less than 24.8 days apart; a dwNow from before ullSeen's
// look (one that another thread overtook) leaves ullSeen as it is.
ULONGLONG _CarryTicks(ULONGLONG ullSeen, DWORD dwNow);
