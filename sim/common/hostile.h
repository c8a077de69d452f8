// Hostile answers for the stand-ins: a seed in a stand-in's settings
// (Hostile=N) makes it draw the shape of every answer it gives from a
// table of shapes for that entry point. A draw depends only on the seed,
// the entry point and how often that entry point was called before, so
// the same seed and the same calls always give the same answers.
#pragma once
#include <windows.h>
#include <limits.h>
#include <stddef.h>

namespace hostile {

class Draw {
public:
    Draw(unsigned long nSeed, const char *pszEntry, unsigned long nCall);
    unsigned Next();                        // 32 bits
    unsigned Below(unsigned n);             // 0 .. n - 1 (0 for n 0)
    bool Chance(unsigned nPercent);
    template <typename T, size_t N> const T &Pick(const T (&rg)[N]) { return rg[Below(N)]; }
private:
    unsigned long long m_state;
};

// The draw for the next call of pszEntry in this module (the count is kept
// per entry point, for the life of the loaded module).
Draw NextCall(unsigned long nSeed, const char *pszEntry);

// How many answers in a hundred a seed makes hostile: the same for every
// stand-in, so that some seeds are mostly sane and others mostly not.
unsigned Hostility(unsigned long nSeed);

// True when this answer is to be hostile.
bool Hostile(unsigned long nSeed, Draw &d);

// Result codes that no interface documents, for entry points whose codes
// are numbers: 0 is not among them.
extern const int kOddCodes[];
extern const size_t kOddCodeCount;
int OddCode(Draw &d);

// With a small chance per seed, one of the named entry points disappears
// from the module's export table at its load: GetProcAddress finds it no
// more. Returns the name hidden, or nullptr.
const char *HideDrawn(HMODULE hModule, unsigned long nSeed, const char *const *rgpszNames,
                      size_t cNames, unsigned nPercent);

// Takes the export of that name out of the module's table.
bool HideExport(HMODULE hModule, const char *pszName);

}  // namespace hostile
