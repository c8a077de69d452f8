// CondMgr.dll stand-in: a Conduit Manager that keeps its conduits in a plain
// text store, answers a configured HotSync Manager path, fails chosen calls
// on request and logs every call. SIM_WITHOUT_<entry point> builds a copy
// that lacks that entry point.
#include "standin.h"
#include "hostile_palm.h"
#include <map>
#include <stdlib.h>
#include <string.h>

#define ERR_UNKNOWN_CREATOR  (-1001)    // no conduit for this creator ID
#define ERR_BAD_ARGUMENT     (-1002)    // a text or pointer is missing
#define ERR_BUFFER_TOO_SMALL (-1010)    // the size then holds the size needed

// Set by LogLoad at process attach; _Config needs it to find the settings file beside this DLL.
static HMODULE ghSelf;

// Reads the settings file anew for each call, so an edited file takes effect at the next call
// without reloading the DLL.
static sim::Config _Config()
{
    return sim::Config(ghSelf, "DOCKHAND_CONDMGR_INI", "CondMgr.ini", "CondMgr.log");
}

// The code that Fail= gives this call of pszEntry: "Entry:code" fails every
// call, "Entry:code:N" only the Nth call made to this loaded copy.
static bool _Failure(const sim::Config &cfg, const char *pszEntry, int *pnCode)
{
    // Counts from 1 and goes up on each check, whether or not a Fail line matches, so that N means
    // the Nth call.
    static std::map<std::string, int> s_calls;
    int nCall = ++s_calls[pszEntry];
    for (const std::string &fail : cfg.All("Fail")) {
        size_t colon = fail.find(':');
        // The text before the colon must equal the whole entry point name, case included; a line
        // without a colon is ignored.
        if (colon == std::string::npos || fail.compare(0, colon, pszEntry) != 0)
            continue;
        char *pEnd;
        // Base 0 accepts decimal and 0x numbers. "CmInstallCreator:-1001:2" gives nCode -1001 and
        // nOnly 2, so the first call passes and the second fails; without ":2", nOnly is 0 and
        // each call fails.
        int nCode = (int)strtol(fail.c_str() + colon + 1, &pEnd, 0);
        int nOnly = *pEnd == ':' ? (int)strtol(pEnd + 1, nullptr, 0) : 0;
        if (nOnly == 0 || nOnly == nCall) {
            *pnCode = nCode;
            return true;
        }
    }
    // Reached when no Fail line applies, so a configured code takes precedence over a drawn one.
    return sim::HostileFailure(cfg, pszEntry, pnCode, nullptr);
}

// The conduit store: a [creator ID] line, then its Key=Value lines.
class Store {
public:
    // Loads the whole store into memory. Settings that stand before the first [creator ID] line
    // belong to no conduit and are dropped, as are lines without "=", so the next Save leaves them
    // out.
    explicit Store(const sim::Config &cfg) : m_path(cfg.Get("Store", cfg.Beside("Conduits.txt").c_str()))
    {
        sim::Setting setting;
        for (const std::string &line : sim::ReadLines(m_path)) {
            // ParseSetting gets false here because "#" and ";" are ordinary characters in a stored
            // title or path.
            if (line.size() > 1 && line[0] == '[' && line.back() == ']')
                m_conduits.push_back({line.substr(1, line.size() - 2), {}});
            else if (!m_conduits.empty() && sim::ParseSetting(line, false, &setting))
                m_conduits.back().values.push_back(setting);
        }
    }

    // Installing an ID that is already there keeps its other values and replaces its Type, so a
    // repeated install succeeds without making a second entry.
    void Install(const char *pszID, int nType)
    {
        if (!Find(pszID))
            m_conduits.push_back({pszID, {}});
        Set(pszID, "Type", std::to_string(nType));
    }

    // Replaces the value in place or appends a new key, which keeps the order of the lines in the
    // file. It does not create a conduit: an ID that was never installed gives
    // ERR_UNKNOWN_CREATOR.
    int Set(const char *pszID, const std::string &key, const std::string &value)
    {
        Conduit *pConduit = Find(pszID);
        if (!pConduit)
            return ERR_UNKNOWN_CREATOR;
        for (sim::Setting &s : pConduit->values)
            if (s.key == key) {
                s.value = value;
                return 0;
            }
        pConduit->values.push_back({key, value});
        return 0;
    }

    int Remove(const char *pszID)
    {
        Conduit *pConduit = Find(pszID);
        if (!pConduit)
            return ERR_UNKNOWN_CREATOR;
        // Find returns a pointer into the vector's own storage, so its distance from data() is the
        // index to erase. The pointer must not be used after this.
        m_conduits.erase(m_conduits.begin() + (pConduit - m_conduits.data()));
        return 0;
    }

