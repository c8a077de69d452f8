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
//
// This file holds the entry: the options read, the export's arguments
// checked (command_line.cpp) and the call made (calls.cpp).
#include "dockhand.h"

// Arguments reach the export as typed: the runtime must not expand
// wildcards such as C:\Files\*.pdb into file names. (The program starts
// at wmain, -municode: the runtime splits the command line as it does for
// main, into 16-bit texts.)
extern "C" {
int _dowildcard = 0;
}

// Each argument in the ANSI code page, as the runtime gives it to main:
// characters that the code page lacks become its nearest or default ones.
static std::vector<std::string> _NarrowArgs(int argc, wchar_t **wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++)
        args.push_back(_Narrow(wargv[i]));
    return args;
}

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
