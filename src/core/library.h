// Loading the outside libraries: by name only from the system folder and
// the folders that the host added, by path with the library's own folder
// first for its imports.
#pragma once
#include <windows.h>

// Loads the library pszName (a bare file name) from the system folder or a
// folder that the host added with AddDllDirectory, never from the host's
// own folder, the current folder or PATH. On a Windows that refuses those
// search flags, the system folder's copy by its full path. NULL on failure,
// with the system's error in GetLastError.
HMODULE _LoadSystemLibrary(const char *pszName);

// The full path of pwszPath into pwszFull of MAX_PATH characters, made
// absolute against the current folder. 0 on failure, with the system's error
// in GetLastError.
int _FullLibraryPathW(const WCHAR *pwszPath, WCHAR *pwszFull);

// Loads the library at pwszPath (made absolute against the current folder),
// so that the libraries it imports are looked for in its own folder first.
// NULL on failure, with the system's error in GetLastError.
HMODULE _LoadLibraryAtW(const WCHAR *pwszPath);

// _LoadLibraryAtW of a path in the file code page, as LoadLibraryA takes it.
HMODULE _LoadLibraryAt(const char *pszPath);
