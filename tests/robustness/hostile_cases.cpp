// The hostile input table: every export, every text position, every kind
// of text a careless or hostile setup script can pass, each text ending
// right before a no-access page, the other arguments sane. A case passes
// when the call returns a documented result and wrote nowhere but into the
// library's own state. Cases that take szLocalPath first run with no
// Conduit Manager found by name, each in a fresh load, so that the path is
// used (a private copy) rather than ignored.
#include "host.h"
#include <stdio.h>
#include <string.h>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace robust {
namespace {

typedef std::vector<LPCSTR> Texts;
typedef std::function<bool(const Dll &, DWORD_PTR)> Check;

struct Entry {
    const char *name;
    std::vector<const char *> params;           // the text parameters, in order
    std::vector<std::string> sane;              // and their sane values
    std::function<DWORD_PTR(const Dll &, const Texts &)> call;
    Check valid;                                // the result is a documented one
    bool bLocalPathFirst = true;
};

Check OneOf(std::initializer_list<int> values)
{
    std::vector<int> ok(values);
    return [ok](const Dll &, DWORD_PTR r) {
        for (int v : ok)
            if ((int)r == v)
                return true;
        return false;
    };
}

std::vector<Entry> Entries(const StagePaths &p)
{
    const char *kTitle = "Tallyrix Ledger", *kApp = "Tallyrix Setup";
    std::vector<Entry> v;
    v.push_back({"GetCorePath", {"szLocalPath"}, {p.local},
                 [](const Dll &d, const Texts &t) { return (DWORD_PTR)d.GetCorePath(t[0]); },
                 [](const Dll &d, DWORD_PTR r) { return r == (DWORD_PTR)d.CorePath(); }});
    v.push_back({"GetUserList", {"szLocalPath"}, {p.local},
                 [](const Dll &d, const Texts &t) { return (DWORD_PTR)d.GetUserList(t[0]); },
                 [](const Dll &, DWORD_PTR r) {
                     return r && (!strcmp((LPCSTR)r, "") || !strcmp((LPCSTR)r, "Home\r\nWork\r\n"));
                 }});
    v.push_back({"InstallConduit",
                 {"szLocalPath", "szCreatorID", "szTitle", "szDirectory", "szFile", "szRemote", "szName"},
                 {p.local, kCreator, kTitle, "Tallyrix", "TallyrixSync.dll", "TallyrixDB", "Tallyrix"},
                 [](const Dll &d, const Texts &t) {
                     return (DWORD_PTR)d.InstallConduit(t[0], t[1], t[2], t[3], t[4], t[5], t[6], 2);
                 },
                 OneOf({0, -1, -2})});
    v.push_back({"InstallFile", {"szLocalPath", "lpszUser", "lpszFile"}, {p.local, kUser, p.PalmFiles()},
                 [](const Dll &d, const Texts &t) { return (DWORD_PTR)d.InstallFile(t[0], t[1], t[2]); },
                 OneOf({0, -1})});
    // The path stored is used by the next export that loads the Conduit Manager.
    v.push_back({"SetLocalPath", {"szLocalPath"}, {p.local},
                 [](const Dll &d, const Texts &t) {
                     int r = d.SetLocalPath(t[0]);
                     d.GetCorePath(nullptr);
                     return (DWORD_PTR)r;
                 },
                 OneOf({0})});
    v.push_back({"StartHotSync", {"szLocalPath", "szAppName", "szMessage", "szWindowClass"},
                 {p.local, kApp, "HotSync Manager will be closed.", kHotSyncClass},
                 [](const Dll &d, const Texts &t) {
                     return (DWORD_PTR)d.StartHotSync(t[0], 0, t[1], t[2], t[3]);
                 },
                 OneOf({1, 0, -1})});
    v.push_back({"UnInstallConduit", {"szLocalPath", "szCreatorID"}, {p.local, kCreator},
                 [](const Dll &d, const Texts &t) { return (DWORD_PTR)d.UnInstallConduit(t[0], t[1]); },
                 OneOf({0, -1, -2})});
    v.push_back({"InstallCondRegStr", {"szLocalPath", "szCreatorID", "szRegValue", "szRegData"},
                 {p.local, kCreator, "Server", "sync.example"},
                 [](const Dll &d, const Texts &t) {
                     return (DWORD_PTR)d.InstallCondRegStr(t[0], t[1], t[2], t[3]);
                 },
                 OneOf({0, -1, -2})});
    v.push_back({"PPCAppPresent", {}, {}, [](const Dll &d, const Texts &) { return (DWORD_PTR)d.PPCAppPresent(); },
                 OneOf({0, 3, 1223, (int)E_FAIL}), false});
    v.push_back({"PPCAppPresent, no application", {}, {},
                 [&p](const Dll &d, const Texts &) {
                     int r = 0;
                     CallByName(d, p, "PPCAppPresentNoApp", &r);
                     return (DWORD_PTR)r;
                 },
                 OneOf({3}), false});
    auto ppcInstall = [](const Dll &d, const Texts &t) { return (DWORD_PTR)d.PPCInstallFile(t[0], t[1], 1); };
    v.push_back({"PPCInstallFile", {"lpszLocalFile", "lpszCEPath"}, {p.DeviceFile(), kDevicePath},
                 ppcInstall, OneOf({0, (int)E_FAIL, 1201, 1223}), false});
    // A wildcard, and a device folder that cannot be made.
    v.push_back({"PPCInstallFile, no parent folder", {"lpszLocalFile", "lpszCEPath"},
                 {p.DeviceFiles(), kNoParentPath}, ppcInstall, OneOf({0, (int)E_FAIL, 1201, 1223}),
                 false});
    return v;
}

const char *const kVariants[] = {
    "missing", "empty", "259 characters", "260 characters", "300 characters", "4000 characters",
    "\"%s%n%x\"", "non-ASCII bytes", "a final backslash", "final backslashes", "final dots",
    "a final \"\\..\"", "dots alone",
};
const size_t kVariantCount = sizeof(kVariants) / sizeof(kVariants[0]);

// The text of a variant made from a position's sane value; false for none.
bool MakeText(size_t v, const std::string &sane, std::string *pOut)
{
    static const size_t rgcch[] = {259, 260, 300, 4000};
    static const char *const rgpszEnds[] = {"\\", "\\\\\\", "...", "\\.."};
    if (v == 0)
        return false;
    if (v == 1) {
        *pOut = "";
    } else if (v <= 5) {
        *pOut = sane.substr(0, rgcch[v - 2]);         // the sane text, filled up
        pOut->append(rgcch[v - 2] - pOut->size(), 'x');
    } else if (v == 6) {
        *pOut = "%s%n%x";
    } else if (v == 7) {
        *pOut = sane + " \xC4\xD6\xFC\xE9\xA0\xFF\x80\x81\x8D";
    } else if (v <= 11) {
        *pOut = sane + rgpszEnds[v - 8];
    } else {
        *pOut = "...";
    }
    return true;
}

struct Case {
    size_t entry;
    int pos;                // the text under test; -1 for an export without texts
    size_t variant;
    bool StageB(const std::vector<Entry> &e) const { return pos == 0 && e[entry].bLocalPathFirst; }
};

// Every case, those with the Conduit Manager found by name first.
std::vector<Case> Cases(const std::vector<Entry> &entries)
{
    std::vector<Case> all[2];
    for (size_t e = 0; e < entries.size(); e++) {
        if (entries[e].params.empty())
            all[0].push_back({e, -1, 0});
        for (size_t pos = 0; pos < entries[e].params.size(); pos++)
            for (size_t v = 0; v < kVariantCount; v++) {
                Case c{e, (int)pos, v};
                all[c.StageB(entries)].push_back(c);
            }
    }
    all[0].insert(all[0].end(), all[1].begin(), all[1].end());
    return all[0];
}

// Runs the call with a filled area in this frame, above the export's own:
// a write past the export's stack buffers that did not crash shows there.
__attribute__((noinline)) DWORD_PTR CallWithCanary(const Entry &e, const Dll &d, const Texts &t,
                                                   bool *pbCanary)
{
    volatile BYTE rgbCanary[8192];
    for (size_t i = 0; i < sizeof(rgbCanary); i++)
        rgbCanary[i] = (BYTE)(0xA5 ^ i);
    DWORD_PTR r = e.call(d, t);
    *pbCanary = true;
    for (size_t i = 0; i < sizeof(rgbCanary); i++)
        *pbCanary = *pbCanary && rgbCanary[i] == (BYTE)(0xA5 ^ i);
    return r;
}

// Returns what went wrong, empty when nothing did.
std::string RunCase(const Dll &d, const Entry &e, const Case &c, DWORD_PTR *pResult)
{
    std::vector<std::unique_ptr<GuardedText>> args;
    Texts texts;
    for (size_t i = 0; i < e.sane.size(); i++) {
        std::string text = e.sane[i];
        bool bGiven = (int)i != c.pos || MakeText(c.variant, e.sane[i], &text);
        args.emplace_back(new GuardedText(bGiven ? &text : nullptr));
        texts.push_back(args.back()->Get());
    }
    std::vector<ByteRange> allowed = d.PathBuffers();
    std::vector<BYTE> before = d.Data().Take();
    bool bCanary = false;
    *pResult = CallWithCanary(e, d, texts, &bCanary);
    std::string what, changes = d.Data().Changes(before, d.Data().Take(), allowed, (void *)*pResult);
    for (size_t i = 0; i < args.size(); i++)
        if (!args[i]->Unchanged())
            what += std::string(" wrote into ") + e.params[i] + ";";
    if (!bCanary)
        what += " wrote past its stack;";
    if (!changes.empty())
        what += " changed library data:" + changes + ";";
    if (!d.PathsTerminated())
        what += " left a path buffer unterminated;";
    if (!HeapsValid())
        what += " left a heap damaged;";
    if (!e.valid(d, *pResult))
        what += " returned an undocumented result;";
    return what;
}

}  // namespace

