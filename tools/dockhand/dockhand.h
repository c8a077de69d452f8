// What the rooms of dockhand.exe share: the table of exports that parsing,
// calling and --help work from, the exit codes, and the functions that one
// room offers the others (command_line.cpp: the arguments, the help and the
// version; calls.cpp: loading the DLL, calling the export, printing its
// result and trace).
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "dockhand_version.h"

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

const int kExportCount = 11;
extern const EXPORTINFO kExports[kExportCount];

const char kTracePath[] = "C:\\Temp\\InsTrace.txt";

enum { EXIT_CALLED = 0, EXIT_OUTPUT = 1, EXIT_USAGE = 2, EXIT_NOT_FOUND = 3 };

enum ParseResult { PARSE_OK, PARSE_NOT_A_NUMBER, PARSE_OUT_OF_RANGE };

// ---- command_line.cpp -----------------------------------------------------

int _ParamCount(const EXPORTINFO &e);
// An error or a warning on stderr, as "dockhand: ...".
void _Fail(const char *pszFormat, ...);
const EXPORTINFO *_FindExport(const char *pszName);

// Signed decimal within -2147483648..2147483647 (leading zeros are still
// decimal), or 0x/0X with hex digits up to 0xFFFFFFFF, taken as the 32-bit
// pattern. Nothing else: no spaces, no plus sign, no trailing characters.
ParseResult _ParseInt(const char *psz, DWORD *pdwValue);
// Turns the arguments into the export's argument slots: a text is passed
// as given (16-bit to a twin, else in the ANSI code page), "-" as no text
// (NULL); an int must parse.
bool _ConvertArgs(const EXPORTINFO &e, int argc, char **argv, wchar_t **wargv,
                  DWORD_PTR *pSlots);
bool _CheckArgCount(const EXPORTINFO &e, int argc);
// The export of that name; an unknown name is reported (NULL).
const EXPORTINFO *_LookUpExport(const char *pszName);
void _PrintHelp();
void _PrintVersion();

// ---- calls.cpp ------------------------------------------------------------

std::wstring _DllPath();
// A text in the ANSI code page, for the messages.
std::string _Narrow(const std::wstring &text);
// Exit code EXIT_OUTPUT when the output could not be written, else EXIT_CALLED.
int _Finish();
// Loads the DLL, calls the export and prints its result; before it, with
// nUnattended above 0, SetUnattended.
int _Run(const EXPORTINFO &e, const DWORD_PTR *pSlots, bool bTrace, int nUnattended);
