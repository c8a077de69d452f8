// One seed of the fuzz, in a child host of its own: a fresh stage whose
// stand-ins draw every answer from the seed, a seeded sequence of export
// calls with seeded arguments and a seeded user (who answers every message
// box and cancels now and then), and after every call the checks of the
// robustness harness and those of fuzz_checks.cpp. Prints one line per
// call and one per problem:
//   call N EXPORT(ARGS) = RESULT
//   fail N EXPORT: WHAT
//   calls N
// The trace goes to a file of this process's own (C:\Temp\fz\PID), so that
// seeds can run side by side: the child loads a copy of Dockhand.dll whose
// trace path names that file.
#include <stdio.h>
#include <string.h>
#include <map>
#include "fixture.h"
#include "fuzz.h"
#include "hostile.h"
#include "import_patch.h"
#include "resource.h"

namespace robust {
namespace {

// Whether the stand-in at path is loaded, by its log's attach and detach
// lines: on x64 the helper loads it, out of this process's sight.
bool _LoadedByLog(const std::string &log, const std::string &path)
{
    int nLoaded = 0;
    for (const std::string &line : dh::SplitLines(dh::ReadFileBytes(log))) {
        if (line == "attach " + path)
            nLoaded++;
        else if (line == "detach " + path)
            nLoaded--;
    }
    return nLoaded > 0;
}

const char kTracePath[] = "C:\\Temp\\InsTrace.txt";
const int kCallsPerSeed = 8;

// ---- The device's files ----------------------------------------------------

std::string _Utf8(const std::wstring &w)
{
    int cb = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s(cb, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), &s[0], cb, nullptr, nullptr);
    return s;
}

std::string _Lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

// Calls fn(full path, key, is folder) for everything below path, depth first.
void _Walk(const std::wstring &path, const std::string &key,
           const std::function<void(const std::wstring &, const std::string &, bool)> &fn)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = fd.cFileName, full = path + L"\\" + name;
        if (name == L"." || name == L"..")
            continue;
        bool bFolder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        std::string sub = key + _Lower(_Utf8(name)) + (bFolder ? "\\" : "");
        if (bFolder)
            _Walk(full, sub, fn);
        fn(full, sub, bFolder);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

std::string _ReadW(const std::wstring &path)
{
    std::string data;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "(unreadable)";
    char buf[8192];
    DWORD cb;
    while (ReadFile(h, buf, sizeof(buf), &cb, nullptr) && cb)
        data.append(buf, cb);
    CloseHandle(h);
    return data;
}

}  // namespace

std::wstring DeviceRoot(const StagePaths &p)
{
    return L"\\\\?\\" + std::wstring(p.device.begin(), p.device.end());
}

DeviceTree ReadDevice(const StagePaths &p)
{
    DeviceTree tree;
    _Walk(DeviceRoot(p), "", [&](const std::wstring &full, const std::string &key, bool bFolder) {
        tree[key] = bFolder ? std::string() : _ReadW(full);
    });
    return tree;
}

bool DeviceKey(const std::string &cePath, std::string *pKey)
{
    WCHAR wsz[1024];
    int cch = MultiByteToWideChar(CP_ACP, 0, cePath.c_str(), -1, wsz, 1024);
    std::string path = cch ? _Utf8(wsz) : cePath;
    pKey->clear();
    for (size_t pos = 0; pos <= path.size();) {
        size_t end = path.find_first_of("\\/", pos);
        std::string part = path.substr(pos, end == std::string::npos ? end : end - pos);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            *pKey += _Lower(part) + "\\";
        pos = end == std::string::npos ? path.size() + 1 : end + 1;
    }
    return true;
}

