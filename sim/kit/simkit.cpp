// simkit.exe: installs the simulated Palm Desktop and Pocket PC on a
// Windows PC, where a setup program that uses Dockhand.dll finds them, and
// takes them away again. install.cmd and uninstall.cmd call it: the 32-bit
// simkit.exe on 32-bit Windows, x64\simkit.exe (the same source built for
// x64) on 64-bit Windows.
//
//   simkit.exe install      stand-ins from the kit's folder
//   simkit.exe uninstall
//
// What goes where, found by their bare names:
//   32-bit Windows: System32\rapi.dll, CondMgr.dll    the 32-bit stand-ins
//   64-bit Windows: System32\rapi.dll                 x64\rapi.dll, for 64-bit
//                       setup programs (there is no Conduit Manager for them)
//                   SysWOW64\rapi.dll, CondMgr.dll    the 32-bit stand-ins,
//                       where a 32-bit setup program's System32 leads
//   %SystemDrive%\Dockhand Simulator                 the folders Palm Desktop and
//       Pocket PC with the settings, the stores and the logs, and Kit with a copy of
//       each file put into a system folder (Kit\x64\rapi.dll the 64-bit one)
//   HKCU\Environment DOCKHAND_CONDMGR_INI, DOCKHAND_RAPI_INI  where the
//       stand-ins read their settings
// Only a 64-bit program sees the 64-bit System32: a 32-bit one is led to
// SysWOW64 when it names System32. So the 32-bit simkit.exe refuses to work
// on 64-bit Windows, where it would put every file into SysWOW64.
//
// A file is the kit's own when it holds the same bytes as the kit's copy of
// it (in the kit's folder, or the copy in Kit\ that an earlier install
// left). Any other rapi.dll, CondMgr.dll or InstAide.dll (ActiveSync's,
// Palm Desktop's) is never overwritten or removed: the kit then refuses and
// changes nothing.
//
// Exit codes: 0 done; 1 a failure (nothing or everything undone, as said);
// 2 a bad command line, or the 32-bit simkit.exe on 64-bit Windows;
// 3 refused because of a file that is not the kit's.
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_REFUSED = 3 };

// The 64-bit build is the kit of 64-bit Windows; it lives in the kit's x64\.
const bool kIs64 = sizeof(void *) == 8;
const char *const kSystemFiles[] = {"rapi.dll", "CondMgr.dll"};
const char *const kPalmFiles[] = {"CondMgr.dll", "InstAide.dll", "HotSync.exe"};
const char kCondMgrVar[] = "DOCKHAND_CONDMGR_INI";
const char kRapiVar[] = "DOCKHAND_RAPI_INI";
const UINT kHotSyncShutdown = 0xBEC5;

struct PLACE {
    std::string kitCopy;    // the kit's file of that name
    std::string keptCopy;   // the copy in Kit\ (system files only)
    std::string target;
};

struct LAYOUT {
    std::string kitDir;     // the folder of install.cmd and the 32-bit stand-ins
    std::string systemDir;  // the system folder of 32-bit programs
    std::string systemDir64;  // that of 64-bit programs; empty on 32-bit Windows
    std::string home;       // %SystemDrive%\Dockhand Simulator
    std::string palm, pocketPC, kept;
    std::vector<PLACE> places;
};

// ---- Files ------------------------------------------------------------------

std::string _ModuleDir()
{
    char sz[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, sz, MAX_PATH);
    std::string path(sz, n < MAX_PATH ? n : 0);
    return path.substr(0, path.find_last_of('\\'));
}

bool _Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool _ReadAll(const std::string &path, std::string *pData)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    char buf[65536];
    DWORD cb;
    pData->clear();
    while (ReadFile(h, buf, sizeof(buf), &cb, nullptr) && cb > 0)
        pData->append(buf, cb);
    CloseHandle(h);
    return true;
}

bool _WriteAll(const std::string &path, const std::string &data)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD cb = 0;
    BOOL bOk = WriteFile(h, data.data(), (DWORD)data.size(), &cb, nullptr) && cb == data.size();
    return CloseHandle(h) && bOk;
}

bool _SameBytes(const std::string &a, const std::string &b)
{
    std::string da, db;
    return _ReadAll(a, &da) && _ReadAll(b, &db) && da == db;
}

// A file that is absent, or holds the bytes of one of the kit's copies.
bool _IsOurs(const PLACE &p)
{
    if (!_Exists(p.target))
        return true;
    return _SameBytes(p.target, p.kitCopy) ||
           (!p.keptCopy.empty() && _SameBytes(p.target, p.keptCopy));
}

bool _MakeDir(const std::string &path)
{
    return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool _RemoveTree(const std::string &path)
{
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                _RemoveTree(child);
            else {
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(hFind, &fd));
        FindClose(hFind);
    }
    return RemoveDirectoryA(path.c_str()) || !_Exists(path);
}