    // Rewrites the file in the form that the constructor reads: header line, settings, then a
    // blank line, which ParseSetting skips for want of "=".
    void Save() const
    {
        FILE *f = fopen(m_path.c_str(), "w");
        if (!f)
            return;
        for (const Conduit &c : m_conduits) {
            fprintf(f, "[%s]\n", c.id.c_str());
            for (const sim::Setting &s : c.values)
                fprintf(f, "%s=%s\n", s.key.c_str(), s.value.c_str());
            fprintf(f, "\n");
        }
        fclose(f);
    }

private:
    struct Conduit {
        std::string id;
        std::vector<sim::Setting> values;
    };
    // Compares IDs with case. The pointer returned is good until m_conduits next grows or shrinks.
    Conduit *Find(const char *pszID)
    {
        for (Conduit &c : m_conduits)
            if (c.id == pszID)
                return &c;
        return nullptr;
    }
    std::string m_path;
    std::vector<Conduit> m_conduits;
};

// One call that works on the store: a configured failure first, then a
// missing creator ID, then fnChange, whose success is saved.
template <typename F>
static int _Change(const sim::Config &cfg, const char *pszEntry, const char *pszID, F fnChange)
{
    int nCode;
    if (_Failure(cfg, pszEntry, &nCode))
        return nCode;
    if (!pszID)
        return ERR_BAD_ARGUMENT;
    // Loaded after the two checks and dropped at the end of the call, so the file is the one place
    // where conduits persist between calls.
    Store store(cfg);
    int nResult = fnChange(store);
    // A change that fails leaves the file untouched.
    if (nResult == 0)
        store.Save();
    return nResult;
}

static int _SetText(const char *pszEntry, const char *pszKey, const char *pszID, const char *pszValue)
{
    sim::Config cfg = _Config();
    int nResult = _Change(cfg, pszEntry, pszID, [&](Store &store) {
        // Runs after _Change has ruled out a null ID. The null test on the value must come before
        // Set, whose std::string parameter cannot be built from a null pointer; an empty text is
        // stored as it is.
        return pszValue ? store.Set(pszID, pszKey, pszValue) : ERR_BAD_ARGUMENT;
    });
    cfg.Log(sim::Format("%s(%s, %s) = %d", pszEntry, sim::Text(pszID).c_str(),
                        sim::Text(pszValue).c_str(), nResult));
    return nResult;
}

// Copies the configured path into the caller's buffer of *pcbPath bytes.
// Unterminated=1 copies as much as fits and no terminator, as a faulty
// manager would.
[[maybe_unused]] static int _AnswerPath(const sim::Config &cfg, char *pszPath, int *pcbPath)
{
    // The size is signed, so a negative one is refused before it can reach memcpy as a huge count.
    if (!pszPath || !pcbPath || *pcbPath < 0)
        return ERR_BAD_ARGUMENT;
    std::string path = cfg.Get("HotSyncPath");
    int cch = (int)path.size();
    if (cfg.Number("Unterminated", 0)) {
        *pcbPath = cch < *pcbPath ? cch : *pcbPath;
        memcpy(pszPath, path.data(), *pcbPath);
        return 0;
    }
    // The terminator must fit too. A path of 20 characters with a buffer of 20 writes nothing and
    // reports size 21; with a buffer of 21 it is copied and the size becomes 20, which leaves the
    // terminator out.
    if (cch + 1 > *pcbPath) {
        *pcbPath = cch + 1;
        return ERR_BUFFER_TOO_SMALL;
    }
    memcpy(pszPath, path.c_str(), cch + 1);
    *pcbPath = cch;
    return 0;
}

#ifndef SIM_WITHOUT_CmGetHotSyncExecPath
extern "C" int WINAPI CmGetHotSyncExecPath(char *pszPath, int *pcbPath)
{
    sim::Config cfg = _Config();
    // Kept for the log line, because the branches below overwrite *pcbPath.
    int cbIn = pcbPath ? *pcbPath : 0;
    int nResult;
    std::string note, path = cfg.Get("HotSyncPath");
    // The order sets the precedence: a hostile answer, then a failure, then WritesNothing, then
    // the ordinary path. The first branch is empty because HostileExecPath has already filled in
    // buffer, size, result and note.
    if (sim::HostileExecPath(cfg, pszPath, pcbPath, &nResult, &note)) {
    } else if (_Failure(cfg, "CmGetHotSyncExecPath", &nResult)) {
        // A caller that asks again with the reported size needs this value even when the failure
        // is configured; RequiredSize replaces it with a chosen one.
        if (nResult == ERR_BUFFER_TOO_SMALL && pcbPath)
            *pcbPath = (int)cfg.Number("RequiredSize", (long)path.size() + 1);
        path.clear();                   // nothing written, whatever the code
    } else if (cfg.Number("WritesNothing", 0) && pszPath && pcbPath && *pcbPath >= 0) {
        // Success and the path's length, but nothing in the buffer.
        *pcbPath = (int)path.size();
        nResult = 0;
        note = " [wrote nothing]";
        path.clear();
    } else {
        nResult = _AnswerPath(cfg, pszPath, pcbPath);
    }
    // The path is logged for result 0 alone. The note is joined on outside Format, whose fixed
    // buffer would cut a long one.
    cfg.Log(sim::Format("CmGetHotSyncExecPath(size %d) = %d, size %d, path %s", cbIn, nResult,
                        pcbPath ? *pcbPath : 0, nResult == 0 ? path.c_str() : "") +
            note);
    return nResult;
}
#endif