namespace {

// ---- The stage -------------------------------------------------------------

void _Put(const std::string &path, const std::string &data)
{
    dh::MakeDirs(path.substr(0, path.find_last_of('\\')));
    dh::WriteFileBytes(path, data);
}

// The stage of robust::BuildStage with the seed in the stand-ins' settings,
// their logs, and more files on both sides.
void _BuildFuzzStage(const StagePaths &p, unsigned long nSeed)
{
    dh::RemoveTree(p.root);
    BuildStage(p);
    hostile::Draw d(nSeed, "stage", 0);
    std::string seed = "Hostile=" + std::to_string(nSeed) + "\r\n";
    dh::WriteFileBytes(p.root + "\\CondMgr.ini", "HotSyncPath=" + p.core + "\\HotSync.exe\r\nStore=" +
                                                     p.root + "\\Conduits.txt\r\nLog=" + p.root +
                                                     "\\CondMgr.log\r\n" + seed);
    dh::WriteFileBytes(p.root + "\\InstAide.ini", std::string("User=") + kUser + "\r\nUser=Work\r\nQueue=" +
                                                      p.root + "\\Queue.txt\r\nLog=" + p.root +
                                                      "\\InstAide.log\r\n" + seed);
    dh::WriteFileBytes(p.root + "\\rapi.base", "DeviceRoot=" + p.device + "\r\nRegistry=" + p.root +
                                                   "\\registry.txt\r\nLog=off\r\n" + seed);
    dh::CopyFileTo(p.root + "\\rapi.base", p.root + "\\rapi.ini");
    // The second key's folder may be named in characters that the code page
    // cannot write: "Programmy" in Cyrillic letters (the file is UTF-8).
    const char *pszHome =
        d.Chance(30) ? "\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B\\Tallyrix Home"
                     : "\\Program Files\\Tallyrix Home";
    std::string registry = std::string("[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Ledger]\r\n") +
                           (d.Chance(80) ? std::string("InstallDir=") + kDevicePath + "\r\n" : "") +
                           "[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Home]\r\n" +
                           (d.Chance(50) ? std::string("InstallDir=") + pszHome + "\r\n" : "");
    dh::WriteFileBytes(p.root + "\\registry.txt", registry);
    static const struct { const char *pszName; size_t cb; } rgFiles[] = {
        {"setup.cab", 3000}, {"a.cab", 5000}, {"b.cab", 2048}, {"empty.cab", 0}};
    for (const auto &f : rgFiles) {
        std::string data(f.cb, '\0');
        for (size_t i = 0; i < f.cb; i++)
            data[i] = (char)(i * 13 + f.pszName[0]);
        _Put(p.files + "\\ppc\\" + f.pszName, data);
    }
    dh::MakeDirs(p.files + "\\ppc\\folder.cab");
    _Put(p.files + "\\odd\\tempfile.tmp", "a local file named like the transfer file");
    _Put(p.files + "\\odd\\tempfile.old", "a local file named like the aside file");
    _Put(p.files + "\\palm\\c.prc", "application c");
    _Put(p.files + "\\palm\\d.pdb", "database d");
    // A name that the code page cannot write: the install aide must get a
    // path that names it all the same.
    std::wstring wide = std::wstring(p.files.begin(), p.files.end()) +
                        L"\\palm\\\u041a\u043d\u0438\u0433\u0430.prc";
    HANDLE hWide = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hWide != INVALID_HANDLE_VALUE)
        CloseHandle(hWide);
    dh::MakeDirs(p.files + "\\palm\\folder.prc");
    std::string dev = p.device + kDevicePath;
    _Put(dev + "\\setup.cab", "old setup.cab");
    _Put(dev + "\\a.cab", "old a.cab");
    if (d.Chance(30))       // left by an earlier call whose two moves failed
        _Put(dev + "\\tempfile.old", "the only copy of a user's b.cab");
    if (d.Chance(10))       // left by an earlier call whose link dropped
        _Put(dev + "\\tempfile.tmp", "a transfer cut short");
}

// A copy of Dockhand.dll in the stage whose trace file is this process's
// own; *pTrace is its path.
std::string _PrivateDll(const StagePaths &p, std::string *pTrace)
{
    std::string image = dh::ReadFileBytes(dh::BinDir() + "\\Dockhand.dll");
    size_t at = image.find(std::string(kTracePath, sizeof(kTracePath)));
    char sz[32];
    snprintf(sz, sizeof(sz), "C:\\Temp\\fz\\%08lX", GetCurrentProcessId());
    if (at == std::string::npos || strlen(sz) >= sizeof(kTracePath))
        return "";
    memcpy(&image[at], sz, strlen(sz) + 1);
    *pTrace = sz;
    dh::MakeDirs("C:\\Temp\\fz");
    DeleteFileA(sz);
    std::string path = p.root + "\\Dockhand.dll";
    dh::WriteFileBytes(path, image);
    return path;
}

