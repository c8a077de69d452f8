// Conduit registration through the Conduit Manager: a creator's conduit and
// its values, a further named value, and the removal.
#include "core/module.h"
#include "core/trace.h"
#include "core/unattended.h"
#include "palm/palm.h"
#include "Dockhand.h"

#define UNINSTALL_TEXT "HotSync has been shut down. It can be restarted from the Windows " \
                       "Start menu or by rebooting your computer."
#define UNINSTALL_CAPTION "Palm OS conduit uninstall"

// Loads the Conduit Manager and finds an export's principal entry point.
// 0 when found, else the export's result: -1 not loaded, -2 not found.
template <typename F>
static int _FindPrincipal(LPCSTR szLocalPath, const char *pszEntry, F *ppfnEntry)
{
    if (!_NeedCondMgr(szLocalPath))
        return -1;
    *ppfnEntry = _Proc<F>(ghCondMgr, pszEntry);
    if (*ppfnEntry)
        return 0;
    if (_PalmLibraryLost(ghCondMgr)) {
        _Trace(1, "Failed - CondMgr.dll was lost while looking up %s\n", pszEntry);
        return -1;
    }
    _Trace(1, "Failed - CondMgr.dll lacks %s\n", pszEntry);
    return -2;
}

// A setter that an older Conduit Manager lacks leaves its value unstored;
// the conduit is registered all the same, so the export still succeeds.
// Once the Conduit Manager is lost, no setter is found: that is no lack.
static int _MissingSetter(const char *pszEntry, LPCSTR szCreatorID)
{
    if (_PalmLibraryLost(ghCondMgr))
        return -1;
    _Trace(1, "Failed - CondMgr.dll lacks %s, that value of %s is not stored\n", pszEntry,
           szCreatorID);
    return 0;
}

// The Conduit Manager went during the export: what it holds now is not
// known, as when it could not be loaded.
static int _LostCondMgr(LPCSTR szCreatorID)
{
    _Trace(1, "Failed - CondMgr.dll was lost, the calls for %s not all made\n", szCreatorID);
    return -1;
}

// Calls one text setter when there is a value and the entry point exists.
// Returns its answer, 0 when it was not called.
static int _SetCreatorText(LPCSTR szCreatorID, const char *pszEntry, LPCSTR pszValue)
{
    if (!pszValue)
        return 0;
    CMSETCREATORTEXT pfnSet = _Proc<CMSETCREATORTEXT>(ghCondMgr, pszEntry);
    if (!pfnSet)
        return _MissingSetter(pszEntry, szCreatorID);
    int nResult = _CallTwoTextEntry(pfnSet, szCreatorID, pszValue);
    if (_PalmLibraryLost(ghCondMgr))
        return -1;
    _Trace(1, "%s(%s, %s) returns %d\n", pszEntry, szCreatorID, pszValue, nResult);
    return nResult;
}

static int _SetCreatorPriority(LPCSTR szCreatorID, int nPriority)
{
    if (nPriority == 0)
        return 0;
    CMSETCREATORPRIORITY pfnSet = _Proc<CMSETCREATORPRIORITY>(ghCondMgr, "CmSetCreatorPriority");
    if (!pfnSet)
        return _MissingSetter("CmSetCreatorPriority", szCreatorID);
    int nResult = _CallTextNumberEntry(pfnSet, szCreatorID, nPriority);
    if (_PalmLibraryLost(ghCondMgr))
        return -1;
    _Trace(1, "CmSetCreatorPriority(%s, %d) returns %d\n", szCreatorID, nPriority, nResult);
    return nResult;
}

// A registering call that the Conduit Manager refused fails the export:
// what the Conduit Manager holds is then not what the caller asked for.
// Nothing that it did is undone.
static int _ConduitResult(BOOL bRefused, LPCSTR szCreatorID)
{
    if (!bRefused)
        return 0;
    _Trace(1, "Failed - the Conduit Manager refused a call for %s\n", szCreatorID);
    return -1;
}

