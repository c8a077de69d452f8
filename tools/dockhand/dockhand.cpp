// dockhand.exe: calls one export of the Dockhand.dll in this program's own
// folder with arguments from the command line and prints what it returned,
// optionally with the trace lines that the call wrote. SetLocalPath,
// InstallFile and PPCInstallFile are called through their Unicode twins
// with the texts as typed, so that they take any path; the other exports
// get their texts in the ANSI code page.
//
//   dockhand.exe [--trace] [--unattended SECONDS] EXPORT [ARG...]
//   dockhand.exe --help
//   dockhand.exe --version
//
// Exit codes: 0 the export was called (whatever it returned); 1 the output
// could not be written; 2 a bad command line (nothing was loaded or called);
// 3 Dockhand.dll or the export could not be found.
#include <windows.h>
#include <commctrl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "dockhand_version.h"

// Arguments reach the export as typed: the runtime must not expand
// wildcards such as C:\Files\*.pdb into file names. (The program starts
// at wmain, -municode: the runtime splits the command line as it does for
// main, into 16-bit texts.)
extern "C" {
int _dowildcard = 0;
}

namespace {

enum ParamKind { PK_TEXT, PK_INT };
enum ResultKind { RK_INT, RK_TEXT, RK_USERS };

const int kMaxParams = 8;

struct PARAM {
    ParamKind   kind;
    const char *pszName;
};

// One row per export; parsing, calling and --help all work from it.
struct EXPORTINFO {
    const char *pszName;
    int         nOrdinal;
    PARAM       aParams[kMaxParams];    // ends at the first row without a name
    ResultKind  result;
    const char *pszWhat;
    const char *pszTwin = nullptr;      // the Unicode twin that is called in its place
    int         nTwinOrdinal = 0;
};

const EXPORTINFO kExports[] = {
    {"GetCorePath", 2, {{PK_TEXT, "szLocalPath"}}, RK_TEXT,
     "Returns the Palm Desktop core directory, loading the Conduit Manager."},
    {"GetUserList", 3, {{PK_TEXT, "szLocalPath"}}, RK_USERS,
     "Returns the names of the HotSync users."},
    {"InstallConduit", 4,
     {{PK_TEXT, "szLocalPath"}, {PK_TEXT, "szCreatorID"}, {PK_TEXT, "szTitle"},
      {PK_TEXT, "szDirectory"}, {PK_TEXT, "szFile"}, {PK_TEXT, "szRemote"},
      {PK_TEXT, "szName"}, {PK_INT, "nPriority"}},
     RK_INT, "Registers a conduit for a creator ID with the Conduit Manager."},
    {"InstallFile", 5,
     {{PK_TEXT, "szLocalPath"}, {PK_TEXT, "lpszUser"}, {PK_TEXT, "lpszFile"}}, RK_INT,
     "Queues every file that matches a wildcard for a user's next HotSync.",
     "InstallFileW", 13},
    {"SetLocalPath", 6, {{PK_TEXT, "szLocalPath"}}, RK_INT,
     "Stores the folder of the setup program's private CondMgr.dll copy.",
     "SetLocalPathW", 14},
    {"StartHotSync", 7,
     {{PK_TEXT, "szLocalPath"}, {PK_INT, "bStart"}, {PK_TEXT, "szAppName"},
      {PK_TEXT, "szMessage"}, {PK_TEXT, "szWindowClass"}},
     RK_INT, "Stops a running HotSync Manager (bStart 0), or starts it."},
    {"UnInstallConduit", 8, {{PK_TEXT, "szLocalPath"}, {PK_TEXT, "szCreatorID"}}, RK_INT,
     "Removes the conduit of a creator ID."},
    {"InstallCondRegStr", 9,
     {{PK_TEXT, "szLocalPath"}, {PK_TEXT, "szCreatorID"}, {PK_TEXT, "szRegValue"},
      {PK_TEXT, "szRegData"}},
     RK_INT, "Stores a named text value for a creator's conduit."},
    {"PPCAppPresent", 10, {}, RK_INT,
     "Reports whether a Tallyrix application is on the connected Pocket PC."},
    {"PPCInstallFile", 11,
     {{PK_TEXT, "lpszLocalFile"}, {PK_TEXT, "lpszCEPath"}, {PK_INT, "bRetry"}}, RK_INT,
     "Copies the matching files into a folder on the Pocket PC.",
     "PPCInstallFileW", 12},
    {"SetUnattended", 15, {{PK_INT, "nDeviceWaitSeconds"}}, RK_INT,
     "Turns the unattended mode on (seconds > 0) or off (0); --unattended\n"
     "        sets it for the export that this program calls."},
};

const char kTracePath[] = "C:\\Temp\\InsTrace.txt";

enum { EXIT_CALLED = 0, EXIT_OUTPUT = 1, EXIT_USAGE = 2, EXIT_NOT_FOUND = 3 };

int _ParamCount(const EXPORTINFO &e)
{
    int n = 0;
    while (n < kMaxParams && e.aParams[n].pszName)
        n++;
    return n;
}

const char *_KindName(ParamKind kind) { return kind == PK_TEXT ? "text" : "int"; }

const char *_ResultName(ResultKind kind)
{
    return kind == RK_INT ? "int" : kind == RK_TEXT ? "text" : "text, one user a line";
}

// ---- Command line ---------------------------------------------------------

void _Fail(const char *pszFormat, ...)
{
    fputs("dockhand: ", stderr);
    va_list args;
    va_start(args, pszFormat);
    vfprintf(stderr, pszFormat, args);
    va_end(args);
    fputs("\n", stderr);
    fflush(stderr);
}

const EXPORTINFO *_FindExport(const char *pszName)
{
    for (const EXPORTINFO &e : kExports)
        if (strcmp(e.pszName, pszName) == 0)
            return &e;
    return nullptr;
}

const EXPORTINFO *_FindExportAnyCase(const char *pszName)
{
    for (const EXPORTINFO &e : kExports)
        if (lstrcmpiA(e.pszName, pszName) == 0)
            return &e;
    return nullptr;
}

bool _IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int _HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

enum ParseResult { PARSE_OK, PARSE_NOT_A_NUMBER, PARSE_OUT_OF_RANGE };

// Signed decimal within -2147483648..2147483647 (leading zeros are still
// decimal), or 0x/0X with hex digits up to 0xFFFFFFFF, taken as the 32-bit
// pattern. Nothing else: no spaces, no plus sign, no trailing characters.
ParseResult _ParseInt(const char *psz, DWORD *pdwValue)
{
    bool bHex = psz[0] == '0' && (psz[1] == 'x' || psz[1] == 'X');
    bool bMinus = !bHex && psz[0] == '-';
    const char *pDigits = psz + (bHex ? 2 : bMinus ? 1 : 0);
    if (!*pDigits)
        return PARSE_NOT_A_NUMBER;
    uint64_t value = 0;
    bool bTooBig = false;
    for (const char *p = pDigits; *p; p++) {
        if (bHex ? !_IsHexDigit(*p) : !(*p >= '0' && *p <= '9'))
            return PARSE_NOT_A_NUMBER;
        value = bHex ? value * 16 + _HexValue(*p) : value * 10 + (*p - '0');
        bTooBig = bTooBig || value > 0xFFFFFFFFull;
    }
    uint64_t limit = bHex ? 0xFFFFFFFFull : bMinus ? 0x80000000ull : 0x7FFFFFFFull;
    if (bTooBig || value > limit)
        return PARSE_OUT_OF_RANGE;
    *pdwValue = bMinus ? (DWORD)(0 - (uint32_t)value) : (DWORD)value;
    return PARSE_OK;
}

// Turns the arguments into the export's argument slots: a text is passed
// as given (16-bit to a twin, else in the ANSI code page), "-" as no text
// (NULL); an int must parse.
bool _ConvertArgs(const EXPORTINFO &e, int argc, char **argv, wchar_t **wargv,
                  DWORD_PTR *pSlots)
{
    for (int i = 0; i < argc; i++) {
        const PARAM &param = e.aParams[i];
        if (param.kind == PK_TEXT) {
            DWORD_PTR text = e.pszTwin ? (DWORD_PTR)wargv[i] : (DWORD_PTR)argv[i];
            pSlots[i] = strcmp(argv[i], "-") == 0 ? 0 : text;
            continue;
        }
        DWORD dwValue = 0;
        ParseResult r = _ParseInt(argv[i], &dwValue);
        if (r == PARSE_NOT_A_NUMBER) {
            _Fail("%s: %s '%s' is not an integer (decimal, or hex with 0x)",
                  e.pszName, param.pszName, argv[i]);
            return false;
        }
        if (r == PARSE_OUT_OF_RANGE) {
            _Fail("%s: %s '%s' is out of range (-2147483648 to 2147483647, "
                  "or 0x0 to 0xFFFFFFFF)", e.pszName, param.pszName, argv[i]);
            return false;
        }
        pSlots[i] = dwValue;
    }
    return true;
}

std::string _ParamList(const EXPORTINFO &e)
{
    std::string s;
    for (int i = 0; i < _ParamCount(e); i++)
        s += std::string(i ? ", " : "") + e.aParams[i].pszName;
    return s;
}

bool _CheckArgCount(const EXPORTINFO &e, int argc)
{
    int n = _ParamCount(e);
    if (argc == n)
        return true;
    if (n == 0)
        _Fail("%s takes no arguments, %d given", e.pszName, argc);
    else
        _Fail("%s takes %d argument%s (%s), %d given", e.pszName, n, n == 1 ? "" : "s",
              _ParamList(e).c_str(), argc);
    return false;
}

const EXPORTINFO *_LookUpExport(const char *pszName)
{
    const EXPORTINFO *pExport = _FindExport(pszName);
    if (pExport)
        return pExport;
    const EXPORTINFO *pNear = _FindExportAnyCase(pszName);
    if (pNear)
        _Fail("unknown export '%s' (names are case-sensitive: %s)", pszName, pNear->pszName);
    else
        _Fail("unknown export '%s' (dockhand.exe --help lists them)", pszName);
    return nullptr;
}

// ---- Help -----------------------------------------------------------------

const char kUsage[] =
    "Usage: dockhand.exe [--trace] [--unattended SECONDS] EXPORT [ARG...]\n"
    "       dockhand.exe --help\n"
    "       dockhand.exe --version\n"
    "\n"
    "Loads Dockhand.dll from the folder of dockhand.exe, registers the common\n"
    "controls' progress bar class as a setup program does, calls EXPORT with\n"
    "the ARGs and prints its result.\n"
    "\n"
    "Arguments, one per parameter, in order:\n"
    "  text   passed as given; a lone - passes no text (NULL), \"\" an empty one\n"
    "  int    decimal from -2147483648 to 2147483647, or 0x0 to 0xFFFFFFFF in hex\n"
    "SetLocalPath, InstallFile and PPCInstallFile are called through their\n"
    "Unicode twins, which take the texts as typed: any path. The other exports\n"
    "take their texts in the ANSI code page.\n"
    "\n"
    "Options (before EXPORT):\n"
    "  --trace   also print the lines that the call added to C:\\Temp\\InsTrace.txt\n"
    "  --unattended SECONDS\n"
    "            call SetUnattended(SECONDS) first: no window, and a wait for the\n"
    "            device that ends after SECONDS with 1201\n"
    "  --help    print this text\n"
    "  --version print the version of dockhand.exe and of the Dockhand.dll beside it\n";

const char kOutput[] =
    "Output (stdout):\n"
    "  EXPORT -> DECIMAL (0xHEX)   the 32-bit result: signed decimal, 8 hex digits\n"
    "  \"TEXT\"                      text results: the text, quoted as it is\n"
    "  (null)                      a text result that is no text (NULL)\n"
    "  \"USER\" ...                  GetUserList: one line per user, or (no users)\n"
    "  trace: LINE                 with --trace: each trace line, TABs kept\n"
    "Errors go to stderr as one line beginning \"dockhand: \".\n"
    "\n"
    "Exit codes:\n"
    "  0  the export was called, whatever it returned\n"
    "  1  the output could not be written\n"
    "  2  bad command line: unknown option or export, wrong number of arguments,\n"
    "     an int that does not parse; nothing is loaded or called\n"
    "  3  Dockhand.dll cannot be loaded, or it lacks the export\n";

void _PrintExport(const EXPORTINFO &e)
{
    std::string line = "  @" + std::to_string(e.nOrdinal) + (e.nOrdinal < 10 ? "  " : " ") +
                       e.pszName + "(";
    std::string indent(line.size(), ' ');
    for (int i = 0; i < _ParamCount(e); i++) {
        std::string param = std::string(_KindName(e.aParams[i].kind)) + " " +
                            e.aParams[i].pszName + (i + 1 < _ParamCount(e) ? "," : "");
        if (i > 0 && line.size() + 1 + param.size() > 78) {
            printf("%s\n", line.c_str());
            line = indent + param;
        } else {
            line += (i ? " " : "") + param;
        }
    }
    printf("%s) -> %s\n        %s\n", line.c_str(), _ResultName(e.result), e.pszWhat);
    if (e.pszTwin)
        printf("        Called as %s (@%d) with the texts as typed.\n", e.pszTwin,
               e.nTwinOrdinal);
}

void _PrintHelp()
{
    fputs(kUsage, stdout);
    printf("\nExports (ordinal, parameters -> result):\n");
    for (const EXPORTINFO &e : kExports)
        _PrintExport(e);
    printf("\n%s", kOutput);
}

// The file version in a module's version resource, or "" when it has none.
std::string _FileVersion(const std::wstring &path)
{
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeW(path.c_str(), &dwHandle);
    std::string data(cb, '\0');
    VS_FIXEDFILEINFO *pInfo = nullptr;
    UINT cbInfo = 0;
    if (!cb || !GetFileVersionInfoW(path.c_str(), 0, cb, &data[0]) ||
        !VerQueryValueA(&data[0], "\\", (void **)&pInfo, &cbInfo) || cbInfo < sizeof(*pInfo))
        return "";
    return std::to_string(HIWORD(pInfo->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(pInfo->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(pInfo->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(pInfo->dwFileVersionLS));
}

std::wstring _DllPath();
std::string _Narrow(const std::wstring &text);

void _PrintVersion()
{
    printf("dockhand.exe %s\n", DOCKHAND_VERSION_TEXT);
    std::wstring dllPath = _DllPath();
    std::string dllVersion = _FileVersion(dllPath);
    printf("Dockhand.dll %s (%s)\n", dllVersion.empty() ? "without a version" : dllVersion.c_str(),
           _Narrow(dllPath).c_str());
}

// ---- Loading and calling --------------------------------------------------

std::string _ErrorText(DWORD dwError)
{
    char sz[256] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, dwError, 0, sz, sizeof(sz), nullptr);
    while (n > 0 && (sz[n - 1] == '\r' || sz[n - 1] == '\n' || sz[n - 1] == '.' ||
                     sz[n - 1] == ' '))
        sz[--n] = '\0';
    return "error " + std::to_string(dwError) + (n ? std::string(": ") + sz : "");
}

// The folder of dockhand.exe with its final backslash, wide: it may lie
// under a folder that the ANSI code page cannot write.
std::wstring _OwnFolder()
{
    WCHAR wsz[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, wsz, MAX_PATH);
    std::wstring path(wsz, n < MAX_PATH ? n : 0);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring _DllPath() { return _OwnFolder() + L"Dockhand.dll"; }

// A text in the ANSI code page, for the messages.
std::string _Narrow(const std::wstring &text)
{
    int cb = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(cb > 0 ? cb : 1, '\0');
    if (cb > 0)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &narrow[0], cb, nullptr, nullptr);
    narrow.resize(strlen(narrow.c_str()));
    return narrow;
}

void _RegisterProgressBar()
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    if (!InitCommonControlsEx(&icc))
        _Fail("warning: InitCommonControlsEx failed; the progress dialog may not show");
}

// The export that is called: the Unicode twin where there is one.
FARPROC _Resolve(HMODULE hDll, const std::string &dllPath, const EXPORTINFO &e)
{
    const char *pszName = e.pszTwin ? e.pszTwin : e.pszName;
    int nOrdinal = e.pszTwin ? e.nTwinOrdinal : e.nOrdinal;
    FARPROC pfn = GetProcAddress(hDll, pszName);
    if (!pfn) {
        _Fail("%s has no export %s (%s)", dllPath.c_str(), pszName,
              _ErrorText(GetLastError()).c_str());
        return nullptr;
    }
    if (GetProcAddress(hDll, MAKEINTRESOURCEA(nOrdinal)) != pfn)
        _Fail("warning: %s is not at ordinal %d in %s", pszName, nOrdinal, dllPath.c_str());
    return pfn;
}

typedef DWORD_PTR D;

// Every parameter and result is one 32-bit slot and every export is WINAPI,
// so the callee removes exactly as many slots as it takes: call it through
// a pointer of its own arity.
DWORD_PTR _Call(FARPROC pfnExport, const D *a, int n)
{
    void *pfn = reinterpret_cast<void *>(pfnExport);
    switch (n) {
    case 0: return ((D(WINAPI *)())pfn)();
    case 1: return ((D(WINAPI *)(D))pfn)(a[0]);
    case 2: return ((D(WINAPI *)(D, D))pfn)(a[0], a[1]);
    case 3: return ((D(WINAPI *)(D, D, D))pfn)(a[0], a[1], a[2]);
    case 4: return ((D(WINAPI *)(D, D, D, D))pfn)(a[0], a[1], a[2], a[3]);
    case 5: return ((D(WINAPI *)(D, D, D, D, D))pfn)(a[0], a[1], a[2], a[3], a[4]);
    case 6: return ((D(WINAPI *)(D, D, D, D, D, D))pfn)(a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7:
        return ((D(WINAPI *)(D, D, D, D, D, D, D))pfn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    default:
        return ((D(WINAPI *)(D, D, D, D, D, D, D, D))pfn)(a[0], a[1], a[2], a[3], a[4], a[5],
                                                          a[6], a[7]);
    }
}

// ---- Results and trace ----------------------------------------------------

void _PrintUsers(const char *pszList)
{
    std::string list = pszList;
    if (list.empty()) {
        printf("(no users)\n");
        return;
    }
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find("\r\n", pos);
        if (end == std::string::npos)
            end = list.size();
        printf("\"%s\"\n", list.substr(pos, end - pos).c_str());
        pos = end + 2;
    }
}

void _PrintResult(const EXPORTINFO &e, DWORD_PTR result)
{
    printf("%s -> %d (0x%08X)\n", e.pszName, (int)result, (unsigned)result);
    const char *psz = (const char *)result;
    if (e.result == RK_INT)
        return;
    if (!psz)
        printf("(null)\n");
    else if (e.result == RK_TEXT)
        printf("\"%s\"\n", psz);
    else
        _PrintUsers(psz);
}

// Size of the trace file now, or -1 when it cannot be read.
long long _TraceSize()
{
    WIN32_FILE_ATTRIBUTE_DATA fa;
    if (!GetFileAttributesExA(kTracePath, GetFileExInfoStandard, &fa))
        return -1;
    return ((long long)fa.nFileSizeHigh << 32) | fa.nFileSizeLow;
}

bool _ReadTraceFrom(long long offset, std::string *pText)
{
    HANDLE h = CreateFileA(kTracePath, GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER li;
    li.QuadPart = offset;
    SetFilePointerEx(h, li, nullptr, FILE_BEGIN);
    char buf[65536];
    DWORD cb;
    while (ReadFile(h, buf, sizeof(buf), &cb, nullptr) && cb > 0)
        pText->append(buf, cb);
    CloseHandle(h);
    return true;
}

// Prints what the call added to the trace file, one "trace: " line each.
void _PrintTrace(long long sizeBefore)
{
    long long sizeAfter = _TraceSize();
    std::string text;
    if (sizeAfter < 0 || !_ReadTraceFrom(sizeBefore < 0 || sizeBefore > sizeAfter ? 0 : sizeBefore,
                                         &text)) {
        _Fail("no trace: %s cannot be read", kTracePath);
        return;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        printf("trace: %s\n", line.c_str());
        pos = end + 1;
    }
}

int _Finish()
{
    if (fflush(stdout) != 0 || ferror(stdout)) {
        _Fail("could not write the output");
        return EXIT_OUTPUT;
    }
    return EXIT_CALLED;
}

// Dockhand.dll looks for rapi.dll and CondMgr.dll by name only in the
// system folder and in the folders that its host added: dockhand.exe adds
// its own, as a setup adds the folder of its files, so that copies put
// beside it are found (never the current folder's or a PATH folder's).
// A Windows without AddDllDirectory (XP, Vista, 7 without update
// KB2533623) has no such folders: the DLL takes the system folder's copy.
void _AddOwnFolder()
{
    typedef void *(WINAPI * ADDDLLDIRECTORY)(PCWSTR);
    ADDDLLDIRECTORY pfnAdd = (ADDDLLDIRECTORY)(void (*)(void))GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "AddDllDirectory");
    std::wstring folder = _OwnFolder();
    if (pfnAdd && folder.size() > 1)
        pfnAdd(folder.substr(0, folder.size() - 1).c_str());
}

// Loads the DLL, calls the export and prints its result; before it, with
// nUnattended above 0, SetUnattended.
int _Run(const EXPORTINFO &e, const DWORD_PTR *pSlots, bool bTrace, int nUnattended)
{
    _RegisterProgressBar();
    _AddOwnFolder();
    std::string dllPath = _Narrow(_DllPath());
    HMODULE hDll = LoadLibraryW(_DllPath().c_str());
    if (!hDll) {
        _Fail("cannot load %s (%s)", dllPath.c_str(), _ErrorText(GetLastError()).c_str());
        return EXIT_NOT_FOUND;
    }
    FARPROC pfn = _Resolve(hDll, dllPath, e);
    if (!pfn)
        return EXIT_NOT_FOUND;
    if (nUnattended > 0) {
        FARPROC pfnSet = _Resolve(hDll, dllPath, *_FindExport("SetUnattended"));
        if (!pfnSet)
            return EXIT_NOT_FOUND;
        DWORD_PTR slot = (DWORD)nUnattended;
        _Call(pfnSet, &slot, 1);
    }
    long long traceBefore = bTrace ? _TraceSize() : 0;
    DWORD_PTR result = _Call(pfn, pSlots, _ParamCount(e));
    _PrintResult(e, result);
    if (bTrace)
        _PrintTrace(traceBefore);
    return _Finish();
}

// Each argument in the ANSI code page, as the runtime gives it to main:
// characters that the code page lacks become its nearest or default ones.
std::vector<std::string> _NarrowArgs(int argc, wchar_t **wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++)
        args.push_back(_Narrow(wargv[i]));
    return args;
}

}  // namespace

int wmain(int argc, wchar_t **wargv)
{
    std::vector<std::string> narrow = _NarrowArgs(argc, wargv);
    std::vector<char *> args;
    for (std::string &arg : narrow)
        args.push_back(&arg[0]);
    char **argv = args.data();
    bool bTrace = false;
    int nUnattended = 0;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            _PrintHelp();
            return _Finish();
        }
        if (strcmp(argv[i], "--version") == 0) {
            _PrintVersion();
            return _Finish();
        }
        if (strcmp(argv[i], "--unattended") == 0) {
            DWORD dwSeconds = 0;
            if (i + 1 >= argc || _ParseInt(argv[i + 1], &dwSeconds) != PARSE_OK ||
                (int)dwSeconds <= 0) {
                _Fail("--unattended takes a number of seconds above 0");
                return EXIT_USAGE;
            }
            nUnattended = (int)dwSeconds;
            i++;
            continue;
        }
        if (strcmp(argv[i], "--trace") != 0) {
            _Fail("unknown option '%s' (dockhand.exe --help lists them)", argv[i]);
            return EXIT_USAGE;
        }
        bTrace = true;
    }
    if (i >= argc) {
        _Fail("no export named (usage: dockhand.exe [--trace] [--unattended SECONDS] EXPORT "
              "[ARG...], or --help)");
        return EXIT_USAGE;
    }
    const EXPORTINFO *pExport = _LookUpExport(argv[i]);
    int nArgs = argc - i - 1;
    DWORD_PTR aSlots[kMaxParams] = {};
    if (!pExport || !_CheckArgCount(*pExport, nArgs) ||
        !_ConvertArgs(*pExport, nArgs, argv + i + 1, wargv + i + 1, aSlots))
        return EXIT_USAGE;
    return _Run(*pExport, aSlots, bTrace, nUnattended);
}