int RunHostile(const StagePaths &p, int nFrom)
{
    std::vector<Entry> entries = Entries(p);
    std::vector<Case> cases = Cases(entries);
    printf("cases %u\n", (unsigned)cases.size());
    std::unique_ptr<Dll> warm;      // the load that the cases with a Conduit Manager share
    for (size_t n = nFrom; n < cases.size(); n++) {
        const Case &c = cases[n];
        const Entry &e = entries[c.entry];
        std::string name = std::string(e.name) + "(" + (c.pos < 0 ? "" : e.params[c.pos]) +
                           (c.pos < 0 ? "" : ": ") + (c.pos < 0 ? "" : kVariants[c.variant]) + ")";
        printf("begin %u %s\n", (unsigned)n, name.c_str());
        fflush(stdout);
        std::string what;
        DWORD_PTR r = 0;
        if (c.StageB(entries)) {
            warm.reset();
            EnterStage(p, false);
            Dll d;
            what = d.Loaded() ? RunCase(d, e, c, &r) : " Dockhand.dll not loaded;";
        } else {
            if (!warm) {
                EnterStage(p, true);
                warm.reset(new Dll);
                if (warm->Loaded()) {
                    NameStageCondMgr(*warm, p);
                    WarmUp(*warm, p);
                }
            }
            what = warm->Loaded() ? RunCase(*warm, e, c, &r) : " Dockhand.dll not loaded;";
        }
        printf("end %u %s %s = %d%s\n", (unsigned)n, what.empty() ? "ok" : "FAIL", name.c_str(),
               (int)r, what.c_str());
        fflush(stdout);
    }
    printf("done\n");
    fflush(stdout);
    return 0;
}

}  // namespace robust
