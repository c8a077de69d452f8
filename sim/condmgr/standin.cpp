#include "standin.h"
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace sim {

static std::string _Trim(const std::string &s)
{
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The first "=" splits the line, so "Title=a=b" gives the value "a=b". An empty key returns false,
// though *pSetting has been overwritten by then.
bool ParseSetting(const std::string &line, bool bComments, Setting *pSetting)
{
    std::string text = line;
    if (bComments) {
        text = _Trim(text);
        if (text.empty() || text[0] == '#' || text[0] == ';')
            return false;
        // A "#" starts a remark only after a space or tab: "Store=C:\a#b # note" gives the value
        // "C:\a#b".
        for (size_t i = 1; i < text.size(); i++)
            if (text[i] == '#' && (text[i - 1] == ' ' || text[i - 1] == '\t')) {
                text.resize(i);
                break;
            }
    }
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    pSetting->key = _Trim(text.substr(0, eq));
    pSetting->value = _Trim(text.substr(eq + 1));
    return !pSetting->key.empty();
}

// A file that cannot be opened gives no lines, just like an empty one.
std::vector<std::string> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return lines;
    std::string line;
    int c;
    while ((c = fgetc(f)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += (char)c;
        }
    }
    // Keeps a last line that has no newline.
    if (!line.empty())
        lines.push_back(line);
    fclose(f);
    return lines;
}

void AppendLine(const std::string &path, const std::string &line)
{
    FILE *f = fopen(path.c_str(), "a");
    if (!f)
        return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

std::string ModulePath(HMODULE hModule)
{
    char sz[MAX_PATH];
    DWORD cch = GetModuleFileNameA(hModule, sz, sizeof(sz));
    // GetModuleFileNameA returns the full buffer size when the path was cut, and 0 on failure;
    // both give an empty string, which FolderOf turns into ".".
    return std::string(sz, cch < sizeof(sz) ? cch : 0);
}

std::string FolderOf(const std::string &path)
{
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string Text(const char *psz) { return psz ? psz : "(null)"; }

std::string Format(const char *pszFormat, ...)
{
    char sz[2048];
    va_list args;
    va_start(args, pszFormat);
    // Longer text is cut to 2047 characters and still terminated.
    vsnprintf(sz, sizeof(sz), pszFormat, args);
    va_end(args);
    return sz;
}

bool MatchWild(const char *pszPattern, const char *pszName)
{
    if (*pszPattern == '\0')
        return *pszName == '\0';
    // The star either matches nothing more, or takes one character and stays in the pattern.
    if (*pszPattern == '*')
        return MatchWild(pszPattern + 1, pszName) || (*pszName && MatchWild(pszPattern, pszName + 1));
    if (*pszName == '\0')
        return false;
    if (*pszPattern != '?' && toupper((unsigned char)*pszPattern) != toupper((unsigned char)*pszName))
        return false;
    return MatchWild(pszPattern + 1, pszName + 1);
}

void LogLoad(HINSTANCE hinstDLL, DWORD fdwReason, HMODULE *phSelf, Config (*pfnConfig)())
{
    if (fdwReason == DLL_PROCESS_ATTACH)
        *phSelf = hinstDLL;
    if (fdwReason == DLL_PROCESS_ATTACH || fdwReason == DLL_PROCESS_DETACH)
        pfnConfig().Log((fdwReason == DLL_PROCESS_ATTACH ? "attach " : "detach ") +
                        ModulePath(hinstDLL));
}

Config::Config(HMODULE hModule, const char *szEnvVar, const char *szDefaultName,
               const char *szDefaultLog)
{
    char sz[MAX_PATH];
    DWORD cch = GetEnvironmentVariableA(szEnvVar, sz, sizeof(sz));
    // A variable that is unset, empty or too long for the buffer falls back to the default file
    // beside the module.
    if (cch > 0 && cch < sizeof(sz))
        m_path = sz;
    else
        m_path = FolderOf(ModulePath(hModule)) + "\\" + szDefaultName;
    Setting setting;
    for (const std::string &line : ReadLines(m_path))
        if (ParseSetting(line, true, &setting))
            m_settings.push_back(setting);
    // Comes after the loop because Get searches m_settings.
    m_log = Get("Log", Beside(szDefaultLog).c_str());
}

std::string Config::Get(const char *pszKey, const char *pszDefault) const
{
    // The loop runs to the end, so the last of several equal keys wins; keys match without regard
    // to case.
    std::string value = pszDefault;
    for (const Setting &s : m_settings)
        if (lstrcmpiA(s.key.c_str(), pszKey) == 0)
            value = s.value;
    return value;
}

std::vector<std::string> Config::All(const char *pszKey) const
{
    std::vector<std::string> values;
    for (const Setting &s : m_settings)
        if (lstrcmpiA(s.key.c_str(), pszKey) == 0)
            values.push_back(s.value);
    return values;
}

long Config::Number(const char *pszKey, long nDefault) const
{
    // A key that is present but holds no number gives 0, not nDefault.
    return Has(pszKey) ? strtol(Get(pszKey).c_str(), nullptr, 0) : nDefault;
}

bool Config::Has(const char *pszKey) const { return !All(pszKey).empty(); }

std::string Config::Beside(const char *pszName) const { return FolderOf(m_path) + "\\" + pszName; }

// What a library does that a library in the setup's own process would get
// away with, for the tests of the x64 library's helper. Each setting names
// the call by the first word of its log line ("CmSetCreatorTitle",
// "PltGetUser", "detach"), with ":N" for only the Nth such call:
//   DieIn=CALL[:N]         the process ends in the call
//   CrashIn=CALL[:N]       the call writes through a null pointer
//   BroadcastIn=CALL[:N]   the call sends WM_SETTINGCHANGE to every top-level window
//                          and waits for each (a window whose thread serves no
//                          message for 5 s is passed over, as Windows does)
//   SleepIn=CALL:MS        the call sleeps MS milliseconds
static void _Misbehave(const Config &cfg, const std::string &line)
{
    static std::vector<std::pair<std::string, int>> s_calls;
    std::string call = line.substr(0, line.find_first_of("( "));
    int nCall = 0;
    for (auto &seen : s_calls)
        if (seen.first == call)
            nCall = ++seen.second;
    if (nCall == 0)
        s_calls.push_back({call, nCall = 1});
    auto matches = [&](const std::string &rule, long *pnArg) {
        size_t colon = rule.find(':');
        if (rule.compare(0, colon, call) != 0)
            return false;
        *pnArg = colon == std::string::npos ? 0 : strtol(rule.c_str() + colon + 1, nullptr, 0);
        return true;
    };
    long nArg;
    for (const std::string &rule : cfg.All("DieIn"))
        if (matches(rule, &nArg) && (nArg == 0 || nArg == nCall))
            TerminateProcess(GetCurrentProcess(), 7);
    for (const std::string &rule : cfg.All("CrashIn"))
        if (matches(rule, &nArg) && (nArg == 0 || nArg == nCall))
            *(volatile int *)nullptr = 0;
    for (const std::string &rule : cfg.All("BroadcastIn"))
        if (matches(rule, &nArg) && (nArg == 0 || nArg == nCall))
            SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM) "Dockhand",
                                SMTO_ABORTIFHUNG, 20000, nullptr);
    for (const std::string &rule : cfg.All("SleepIn"))
        if (matches(rule, &nArg))
            Sleep((DWORD)nArg);
}

void Config::Log(const std::string &line) const
{
    if (lstrcmpiA(m_log.c_str(), "off") != 0)
        AppendLine(m_log, line);
    _Misbehave(*this, line);
}

}  // namespace sim
