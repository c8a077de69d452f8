// The Palm Desktop libraries as the Palm code reaches them: their loading,
// entry-point look-ups, calls and release. The x86 build does all of it in
// this process (x86/palm_library.cpp); the x64 build, which cannot load the
// 32-bit libraries, has its 32-bit helper do it (x64/palm_library.cpp).
// Handles and entry points are those that these functions gave: the Palm
// code never calls or releases them itself.
#pragma once
#include <windows.h>

// As _LoadSystemLibrary, _LoadLibraryAtW and _LoadLibraryAt (core/library.h).
HMODULE _LoadPalmLibrary(const char *pszName);
HMODULE _LoadPalmLibraryAtW(const WCHAR *pwszPath);
HMODULE _LoadPalmLibraryAt(const char *pszPath);

// Whether a library that these functions loaded went away since: only
// one in another process can, when that process ends. A call that it could
// not make then is no answer, and the export fails as if the library could
// not be loaded.
BOOL _PalmLibraryLost(HMODULE hModule);

// As FreeLibrary and GetProcAddress.
void  _FreePalmLibrary(HMODULE hModule);
void *_PalmProcAddress(HMODULE hModule, const char *pszName);

// At the last detach: releases ghInstAid and then ghCondMgr, and leaves
// nothing running for them. bProcessEnds (the process is ending): nothing
// may wait now, so what lives in another process is only let go.
void _ReleasePalmLibraries(BOOL bProcessEnds);

// The calls, one for each shape of entry point. A buffer goes with its
// size in bytes (cbPath, cbName), the whole room that the entry point may
// fill; a call that could not be made answers -1.
int _CallPathEntry(int (WINAPI *pfn)(char *, int *), char *pszPath, int cbPath, int *pcbPath);
int _CallTextEntry(int (WINAPI *pfn)(const char *), const char *psz);
int _CallTextNumberEntry(int (WINAPI *pfn)(const char *, int), const char *psz, int n);
int _CallTwoTextEntry(int (WINAPI *pfn)(const char *, const char *), const char *psz1,
                      const char *psz2);
int _CallThreeTextEntry(int (WINAPI *pfn)(const char *, const char *, const char *),
                        const char *psz1, const char *psz2, const char *psz3);
int _CallCountEntry(int (WINAPI *pfn)(void));
int _CallUserEntry(int (WINAPI *pfn)(UINT, char *, short *), UINT nUser, char *pszUser,
                   int cbUser, short *psSize);