// ---- The user ----------------------------------------------------------------

// Answers every message box with OK at once and cancels the progress
// dialog as the seed says: at the first prompt, or after so many boxes.
struct User {
    HHOOK hHook = nullptr;
    bool bCancelAtPrompt = false;
    int nBoxes = 0;
    int nCancelAfter = 1;       // boxes of one call before Cancel
    HWND hProgress = nullptr;
    size_t nRapiAtCancel = (size_t)-1;  // the Remote API calls made before a Cancel at a box
} gUser;

std::vector<std::string> gRapiLines;

LRESULT CALLBACK _UserHook(int nCode, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT *pMsg = (const CWPRETSTRUCT *)lParam;
    if (nCode == HC_ACTION && pMsg->message == WM_INITDIALOG) {
        HWND h = pMsg->hwnd;
        if (GetDlgItem(h, IDC_PROGRESS)) {
            gUser.hProgress = h;
            if (gUser.bCancelAtPrompt)
                PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
        } else {
            PostMessageA(h, WM_COMMAND, IDOK, 0);
            if (++gUser.nBoxes >= gUser.nCancelAfter && gUser.hProgress && IsWindow(gUser.hProgress)) {
                PostMessageA(gUser.hProgress, WM_COMMAND, IDCANCEL, 0);
                if (gUser.nRapiAtCancel == (size_t)-1)
                    gUser.nRapiAtCancel = gRapiLines.size();
            }
        }
    }
    return CallNextHookEx(gUser.hHook, nCode, wParam, lParam);
}

// What an outside HotSync Manager of a call showed that the call's result
// must agree with.
std::vector<std::string> gHotSyncProblems;

// OpenProcess as it answers for a HotSync Manager of another user or an
// elevated one: refused.
HANDLE WINAPI _RefusedOpenProcess(DWORD, BOOL, DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

// The ways an outside HotSync Manager goes on the shutdown message, and
// whether its process ends within the moment that a failed send waits for
// it: one that stops, one that ends its process in its handler of the
// shutdown message, one whose window goes before it answers while its
// process ends soon after or lives on for seconds.
struct HotSyncWay {
    const char *pszOptions;
    bool bEndsInTime;
};
const HotSyncWay kHotSyncWays[] = {
    {"", true}, {"/exit-in-handler", true}, {"/window-gone /linger 300", true},
    {"/window-gone /linger 3000", false},
};

// A stop of an outside HotSync Manager stand-in of this process's own class,
// started the way given, its process open to the library or (bRefused) not.
// Whenever its log shows the message handled and its process ended within
// the moment waited for (or, where the library cannot open the process, its
// window went), it has stopped, and the call must say so; a stop whose send
// failed succeeds only once the process has ended, never while it still
// runs without its window. It never outlives the call by long.
DWORD_PTR _StopOutsideHotSync(const Dll &dll, const FuzzTexts &x, int bStart, const HotSyncWay &way,
                              bool bRefused, const std::string &log)
{
    std::string cls = "DhFuzzHotSync" + std::to_string(GetCurrentProcessId());
    std::string cmd = "\"" + dh::BinDir() + "\\HotSync.exe\" /class " + cls + " " + way.pszOptions;
    SetEnvironmentVariableA("DOCKHAND_HOTSYNC_LOG", log.c_str());
    DeleteFileA(log.c_str());
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        gHotSyncProblems.push_back("setup: cannot start " + cmd);
        return (DWORD_PTR)-1;
    }
    for (DWORD start = GetTickCount(); !FindWindowA(cls.c_str(), nullptr) && GetTickCount() - start < 5000;)
        Sleep(20);
    int r;
    {
        std::unique_ptr<dh::ImportPatch> pRefusal;
        if (bRefused)
            pRefusal.reset(new dh::ImportPatch(dll.Handle(), "KERNEL32.dll", "OpenProcess",
                                               (const void *)&_RefusedOpenProcess));
        r = dll.StartHotSync(x[0], bStart, x[1], x[2], cls.c_str());
    }
    bool bEndedAtReturn = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
    bool bSent = false;
    for (const std::string &line : dh::SplitLines(dh::ReadFileBytes(log)))
        bSent |= line.compare(0, 13, "message 0xBEC") == 0;
    // One that got no message is not waited for.
    bool bEnded = WaitForSingleObject(pi.hProcess, bSent || r == 1 ? 5000 : 0) == WAIT_OBJECT_0;
    if (!bEnded)
        TerminateProcess(pi.hProcess, 9);
    std::string what = std::string("HotSync Manager (") + way.pszOptions +
                       (bRefused ? ", its process not to be opened" : "") + ")";
    bool bStops = way.bEndsInTime || bRefused;       // without the process, its window tells
    if (bSent && bStops && r != 1)
        gHotSyncProblems.push_back(what + " took the shutdown message and went, but the stop returned " +
                                   std::to_string(r));
    if (bSent && !bStops && r == 1)
        gHotSyncProblems.push_back("the stop returned 1 while " + what + " still ran without its window");
    if (bSent && *way.pszOptions && !bRefused && r == 1 && !bEndedAtReturn)
        gHotSyncProblems.push_back("the stop returned 1 before the process of " + what + " had ended");
    if (r == 1 && !bEnded)
        gHotSyncProblems.push_back("the stop returned 1, but " + what + " still runs");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (DWORD_PTR)r;
}