std::string _ErrorText(DWORD dwError)
{
    return "error " + std::to_string(dwError);
}

// ---- Where things go ----------------------------------------------------------

std::string _SystemFolder(UINT(WINAPI *pfnGet)(LPSTR, UINT))
{
    char sz[MAX_PATH];
    UINT n = pfnGet(sz, MAX_PATH);
    return std::string(sz, n < MAX_PATH ? n : 0);
}

bool _OnWow64()
{
    BOOL bWow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &bWow64) && bWow64;
}

LAYOUT _Layout()
{
    LAYOUT l;
    char szDrive[MAX_PATH] = "C:";
    GetEnvironmentVariableA("SystemDrive", szDrive, MAX_PATH);
    std::string dir = _ModuleDir();
    l.kitDir = kIs64 ? dir.substr(0, dir.find_last_of('\\')) : dir;
    l.home = std::string(szDrive) + "\\Dockhand Simulator";
    l.palm = l.home + "\\Palm Desktop";
    l.pocketPC = l.home + "\\Pocket PC";
    l.kept = l.home + "\\Kit";
    if (kIs64) {
        l.systemDir64 = _SystemFolder(GetSystemDirectoryA);
        l.systemDir = _SystemFolder(GetSystemWow64DirectoryA);
        l.places.push_back({l.kitDir + "\\x64\\rapi.dll", l.kept + "\\x64\\rapi.dll",
                            l.systemDir64 + "\\rapi.dll"});
    } else {
        l.systemDir = _SystemFolder(GetSystemDirectoryA);
    }
    for (const char *name : kSystemFiles)
        l.places.push_back({l.kitDir + "\\" + name, l.kept + "\\" + name,
                            l.systemDir + "\\" + name});
    for (const char *name : kPalmFiles)
        l.places.push_back({l.kitDir + "\\" + name, "", l.palm + "\\" + name});
    return l;
}

// Names the first file that is not the kit's own, and says what is done.
bool _AllOurs(const LAYOUT &l, const char *pszWhat)
{
    for (const PLACE &p : l.places) {
        if (_IsOurs(p))
            continue;
        printf("simkit: %s is not the simulator's own: it may belong to ActiveSync or Palm\n"
               "  Desktop. It is left as it is, and nothing was %s.\n",
               p.target.c_str(), pszWhat);
        return false;
    }
    return true;
}

// ---- HotSync Manager ----------------------------------------------------------

// The program file of process pid, "" if it cannot be told. Vista's call
// needs the least access; XP reads the process's list of modules instead.
std::string _ProgramOf(DWORD pid)
{
    typedef BOOL(WINAPI * QUERYIMAGENAME)(HANDLE, DWORD, LPSTR, PDWORD);
    QUERYIMAGENAME pfnQuery = (QUERYIMAGENAME)(void (*)(void))GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameA");
    HANDLE h = OpenProcess(pfnQuery ? PROCESS_QUERY_LIMITED_INFORMATION
                                    : PROCESS_QUERY_INFORMATION | PROCESS_VM_READ,
                           FALSE, pid);
    if (!h)
        return "";
    char sz[MAX_PATH];
    DWORD cch = MAX_PATH;
    BOOL bOk = pfnQuery ? pfnQuery(h, 0, sz, &cch)
                        : (cch = GetModuleFileNameExA(h, NULL, sz, MAX_PATH)) > 0 && cch < MAX_PATH;
    CloseHandle(h);
    return bOk ? std::string(sz, cch) : "";
}

struct FINDHOTSYNC {
    std::string exe;
    HWND hwnd;
    DWORD pid;
};

BOOL CALLBACK _FindOurHotSync(HWND hwnd, LPARAM lParam)
{
    FINDHOTSYNC *pFind = (FINDHOTSYNC *)lParam;
    char szClass[64];
    if (!GetClassNameA(hwnd, szClass, sizeof(szClass)) || lstrcmpiA(szClass, "KittyHawk") != 0)
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (lstrcmpiA(_ProgramOf(pid).c_str(), pFind->exe.c_str()) != 0)
        return TRUE;
    pFind->hwnd = hwnd;
    pFind->pid = pid;
    return FALSE;
}

// Ends the simulated HotSync Manager if it runs, so that its files can go.
void _StopHotSync(const LAYOUT &l)
{
    FINDHOTSYNC find = {l.palm + "\\HotSync.exe", nullptr, 0};
    EnumWindows(_FindOurHotSync, (LPARAM)&find);
    if (!find.hwnd)
        return;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, find.pid);
    DWORD_PTR dwResult;
    SendMessageTimeoutA(find.hwnd, kHotSyncShutdown, 1, 0, SMTO_ABORTIFHUNG, 5000, &dwResult);
    if (h) {
        WaitForSingleObject(h, 5000);
        CloseHandle(h);
    }
    printf("simkit: stopped the simulated HotSync Manager\n");
}

