// Bounded text helpers: every copy into a fixed buffer goes through these.
#pragma once
#include <stddef.h>
#include <windows.h>

// Length of psz, or cchMax when no terminator lies within the first cchMax
// bytes (nothing past them is read).
size_t _TextLen(const char *psz, size_t cchMax);

// Copies psz with its terminator into pszDst of cbDst bytes. Returns 1 on
// success; 0 when psz is missing or does not fit, leaving pszDst unchanged.
int _CopyText(char *pszDst, size_t cbDst, const char *psz);

// Copies as much of psz as fits into pszDst of cbDst bytes (at least 1),
// whole characters of the ANSI code page only (UTF-8 among them), always
// terminated.
void _CutText(char *pszDst, size_t cbDst, const char *psz);

// The character after the one at p (the terminator's own place at the
// end), in code page cp.
const char *_NextCharIn(UINT cp, const char *p);

// Appends psz to the text in pszDst of cbDst bytes. Returns 1 on success;
// 0 when the result would not fit, leaving pszDst unchanged.
int _AppendText(char *pszDst, size_t cbDst, const char *psz);

// The code page of the 8-bit paths that the host's file calls take: the
// ANSI one, or the OEM one in a host that called SetFileApisToOEM. Every
// 8-bit path widened for a wide file call, or a wide name narrowed for an
// 8-bit one, is converted in it, as the A function that it stands for
// would; texts for the trace and the dialogs stay in the ANSI code page.
UINT _FileCodePage(void);

// The length of pszPath's folder part: up to and including its last "\\",
// "/" or drive ":", 0 when it has none. The path is scanned by characters
// of the file code page, so that a trail byte of 0x5C is no separator.
size_t _FolderPartLen(const char *pszPath);

// The same for a wide path.
size_t _FolderPartLenW(const WCHAR *pwszPath);

// Narrows pwsz into text of the ANSI code page in pszDst of cbDst bytes (at
// least 1), always terminated, cut at a whole character when it does not
// fit. A character that the code page cannot write as itself becomes its
// default character, a look-alike too (a fullwidth "\uff41" is no "a": it
// would name another file or user). Needs no memory of its own. Returns 1
// when the whole text fitted and every character was written as itself;
// else 0 with the last error ERROR_NO_UNICODE_TRANSLATION (a character not
// written as itself, whether or not it fitted) or ERROR_INSUFFICIENT_BUFFER
// (cut), or ERROR_INVALID_PARAMETER for no text (pszDst empty).
int _NarrowText(const wchar_t *pwsz, char *pszDst, size_t cbDst);

// The same in the file code page, for a path that an 8-bit file call takes.
int _NarrowPath(const wchar_t *pwsz, char *pszDst, size_t cbDst);

// Widens text of the ANSI code page into pwszDst of cchDst characters (at
// least 1), always terminated: a line feed becomes carriage return and line
// feed. Stops when the buffer is full. Returns 1 when the whole text fitted;
// 0 when it was cut (last error ERROR_INSUFFICIENT_BUFFER), when it is not
// text of the code page (ERROR_NO_UNICODE_TRANSLATION) or when no memory
// was left to widen it (ERROR_NOT_ENOUGH_MEMORY), nothing written but the
// terminator in the last two cases.
int _WidenText(LPCSTR pszSrc, LPWSTR pwszDst, DWORD cchDst);

// The same for a path in the file code page, for a wide file call.
int _WidenPath(LPCSTR pszSrc, LPWSTR pwszDst, DWORD cchDst);

// The same copy of a wide text: line feeds widened, whole characters (a
// surrogate pair is never split), at most cchDst - 1 of them.
int _CopyWideText(LPCWSTR pwszSrc, LPWSTR pwszDst, DWORD cchDst);

// Copies pwsz with its terminator into pwszDst of cchDst characters. Returns
// 1 on success; 0 when pwsz is missing or does not fit, leaving pwszDst
// unchanged.
int _CopyWide(WCHAR *pwszDst, size_t cchDst, const WCHAR *pwsz);
