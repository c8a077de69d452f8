// SetLocalPath and SetLocalPathW: remember the folder of the host's private
// CondMgr.dll. It is kept wide, so that a folder that the ANSI code page
// cannot write is found too; the 8-bit export widens its text in the file
// code page, as the library's load by an 8-bit path would read it.
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "Dockhand.h"

static const char kTooLong[] = "local path longer than 259 characters";

// Keeps pwszLocalPath; pszFailed says why the caller's text could not be
// taken (NULL when it could).
static int _SetLocalPath(const WCHAR *pwszLocalPath, const char *pszFailed)
{
    _Trace(0, "SetLocalPath()\n");
    if (!pszFailed && !pwszLocalPath)
        pszFailed = "no local path given";
    else if (!pszFailed && !_CopyWide(gwszLocalPath, MAX_PATH, pwszLocalPath))
        pszFailed = kTooLong;
    if (pszFailed) {
        char szKept[MAX_PATH];
        _NarrowText(gwszLocalPath, szKept, sizeof(szKept));
        _Trace(1, "Failed - %s, keeping \"%s\"\n", pszFailed, szKept);
    }
    return 0;
}

extern "C" int WINAPI SetLocalPathW(LPCWSTR szLocalPath)
{
    return _SetLocalPath(szLocalPath, NULL);
}

extern "C" int WINAPI SetLocalPath(LPCSTR szLocalPath)
{
    if (!szLocalPath)
        return _SetLocalPath(NULL, NULL);
    WCHAR wszLocal[MAX_PATH];
    if (_WidenPath(szLocalPath, wszLocal, MAX_PATH))
        return _SetLocalPath(wszLocal, NULL);
    DWORD dwError = GetLastError();
    return _SetLocalPath(NULL, dwError == ERROR_NO_UNICODE_TRANSLATION
                                   ? "local path is no text of the ANSI code page"
                               : dwError == ERROR_NOT_ENOUGH_MEMORY
                                   ? "no memory to widen the local path"
                                   : kTooLong);
}
