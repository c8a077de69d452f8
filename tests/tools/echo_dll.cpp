// A stand-in Dockhand.dll for the command-line host's tests: each of the ten
// exports writes the arguments it received as one line to standard error,
// e.g. InstallFile(NULL, "Home", "C:\x\*.pdb"), and gives a result that
// depends on them only where a test needs a particular value.
#include <windows.h>
#include <stdarg.h>
#include <string>

namespace {

// pszKinds: one letter per argument, t for a text, i for an int.
void _Echo(const char *pszName, const char *pszKinds, ...)
{
    std::string line = std::string(pszName) + "(";
    va_list args;
    va_start(args, pszKinds);
    for (const char *k = pszKinds; *k; k++) {
        line += k == pszKinds ? "" : ", ";
        if (*k == 'i') {
            line += std::to_string(va_arg(args, int));
        } else {
            const char *psz = va_arg(args, const char *);
            line += psz ? "\"" + std::string(psz) + "\"" : "NULL";
        }
    }
    va_end(args);
    line += ")\r\n";
    DWORD cb;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), (DWORD)line.size(), &cb, nullptr);
}

char gszUsers[] = "Home\r\n\r\nWork Laptop\r\n";   // the middle user has an empty name
char gszNoUsers[] = "";

}  // namespace

extern "C" {

LPSTR WINAPI GetCorePath(LPCSTR szLocalPath)
{
    _Echo("GetCorePath", "t", szLocalPath);
    return (LPSTR)szLocalPath;
}

LPSTR WINAPI GetUserList(LPCSTR szLocalPath)
{
    _Echo("GetUserList", "t", szLocalPath);
    return szLocalPath ? gszNoUsers : gszUsers;
}

int WINAPI InstallConduit(LPCSTR szLocalPath, LPCSTR szCreatorID, LPCSTR szTitle,
                          LPCSTR szDirectory, LPCSTR szFile, LPCSTR szRemote, LPCSTR szName,
                          int nPriority)
{
    _Echo("InstallConduit", "ttttttti", szLocalPath, szCreatorID, szTitle, szDirectory,
          szFile, szRemote, szName, nPriority);
    return nPriority;
}

int WINAPI InstallFile(LPCSTR szLocalPath, LPCSTR lpszUser, LPCSTR lpszFile)
{
    _Echo("InstallFile", "ttt", szLocalPath, lpszUser, lpszFile);
    return -512;
}

int WINAPI SetLocalPath(LPCSTR szLocalPath)
{
    _Echo("SetLocalPath", "t", szLocalPath);
    return 0;
}

int WINAPI StartHotSync(LPCSTR szLocalPath, int bStart, LPCSTR szAppName, LPCSTR szMessage,
                        LPCSTR szWindowClass)
{
    _Echo("StartHotSync", "tittt", szLocalPath, bStart, szAppName, szMessage, szWindowClass);
    return bStart;
}

int WINAPI UnInstallConduit(LPCSTR szLocalPath, LPCSTR szCreatorID)
{
    _Echo("UnInstallConduit", "tt", szLocalPath, szCreatorID);
    return -2;
}

int WINAPI InstallCondRegStr(LPCSTR szLocalPath, LPCSTR szCreatorID, LPCSTR szRegValue,
                             LPCSTR szRegData)
{
    _Echo("InstallCondRegStr", "tttt", szLocalPath, szCreatorID, szRegValue, szRegData);
    return -1;
}

int WINAPI PPCAppPresent(void)
{
    _Echo("PPCAppPresent", "");
    return (int)0x80004005;
}

int WINAPI PPCInstallFile(LPCSTR lpszLocalFile, LPCSTR lpszCEPath, int bRetry)
{
    _Echo("PPCInstallFile", "tti", lpszLocalFile, lpszCEPath, bRetry);
    return bRetry;
}

}  // extern "C"
