// The hostile answers that the Palm Desktop stand-ins share, and those of
// the Conduit Manager.
#include "hostile_palm.h"
#include <string.h>
#include "hostile.h"

namespace sim {

// A missing Hostile setting gives 0, which the functions here take as the sign to answer sanely.
unsigned long HostileSeed(const Config &cfg) { return (unsigned long)cfg.Number("Hostile", 0); }

void HostileHide(HMODULE hModule, const Config &cfg, const char *const *rgpszNames, size_t cNames)
{
    // The 8 is a percentage. A null result covers both "not drawn" and "could not be hidden", so
    // the log names an export only when it is really gone.
    const char *pszHidden = hostile::HideDrawn(hModule, HostileSeed(cfg), rgpszNames, cNames, 8);
    if (pszHidden)
        cfg.Log(std::string("[hostile: ") + pszHidden + " hidden]");
}

bool HostileFailure(const Config &cfg, const char *pszEntry, int *pnCode, std::string *pNote)
{
    unsigned long nSeed = HostileSeed(cfg);
    if (!nSeed)
        return false;
    // Sane calls count as well, so the answer to a given call depends on how many draws were made
    // under this name before it.
    hostile::Draw d = hostile::NextCall(nSeed, pszEntry);
    if (!hostile::Hostile(nSeed, d))
        return false;
    *pnCode = hostile::OddCode(d);
    // _Failure passes no note.
    if (pNote)
        *pNote += " [hostile]";
    return true;
}

// The texts a broken or foreign Conduit Manager may hand back. "~" stands
// for the configured path.
static const char *const s_rgpszPaths[] = {
    "~", "", "\\", "C", "HotSync.exe", "\\HotSync.exe", "C:\\Missing Palm\\HotSync.exe",
    "C:\\%s%n%x\\\xE9\xFC\xFF\\HotSync.exe", "~\\..\\..", "C:\\Palm\\\\\\",
};

// SHAPES is the number of shapes and the bound for Below, so it must stay last.
enum PathShape { TERMINATED, UNTERMINATED, FILLED, LONGEST, NOTHING, SHAPES };

// Writes text in one of the shapes, within the cb bytes given.
static std::string _WritePath(hostile::Draw &d, const std::string &text, char *pszPath, int cb)
{
    int nShape = (int)d.Below(SHAPES);
    std::string written = text;
    // With "C" and cb 8 the text becomes "Cxxxxxxx": FILLED writes those 8 bytes without a
    // terminator, LONGEST writes 7 and a terminator.
    if (nShape == FILLED || nShape == LONGEST)      // the whole buffer, or all but the terminator
        written.append(cb > (int)text.size() ? cb - text.size() : 0, 'x');
    int cch = (int)written.size();
    // Returns before any write, so cb is at least 1 below and cb - 1 cannot go negative.
    if (nShape == NOTHING || cb <= 0)
        return "nothing written";
    if (nShape == FILLED || nShape == UNTERMINATED) {
        cch = cch < cb ? cch : cb;
        memcpy(pszPath, written.data(), cch);
        return "no terminator: \"" + written.substr(0, cch) + "\"";
    }
    cch = cch < cb - 1 ? cch : cb - 1;
    memcpy(pszPath, written.data(), cch);
    pszPath[cch] = '\0';
    return "terminated at " + std::to_string(cch) + ": \"" + written.substr(0, cch) + "\"";
}

bool HostileExecPath(const Config &cfg, char *pszPath, int *pcbPath, int *pnResult,
                     std::string *pNote)
{
    unsigned long nSeed = HostileSeed(cfg);
    if (!nSeed || !pszPath || !pcbPath)
        return false;
    hostile::Draw d = hostile::NextCall(nSeed, "CmGetHotSyncExecPath");
    if (!hostile::Hostile(nSeed, d))
        return false;
    // The caller's size, read before *pcbPath is overwritten; it bounds the write and feeds the
    // size table.
    int cb = *pcbPath;
    // Text, shape, result and size are drawn in this order from one Draw, so adding or moving a
    // draw changes what an existing seed answers.
    std::string text = d.Pick(s_rgpszPaths), path = cfg.Get("HotSyncPath");
    for (size_t at; (at = text.find('~')) != std::string::npos;)
        text.replace(at, 1, path);
    std::string shape = _WritePath(d, text, pszPath, cb);
    static const int rgnResults[] = {0, 0, 0, -1010, -1, -1001, 1, INT_MIN, INT_MAX};
    *pnResult = d.Chance(10) ? hostile::OddCode(d) : d.Pick(rgnResults);
    // Drawn independently of the shape and the result, so the size may contradict what was
    // written.
    const int rgnSizes[] = {(int)text.size(), (int)text.size() + 1, 0, -1, INT_MIN, INT_MAX,
                            cb, cb * 2, 1, cb};
    *pcbPath = d.Pick(rgnSizes);
    *pNote += " [hostile: " + shape + "]";
    return true;
}

}  // namespace sim
