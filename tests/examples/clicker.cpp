// dh_clicker.exe: runs a setup program as a person at the screen would, for
// the example matrix. It starts the command after "--", watches the
// top-level windows of that process and of every process it starts, logs
// each window once per change of its texts, and presses a button of a
// window that a rule names. It ends when every watched process but the
// ignored ones (HotSync Manager, which a setup starts and leaves running)
// has ended, and exits with the setup's exit code.
//
//   dh_clicker --log FILE [--env NAME=VALUE]... [--ignore EXE]...
//              [--press "PATTERN=>BUTTON|BUTTON..."]... [--timeout S] -- COMMAND LINE
//   dh_clicker --running CLASS     exit 0 when a top-level window of CLASS exists
//   dh_clicker --spawn PROGRAM     start PROGRAM and return at once
//
// A rule's PATTERN is found in the window's title or in the text of one of
// its controls ("*" matches every window); the first matching rule picks
// the window's first visible, enabled button whose text (without "&") is
// one of the BUTTONs. A window is pressed at most once in 700 ms, so that a
// wizard's next page comes before its next button is looked for.
#include <windows.h>
#include <tlhelp32.h>
#include <ctype.h>
#include <stdio.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Rule {
    std::string pattern;
    std::vector<std::string> buttons;
};

struct Watched {
    std::string signature;      // title and texts last logged
    DWORD tickPressed = 0;
};

FILE *gLog;
std::vector<Rule> gRules;
std::vector<std::string> gIgnored;
std::set<DWORD> gTree;
std::map<HWND, Watched> gWindows;

void Logf(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    vfprintf(gLog, pszFormat, args);
    va_end(args);
    fputc('\n', gLog);
    fflush(gLog);
}

std::string Lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

std::string WithoutAmpersand(const std::string &s)
{
    std::string r;
    for (char c : s)
        if (c != '&')
            r += c;
    return r;
}

// A control's text, asked with a bound: a setup whose thread is busy (a
// device wait) must not stall the watcher.
std::string TextOf(HWND h)
{
    char sz[1024] = "";
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(h, WM_GETTEXT, sizeof(sz), (LPARAM)sz, SMTO_ABORTIFHUNG, 300, &n))
        GetWindowTextA(h, sz, sizeof(sz));
    sz[sizeof(sz) - 1] = '\0';
    std::string s = sz;
    for (char &c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

// Adds every process whose parent is already watched; once watched, a
// process stays watched after its parent ends.
void UpdateTree()
{
    HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnap == INVALID_HANDLE_VALUE)
        return;
    bool bAdded = true;
    while (bAdded) {
        bAdded = false;
        PROCESSENTRY32 pe;
        pe.dwSize = sizeof(pe);
        for (BOOL b = Process32First(hSnap, &pe); b; b = Process32Next(hSnap, &pe))
            if (gTree.count(pe.th32ParentProcessID) && !gTree.count(pe.th32ProcessID)) {
                gTree.insert(pe.th32ProcessID);
                Logf("process %lu %s (parent %lu)", pe.th32ProcessID, pe.szExeFile,
                     pe.th32ParentProcessID);
                bAdded = true;
            }
    }
    CloseHandle(hSnap);
}

// Whether a watched process that is not ignored still runs.
bool TreeAlive()
{
    HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnap == INVALID_HANDLE_VALUE)
        return false;
    bool bAlive = false;
    PROCESSENTRY32 pe;
    pe.dwSize = sizeof(pe);
    for (BOOL b = Process32First(hSnap, &pe); b && !bAlive; b = Process32Next(hSnap, &pe)) {
        if (!gTree.count(pe.th32ProcessID))
            continue;
        bool bIgnored = false;
        for (const std::string &s : gIgnored)
            bIgnored = bIgnored || Lower(pe.szExeFile) == Lower(s);
        bAlive = !bIgnored;
    }
    CloseHandle(hSnap);
    return bAlive;
}

struct Controls {
    std::vector<HWND> buttons;
    std::string texts;
};

BOOL CALLBACK CollectChild(HWND h, LPARAM lParam)
{
    Controls *p = reinterpret_cast<Controls *>(lParam);
    if (!IsWindowVisible(h))
        return TRUE;
    char szClass[64] = "";
    GetClassNameA(h, szClass, sizeof(szClass));
    std::string text = TextOf(h);
    std::string cls = Lower(szClass);
    if (cls.find("button") != std::string::npos)
        p->buttons.push_back(h);
    if (!text.empty()) {
        if (!p->texts.empty())
            p->texts += " | ";
        p->texts += text;
    }
    return TRUE;
}

const Rule *RuleFor(const std::string &title, const std::string &texts)
{
    for (const Rule &r : gRules)
        if (r.pattern == "*" || title.find(r.pattern) != std::string::npos ||
            texts.find(r.pattern) != std::string::npos)
            return &r;
    return nullptr;
}

