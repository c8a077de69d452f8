// The trace log: opened once per process, written one line at a time.
#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <string.h>
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"

// Any user can make C:\Temp and the file in it, and the library may run in
// an elevated setup: the trace goes only to the plain file that its name
// says, never through a link (a symbolic link, junction or mount point of
// the file or of a folder on its way, or a second name of another file).
// Each check is made on an open handle, so that what was checked is what is
// written to.

typedef DWORD(WINAPI *GETFINALPATHNAMEBYHANDLEA)(HANDLE hFile, LPSTR pszPath, DWORD cchPath,
                                                 DWORD dwFlags);

// Whether the open file or folder is no reparse point and, for a file, has
// no second name.
static int _IsPlain(HANDLE h, int bFile)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return 0;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return 0;
    return !bFile || info.nNumberOfLinks == 1;
}

// Whether the open file or folder is, after every link on its way, at
// pszPath itself (the system answers in the "\\?\" form). A system that
// cannot tell (none before Windows Vista) leaves the other checks to stand
// alone.
static int _IsAt(HANDLE h, const char *pszPath)
{
    GETFINALPATHNAMEBYHANDLEA pfnFinalPath = reinterpret_cast<GETFINALPATHNAMEBYHANDLEA>(
        reinterpret_cast<void (*)(void)>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    if (!pfnFinalPath)
        return 1;
    char szFinal[MAX_PATH + 4];
    // 0: FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, a drive letter path.
    DWORD cch = pfnFinalPath(h, szFinal, sizeof(szFinal), 0);
    if (cch == 0 || cch >= sizeof(szFinal))
        return 0;
    const char *pszFinal = szFinal;
    if (strncmp(pszFinal, "\\\\?\\", 4) == 0)
        pszFinal += 4;
    return _stricmp(pszFinal, pszPath) == 0;
}

// Opens the folder of the full path pszFileName, if it is a plain one. While
// the handle is open the folder cannot be renamed or removed (it is not
// shared for deletion), so the file opened next lies in the folder checked.
static HANDLE _OpenPlainFolder(const char *pszFileName)
{
    char szFolder[MAX_PATH];
    size_t cch = _FolderPartLen(pszFileName);
    if (cch == 0 || cch >= sizeof(szFolder))
        return INVALID_HANDLE_VALUE;
    memcpy(szFolder, pszFileName, cch);
    if (cch > 1 && szFolder[cch - 2] != ':' && (szFolder[cch - 1] == '\\' || szFolder[cch - 1] == '/'))
        cch--;                  // "C:\Temp\" names its folder as "C:\Temp", "C:\" as itself
    szFolder[cch] = '\0';
    HANDLE h = CreateFileA(szFolder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           NULL);
    if (h != INVALID_HANDLE_VALUE && !(_IsPlain(h, 0) && _IsAt(h, szFolder))) {
        CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
    return h;
}

// Vista's call and its disposition record, declared here: the headers of
// the oldest Windows that the library loads on have neither.
typedef BOOL(WINAPI *SETFILEINFORMATIONBYHANDLE)(HANDLE hFile, int nClass, LPVOID pInfo,
                                                 DWORD cbInfo);
static const int s_nDispositionInfo = 4;        // FileDispositionInfo
typedef struct DISPOSITION_INFO {
    BOOLEAN bDeleteFile;
} DISPOSITION_INFO;

// Deletes the file open at h (opened with DELETE access) through the handle
// itself, never by a name that a link may have taken meanwhile. A system
// without the call (none before Windows Vista) cannot name the final path
// either, and a file just made is no link: there nothing made is refused.
static void _DeleteOpenFile(HANDLE h)
{
    SETFILEINFORMATIONBYHANDLE pfnSetInfo = reinterpret_cast<SETFILEINFORMATIONBYHANDLE>(
        reinterpret_cast<void (*)(void)>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle")));
    DISPOSITION_INFO disposition = {TRUE};
    if (pfnSetInfo)
        pfnSetInfo(h, s_nDispositionInfo, &disposition, sizeof(disposition));
}

// Whether the open file is the plain file at pszFileName.
static int _IsPlainFileAt(HANDLE h, const char *pszFileName)
{
    return _IsPlain(h, 1) && _IsAt(h, pszFileName);
}

#define TRACE_FILE_SHARE  (FILE_SHARE_READ | FILE_SHARE_WRITE)
#define TRACE_FILE_FLAGS  (FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT)

// Opens or makes the file itself, never what a link of that name leads to,
// with the sharing of the runtime's own open: other programs read and append
// to it meanwhile. Keeps the handle only for a plain file at its own path.
// A missing file is made with the right to delete it, so that one that a
// link led elsewhere (a folder on the way made a junction after its check)
// is taken away again and leaves nothing behind; a file that is kept is
// opened once more without that right, which would keep other programs'
// opens out. A file that another program makes meanwhile is opened as found.
static HANDLE _OpenPlainFile(const char *pszFileName)
{
    for (int nTry = 0; nTry < 3; nTry++) {
        HANDLE h = CreateFileA(pszFileName, GENERIC_READ | GENERIC_WRITE, TRACE_FILE_SHARE, NULL,
                               OPEN_EXISTING, TRACE_FILE_FLAGS, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            if (_IsPlainFileAt(h, pszFileName))
                return h;
            CloseHandle(h);
            return INVALID_HANDLE_VALUE;
        }
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            return INVALID_HANDLE_VALUE;
        h = CreateFileA(pszFileName, GENERIC_READ | GENERIC_WRITE | DELETE, TRACE_FILE_SHARE, NULL,
                        CREATE_NEW, TRACE_FILE_FLAGS, NULL);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return INVALID_HANDLE_VALUE;
        }
        int bPlain = _IsPlainFileAt(h, pszFileName);
        if (!bPlain)
            _DeleteOpenFile(h);
        CloseHandle(h);
        if (!bPlain)
            return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

// The runtime's stream on the open file, as its own "a+" open makes one: in
// text mode, each write at the file's end. The stream owns the handle.
static FILE *_StreamOf(HANDLE hFile)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(hFile), _O_APPEND | _O_TEXT | _O_NOINHERIT);
    if (fd == -1) {
        CloseHandle(hFile);
        return NULL;
    }
    FILE *pStream = _fdopen(fd, "a+");
    if (!pStream)
        _close(fd);
    return pStream;
}

FILE *_OpenTrace(const char *pszFileName)
{
    gpTrace = NULL;
    HANDLE hFolder = _OpenPlainFolder(pszFileName);
    if (hFolder == INVALID_HANDLE_VALUE)
        return NULL;
    HANDLE hFile = _OpenPlainFile(pszFileName);
    CloseHandle(hFolder);
    if (hFile != INVALID_HANDLE_VALUE)
        gpTrace = _StreamOf(hFile);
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
    // cannot write. Either way the line keeps what was written, at most 510
    // bytes of whole characters (the print stops at a byte), and still
    // ends, so that the next line starts on a line of its own. A line that
    // shows a long text keeps its own end by showing it as CTraceText does.
    char szPrinted[512] = "";
    va_list args;
    va_start(args, pszFormat);
    int cch = _vsnprintf(szPrinted, sizeof(szPrinted) - 1, pszFormat, args);
    va_end(args);
    szPrinted[sizeof(szPrinted) - 1] = '\0';
    char szLine[sizeof(szPrinted)];
    if (cch < 0) {
        _CutText(szLine, sizeof(szLine) - 1, szPrinted);
        _AppendText(szLine, sizeof(szLine), "\n");
    } else {
        memcpy(szLine, szPrinted, sizeof(szLine));
    }

    fputs(szLine, gpTrace);     // literally: never a format a second time
    fflush(gpTrace);            // a killed host loses no line
}
