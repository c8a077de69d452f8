// dockhand.exe's calls: Dockhand.dll loaded from the program's own folder,
// the export resolved and called with its argument slots, and its result and
// the trace lines that the call wrote printed.
#include "dockhand.h"

static std::string _ErrorText(DWORD dwError)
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
static std::wstring _OwnFolder()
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

static void _RegisterProgressBar()
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    if (!InitCommonControlsEx(&icc))
        _Fail("warning: InitCommonControlsEx failed; the progress dialog may not show");
}

// The export that is called: the Unicode twin where there is one.
static FARPROC _Resolve(HMODULE hDll, const std::string &dllPath, const EXPORTINFO &e)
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
static DWORD_PTR _Call(FARPROC pfnExport, const D *a, int n)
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

static void _PrintUsers(const char *pszList)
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

static void _PrintResult(const EXPORTINFO &e, DWORD_PTR result)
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
static long long _TraceSize()
{
    WIN32_FILE_ATTRIBUTE_DATA fa;
    if (!GetFileAttributesExA(kTracePath, GetFileExInfoStandard, &fa))
        return -1;
    return ((long long)fa.nFileSizeHigh << 32) | fa.nFileSizeLow;
}

static bool _ReadTraceFrom(long long offset, std::string *pText)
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
static void _PrintTrace(long long sizeBefore)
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
static void _AddOwnFolder()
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