#ifndef SIM_WITHOUT_CmInstallCreator
extern "C" int WINAPI CmInstallCreator(const char *pszID, int nType)
{
    sim::Config cfg = _Config();
    int nResult = _Change(cfg, "CmInstallCreator", pszID, [&](Store &store) {
        store.Install(pszID, nType);
        return 0;
    });
    cfg.Log(sim::Format("CmInstallCreator(%s, %d) = %d", sim::Text(pszID).c_str(), nType, nResult));
    return nResult;
}
#endif

// Like the other setters, needs a CmInstallCreator for the same ID first; else the result is
// ERR_UNKNOWN_CREATOR.
extern "C" int WINAPI CmSetCreatorTitle(const char *pszID, const char *pszTitle)
{
    return _SetText("CmSetCreatorTitle", "Title", pszID, pszTitle);
}

extern "C" int WINAPI CmSetCreatorDirectory(const char *pszID, const char *pszDirectory)
{
    return _SetText("CmSetCreatorDirectory", "Directory", pszID, pszDirectory);
}

extern "C" int WINAPI CmSetCreatorFile(const char *pszID, const char *pszFile)
{
    return _SetText("CmSetCreatorFile", "File", pszID, pszFile);
}

#ifndef SIM_WITHOUT_CmSetCreatorRemote
extern "C" int WINAPI CmSetCreatorRemote(const char *pszID, const char *pszRemote)
{
    return _SetText("CmSetCreatorRemote", "Remote", pszID, pszRemote);
}
#endif

extern "C" int WINAPI CmSetCreatorName(const char *pszID, const char *pszName)
{
    return _SetText("CmSetCreatorName", "Name", pszID, pszName);
}

extern "C" int WINAPI CmSetCreatorPriority(const char *pszID, int nPriority)
{
    sim::Config cfg = _Config();
    int nResult = _Change(cfg, "CmSetCreatorPriority", pszID, [&](Store &store) {
        return store.Set(pszID, "Priority", std::to_string(nPriority));
    });
    cfg.Log(sim::Format("CmSetCreatorPriority(%s, %d) = %d", sim::Text(pszID).c_str(), nPriority,
                        nResult));
    return nResult;
}

#ifndef SIM_WITHOUT_CmSetCreatorValueString
extern "C" int WINAPI CmSetCreatorValueString(const char *pszID, const char *pszValueName,
                                              const char *pszData)
{
    sim::Config cfg = _Config();
    int nResult = _Change(cfg, "CmSetCreatorValueString", pszID, [&](Store &store) {
        // Both pointers are tested before they are turned into std::string.
        if (!pszValueName || !pszData)
            return ERR_BAD_ARGUMENT;
        // The prefix keeps the caller's names apart from the fixed keys: a value named "Title" is
        // stored as "Value.Title" and leaves the conduit's Title alone.
        return store.Set(pszID, std::string("Value.") + pszValueName, pszData);
    });
    cfg.Log(sim::Format("CmSetCreatorValueString(%s, %s, %s) = %d", sim::Text(pszID).c_str(),
                        sim::Text(pszValueName).c_str(), sim::Text(pszData).c_str(), nResult));
    return nResult;
}
#endif

#ifndef SIM_WITHOUT_CmRemoveConduitByCreatorID
extern "C" int WINAPI CmRemoveConduitByCreatorID(const char *pszID)
{
    sim::Config cfg = _Config();
    int nResult = _Change(cfg, "CmRemoveConduitByCreatorID", pszID,
                          [&](Store &store) { return store.Remove(pszID); });
    cfg.Log(sim::Format("CmRemoveConduitByCreatorID(%s) = %d", sim::Text(pszID).c_str(), nResult));
    return nResult;
}
#endif

// The names from which HostileHide may draw one. If the drawn name is absent from this build's
// exports, HideExport returns false and nothing is hidden.
static const char *const s_rgpszEntries[] = {
    "CmGetHotSyncExecPath", "CmInstallCreator", "CmSetCreatorTitle", "CmSetCreatorDirectory",
    "CmSetCreatorFile", "CmSetCreatorRemote", "CmSetCreatorName", "CmSetCreatorPriority",
    "CmSetCreatorValueString", "CmRemoveConduitByCreatorID",
};

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID)
{
    // Must come first: at process attach it stores ghSelf, which the _Config call below depends
    // on.
    sim::LogLoad(hinstDLL, fdwReason, &ghSelf, _Config);
    // Done during attach, so the export is gone before LoadLibrary returns and the caller can look
    // it up.
    if (fdwReason == DLL_PROCESS_ATTACH)
        sim::HostileHide(hinstDLL, _Config(), s_rgpszEntries, sizeof(s_rgpszEntries) / sizeof(s_rgpszEntries[0]));
    return TRUE;
}
