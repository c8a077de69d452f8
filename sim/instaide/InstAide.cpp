// InstAide.dll stand-in: an install aide whose HotSync users and answers to
// each file are configured, and which queues and logs the files handed to
// it. SIM_WITHOUT_<entry point> builds a copy that lacks that entry point.
#include "standin.h"
#include "hostile_palm.h"
#include <stdlib.h>
#include <string.h>

#define ERR_BAD_ARGUMENT (-1002)    // a text or pointer is missing

static HMODULE ghSelf;

static sim::Config _Config()
{
    return sim::Config(ghSelf, "DOCKHAND_INSTAIDE_INI", "InstAide.ini", "InstAide.log");
}

// The value of the first "PATTERN:number" setting of pszKey whose pattern
// matches pszName; the number follows the last colon.
static bool _Lookup(const sim::Config &cfg, const char *pszKey, const char *pszName, int *pnValue)
{
    for (const std::string &rule : cfg.All(pszKey)) {
        size_t colon = rule.find_last_of(':');
        if (colon != std::string::npos && sim::MatchWild(rule.substr(0, colon).c_str(), pszName)) {
            *pnValue = (int)strtol(rule.c_str() + colon + 1, nullptr, 0);
            return true;
        }
    }
    return false;
}

#ifndef SIM_WITHOUT_PltGetUserCount
extern "C" int WINAPI PltGetUserCount(void)
{
    sim::Config cfg = _Config();
    int nCount = (int)cfg.Number("UserCount", (long)cfg.All("User").size());
    std::string note;
    sim::HostileUserCount(cfg, &nCount, &note);
    cfg.Log(sim::Format("PltGetUserCount() = %d", nCount) + note);
    return nCount;
}
#endif

// Writes at most *psSize characters of name and, unless Unterminated=1, a
// terminator after them; returns the whole name's length.
[[maybe_unused]] static int _WriteName(const sim::Config &cfg, const std::string &name, char *pszUser, short *psSize)
{
    size_t cch = name.size() < (size_t)*psSize ? name.size() : (size_t)*psSize;
    memcpy(pszUser, name.data(), cch);
    if (!cfg.Number("Unterminated", 0))
        pszUser[cch] = '\0';
    *psSize = (short)(name.size() + 1);
    return (int)name.size();
}

#ifndef SIM_WITHOUT_PltGetUser
extern "C" int WINAPI PltGetUser(unsigned int nUser, char *pszUser, short *psSize)
{
    sim::Config cfg = _Config();
    std::vector<std::string> users = cfg.All("User");
    int nSizeIn = psSize ? *psSize : 0;
    int nResult = -1;       // no user of that index: nothing is written
    std::string written, note;
    if (sim::HostileUser(cfg, nUser, pszUser, psSize, &nResult, &note)) {
    } else if (!pszUser || !psSize || *psSize < 0) {
        nResult = ERR_BAD_ARGUMENT;
    } else if (nUser < users.size()) {
        nResult = _WriteName(cfg, users[nUser], pszUser, psSize);
        written = users[nUser].substr(0, nSizeIn);
    }
    if (note.empty())
        _Lookup(cfg, "UserResult", std::to_string(nUser).c_str(), &nResult);
    cfg.Log(sim::Format("PltGetUser(%u, size %d) = %d, size %d, name %s", nUser, nSizeIn, nResult,
                        psSize ? *psSize : 0, written.c_str()) + note);
    return nResult;
}
#endif

#ifndef SIM_WITHOUT_PltInstallFile
extern "C" int WINAPI PltInstallFile(const char *pszUser, const char *pszFile)
{
    sim::Config cfg = _Config();
    int nAnswer = 0;
    std::string note;
    if (!pszUser || !pszFile) {
        nAnswer = ERR_BAD_ARGUMENT;
    } else {
        const char *pszName = strrchr(pszFile, '\\');
        if (!sim::HostileInstallFile(cfg, pszFile, &nAnswer, &note))
            _Lookup(cfg, "Answer", pszName ? pszName + 1 : pszFile, &nAnswer);
        if (nAnswer == 0 || nAnswer == -512)
            sim::AppendLine(cfg.Get("Queue", cfg.Beside("Queue.txt").c_str()),
                            std::string(pszUser) + "\t" + pszFile);
    }
    cfg.Log(sim::Format("PltInstallFile(%s, %s) = %d", sim::Text(pszUser).c_str(),
                        sim::Text(pszFile).c_str(), nAnswer) + note);
    return nAnswer;
}
#endif

#ifdef SIM_NEEDS_HELPER
// Imported from InstHelp.dll beside this build (see CMakeLists.txt).
extern "C" __declspec(dllimport) int WINAPI InstHelpAnswer(void);
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID)
{
    static const char *const rgpszEntries[] = {"PltGetUserCount", "PltGetUser", "PltInstallFile"};
    sim::LogLoad(hinstDLL, fdwReason, &ghSelf, _Config);
#ifdef SIM_NEEDS_HELPER
    if (fdwReason == DLL_PROCESS_ATTACH && InstHelpAnswer() != 42)
        return FALSE;
#endif
    if (fdwReason == DLL_PROCESS_ATTACH)
        sim::HostileHide(hinstDLL, _Config(), rgpszEntries, 3);
    return TRUE;
}
