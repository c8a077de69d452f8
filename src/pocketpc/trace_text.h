// Device paths and the other 16-bit texts of the Pocket PC side, as the
// trace shows them.
#pragma once
#include <windows.h>
#include "core/text.h"

// A 16-bit text narrowed for a trace line by the ANSI code page, with its
// default character for what the code page cannot write, and traced with
// "%s". The C runtime's own "%S" stops at the first character that its
// locale cannot write, and the rest of the line (the error, the Remote
// API's code) is lost. Used as a temporary, which lasts for the line:
//     _Trace(1, "Failed - could not replace %s\n", CTraceText(pwszPath).Text());
class CTraceText {
public:
    explicit CTraceText(LPCWSTR pwsz) { _NarrowText(pwsz, m_sz, sizeof(m_sz)); }
    const char *Text() const { return m_sz; }

private:
    char m_sz[512];         // as much as a trace line holds
};
