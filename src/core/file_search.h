// The walk through the matches of a wildcard, shared by both kinds of
// device.
#pragma once
#include <windows.h>
#include "core/trace.h"

// Whether a search that could not start failed only because nothing is
// there (no such name or folder); any other error (access refused, a share
// gone, a bad name) is a search refused, which the caller traces as such.
BOOL _NothingMatches(DWORD dwError);

// The next match of the search hFind into *pfd; pszPattern is the pattern
// as the trace shows it. Returns 1 for a match, 0 at the end of the list,
// and -1 with a trace line when the listing itself failed (a disc that
// cannot be read, a share that dropped): the matches after that point are
// unknown, so the call cannot succeed.
int _NextMatchW(HANDLE hFind, WIN32_FIND_DATAW *pfd, LPCSTR pszPattern);

// The same, with the trace line held in *pWhy, for a walk that traces its
// matches later.
int _NextMatchHeldW(HANDLE hFind, WIN32_FIND_DATAW *pfd, LPCSTR pszPattern, TRACELINE *pWhy);
