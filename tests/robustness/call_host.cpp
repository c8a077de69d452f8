// A host that makes one call and then ends, either normally or killed at
// once, so that a test can compare what each left in the trace:
//   call_host exit|kill EXPORT [ARG...]
// Every argument is one 32-bit slot: "-" is no text, "#N" the number N,
// anything else a text. Exit code 0 (normal end) or 7 (killed); 9 when the
// DLL or the export cannot be found.
#include <windows.h>
#include <commctrl.h>
#include <stdlib.h>
#include <string.h>

typedef DWORD(WINAPI *CALL0)();
typedef DWORD(WINAPI *CALL1)(DWORD);
typedef DWORD(WINAPI *CALL2)(DWORD, DWORD);
typedef DWORD(WINAPI *CALL3)(DWORD, DWORD, DWORD);
typedef DWORD(WINAPI *CALL4)(DWORD, DWORD, DWORD, DWORD);
typedef DWORD(WINAPI *CALL5)(DWORD, DWORD, DWORD, DWORD, DWORD);
typedef DWORD(WINAPI *CALL8)(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD);

static DWORD _Slot(const char *psz)
{
    if (!strcmp(psz, "-"))
        return 0;
    if (psz[0] == '#')
        return (DWORD)strtol(psz + 1, NULL, 0);
    return (DWORD)(ULONG_PTR)psz;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 9;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    char szPath[MAX_PATH];
    GetModuleFileNameA(NULL, szPath, MAX_PATH);
    strcpy(strrchr(szPath, '\\') + 1, "Dockhand.dll");
    HMODULE h = LoadLibraryA(szPath);
    FARPROC pfn = h ? GetProcAddress(h, argv[2]) : NULL;
    if (!pfn)
        return 9;
    DWORD a[8] = {};
    int n = argc - 3;
    for (int i = 0; i < n && i < 8; i++)
        a[i] = _Slot(argv[3 + i]);
    switch (n) {
    case 0: ((CALL0)pfn)(); break;
    case 1: ((CALL1)pfn)(a[0]); break;
    case 2: ((CALL2)pfn)(a[0], a[1]); break;
    case 3: ((CALL3)pfn)(a[0], a[1], a[2]); break;
    case 4: ((CALL4)pfn)(a[0], a[1], a[2], a[3]); break;
    case 5: ((CALL5)pfn)(a[0], a[1], a[2], a[3], a[4]); break;
    case 8: ((CALL8)pfn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
    default: return 9;
    }
    if (!strcmp(argv[1], "kill"))
        TerminateProcess(GetCurrentProcess(), 7);
    return 0;
}