void WINAPI _RapiHook(void *, LPCSTR pszLine) { gRapiLines.push_back(pszLine); }

// Arms the user for one call. A Cancel in mid-transfer goes through the
// Remote API stand-in, which posts it at the call the seed chose; it reads
// its settings at the connection.
void _ArmUser(const StagePaths &p, hostile::Draw &d)
{
    gUser.bCancelAtPrompt = d.Chance(3);
    gUser.nBoxes = 0;
    gUser.nCancelAfter = 1 + (int)d.Below(3);
    gUser.hProgress = nullptr;
    gUser.nRapiAtCancel = (size_t)-1;
    static const char *const rgpszCancels[] = {"CeWriteFile:1", "CeWriteFile:2", "CeWriteFile:3",
                                               "CeMoveFile:1", "CeCreateFile:2"};
    std::string ini = dh::ReadFileBytes(p.root + "\\rapi.base");
    if (d.Chance(8))
        ini += std::string("CancelAt=") + d.Pick(rgpszCancels) + "\r\n";
    dh::WriteFileBytes(p.root + "\\rapi.ini", ini);
}

// ---- The calls -----------------------------------------------------------------

struct Texts {
    const StagePaths &p;
    hostile::Draw &d;
    // A text of the table, or none for a null entry.
    std::string *Pick(std::initializer_list<const char *> list, FuzzCall *pc)
    {
        std::vector<const char *> v(list);
        const char *psz = v[d.Below((unsigned)v.size())];
        pc->texts.emplace_back(psz ? new std::string(psz) : nullptr);
        return pc->texts.back().get();
    }
    std::string *Take(const std::string *pText, FuzzCall *pc)
    {
        pc->texts.emplace_back(pText ? new std::string(*pText) : nullptr);
        return pc->texts.back().get();
    }
    std::string *LocalPath(FuzzCall *pc)
    {
        const std::string rg[] = {p.local, p.local + "\\", p.root + "\\Nowhere", std::string(300, 'L'), ""};
        unsigned i = d.Below(6);
        return Take(i < 5 ? &rg[i] : nullptr, pc);
    }
    std::string Long(const std::string &head, size_t cch, char c, const std::string &tail)
    {
        return head + std::string(cch > head.size() + tail.size() ? cch - head.size() - tail.size() : 0, c) + tail;
    }
};

std::string _Describe(const FuzzCall &c)
{
    std::string args;
    for (const auto &pText : c.texts) {
        std::string one = pText ? "\"" + (pText->size() > 60 ? pText->substr(0, 28) + "..." +
                                          std::to_string(pText->size()) + " characters" : *pText) + "\""
                                : "null";
        args += (args.empty() ? "" : ", ") + one;
    }
    return args;
}

