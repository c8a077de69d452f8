#include <stdarg.h>
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"

FILE *_OpenTrace(const char *pszFileName)
{
    gpTrace = fopen(pszFileName, "a+");
    return gpTrace;
}

void _Trace(unsigned int nIndent, const char *pszFormat, ...)
{
    if (!gpTrace)
        return;
    for (unsigned int i = 0; i < nIndent; i++)
        fputc('\t', gpTrace);

    // The C runtime's own bounded print: it stops at the buffer's end and
    // then leaves no terminator, so the last byte is kept for one. It also
    // stops, answering -1 as for a cut, at a 16-bit text that the code page
    // cannot write. Either way the line keeps what was written (at most 510
    // characters) and still ends, so that the next line starts on a line of
    // its own.
    char szLine[512] = "";
    va_list args;
    va_start(args, pszFormat);
    int cch = _vsnprintf(szLine, sizeof(szLine) - 1, pszFormat, args);
    va_end(args);
    szLine[sizeof(szLine) - 1] = '\0';
    if (cch < 0) {
        size_t cchDone = _TextLen(szLine, sizeof(szLine) - 2);
        szLine[cchDone] = '\n';
        szLine[cchDone + 1] = '\0';
    }

    fputs(szLine, gpTrace);     // literally: never a format a second time
    fflush(gpTrace);            // a killed host loses no line
}
