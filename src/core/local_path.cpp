// SetLocalPath: remembers the folder of the host's private CondMgr.dll.
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "Dockhand.h"

extern "C" int WINAPI SetLocalPath(LPCSTR szLocalPath)
{
    _Trace(0, "SetLocalPath()\n");
    if (!szLocalPath)
        _Trace(1, "Failed - no local path given, keeping \"%s\"\n", gszLocalPath);
    else if (!_CopyText(gszLocalPath, sizeof(gszLocalPath), szLocalPath))
        _Trace(1, "Failed - local path longer than %d characters, keeping \"%s\"\n",
               (int)sizeof(gszLocalPath) - 1, gszLocalPath);
    return 0;
}

// Interim: narrowed to the ANSI code page until the wide folder is kept.
extern "C" int WINAPI SetLocalPathW(LPCWSTR szLocalPath)
{
    char sz[MAX_PATH];
    _NarrowText(szLocalPath, sz, sizeof(sz));
    return SetLocalPath(szLocalPath ? sz : NULL);
}