void _DrawPocketPC(Texts &t, FuzzCall *pc)
{
    const StagePaths &p = t.p;
    if (t.d.Chance(25)) {
        pc->name = "PPCAppPresent";
        pc->run = [](const Dll &dll, const FuzzTexts &) { return (DWORD_PTR)dll.PPCAppPresent(); };
        return;
    }
    pc->name = "PPCInstallFile";
    const std::string rgLocal[] = {
        p.DeviceFile(), p.files + "\\ppc\\*.cab", p.files + "\\ppc\\*.*", p.files + "\\ppc\\*",
        p.files + "\\ppc\\a.cab", p.files + "\\odd\\*", p.files + "\\none\\*.x",
        t.Long(p.files + "\\ppc\\", 259, 'q', "*.cab"), t.Long(p.files + "\\", 300, 'r', ""),
    };
    const std::string rgDevice[] = {
        kDevicePath, std::string(kDevicePath) + "\\", "\\Temp", "\\Missing\\Sub", "\\",
        "\\Program Files\\Tallyrix\\..\\Other", "\\Caf\xE9 Files", t.Long("\\", 246, 'D', ""),
        t.Long("\\", 250, 'E', ""), std::string(kDevicePath) + "\\setup.cab",
    };
    pc->pattern = rgLocal[t.d.Below(9)];
    pc->cePath = t.d.Chance(50) ? rgDevice[0] : rgDevice[t.d.Below(10)];
    pc->nRetry = t.d.Chance(90) ? 1 : 0;
    t.Take(&pc->pattern, pc);
    t.Take(&pc->cePath, pc);
    int nRetry = pc->nRetry;
    pc->run = [nRetry](const Dll &dll, const FuzzTexts &x) {
        return (DWORD_PTR)dll.PPCInstallFile(x[0], x[1], nRetry);
    };
}

void _DrawInstallFile(Texts &t, FuzzCall *pc)
{
    const StagePaths &p = t.p;
    pc->name = "InstallFile";
    t.LocalPath(pc);
    t.Pick({kUser, kUser, "Work", "", nullptr, "%s%n%x", "Forty Characters Of A HotSync User Name!"}, pc);
    const std::string rgFiles[] = {
        p.PalmFiles(), p.files + "\\palm\\*.*", p.files + "\\palm\\*", p.files + "\\palm\\c.prc",
        p.files + "\\palm", p.files + "\\none*.x", t.Long(p.files + "\\palm\\", 259, 'p', "*"),
        t.Long(p.files + "\\palm\\", 300, 'p', ".prc"),
    };
    pc->pattern = rgFiles[t.d.Below(8)];
    t.Take(t.d.Chance(95) ? &pc->pattern : nullptr, pc);
    pc->run = [](const Dll &dll, const FuzzTexts &x) { return (DWORD_PTR)dll.InstallFile(x[0], x[1], x[2]); };
}

void _DrawConduit(Texts &t, FuzzCall *pc)
{
    static const char *const rgpsz[] = {"InstallConduit", "InstallCondRegStr", "UnInstallConduit"};
    pc->name = t.d.Pick(rgpsz);
    t.LocalPath(pc);
    t.Pick({kCreator, kCreator, kCreator, nullptr, "", "%s%n", "NONE"}, pc);
    if (pc->name == "UnInstallConduit") {
        pc->run = [](const Dll &dll, const FuzzTexts &x) { return (DWORD_PTR)dll.UnInstallConduit(x[0], x[1]); };
    } else if (pc->name == "InstallCondRegStr") {
        t.Pick({"Server", "Server", nullptr, ""}, pc);
        t.Pick({"sync.example", "sync.example", nullptr, "%s%n%x"}, pc);
        pc->run = [](const Dll &dll, const FuzzTexts &x) {
            return (DWORD_PTR)dll.InstallCondRegStr(x[0], x[1], x[2], x[3]);
        };
    } else {
        for (const char *psz : {"Tallyrix Ledger", "Tallyrix", "TallyrixSync.dll", "TallyrixDB", "Tallyrix"})
            t.Pick({psz, psz, psz, nullptr, "%s"}, pc);
        static const int rgn[] = {2, 0, -1, INT_MAX};
        int nPriority = t.d.Pick(rgn);
        pc->run = [nPriority](const Dll &dll, const FuzzTexts &x) {
            return (DWORD_PTR)dll.InstallConduit(x[0], x[1], x[2], x[3], x[4], x[5], x[6], nPriority);
        };
    }
}

