// A minimal host for tests that need a process of their own:
//   dh_host unload     load Dockhand.dll and unload it
//   dh_host thread     load it, run one thread to its end, unload it
//   dh_host exit       load it, call SetLocalPath, end the process without unloading
//   dh_host kill       load it, call SetLocalPath, kill the process at once
//   dh_host by-name EXPORT ARG [FOLDER]
//                      load it, add FOLDER with AddDllDirectory (as a setup
//                      points Dockhand at its own copies), call GetCorePath(ARG)
//                      or PPCAppPresent() and print the result and which
//                      CondMgr.dll or rapi.dll answered ("loaded PATH" or
//                      "loaded none")
// Prints the SetLocalPath result, where it is called. Exit code 0, or 9 on
// a load failure; a killed process exits with 7.
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <string.h>

typedef int(WINAPI *SETLOCALPATH)(LPCSTR);

static DWORD WINAPI _Idle(LPVOID) { return 0; }

static int _ByName(HMODULE h, const char *pszExport, const char *pszArg, const char *pszFolder)
{
    if (pszFolder) {
        WCHAR wsz[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, pszFolder, -1, wsz, MAX_PATH);
        if (!AddDllDirectory(wsz))
            return 8;
    }
    const char *pszLibrary = "rapi.dll";
    if (!strcmp(pszExport, "GetCorePath")) {
        typedef LPSTR(WINAPI * GETCOREPATH)(LPCSTR);
        printf("result \"%s\"\n", ((GETCOREPATH)GetProcAddress(h, pszExport))(pszArg));
        pszLibrary = "CondMgr.dll";
    } else {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        typedef int(WINAPI * PPCAPPPRESENT)(void);
        printf("result %d\n", ((PPCAPPPRESENT)GetProcAddress(h, pszExport))());
    }
    char szLoaded[MAX_PATH] = "none";
    HMODULE hLoaded = GetModuleHandleA(pszLibrary);
    if (hLoaded)
        GetModuleFileNameA(hLoaded, szLoaded, MAX_PATH);
    printf("loaded %s\n", szLoaded);
    fflush(stdout);
    FreeLibrary(h);
    return 0;
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "unload";
    char szPath[MAX_PATH];
    GetModuleFileNameA(NULL, szPath, MAX_PATH);
    strcpy(strrchr(szPath, '\\') + 1, "Dockhand.dll");
    HMODULE h = LoadLibraryA(szPath);
    if (!h)
        return 9;
    if (!strcmp(mode, "by-name") && argc > 3)
        return _ByName(h, argv[2], argv[3], argc > 4 ? argv[4] : NULL);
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
