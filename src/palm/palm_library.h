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

// As FreeLibrary and GetProcAddress. The name of an entry point is kept for
// the trace: a text that lives as long as the library (the code's own).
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

// Series of calls of one entry point, made one after the other as the
// calls above would make them, but the helper makes a whole series in one
// request. Each returns the calls made, with each call's answer in
// rgnAnswer (-1 for a call that could not be made); the caller traces them
// afterwards, in order.
// pfn(psz1, rgpsz2[n]) for n from 0 until the first answer that is neither
// nAccept1 nor nAccept2, that call included.
int _CallTwoTextSeries(int (WINAPI *pfn)(const char *, const char *), const char *psz1,
                       const char *const *rgpsz2, int cCalls, int nAccept1, int nAccept2,
                       int *rgnAnswer);
// pfn(nFirst + n, pszUsers + n * cbUser, &psSizes[n]) for every n below
// cCalls (at most USER_SERIES_MAX), each buffer of cbUser bytes as the
// caller filled it.
#define USER_SERIES_MAX 64
#define USER_ROOM_MAX   256     // the most that cbUser may be
int _CallUserSeries(int (WINAPI *pfn)(UINT, char *, short *), UINT nFirst, int cCalls,
                    char *pszUsers, int cbUser, short *psSizes, int *rgnAnswer);