void _DrawPalmOther(Texts &t, FuzzCall *pc)
{
    unsigned nKind = t.d.Below(4);
    if (nKind == 0) {
        pc->name = "GetCorePath";
        t.LocalPath(pc);
        pc->run = [](const Dll &dll, const FuzzTexts &x) { return (DWORD_PTR)dll.GetCorePath(x[0]); };
    } else if (nKind == 1) {
        pc->name = "GetUserList";
        t.LocalPath(pc);
        pc->run = [](const Dll &dll, const FuzzTexts &x) { return (DWORD_PTR)dll.GetUserList(x[0]); };
    } else if (nKind == 2) {
        pc->name = "SetLocalPath";
        t.LocalPath(pc);
        pc->run = [](const Dll &dll, const FuzzTexts &x) { return (DWORD_PTR)dll.SetLocalPath(x[0]); };
    } else {
        pc->name = "StartHotSync";
        t.LocalPath(pc);
        t.Pick({"Tallyrix Setup", nullptr}, pc);
        t.Pick({nullptr, "HotSync Manager will be closed."}, pc);
        t.Pick({kHotSyncClass, "NoSuchClass"}, pc);
        static const int rgn[] = {0, 0, 1, 0x10000};
        int bStart = t.d.Pick(rgn);
        pc->run = [bStart](const Dll &dll, const FuzzTexts &x) {
            return (DWORD_PTR)dll.StartHotSync(x[0], bStart, x[1], x[2], x[3]);
        };
        if (LOWORD(bStart) == 0 && t.d.Chance(30)) {
            const HotSyncWay &way = t.d.Pick(kHotSyncWays);
            bool bRefused = t.d.Chance(25);
            std::string log = t.p.root + "\\HotSync.log";
            pc->note = std::string(", an outside HotSync Manager ") +
                       (*way.pszOptions ? way.pszOptions : "that stops") +
                       (bRefused ? ", its process not to be opened" : "");
            pc->run = [bStart, &way, bRefused, log](const Dll &dll, const FuzzTexts &x) {
                return _StopOutsideHotSync(dll, x, bStart, way, bRefused, log);
            };
        }
    }
}

void _DrawCall(const StagePaths &p, hostile::Draw &d, FuzzCall *pc)
{
    Texts t{p, d};
    unsigned nKind = d.Below(100);
    if (nKind < 45)
        _DrawPocketPC(t, pc);
    else if (nKind < 65)
        _DrawInstallFile(t, pc);
    else if (nKind < 80)
        _DrawConduit(t, pc);
    else
        _DrawPalmOther(t, pc);
    pc->args = _Describe(*pc) + pc->note;
}

// ---- One call and its checks -------------------------------------------------------

size_t _Size(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA fa;
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &fa) ? fa.nFileSizeLow : 0;
}

// A path buffer of the library, up to its terminator (within MAX_PATH).
std::string _Text(const BYTE *pb)
{
    const char *psz = (const char *)pb;
    const void *pEnd = memchr(psz, 0, MAX_PATH);
    return std::string(psz, pEnd ? (const char *)pEnd - psz : MAX_PATH);
}

std::vector<std::string> _NewLines(const std::string &path, size_t *pcbSeen)
{
    std::string text = dh::ReadFileBytes(path);
    std::string fresh = text.size() > *pcbSeen ? text.substr(*pcbSeen) : "";
    *pcbSeen = text.size();
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t end; (end = fresh.find('\n', pos)) != std::string::npos; pos = end + 1)
        lines.push_back(fresh.substr(pos, end - pos - (end > pos && fresh[end - 1] == '\r')));
    return lines;
}

