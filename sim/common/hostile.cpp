/*
 * Turns a numeric seed into repeatable choices: whether an answer is hostile, which odd code it
 * carries and whether an export disappears. NextCall looks up how often a name was asked for and
 * builds a Draw from seed, name and count; Hostile and OddCode then take values from that Draw in
 * turn. The counts live in a static table, while Hostility and HideDrawn build their own Draw with
 * count 0 and so repeat their choice for the same seed.
 */
#include "hostile.h"
#include <string.h>

namespace hostile {

// One SplitMix64 step: the added constant moves a state of 0 off 0, and the rounds spread small
// input differences over the word.
static unsigned long long _Mix(unsigned long long x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// 64-bit FNV-1a; the cast keeps bytes above 127 from being sign-extended into the hash.
static unsigned long long _Hash(const char *psz)
{
    unsigned long long h = 0xCBF29CE484222325ull;
    for (; *psz; psz++)
        h = (h ^ (unsigned char)*psz) * 0x100000001B3ull;
    return h;
}

Draw::Draw(unsigned long nSeed, const char *pszEntry, unsigned long nCall)
    : m_state(_Mix(_Mix(nSeed) ^ _Hash(pszEntry)) ^ _Mix(nCall))
{
}

unsigned Draw::Next()
{
    m_state = _Mix(m_state);
    return (unsigned)(m_state >> 32);
}

// Below(0) returns without calling Next, so it leaves the state where it was.
unsigned Draw::Below(unsigned n) { return n ? Next() % n : 0; }

bool Draw::Chance(unsigned nPercent) { return Below(100) < nPercent; }

// Counts per entry point name; a module has a few dozen at most.
Draw NextCall(unsigned long nSeed, const char *pszEntry)
{
    static struct { const char *psz; unsigned long n; } s_rg[64];
    size_t i = 0;
    // The search ends at slot 63 without comparing names, so names after the first 63 share that
    // slot's count.
    while (i < 63 && s_rg[i].psz && strcmp(s_rg[i].psz, pszEntry) != 0)
        i++;
    // Keeps the caller's pointer, not a copy: the name must stay valid as long as the module is
    // loaded.
    s_rg[i].psz = pszEntry;
    return Draw(nSeed, pszEntry, s_rg[i].n++);
}

unsigned Hostility(unsigned long nSeed)
{
    static const unsigned rg[] = {5, 15, 30, 50, 80};
    Draw d(nSeed, "hostility", 0);
    return d.Pick(rg);
}

bool Hostile(unsigned long nSeed, Draw &d) { return d.Chance(Hostility(nSeed)); }

const int kOddCodes[] = {-1, -2, -3, -5, -512, -1001, -1002, -1010, 1, 2, 3, 87, 234, 1223,
                         (int)0x80004005, (int)0x8007048F, INT_MIN, INT_MIN + 1, INT_MAX,
                         0x7FFF, -32768, 65536};
const size_t kOddCodeCount = sizeof(kOddCodes) / sizeof(kOddCodes[0]);

int OddCode(Draw &d)
{
    if (d.Chance(15))
        return (int)d.Next();
    return d.Pick(kOddCodes);
}

bool HideExport(HMODULE hModule, const char *pszName)
{
    BYTE *pBase = (BYTE *)hModule;
    const IMAGE_NT_HEADERS *pNt =
        (const IMAGE_NT_HEADERS *)(pBase + ((const IMAGE_DOS_HEADER *)pBase)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress)
        return false;
    const IMAGE_EXPORT_DIRECTORY *pExp = (const IMAGE_EXPORT_DIRECTORY *)(pBase + dir.VirtualAddress);
    const DWORD *rgName = (const DWORD *)(pBase + pExp->AddressOfNames);
    const WORD *rgOrdinal = (const WORD *)(pBase + pExp->AddressOfNameOrdinals);
    DWORD *rgFunction = (DWORD *)(pBase + pExp->AddressOfFunctions);
    for (DWORD i = 0; i < pExp->NumberOfNames; i++) {
        if (strcmp((const char *)(pBase + rgName[i]), pszName) != 0)
            continue;
        // An empty slot in the address table is an export that is not there.
        DWORD *pSlot = &rgFunction[rgOrdinal[i]], dwOld;
        if (!VirtualProtect(pSlot, sizeof(*pSlot), PAGE_READWRITE, &dwOld))
            return false;
        *pSlot = 0;
        VirtualProtect(pSlot, sizeof(*pSlot), dwOld, &dwOld);
        return true;
    }
    return false;
}

// Seed 0 hides nothing.
const char *HideDrawn(HMODULE hModule, unsigned long nSeed, const char *const *rgpszNames,
                      size_t cNames, unsigned nPercent)
{
    Draw d(nSeed, "hide", 0);
    if (!nSeed || !d.Chance(nPercent))
        return nullptr;
    const char *pszName = rgpszNames[d.Below((unsigned)cNames)];
    return HideExport(hModule, pszName) ? pszName : nullptr;
}

}  // namespace hostile
