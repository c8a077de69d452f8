// The walk through the matches of a wildcard, by wide names, shared by both
// kinds of device, with one wording for its failures. pszShown is the
// pattern as the trace shows it (the caller's 8-bit text, or the wide one
// narrowed whole); none for a walk that traces nothing (a count made
// before the walk that acts).
#pragma once
#include <windows.h>

// Traces why a search for pszShown could not start, from its error:
// "nothing matches" where nothing is there (no such name or folder), "could
// not list" with the error for any other (access refused, a share gone, a
// bad name).
void _TraceSearchFailure(LPCSTR pszShown, DWORD dwError);

// The start of the search for pwszPattern, its first match in *pfd.
// INVALID_HANDLE_VALUE, traced by _TraceSearchFailure, when it could not
// start; the search's error stays the last error.
HANDLE _FirstMatchW(LPCWSTR pwszPattern, WIN32_FIND_DATAW *pfd, LPCSTR pszShown);

// The next match of the search hFind into *pfd. Returns 1 for a match, 0 at
// the end of the list, and -1 with a trace line when the listing itself
// failed (a disc that cannot be read, a share that dropped): the matches
// after that point are unknown, so the call cannot succeed.
int _NextMatchW(HANDLE hFind, WIN32_FIND_DATAW *pfd, LPCSTR pszShown);