void Serve(HWND h)
{
    char szTitle[512] = "", szClass[64] = "";
    GetWindowTextA(h, szTitle, sizeof(szTitle));
    GetClassNameA(h, szClass, sizeof(szClass));
    Controls c;
    EnumChildWindows(h, CollectChild, reinterpret_cast<LPARAM>(&c));
    Watched &w = gWindows[h];
    std::string signature = std::string(szTitle) + "\n" + c.texts;
    bool bChanged = signature != w.signature;
    if (bChanged) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        Logf("window %lu %s \"%s\": %s", pid, szClass, szTitle, c.texts.c_str());
        w.signature = signature;
    }
    const Rule *pRule = RuleFor(szTitle, c.texts);
    if (!pRule || GetTickCount() - w.tickPressed < 700)
        return;
    for (const std::string &want : pRule->buttons)
        for (HWND hb : c.buttons) {
            if (!IsWindowEnabled(hb) || Lower(WithoutAmpersand(TextOf(hb))) != Lower(want))
                continue;
            Logf("press \"%s\" in \"%s\"", want.c_str(), szTitle);
            PostMessageA(hb, BM_CLICK, 0, 0);
            w.tickPressed = GetTickCount();
            return;
        }
    if (bChanged) {
        std::string list;
        for (HWND hb : c.buttons)
            list += " [" + TextOf(hb) + (IsWindowEnabled(hb) ? "" : ", disabled") + "]";
        Logf("  nothing to press among:%s", list.c_str());
    }
}

BOOL CALLBACK ServeTopLevel(HWND h, LPARAM)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (gTree.count(pid) && IsWindowVisible(h))
        Serve(h);
    return TRUE;
}

bool AddRule(const std::string &arg)
{
    size_t at = arg.find("=>");
    if (at == std::string::npos)
        return false;
    Rule r;
    r.pattern = arg.substr(0, at);
    std::string rest = arg.substr(at + 2);
    for (size_t from = 0;;) {
        size_t bar = rest.find('|', from);
        r.buttons.push_back(rest.substr(from, bar == std::string::npos ? bar : bar - from));
        if (bar == std::string::npos)
            break;
        from = bar + 1;
    }
    gRules.push_back(r);
    return true;
}

// The command line after " -- ", as it was given.
const char *CommandAfterDashes()
{
    const char *psz = strstr(GetCommandLineA(), " -- ");
    return psz ? psz + 4 : nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--running") == 0)
        return FindWindowA(argv[2], nullptr) ? 0 : 1;
    if (argc == 3 && strcmp(argv[1], "--spawn") == 0) {
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        std::string command = std::string("\"") + argv[2] + "\"";
        return CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &si, &pi) ? 0 : 3;
    }
    const char *pszLog = nullptr;
    int nTimeout = 120;
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
        std::string a = argv[i];
        const char *pszNext = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--log")
            pszLog = pszNext;
        else if (a == "--timeout")
            nTimeout = atoi(pszNext);
        else if (a == "--ignore")
            gIgnored.push_back(pszNext);
        else if (a == "--press" && !AddRule(pszNext)) {
            fprintf(stderr, "a rule is PATTERN=>BUTTON|...: %s\n", pszNext);
            return 2;
        } else if (a == "--env") {
            std::string e = pszNext;
            size_t eq = e.find('=');
            if (eq != std::string::npos)
                SetEnvironmentVariableA(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str());
        } else if (a != "--press") {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
        i++;
    }
    const char *pszCommand = CommandAfterDashes();
    if (!pszLog || !pszCommand) {
        fprintf(stderr, "usage: dh_clicker --log FILE [options] -- COMMAND LINE\n");
        return 2;
    }
    gLog = fopen(pszLog, "w");
    if (!gLog)
        return 2;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::string command = pszCommand;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        Logf("cannot start %s: error %lu", pszCommand, GetLastError());
        return 3;
    }
    Logf("started %lu: %s", pi.dwProcessId, pszCommand);
    gTree.insert(pi.dwProcessId);
    DWORD tickEnd = GetTickCount() + (DWORD)nTimeout * 1000;
    bool bRootEnded = false;
    for (;;) {
        UpdateTree();
        EnumWindows(ServeTopLevel, 0);
        bRootEnded = bRootEnded || WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
        if (bRootEnded && !TreeAlive())
            break;
        if ((int)(GetTickCount() - tickEnd) > 0) {
            Logf("timeout after %d s: the setup did not end", nTimeout);
            TerminateProcess(pi.hProcess, 124);
            return 124;
        }
        Sleep(100);
    }
    DWORD dwCode = 0;
    GetExitCodeProcess(pi.hProcess, &dwCode);
    Logf("exit code %lu", dwCode);
    return (int)dwCode;
}