// The checks that every call of the harness gets: the texts handed in
// unchanged, the stack, the library's data, its path buffers, the heaps.
std::vector<std::string> _RunGuarded(const Dll &d, const FuzzCall &c, DWORD_PTR *pResult)
{
    std::vector<std::unique_ptr<GuardedText>> guarded;
    FuzzTexts texts;
    for (const auto &pText : c.texts) {
        guarded.emplace_back(new GuardedText(pText.get()));
        texts.push_back(guarded.back()->Get());
    }
    std::vector<ByteRange> allowed = d.PathBuffers();
    std::vector<BYTE> before = d.Data().Take();
    bool bCanary = false;
    *pResult = CallWithCanary([&] { return c.run(d, texts); }, &bCanary);
    std::vector<std::string> problems;
    for (size_t i = 0; i < guarded.size(); i++)
        if (!guarded[i]->Unchanged())
            problems.push_back("wrote into its text argument " + std::to_string(i + 1));
    std::string changes = d.Data().Changes(before, d.Data().Take(), allowed, (void *)*pResult);
    if (!bCanary)
        problems.push_back("wrote past its stack");
    if (!changes.empty())
        problems.push_back("changed library data:" + changes);
    if (!d.PathsTerminated())
        problems.push_back("left a path buffer unterminated");
    if (!HeapsValid())
        problems.push_back("left a heap damaged");
    return problems;
}

BOOL CALLBACK _CountDialog(HWND h, LPARAM lp)
{
    char sz[16];
    if (GetClassNameA(h, sz, sizeof(sz)) && !strcmp(sz, "#32770"))
        ++*(int *)lp;
    return TRUE;
}

// Windows of this thread that a call left behind (dialogs, message boxes).
int _DialogsLeft()
{
    int n = 0;
    EnumThreadWindows(GetCurrentThreadId(), _CountDialog, (LPARAM)&n);
    return n;
}

