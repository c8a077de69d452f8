// The install aide's hostile answers: user counts and names of every
// length, with results and sizes that agree with them or not, and any
// answer to a file. A folder is always refused, as a real install aide
// refuses what it cannot install.
#include <string.h>
#include "hostile.h"
#include "hostile_palm.h"

namespace sim {

bool HostileUserCount(const Config &cfg, int *pnCount, std::string *pNote)
{
    unsigned long nSeed = HostileSeed(cfg);
    if (!nSeed)
        return false;
    hostile::Draw d = hostile::NextCall(nSeed, "PltGetUserCount");
    if (!hostile::Hostile(nSeed, d))
        return false;
    // Counts past any real installation too: millions, or one that asks
    // for more memory than a 32-bit process has.
    static const int rgn[] = {0, 1, 2, 35, 36, 40, 1000, 1001, 5000, 1000000, 93368087, -1, -5,
                              INT_MIN, INT_MAX};
    *pnCount = d.Chance(20) ? (int)d.Below(50) : d.Pick(rgn);
    *pNote += " [hostile]";
    return true;
}

// A name of cch characters of one kind: letters, format characters,
// bytes above 127, or a mix; never a control character.
static std::string _Name(hostile::Draw &d, size_t cch)
{
    static const char *const rgpszKinds[] = {
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", "%s%n%x%d%p%%",
        "\x80\x81\x8D\x9F\xA0\xC4\xD6\xE9\xFC\xFF", "Ab9 _-.\\/%\xE9\xFF\"'",
    };
    const char *pszKind = d.Pick(rgpszKinds);
    size_t cKind = strlen(pszKind);
    std::string name;
    for (size_t i = 0; i < cch; i++)
        name += pszKind[d.Below((unsigned)cKind)];
    return name;
}

bool HostileUser(const Config &cfg, unsigned nUser, char *pszUser, short *psSize, int *pnResult,
                 std::string *pNote)
{
    unsigned long nSeed = HostileSeed(cfg);
    if (!nSeed || !pszUser || !psSize || *psSize < 0)
        return false;
    hostile::Draw d = hostile::NextCall(nSeed, "PltGetUser");
    if (!hostile::Hostile(nSeed, d))
        return false;
    int cchRoom = *psSize, cchName = (int)d.Below(41);
    std::string name = _Name(d, cchName);
    int cch = cchName < cchRoom ? cchName : cchRoom;
    memcpy(pszUser, name.data(), cch);
    // The terminator after the name, none, at 0, at 1 or at the size given.
    const int rgnEnd[] = {cch, cch, -1, 0, 1, cchRoom};
    int nEnd = d.Pick(rgnEnd);
    if (nEnd >= 0 && nEnd <= cchRoom)
        pszUser[nEnd] = '\0';
    const int rgnResults[] = {cch, cch, cchName, 0, -1, -5, 21, 22, 40, INT_MAX, INT_MIN, cch + 1,
                              cch - 1};
    *pnResult = d.Chance(5) ? hostile::OddCode(d) : d.Pick(rgnResults);
    const short rgsSizes[] = {(short)(cchName + 1), (short)(cchName + 1), (short)cchName, 0, -1,
                              21, 32767, -32768, *psSize};
    *psSize = d.Pick(rgsSizes);
    (void)nUser;
    *pNote += " [hostile: " + std::to_string(cchName) + " characters, " + std::to_string(cch) +
              " written, end " + std::to_string(nEnd) + "]";
    return true;
}

bool HostileInstallFile(const Config &cfg, const char *pszFile, int *pnAnswer, std::string *pNote)
{
    unsigned long nSeed = HostileSeed(cfg);
    if (!nSeed || !pszFile)
        return false;
    hostile::Draw d = hostile::NextCall(nSeed, "PltInstallFile");
    DWORD dwAttr = GetFileAttributesA(pszFile);
    if (dwAttr != INVALID_FILE_ATTRIBUTES && (dwAttr & FILE_ATTRIBUTE_DIRECTORY)) {
        static const int rgnRefusals[] = {-1002, -3, -1};
        *pnAnswer = d.Pick(rgnRefusals);
        *pNote += " [a folder: refused]";
        return true;
    }
    if (!hostile::Hostile(nSeed, d))
        return false;
    static const int rgn[] = {0, -512, -1, -3, -1002, 1, INT_MIN, INT_MAX};
    *pnAnswer = d.Chance(20) ? hostile::OddCode(d) : d.Pick(rgn);
    *pNote += " [hostile]";
    return true;
}

}  // namespace sim