extern "C" int WINAPI InstallConduit(LPCSTR szLocalPath, LPCSTR szCreatorID, LPCSTR szTitle,
                                     LPCSTR szDirectory, LPCSTR szFile, LPCSTR szRemote,
                                     LPCSTR szName, int nPriority)
{
    _Trace(0, "InstallConduit()\n");
    if (!szName || !szCreatorID) {
        _Trace(1, "Failed - szName=%I64d, szCreatorID=%I64d\n",
               _TracePtr(szName), _TracePtr(szCreatorID));
        return -1;
    }
    CMINSTALLCREATOR pfnInstall;
    if (int nFailed = _FindPrincipal(szLocalPath, "CmInstallCreator", &pfnInstall))
        return nFailed;
    // A creator that is already registered (an upgrade, a reinstall) is
    // answered with an error too, so this answer is traced only: whether
    // the conduit is right is told by the setters.
    int nInstalled = _CallTextNumberEntry(pfnInstall, szCreatorID, 1);
    if (_PalmLibraryLost(ghCondMgr))
        return _LostCondMgr(szCreatorID);
    _Trace(1, "CmInstallCreator returns %d\n", nInstalled);
    BOOL bRefused = FALSE;

    // Every setter runs, whatever the others answered.
    const struct { const char *pszEntry; LPCSTR pszValue; } setters[] = {
        {"CmSetCreatorTitle", szTitle},   {"CmSetCreatorDirectory", szDirectory},
        {"CmSetCreatorFile", szFile},     {"CmSetCreatorRemote", szRemote},
        {"CmSetCreatorName", szName},
    };
    for (const auto &setter : setters)
        bRefused |= _SetCreatorText(szCreatorID, setter.pszEntry, setter.pszValue) != 0;
    bRefused |= _SetCreatorPriority(szCreatorID, nPriority) != 0;
    if (_PalmLibraryLost(ghCondMgr))
        return _LostCondMgr(szCreatorID);
    return _ConduitResult(bRefused, szCreatorID);
}

extern "C" int WINAPI InstallCondRegStr(LPCSTR szLocalPath, LPCSTR szCreatorID,
                                        LPCSTR szRegValue, LPCSTR szRegData)
{
    _Trace(0, "InstallCondRegStr()\n");
    if (!szCreatorID || !szRegValue || !szRegData) {
        _Trace(1, "Failed - szCreatorID=%s, szRegValue=%s, szRegData=%s\n",
               szCreatorID, szRegValue, szRegData);
        return -1;
    }
    CMSETCREATORVALUESTRING pfnSet;
    if (int nFailed = _FindPrincipal(szLocalPath, "CmSetCreatorValueString", &pfnSet))
        return nFailed;
    int nAnswer = _CallThreeTextEntry(pfnSet, szCreatorID, szRegValue, szRegData);
    if (_PalmLibraryLost(ghCondMgr))
        return _LostCondMgr(szCreatorID);
    _Trace(1, "CmSetCreatorValueString returns %d\n", nAnswer);
    return _ConduitResult(nAnswer != 0, szCreatorID);
}

extern "C" int WINAPI UnInstallConduit(LPCSTR szLocalPath, LPCSTR szCreatorID)
{
    _Trace(0, "UnInstallConduit()\n");
    if (!szCreatorID) {
        _Trace(1, "Failed - szCreatorID=%I64d\n", _TracePtr(szCreatorID));
        return -1;
    }
    CMREMOVECONDUITBYCREATORID pfnRemove;
    if (int nFailed = _FindPrincipal(szLocalPath, "CmRemoveConduitByCreatorID", &pfnRemove))
        return nFailed;

    // A HotSync Manager that did not stop may still use the conduit and
    // write its settings back: the removal waits for a later call.
    int nStopped = StartHotSync(szLocalPath, 0, NULL, NULL, NULL);
    if (nStopped < 0) {
        _Trace(1, "Failed - HotSync Manager did not stop, conduit of %s not removed\n", szCreatorID);
        return -1;
    }
    if (_PalmLibraryLost(ghCondMgr))
        return _LostCondMgr(szCreatorID);
    _Trace(1, "removing conduit szCreatorID=%s\n", szCreatorID);
    int nAnswer = _CallTextEntry(pfnRemove, szCreatorID);
    if (_PalmLibraryLost(ghCondMgr))
        return _LostCondMgr(szCreatorID);
    _Trace(1, "CmRemoveConduitByCreatorID() returns %d\n", nAnswer);
    // A creator that the Conduit Manager does not know (an uninstall run a
    // second time) leaves nothing to remove, so an error does not fail the
    // uninstall.
    if (nAnswer != 0)
        _Trace(1, "no conduit of %s removed (error %d): counted as uninstalled\n", szCreatorID,
               nAnswer);
    if (nStopped > 0)
        _MessageBox(GetFocus(), UNINSTALL_TEXT, UNINSTALL_CAPTION,
                    MB_SYSTEMMODAL | MB_ICONINFORMATION);
    return 0;
}
