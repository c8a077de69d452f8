// dockhand.exe's command line: the table of exports, the arguments checked
// and turned into the export's argument slots, --help and --version.
#include "dockhand.h"

const EXPORTINFO kExports[kExportCount] = {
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

int _ParamCount(const EXPORTINFO &e)
{
    int n = 0;
    while (n < kMaxParams && e.aParams[n].pszName)
        n++;
    return n;
}

static const char *_KindName(ParamKind kind) { return kind == PK_TEXT ? "text" : "int"; }

static const char *_ResultName(ResultKind kind)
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

static const EXPORTINFO *_FindExportAnyCase(const char *pszName)
{
    for (const EXPORTINFO &e : kExports)
        if (lstrcmpiA(e.pszName, pszName) == 0)
            return &e;
    return nullptr;
}

static bool _IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static int _HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }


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

static std::string _ParamList(const EXPORTINFO &e)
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

static void _PrintExport(const EXPORTINFO &e)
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
static std::string _FileVersion(const std::wstring &path)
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

void _PrintVersion()
{
    printf("dockhand.exe %s\n", DOCKHAND_VERSION_TEXT);
    std::wstring dllPath = _DllPath();
    std::string dllVersion = _FileVersion(dllPath);
    printf("Dockhand.dll %s (%s)\n", dllVersion.empty() ? "without a version" : dllVersion.c_str(),
           _Narrow(dllPath).c_str());
}