// ---- The user environment -----------------------------------------------------

bool _SetUserVar(const char *pszName, const std::string &value)
{
    HKEY hKey;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Environment", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &hKey, nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(hKey, pszName, 0, REG_SZ, (const BYTE *)value.c_str(),
                            (DWORD)value.size() + 1);
    RegCloseKey(hKey);
    return r == ERROR_SUCCESS;
}

std::string _UserVar(const char *pszName)
{
    char sz[1024];
    DWORD cb = sizeof(sz) - 1, dwType = 0;
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return "";
    LONG r = RegQueryValueExA(hKey, pszName, nullptr, &dwType, (BYTE *)sz, &cb);
    RegCloseKey(hKey);
    if (r != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ))
        return "";
    sz[cb] = '\0';
    return sz;
}

// Removes the variable only while it still names the kit's settings.
void _RemoveUserVar(const char *pszName, const std::string &ours)
{
    if (lstrcmpiA(_UserVar(pszName).c_str(), ours.c_str()) != 0)
        return;
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_SET_VALUE, &hKey) == ERROR_SUCCESS) {
        RegDeleteValueA(hKey, pszName);
        RegCloseKey(hKey);
    }
}

// Programs started from now on (by Explorer) see the changed variables.
void _AnnounceEnvironment()
{
    DWORD_PTR dwResult;
    SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM) "Environment",
                        SMTO_ABORTIFHUNG, 2000, &dwResult);
}

// ---- Install --------------------------------------------------------------------