// The process's file and folder-search handles, from the system's table
// of every handle: one request, where trying handle values one by one
// takes thousands. The kind is learnt from the standard output's handle.
// -1 when the table cannot be read.
long _CountFileHandles()
{
    struct Entry {
        ULONG pid;
        BYTE type, flags;
        USHORT value;
        PVOID object;
        ULONG access;
    };
    typedef LONG(WINAPI * QUERY)(ULONG, PVOID, ULONG, PULONG);
    static QUERY s_pfn = reinterpret_cast<QUERY>(reinterpret_cast<void (*)(void)>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    std::vector<BYTE> buffer(1 << 20);
    ULONG cb = 0;
    LONG status = -1;
    while (s_pfn && (status = s_pfn(16, buffer.data(), (ULONG)buffer.size(), &cb)) == (LONG)0xC0000004)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return -1;
    const Entry *p = (const Entry *)(buffer.data() + sizeof(ULONG_PTR));
    USHORT usOut = (USHORT)(ULONG_PTR)GetStdHandle(STD_OUTPUT_HANDLE);
    std::map<USHORT, BYTE> own;
    for (ULONG i = 0; i < *(const ULONG *)buffer.data(); i++)
        if (p[i].pid == GetCurrentProcessId())
            own[p[i].value] = p[i].type;
    if (!own.count(usOut))
        return -1;
    long n = 0;
    for (const auto &h : own)
        n += h.second == own[usOut];
    return n;
}

// A handle left on a local file keeps everyone else out of it.
std::vector<std::string> _LocalFilesHeld(const StagePaths &p)
{
    std::vector<std::string> held;
    _Walk(L"\\\\?\\" + std::wstring(p.files.begin(), p.files.end()), "",
          [&](const std::wstring &full, const std::string &key, bool bFolder) {
              HANDLE h = bFolder ? INVALID_HANDLE_VALUE
                                 : CreateFileW(full.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
              if (h != INVALID_HANDLE_VALUE)
                  CloseHandle(h);
              else if (!bFolder)
                  held.push_back("left a handle on the local file " + key);
          });
    return held;
}

struct Run {
    const StagePaths &p;
    const Dll &d;
    std::string trace;
    size_t cbInstAide = 0, cbCondMgr = 0;
    int nFailures = 0;
};

void _Report(Run &run, int n, const FuzzCall &c, const std::vector<std::string> &problems)
{
    for (const std::string &what : problems) {
        printf("fail %d %s: %s\n", n, c.name.c_str(), what.c_str());
        run.nFailures++;
    }
    fflush(stdout);
}

void _OneCall(Run &run, int n, const FuzzCall &c)
{
    printf("call %d %s(%s)", n, c.name.c_str(), c.args.c_str());
    fflush(stdout);
    FuzzSeen s;
    s.before = ReadDevice(run.p);
    s.coreBefore = _Text(run.d.CorePath());
    size_t cbTrace = _Size(run.trace);
    gRapiLines.clear();
    gHotSyncProblems.clear();
    std::vector<std::string> problems = _RunGuarded(run.d, c, &s.result);
    problems.insert(problems.end(), gHotSyncProblems.begin(), gHotSyncProblems.end());
    printf(" = %d\n", (int)s.result);
    for (const std::string &held : _LocalFilesHeld(run.p))
        problems.push_back(held);
    s.after = ReadDevice(run.p);
    s.trace = dh::ReadFileBytes(run.trace).substr(cbTrace);
    s.rapi = gRapiLines;
    s.nRapiAtBoxCancel = gUser.nRapiAtCancel;
    s.instAide = _NewLines(run.p.root + "\\InstAide.log", &run.cbInstAide);
    s.condMgr = _NewLines(run.p.root + "\\CondMgr.log", &run.cbCondMgr);
    s.coreAfter = _Text(run.d.CorePath());
    s.bPrivateCopyLoaded = GetModuleHandleA((run.p.local + "\\CondMgr.dll").c_str()) != nullptr ||
                           _LoadedByLog(run.p.root + "\\CondMgr.log", run.p.local + "\\CondMgr.dll");
    if (int nLeft = _DialogsLeft())
        problems.push_back(std::to_string(nLeft) + " dialogs left open");
    for (const std::vector<std::string> &more : {CheckCall(c, s, run.d), CheckTrace(c, s)})
        problems.insert(problems.end(), more.begin(), more.end());
    _Report(run, n, c, problems);
    if (!problems.empty()) {        // for the replay of a single seed
        for (const std::string &line : s.rapi)
            printf("rapi %s\n", line.c_str());
        for (const std::string &line : s.condMgr)
            printf("condmgr %s\n", line.c_str());
    }
}

}  // namespace

int RunFuzzSeed(const StagePaths &p, unsigned long nSeed)
{
    _BuildFuzzStage(p, nSeed);
    hostile::Draw d(nSeed, "calls", 0);
    EnterStage(p, d.Chance(60));
    std::string trace, dll = _PrivateDll(p, &trace);
    HMODULE hRapi = dh::LoadByName("rapi.dll");
    typedef void(WINAPI * SIMHOOK)(void *, LPCSTR);
    auto pfnHook = reinterpret_cast<void(WINAPI *)(SIMHOOK, void *)>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(hRapi, "SimSetHook")));
    if (dll.empty() || !pfnHook) {
        printf("fail 0 setup: no stage (Dockhand.dll copy %s, rapi.dll %p)\n", dll.c_str(), (void *)hRapi);
        return 0;
    }
    pfnHook(_RapiHook, nullptr);
    gUser.hHook = SetWindowsHookExA(WH_CALLWNDPROCRET, _UserHook, nullptr, GetCurrentThreadId());
    int nCalls = 0, nFailures = 0;
    long nHandles = _CountFileHandles();
    {
        Dll lib(dll);
        if (!lib.Loaded()) {
            printf("fail 0 setup: Dockhand.dll not loaded\n");
            return 0;
        }
        Run run{p, lib, trace};
        for (; nCalls < kCallsPerSeed; nCalls++) {
            FuzzCall c;
            _DrawCall(p, d, &c);
            _ArmUser(p, d);
            _OneCall(run, nCalls + 1, c);
        }
        nFailures = run.nFailures;
    }
    long nHandlesLeft = _CountFileHandles() - nHandles;
    if (nHandlesLeft > 0)
        printf("fail %d unload: %ld file or folder-search handles left open\n", nCalls, nHandlesLeft);
    std::string text = dh::ReadFileBytes(trace);
    if (text.size() < 15 || text.compare(text.size() - 15, 15, "Closing log\r\n\r\n") != 0)
        printf("fail %d unload: the trace does not end with \"Closing log\" and an empty line\n", nCalls);
    printf("calls %d\n", nCalls);
    fflush(stdout);
    UnhookWindowsHookEx(gUser.hHook);
    pfnHook(nullptr, nullptr);
    FreeLibrary(hRapi);
    if (nFailures)
        printf("trace %s\n", trace.c_str());
    else
        DeleteFileA(trace.c_str());
    dh::RemoveTree(p.root);
    return 0;
}

}  // namespace robust
