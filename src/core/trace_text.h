// Device paths and the other 16-bit texts of the Pocket PC side, as the
// trace shows them.
#pragma once
#include <windows.h>
#include "core/text.h"

// The most that a path takes of a trace line (of at most 510 characters),
// so that what the line says after it (an error code, the Remote API's
// result) is always written.
#define CB_TRACE_PATH_MAX 400

// pwsz narrowed by the ANSI code page, with its default character for what
// the code page cannot write, into pszDst (cbDst bytes, at least
// CB_TRACE_PATH_MAX + 1). A text that takes more than CB_TRACE_PATH_MAX
// bytes keeps its start and its end, whole characters each, with "..."
// between them.
void _TraceTextOf(LPCWSTR pwsz, char *pszDst, size_t cbDst);

// A 16-bit text for a trace line, as _TraceTextOf gives it, traced with
// "%s". The C runtime's own "%S" stops at the first character that its
// locale cannot write, and the rest of the line (the error, the Remote
// API's code) is lost. Used as a temporary, which lasts for the line:
//     _Trace(1, "Failed - could not replace %s\n", CTraceText(pwszPath).Text());
class CTraceText {
public:
    explicit CTraceText(LPCWSTR pwsz) { _TraceTextOf(pwsz, m_sz, sizeof(m_sz)); }
    const char *Text() const { return m_sz; }

private:
    char m_sz[CB_TRACE_PATH_MAX + 1];
};
