// A minimal host for tests that need a process of their own:
//   dh_host unload     load Dockhand.dll and unload it
//   dh_host thread     load it, run one thread to its end, unload it
//   dh_host exit       load it, call SetLocalPath, end the process without unloading
//   dh_host kill       load it, call SetLocalPath, kill the process at once
// Prints the SetLocalPath result, where it is called. Exit code 0, or 9 on
// a load failure; a killed process exits with 7.
#include <windows.h>
#include <stdio.h>
#include <string.h>

typedef int(WINAPI *SETLOCALPATH)(LPCSTR);

static DWORD WINAPI _Idle(LPVOID) { return 0; }

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "unload";
    char szPath[MAX_PATH];
    GetModuleFileNameA(NULL, szPath, MAX_PATH);
    strcpy(strrchr(szPath, '\\') + 1, "Dockhand.dll");
    HMODULE h = LoadLibraryA(szPath);
    if (!h)
        return 9;
    SETLOCALPATH pSet = (SETLOCALPATH)GetProcAddress(h, "SetLocalPath");
    if (!strcmp(mode, "thread")) {
        HANDLE t = CreateThread(NULL, 0, _Idle, NULL, 0, NULL);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    } else if (!strcmp(mode, "exit") || !strcmp(mode, "kill")) {
        printf("%d\n", pSet("C:\\Host"));
        fflush(stdout);
        if (!strcmp(mode, "kill"))
            TerminateProcess(GetCurrentProcess(), 7);
        ExitProcess(0);
    }
    FreeLibrary(h);
    return 0;
}
