// palm_scenario_host.exe: loads the Dockhand.dll beside it and makes the
// calls given on its command line, one argument each, in one process:
//
//   palm_scenario_host.exe "Export|arg|arg..." ...
//
// Texts are passed as typed ("-" for none), numbers for StartHotSync's
// bStart and InstallConduit's nPriority. Each call's result goes to stdout
// as "Export = result", a text result quoted, and its time to stderr as
// "time Export MICROSECONDS" (for the benchmarks). Built for both architectures,
// so that a test can run the same calls through the x86 and the x64 DLL.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

static std::vector<std::string> _Split(const std::string &s)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find('|', start);
        parts.push_back(s.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

int main(int argc, char **argv)
{
    char szDll[MAX_PATH];
    GetModuleFileNameA(NULL, szDll, MAX_PATH);
    strcpy(strrchr(szDll, '\\') + 1, "Dockhand.dll");
    HMODULE h = LoadLibraryA(szDll);
    if (!h) {
        printf("cannot load %s: %lu\n", szDll, GetLastError());
        return 3;
    }
    typedef LPSTR (WINAPI *TEXT1)(LPCSTR);
    typedef int (WINAPI *INT1)(LPCSTR);
    typedef int (WINAPI *INT2)(LPCSTR, LPCSTR);
    typedef int (WINAPI *INT3)(LPCSTR, LPCSTR, LPCSTR);
    typedef int (WINAPI *INT4)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);
    typedef int (WINAPI *HOTSYNC)(LPCSTR, int, LPCSTR, LPCSTR, LPCSTR);
    typedef int (WINAPI *CONDUIT)(LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, int);
    for (int i = 1; i < argc; i++) {
        std::vector<std::string> a = _Split(argv[i]);
        a.resize(9, "-");
        const char *p[9];
        for (int j = 0; j < 9; j++)
            p[j] = a[j] == "-" ? NULL : a[j].c_str();
        if (a[0] == "Sleep") {          // a host that is busy elsewhere
            Sleep(atoi(a[1].c_str()));
            continue;
        }
        if (a[0] == "Exit")             // a host that ends with the library loaded
            ExitProcess(0);
        FARPROC pfn = GetProcAddress(h, a[0].c_str());
        if (!pfn) {
            printf("%s: no such export\n", a[0].c_str());
            return 3;
        }
        void *pv = (void *)pfn;
        const std::string &n = a[0];
        LARGE_INTEGER freq, t0, t1;
        QueryPerformanceFrequency(&freq);
        QueryPerformanceCounter(&t0);
        if (n == "GetCorePath" || n == "GetUserList") {
            LPSTR psz = ((TEXT1)pv)(p[1]);
            printf("%s = \"%s\"\n", n.c_str(), psz ? psz : "(null)");
        } else if (n == "SetLocalPath") {
            printf("%s = %d\n", n.c_str(), ((INT1)pv)(p[1]));
        } else if (n == "UnInstallConduit") {
            printf("%s = %d\n", n.c_str(), ((INT2)pv)(p[1], p[2]));
        } else if (n == "InstallFile") {
            printf("%s = %d\n", n.c_str(), ((INT3)pv)(p[1], p[2], p[3]));
        } else if (n == "InstallCondRegStr") {
            printf("%s = %d\n", n.c_str(), ((INT4)pv)(p[1], p[2], p[3], p[4]));
        } else if (n == "StartHotSync") {
            printf("%s = %d\n", n.c_str(), ((HOTSYNC)pv)(p[1], atoi(a[2].c_str()), p[3], p[4], p[5]));
        } else if (n == "InstallConduit") {
            printf("%s = %d\n", n.c_str(),
                   ((CONDUIT)pv)(p[1], p[2], p[3], p[4], p[5], p[6], p[7], atoi(a[8].c_str())));
        } else {
            printf("%s: not a call of this host\n", n.c_str());
            return 2;
        }
        QueryPerformanceCounter(&t1);
        fprintf(stderr, "time %s %lld\n", n.c_str(),
                (long long)((t1.QuadPart - t0.QuadPart) * 1000000 / freq.QuadPart));
        fflush(stdout);
        fflush(stderr);
    }
    FreeLibrary(h);
    return 0;
}