// Text for the settings files, with CR LF line ends.
std::string _Lines(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

bool _WriteSettings(const LAYOUT &l)
{
    const std::string &p = l.palm, &d = l.pocketPC;
    return _WriteAll(p + "\\CondMgr.ini",
                     _Lines({"# Simulated Conduit Manager. HotSyncPath is what "
                             "CmGetHotSyncExecPath answers.",
                             "HotSyncPath=" + p + "\\HotSync.exe", "Store=" + p + "\\Conduits.txt",
                             "Log=" + p + "\\CondMgr.log", "# Fail=CmInstallCreator:-1001"})) &&
           _WriteAll(p + "\\InstAide.ini",
                     _Lines({"# Simulated install aide: one User= line per HotSync user, in "
                             "index order.",
                             "User=Home", "User=Work",
                             "# Per-file answers by wildcard, first match wins (default 0 = "
                             "accepted):",
                             "# Answer=*.prc:-3", "Queue=" + p + "\\Queue.txt"})) &&
           _WriteAll(p + "\\Conduits.txt", "") && _WriteAll(p + "\\Queue.txt", "") &&
           _WriteAll(d + "\\rapi.ini",
                     _Lines({"# Simulated Pocket PC in the cradle.", "DeviceRoot=" + d + "\\Device",
                             "Registry=" + d + "\\registry.txt",
                             "# Connect: ms until the device answers (\"never\": not in the "
                             "cradle)",
                             "Connect=0", "hrRapiInit=0", "InitResult=0",
                             "# LinkSpeed: bytes per second of the cradle link (0: no delay)",
                             "LinkSpeed=0"})) &&
           _WriteAll(d + "\\registry.txt",
                     _Lines({"[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Ledger]",
                             "InstallDir=\\Program Files\\Tallyrix"}));
}

bool _MakeFolders(const LAYOUT &l)
{
    std::vector<std::string> dirs = {l.home, l.palm, l.kept, l.pocketPC, l.pocketPC + "\\Device",
                                     l.pocketPC + "\\Device\\Program Files",
                                     l.pocketPC + "\\Device\\My Documents",
                                     l.pocketPC + "\\Device\\Windows"};
    if (!l.systemDir64.empty())
        dirs.push_back(l.kept + "\\x64");
    for (const std::string &dir : dirs)
        if (!_MakeDir(dir))
            return false;
    return true;
}

bool _Copy(const std::string &from, const std::string &to)
{
    if (CopyFileA(from.c_str(), to.c_str(), FALSE))
        return true;
    printf("simkit: cannot copy %s to %s (%s)\n", from.c_str(), to.c_str(),
           _ErrorText(GetLastError()).c_str());
    return false;
}

// The system folder first: it is the part that needs an administrator, and
// what it did is undone when it fails.
bool _InstallSystemFiles(const LAYOUT &l)
{
    std::vector<std::string> placed;
    for (const PLACE &p : l.places) {
        if (p.keptCopy.empty())
            continue;
        bool bWasThere = _Exists(p.target);
        if (!_Copy(p.kitCopy, p.target)) {
            for (const std::string &target : placed)
                DeleteFileA(target.c_str());
            printf("simkit: nothing was installed. Run install.cmd as administrator.\n");
            return false;
        }
        if (!bWasThere)
            placed.push_back(p.target);
    }
    return true;
}

bool _InstallHome(const LAYOUT &l)
{
    if (!_MakeFolders(l) || !_WriteSettings(l)) {
        printf("simkit: cannot write into %s (%s)\n", l.home.c_str(),
               _ErrorText(GetLastError()).c_str());
        return false;
    }
    for (const PLACE &p : l.places)
        if (!_Copy(p.kitCopy, p.target) || (!p.keptCopy.empty() && !_Copy(p.kitCopy, p.keptCopy)))
            return false;
    return _SetUserVar(kCondMgrVar, l.palm + "\\CondMgr.ini") &&
           _SetUserVar(kRapiVar, l.pocketPC + "\\rapi.ini");
}

bool _KitComplete(const LAYOUT &l)
{
    for (const PLACE &p : l.places) {
        if (!_Exists(p.kitCopy)) {
            printf("simkit: %s is missing: run install.cmd from the kit's folder\n",
                   p.kitCopy.c_str());
            return false;
        }
    }
    return true;
}

// bUndo: taking back a failed install, whose files are known to be the kit's.
int _Uninstall(const LAYOUT &l, bool bUndo);

int _Install(const LAYOUT &l)
{
    if (!_KitComplete(l))
        return EXIT_FAILED;
    if (!_AllOurs(l, "installed or changed"))
        return EXIT_REFUSED;
    _StopHotSync(l);
    // Fresh state: the stores, the device and the logs of an earlier install go.
    _RemoveTree(l.home);
    if (!_InstallSystemFiles(l))
        return EXIT_FAILED;
    if (!_InstallHome(l)) {
        _Uninstall(l, true);
        printf("simkit: the installation was undone.\n");
        return EXIT_FAILED;
    }
    _AnnounceEnvironment();
    printf("simkit: installed the simulated Palm Desktop and Pocket PC\n");
    if (!l.systemDir64.empty())
        printf("  %s\\rapi.dll (the system folder of 64-bit programs)\n", l.systemDir64.c_str());
    printf("  %s\\rapi.dll and CondMgr.dll (the system folder of 32-bit programs)\n"
           "  %s (settings, conduit store, queue, device storage, logs)\n"
           "  %s and %s in the user environment\n"
           "Programs started from now on find them. uninstall.cmd takes them away.\n",
           l.systemDir.c_str(), l.home.c_str(), kCondMgrVar, kRapiVar);
    return EXIT_DONE;
}

// ---- Uninstall ------------------------------------------------------------------

int _Uninstall(const LAYOUT &l, bool bUndo)
{
    if (!bUndo && !_AllOurs(l, "removed or changed"))
        return EXIT_REFUSED;
    _StopHotSync(l);
    bool bOk = true;
    for (const PLACE &p : l.places) {
        if (!p.keptCopy.empty() && _Exists(p.target) && !DeleteFileA(p.target.c_str())) {
            printf("simkit: cannot remove %s (%s)\n", p.target.c_str(),
                   _ErrorText(GetLastError()).c_str());
            bOk = false;
        }
    }
    _RemoveUserVar(kCondMgrVar, l.palm + "\\CondMgr.ini");
    _RemoveUserVar(kRapiVar, l.pocketPC + "\\rapi.ini");
    if (!_RemoveTree(l.home)) {
        printf("simkit: cannot remove all of %s\n", l.home.c_str());
        bOk = false;
    }
    if (bUndo)
        return bOk ? EXIT_DONE : EXIT_FAILED;
    _AnnounceEnvironment();
    printf(bOk ? "simkit: removed the simulated Palm Desktop and Pocket PC\n"
               : "simkit: removed what could be removed; run uninstall.cmd as administrator\n");
    return bOk ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string command = argc == 2 ? argv[1] : "";
    int rc = EXIT_USAGE;
    if (!kIs64 && _OnWow64())
        printf("simkit: this is 64-bit Windows, where the kit's x64\\simkit.exe installs and\n"
               "  removes the simulator: run install.cmd or uninstall.cmd. This 32-bit\n"
               "  simkit.exe would be led to SysWOW64 in place of System32; it changed nothing.\n");
    else if (command != "install" && command != "uninstall")
        printf("Usage: simkit.exe install | uninstall\n");
    else {
        LAYOUT l = _Layout();
        if (l.systemDir.empty() || (kIs64 && l.systemDir64.empty())) {
            printf("simkit: Windows names no system folder for %d-bit programs (%s)\n",
                   l.systemDir.empty() ? 32 : 64, _ErrorText(GetLastError()).c_str());
            rc = EXIT_FAILED;
        } else {
            rc = command == "install" ? _Install(l) : _Uninstall(l, false);
        }
    }
    fflush(stdout);
    return rc;
}
