// A stand-in Dockhand.dll for the command-line host's tests: each of the
// fourteen exports writes the arguments it received as one line to standard
// error, e.g. InstallFile(NULL, "Home", "C:\x\*.pdb"), and gives a result
// that depends on them only where a test needs a particular value. The
// Unicode twins write their name with the W and their texts in UTF-8, so
// that a test sees which of the two was called and every character as it
// arrived.
#include <windows.h>
#include <stdarg.h>
#include <string>

namespace {

std::string _Utf8(const wchar_t *pwsz)
{
    int cb = WideCharToMultiByte(CP_UTF8, 0, pwsz, -1, nullptr, 0, nullptr, nullptr);
    std::string s(cb > 0 ? cb - 1 : 0, '\0');
    if (cb > 1)
        WideCharToMultiByte(CP_UTF8, 0, pwsz, -1, &s[0], cb, nullptr, nullptr);
    return s;
}

// pszKinds: one letter per argument, t for a text, w for a 16-bit text, i
// for an int.
void _Echo(const char *pszName, const char *pszKinds, ...)
{
    std::string line = std::string(pszName) + "(";
    va_list args;
    va_start(args, pszKinds);
    for (const char *k = pszKinds; *k; k++) {
        line += k == pszKinds ? "" : ", ";
        if (*k == 'i') {
            line += std::to_string(va_arg(args, int));
        } else if (*k == 'w') {
            const wchar_t *pwsz = va_arg(args, const wchar_t *);
            line += pwsz ? "\"" + _Utf8(pwsz) + "\"" : "NULL";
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

int WINAPI PPCInstallFileW(LPCWSTR lpszLocalFile, LPCWSTR lpszCEPath, int bRetry)
{
    _Echo("PPCInstallFileW", "wwi", lpszLocalFile, lpszCEPath, bRetry);
    return bRetry;
}

int WINAPI InstallFileW(LPCWSTR szLocalPath, LPCWSTR lpszUser, LPCWSTR lpszFile)
{
    _Echo("InstallFileW", "www", szLocalPath, lpszUser, lpszFile);
    return -512;
}

int WINAPI SetLocalPathW(LPCWSTR szLocalPath)
{
    _Echo("SetLocalPathW", "w", szLocalPath);
    return 0;
}

int WINAPI SetUnattended(int nDeviceWaitSeconds)
{
    _Echo("SetUnattended", "i", nDeviceWaitSeconds);
    return nDeviceWaitSeconds < 0 ? -1 : 0;
}

}  // extern "C"
