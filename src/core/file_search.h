// The walk through the matches of a wildcard, shared by both kinds of
// device.
#pragma once
#include <windows.h>

// The next match of the search hFind for pszPattern, into *pfd. Returns 1
// for a match, 0 at the end of the list, and -1 with a trace line when the
// listing itself failed (a disc that cannot be read, a share that dropped):
// the matches after that point are unknown, so the call cannot succeed.
int _NextMatch(HANDLE hFind, WIN32_FIND_DATAA *pfd, LPCSTR pszPattern);

// The same for a search made with FindFirstFileW; pszPattern is the
// pattern as the trace shows it.
int _NextMatchW(HANDLE hFind, WIN32_FIND_DATAW *pfd, LPCSTR pszPattern);
