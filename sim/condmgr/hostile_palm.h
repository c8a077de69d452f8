// The hostile answers of the Palm Desktop stand-ins (Hostile=SEED in their
// settings). Each returns false when this answer is a sane one, so that
// the stand-in answers as usual; else it has answered and appended a
// remark on the shape to *pNote for the log.
#pragma once
#include <windows.h>
#include <string>
#include "standin.h"

namespace sim {

unsigned long HostileSeed(const Config &cfg);

// At the load: with a small chance an entry point of the table is hidden.
void HostileHide(HMODULE hModule, const Config &cfg, const char *const *rgpszNames, size_t cNames);

// A Conduit Manager entry point that answers a code only: a failure code
// in *pnCode (the call then does nothing else).
bool HostileFailure(const Config &cfg, const char *pszEntry, int *pnCode, std::string *pNote);

// CmGetHotSyncExecPath: what it writes into the buffer of *pcbPath bytes
// (never more), the size it leaves and its result.
bool HostileExecPath(const Config &cfg, char *pszPath, int *pcbPath, int *pnResult,
                     std::string *pNote);

// The install aide: the user count, a user's name, the answer to a file.
bool HostileUserCount(const Config &cfg, int *pnCount, std::string *pNote);
bool HostileUser(const Config &cfg, unsigned nUser, char *pszUser, short *psSize, int *pnResult,
                 std::string *pNote);
bool HostileInstallFile(const Config &cfg, const char *pszFile, int *pnAnswer, std::string *pNote);

}  // namespace sim
