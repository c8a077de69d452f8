// Paths and other long texts as a trace line shows them, for both sides:
// 8-bit texts of the ANSI code page (the caller's own bytes) and 16-bit
// texts alike. A trace line holds at most 510 bytes; a text that would take
// more than its share of them keeps its start and its end, whole characters
// each, with "..." between them, so that what the line says after it (an
// error code, a retry flag, a reason) is always written.
#pragma once
#include <windows.h>
#include "core/text.h"

// The most that one text takes of a trace line.
#define CB_TRACE_PATH_MAX 400

// The most that two texts of one line take together (a local and a device
// path, a user and a path); each is sure of half of it.
#define CB_TRACE_PAIR_MAX 440

// A path of up to MAX_PATH characters narrowed whole: two bytes at most for
// each character of a double-byte code page, three for each 16-bit unit in
// UTF-8 (four for a surrogate pair), and the terminator.
#define CB_SHOWN_PATH (3 * MAX_PATH + 1)

// psz, text of the ANSI code page, into pszDst of cbDst bytes (at least
// sizeof("...") + 2): whole when it fits, else its start and its end with
// "..." between them, cut at whole characters only.
void _CutInMiddle(const char *psz, char *pszDst, size_t cbDst);

// pwsz narrowed by the ANSI code page, with its default character for what
// the code page cannot write, into pszDst of cbDst bytes, cut in the middle
// as _CutInMiddle cuts; a surrogate pair is never split.
void _TraceTextOf(LPCWSTR pwsz, char *pszDst, size_t cbDst);

// The bytes that a text takes in a trace line, whole: an 8-bit one's own,
// a 16-bit one's narrowed by the ANSI code page. 0 for none.
size_t _TraceBytesOf(LPCSTR psz);
size_t _TraceBytesOf(LPCWSTR pwsz);

// The most that one of two texts of a line takes, when the other takes
// cbOther bytes whole: what the other leaves of CB_TRACE_PAIR_MAX, of which
// the other keeps at most half.
size_t _PairShare(size_t cbOther);

// A text for a trace line, traced with "%s"; none stays none (the line
// shows "(null)"). Used as a temporary, which lasts for the line:
//     _Trace(1, "Failed - could not replace %s\n", CTraceText(pwszPath).Text());
// For a 16-bit text the C runtime's own "%S" is no alternative: it stops at
// the first character that its locale cannot write, and the rest of the
// line is lost.
class CTraceText {
public:
    explicit CTraceText(LPCWSTR pwsz, size_t cbMax = CB_TRACE_PATH_MAX) : m_bNone(!pwsz)
    {
        _TraceTextOf(pwsz, m_sz, cbMax + 1);
    }
    explicit CTraceText(LPCSTR psz, size_t cbMax = CB_TRACE_PATH_MAX) : m_bNone(!psz)
    {
        _CutInMiddle(psz ? psz : "", m_sz, cbMax + 1);
    }
    const char *Text() const { return m_bNone ? NULL : m_sz; }

private:
    BOOL m_bNone;
    char m_sz[CB_TRACE_PATH_MAX + 1];
};

// Two texts of one line, each cut to its share of CB_TRACE_PAIR_MAX: a text
// that takes less than half leaves the rest to the other.
//     CTracePair paths(pszLocal, pszCE);
//     _Trace(1, "copy %s to %s\n", paths.First(), paths.Second());
class CTracePair {
public:
    CTracePair(LPCSTR psz1, LPCSTR psz2)
        : m_first(psz1, _PairShare(_TraceBytesOf(psz2))),
          m_second(psz2, _PairShare(_TraceBytesOf(psz1))) {}
    CTracePair(LPCWSTR pwsz1, LPCWSTR pwsz2)
        : m_first(pwsz1, _PairShare(_TraceBytesOf(pwsz2))),
          m_second(pwsz2, _PairShare(_TraceBytesOf(pwsz1))) {}
    const char *First() const { return m_first.Text(); }
    const char *Second() const { return m_second.Text(); }

private:
    CTraceText m_first, m_second;
};
