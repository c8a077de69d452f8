// What the fuzz holds every export call to, whatever the outside libraries
// answered: a documented result; a device that keeps every target's old
// contents or its whole new file and loses no other file; no file put in
// place whose end or close the device refused; no device folder created
// that the device reported as a folder; no transfer file left behind over a
// working link; a result of 0 only when every file is in place or queued,
// or when the conduit calls were made and none refused (an uninstall's
// removal may be); a connection ended and its keys and files closed, and
// nothing else done once the user cancelled during a box; a registry value
// read as the device wrote it, and no "not installed" where the link was
// lost under the lookup; texts returned that end within their buffers; no
// more user names asked for than a HotSync installation has users; a core
// path that the Conduit Manager wrote, and its private copy released; and
// a trace whose lines all end in CR LF, that begins with the call's own
// line, that holds the device path checked in a whole line and that ends a
// failed call on a "Failed - ..." line.
#include <malloc.h>
#include <set>
#include <stdlib.h>
#include <string.h>
#include "fixture.h"
#include "fuzz.h"

namespace robust {
namespace {

const int kEFail = (int)0x80004005;

typedef std::vector<std::string> Problems;

bool _Starts(const std::string &s, const char *pszHead) { return s.compare(0, strlen(pszHead), pszHead) == 0; }

// The number after ") = " in a log line (decimal, or hex after 0x).
long long _Answer(const std::string &line)
{
    size_t at = line.rfind(") = ");
    if (at == std::string::npos)
        return 0;
    const char *psz = line.c_str() + at + 4;
    return psz[0] == '0' && psz[1] == 'x' ? (long long)strtoull(psz, nullptr, 16) : strtoll(psz, nullptr, 10);
}

// The first quoted argument of a log line.
std::string _Quoted(const std::string &line)
{
    size_t from = line.find("(\""), to = line.rfind("\")");
    return from == std::string::npos || to == std::string::npos || to < from + 2 ? "" : line.substr(from + 2, to - from - 2);
}

std::vector<std::string> _Calls(const FuzzSeen &s, const char *pszEntry)
{
    std::vector<std::string> v;
    for (const std::string &line : s.rapi)
        if (_Starts(line, pszEntry) && line[strlen(pszEntry)] == '(')
            v.push_back(line);
    return v;
}

bool _Noted(const FuzzSeen &s, const char *pszNote)
{
    for (const std::string &line : s.rapi)
        if (line.find(pszNote) != std::string::npos)
            return true;
    return false;
}

// CeRapiInitEx's own failure, handed back as the export's result; 0 when it
// succeeded or was not called.
long _InitFailure(const FuzzSeen &s)
{
    std::vector<std::string> v = _Calls(s, "CeRapiInitEx");
    return v.empty() ? 0 : (long)_Answer(v.back());
}

// Whether an attempt's outcome, as CeRapiInitEx's line notes it, is a
// failure: that attempt is no device.
bool _FailedOutcome(const std::string &line)
{
    size_t at = line.find("hrRapiInit 0x");
    return at != std::string::npos && strtoul(line.c_str() + at + 13, nullptr, 16) >= 0x80000000u;
}

// The calls that need a device at the other end of the link.
bool _DeviceCall(const std::string &line)
{
    for (const char *psz : {"CeRapiInitEx(", "CeRapiUninit(", "CeGetLastError(", "CeRapiGetError("})
        if (_Starts(line, psz))
            return false;
    return true;
}

// Every connection attempt begun is ended once, with nothing of it left
// open; none is ended that was not begun; an attempt that failed is no
// device to work on.
void _CheckConnection(const FuzzSeen &s, Problems *pOut)
{
    bool bOpen = false, bFailed = false;
    for (const std::string &line : s.rapi) {
        if (_Starts(line, "CeRapiInitEx(")) {
            if (bOpen)
                pOut->push_back("began a connection attempt without ending the last one: " + line);
            bOpen = _Answer(line) == 0;
            bFailed = bOpen && _FailedOutcome(line);
        } else if (_Starts(line, "CeRapiUninit(")) {
            if (!bOpen)
                pOut->push_back("ended a connection that was not begun: " + line);
            bOpen = bFailed = false;
        } else if (bFailed && _DeviceCall(line)) {
            pOut->push_back("worked on the device of an attempt that failed: " + line);
            bFailed = false;
        }
        if (line.find("[left open") != std::string::npos)
            pOut->push_back("ended the connection with device files or keys open: " + line);
    }
    if (bOpen)
        pOut->push_back("did not end its connection with CeRapiUninit");
    // A Cancel given while the "Connection Error" box is up ends the call
    // right after it: no new attempt, no wait, no device asked.
    for (size_t i = s.nRapiAtBoxCancel; i < s.rapi.size(); i++)
        if (!_Starts(s.rapi[i], "CeRapiUninit(")) {
            pOut->push_back("went on after the user cancelled during a box: " + s.rapi[i]);
            break;
        }
}

// ---- PPCInstallFile ----------------------------------------------------------------

struct Match {
    std::string key;        // the target, as a key of the device tree
    std::string data;       // the local file
};

std::vector<Match> _Matches(const FuzzCall &c, const std::string &dir)
{
    std::vector<Match> v;
    size_t cut = c.pattern.find_last_of('\\');
    std::string local = cut == std::string::npos ? "" : c.pattern.substr(0, cut + 1);
    WIN32_FIND_DATAA fd;
    HANDLE h = c.pattern.size() < MAX_PATH ? FindFirstFileA(c.pattern.c_str(), &fd) : INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE)
        return v;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            std::string key;
            DeviceKey(dir + fd.cFileName, &key);
            key.pop_back();
            v.push_back({key, dh::ReadFileBytes(local + fd.cFileName)});
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return v;
}

bool _IsTransferFile(const std::string &key)
{
    return key.size() >= 12 && key.compare(key.size() - 12, 12, "tempfile.tmp") == 0;
}

// Nothing that was on the device is lost: every file's contents are still
// somewhere, but those of targets that now hold their new file.
void _CheckNothingLost(const FuzzSeen &s, const std::vector<Match> &matches, Problems *pOut)
{
    std::multiset<std::string> after;
    for (const auto &f : s.after)
        if (f.first.back() != '\\' && !_IsTransferFile(f.first))
            after.insert(f.second);
    for (const auto &f : s.before) {
        if (f.first.back() == '\\' || _IsTransferFile(f.first))
            continue;
        bool bReplaced = false;
        for (const Match &m : matches) {
            auto now = s.after.find(m.key);
            bReplaced |= m.key == f.first && now != s.after.end() && now->second == m.data;
        }
        auto at = after.find(f.second);
        if (at != after.end())
            after.erase(at);
        else if (!bReplaced)
            pOut->push_back("lost the device file \\" + f.first + " (" + std::to_string(f.second.size()) +
                            " bytes): its contents are nowhere on the device");
    }
}

// A transfer file may stay only where the link dropped, where the device
// refused to delete it, or where this call did not touch it.
void _CheckTransferFile(const FuzzSeen &s, const std::string &dir, Problems *pOut)
{
    std::string key = dir + "tempfile.tmp";
    auto now = s.after.find(key), was = s.before.find(key);
    if (now == s.after.end() || _Noted(s, "[dropped]"))
        return;
    bool bCreated = false, bRefused = false;
    for (const std::string &line : s.rapi) {
        bool bTemp = line.find("tempfile.tmp\"") != std::string::npos;
        bCreated |= bTemp && _Starts(line, "CeCreateFile(") && _Answer(line) != -1;
        if (bTemp && _Starts(line, "CeDeleteFile("))
            bRefused = _Answer(line) == 0;
    }
    if (!bRefused && (bCreated || was == s.before.end() || was->second != now->second))
        pOut->push_back("left \\" + key + " behind over a working link");
}

// A device that refused to set a file's end or to close it may not have
// written all of it: such a file is never moved into place.
void _CheckClosedBeforeMove(const FuzzSeen &s, Problems *pOut)
{
    std::string refused;
    for (const std::string &line : s.rapi) {
        if (_Starts(line, "CeCreateFile(") && line.find("tempfile.tmp\"") != std::string::npos)
            refused.clear();
        if ((_Starts(line, "CeSetEndOfFile(") || _Starts(line, "CeCloseHandle(")) && _Answer(line) == 0)
            refused = line;
        if (_Starts(line, "CeMoveFile(") && line.find("tempfile.tmp\", \"") != std::string::npos &&
            _Answer(line) != 0 && !refused.empty())
            pOut->push_back("put a file in place after the device refused " + refused);
    }
}

// A folder is there whatever its further bits (a storage card's 0x110, a
// hidden or system folder): the device folder's first check decides.
void _CheckFolderKept(const FuzzSeen &s, Problems *pOut)
{
    std::vector<std::string> checks = _Calls(s, "CeGetFileAttributes");
    if (checks.empty())
        return;
    long long nAttr = _Answer(checks[0]);
    if (nAttr != 0xFFFFFFFF && (nAttr & FILE_ATTRIBUTE_DIRECTORY) && !_Calls(s, "CeCreateDirectory").empty())
        pOut->push_back("created the device folder that the device reported as a folder: " + checks[0]);
}

void _CheckTransfer(const FuzzCall &c, const FuzzSeen &s, Problems *pOut)
{
    std::string dir;
    std::vector<Match> matches;
    if (DeviceKey(c.cePath, &dir))      // else the device refuses every path in it
        matches = _Matches(c, c.cePath + "\\");
    for (const Match &m : matches) {
        auto now = s.after.find(m.key), was = s.before.find(m.key);
        bool bNew = now != s.after.end() && now->second == m.data;
        bool bOld = was != s.before.end() && now != s.after.end() && now->second == was->second;
        if (now != s.after.end() && !bNew && !bOld)
            pOut->push_back("\\" + m.key + " holds " + std::to_string(now->second.size()) +
                            " bytes, neither its old contents nor the whole new file");
        if (s.result == 0 && !bNew)
            pOut->push_back("returned 0 but \\" + m.key + " does not hold the new file");
    }
    _CheckNothingLost(s, matches, pOut);
    _CheckTransferFile(s, dir, pOut);
    _CheckClosedBeforeMove(s, pOut);
    _CheckFolderKept(s, pOut);
}

// ---- PPCAppPresent -------------------------------------------------------------------

// The text of a value as the device wrote it, up to its terminator and
// within the 259 characters that the path buffer holds.
std::string _ValueText(const std::string &line)
{
    size_t at = line.find("text \"");
    std::string text;
    if (at != std::string::npos) {
        text = line.substr(at + 6, line.rfind("\"]") - at - 6);
    } else if ((at = line.find(" bytes \"")) != std::string::npos) {
        text = line.substr(at + 8, line.rfind('"') - at - 8);
    }
    WCHAR wsz[2048];
    int cch = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wsz, 2048);
    if (cch > 260) {
        wsz[259] = 0;
        char sz[4096];
        WideCharToMultiByte(CP_UTF8, 0, wsz, -1, sz, sizeof(sz), nullptr, nullptr);
        text = sz;
    }
    return text;
}

void _CheckAppPresent(const FuzzSeen &s, Problems *pOut)
{
    bool bRead = false, bChecked = false;
    std::string value, checked;
    long long nAttr = 0;
    for (const std::string &line : s.rapi) {
        if (_Starts(line, "CeRegQueryValueEx(") && _Answer(line) == 0) {
            bRead = true;
            value = _ValueText(line);
        }
        if (_Starts(line, "CeGetFileAttributes(") && bRead) {
            bChecked = true;
            checked = _Quoted(line);
            nAttr = _Answer(line);
        }
    }
    if (bChecked && checked != value)
        pOut->push_back("checked the device path \"" + checked + "\" where InstallDir reads \"" + value + "\"");
    bool bThere = bChecked && checked == value && nAttr != 0xFFFFFFFF && !value.empty();
    for (const std::string &line : s.rapi) {
        if (_Starts(line, "CeRapiGetError(") && _Answer(line) != 0 && s.result == 3)
            pOut->push_back("returned 3 (not installed) where the link had failed: " + line);
        bool bLookup = _Starts(line, "CeRegOpenKeyEx(") || _Starts(line, "CeRegQueryValueEx(") ||
                       _Starts(line, "CeGetFileAttributes(");
        bool bLost = line.find("[dropped]") != std::string::npos ||
                     line.find("[the link drops]") != std::string::npos;
        if (bLookup && bLost && s.result == 3)
            pOut->push_back("returned 3 (not installed) where the link was lost under the lookup: " + line);
    }
    if (s.result == 0 && !bThere)
        pOut->push_back("returned 0 (installed) without a device path that InstallDir names and the device has");
    if (s.result == 3 && bThere)
        pOut->push_back("returned 3 (not installed) where the device has the path that InstallDir names");
}

// The device path whose attributes were asked for after InstallDir was
// read (UTF-8, as the log has it); false when none was.
bool _CheckedPath(const FuzzSeen &s, std::string *pPath)
{
    bool bRead = false, bChecked = false;
    for (const std::string &line : s.rapi) {
        bRead |= _Starts(line, "CeRegQueryValueEx(") && _Answer(line) == 0;
        if (_Starts(line, "CeGetFileAttributes(") && bRead) {
            bChecked = true;
            *pPath = _Quoted(line);
        }
    }
    return bChecked;
}

// A device path as the trace shows it: in the ANSI code page, with its
// default character for what the code page cannot write (with or without
// the code page's look-alikes, which the library is free to refuse).
std::vector<std::string> _TracedForms(const std::string &utf8)
{
    WCHAR wsz[2048];
    std::vector<std::string> forms;
    if (!MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wsz, 2048))
        return forms;
    for (DWORD dwFlags : {0ul, (DWORD)WC_NO_BEST_FIT_CHARS}) {
        char sz[4096];
        if (WideCharToMultiByte(CP_ACP, dwFlags, wsz, -1, sz, sizeof(sz), nullptr, nullptr))
            forms.push_back(sz);
    }
    return forms;
}

// ---- Palm ------------------------------------------------------------------------------

struct Handed {
    std::string path;
    long long answer;
};

std::vector<Handed> _Handed(const FuzzSeen &s)
{
    std::vector<Handed> v;
    for (const std::string &line : s.instAide) {
        size_t comma = line.find(", "), end = line.rfind(") = ");
        if (_Starts(line, "PltInstallFile(") && comma != std::string::npos && end != std::string::npos)
            v.push_back({line.substr(comma + 2, end - comma - 2), _Answer(line)});
    }
    return v;
}

void _CheckInstallFile(const FuzzCall &c, const FuzzSeen &s, Problems *pOut)
{
    std::vector<Handed> handed = _Handed(s);
    for (const Handed &h : handed) {
        std::string name = h.path.substr(h.path.find_last_of('\\') + 1);
        if (name == "." || name == "..")
            pOut->push_back("handed the folder entry \"" + name + "\" to PltInstallFile");
        else if (GetFileAttributesA(h.path.c_str()) == INVALID_FILE_ATTRIBUTES)
            pOut->push_back("handed " + h.path + ", which names no file, to PltInstallFile");
    }
    int r = (int)s.result;
    if (r != 0 && r != -1 && (handed.empty() || handed.back().answer != r))
        pOut->push_back("returned " + std::to_string(r) + ", which is not the install aide's last answer");
    if (r != 0)
        return;
    std::vector<std::string> files;
    for (const Match &m : _Matches(c, "\\"))
        files.push_back(m.key);
    bool bAllAccepted = !handed.empty();
    for (const Handed &h : handed)
        bAllAccepted &= h.answer == 0 || h.answer == -512;
    if (!bAllAccepted || handed.size() < files.size())
        pOut->push_back("returned 0 though not every file was queued (" + std::to_string(handed.size()) +
                        " handed over for " + std::to_string(files.size()) + " files)");
}

// The user list: ended within its block, names of 1 to 21 characters each
// followed by CR LF, at most 815 characters; every list returned before
// still reads as it did; no more names asked for than a HotSync
// installation has users.
void _CheckUserList(const FuzzSeen &s, Problems *pOut)
{
    const size_t kMostUsers = 1000;
    size_t nAsked = 0;
    for (const std::string &line : s.instAide)
        nAsked += _Starts(line, "PltGetUser(");
    if (nAsked > kMostUsers)
        pOut->push_back("asked for " + std::to_string(nAsked) + " user names, more than the " +
                        std::to_string(kMostUsers) + " users of any HotSync installation");
    static std::map<const char *, std::string> s_lists;
    const char *psz = (const char *)s.result;
    size_t cb = psz ? _msize((void *)psz) : 0;
    if (!psz || cb == (size_t)-1 || !memchr(psz, 0, cb)) {
        pOut->push_back("returned a user list that does not end within its block");
        return;
    }
    std::string text = psz;
    for (size_t pos = 0, end; pos < text.size(); pos = end + 2) {
        end = text.find("\r\n", pos);
        if (end == std::string::npos || end == pos || end - pos > 21 ||
            text.substr(pos, end - pos).find_first_of("\r\n") != std::string::npos) {
            pOut->push_back("returned a user list that is not one name of 1 to 21 characters a line");
            break;
        }
    }
    if (text.size() > 815)
        pOut->push_back("returned a user list of " + std::to_string(text.size()) + " characters");
    for (const auto &list : s_lists)
        if (list.first != psz && strcmp(list.first, list.second.c_str()) != 0)
            pOut->push_back("changed a user list that an earlier call returned");
    s_lists[psz] = text;
}

void _CheckConduit(const FuzzCall &c, const FuzzSeen &s, Problems *pOut)
{
    const char *pszEntry = c.name == "InstallConduit" ? "CmInstallCreator(" :
                           c.name == "InstallCondRegStr" ? "CmSetCreatorValueString(" : "CmRemoveConduitByCreatorID(";
    bool bCalled = false;
    std::string refused;
    for (const std::string &line : s.condMgr) {
        bCalled |= _Starts(line, pszEntry);
        // CmInstallCreator's error is also its answer to a reinstall: only
        // a refused value tells that the conduit is not what was asked.
        bool bRegistration = _Starts(line, "CmSetCreator");
        if (bRegistration && _Answer(line) != 0)
            refused = line;
    }
    if ((int)s.result == 0 && !bCalled)
        pOut->push_back(std::string("returned 0 without calling ") + pszEntry + ")");
    if ((int)s.result == 0 && !refused.empty())
        pOut->push_back("returned 0 although the Conduit Manager refused: " + refused);
    if (c.name == "InstallConduit" && bCalled && refused.empty() && (int)s.result != 0)
        pOut->push_back("returned " + std::to_string((int)s.result) +
                        " although every value was taken");
    // A removal that the Conduit Manager answers with an error (a creator it
    // does not know) still leaves the conduit uninstalled.
    if (c.name == "UnInstallConduit" && bCalled && (int)s.result != 0)
        pOut->push_back("returned " + std::to_string((int)s.result) + " after the removal was made");
}

// The folder of the path that the Conduit Manager last wrote with the
// answer 0, as its log tells it; empty when it wrote none (an error, a path
// that fills the whole buffer without its end, nothing at all), or when the
// copy that answered was released afterwards (the private copy). A path
// written without its end into a larger buffer ends there: the library
// clears the buffer first.
std::string _AnsweredFolder(const FuzzSeen &s, bool *pbAsked)
{
    std::string last;
    for (const std::string &line : s.condMgr) {
        if (_Starts(line, "CmGetHotSyncExecPath("))
            last = line;
        else if (_Starts(line, "detach "))
            last.clear();
    }
    *pbAsked = !last.empty();
    size_t at = last.find(") = ");
    if (last.empty() || strtol(last.c_str() + at + 4, nullptr, 10) != 0)
        return "";
    std::string path;
    size_t hostile = last.find(" [hostile: ");
    if (hostile == std::string::npos) {
        if (last.find(" [wrote nothing]") == std::string::npos)
            path = last.substr(last.find(", path ") + 7);
    } else if (last.find(": \"", hostile) != std::string::npos) {
        size_t from = last.find(": \"", hostile) + 3;
        path = last.substr(from, last.rfind("\"]") - from);
        long cbSize = strtol(last.c_str() + strlen("CmGetHotSyncExecPath(size "), nullptr, 10);
        if ((long)path.size() >= cbSize)
            path.clear();
    }
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

// The core path buffer holds what it held, or the folder of the path that
// the Conduit Manager has just answered: never a text that it did not
// write. A lookup that found a folder puts it there; the start of HotSync
// Manager asks into buffers of its own. The private copy is released.
void _CheckCorePath(const FuzzCall &c, const FuzzSeen &s, Problems *pOut)
{
    bool bAsked = false;
    std::string folder = _AnsweredFolder(s, &bAsked);
    bool bLookup = c.name == "GetCorePath" || c.name == "GetUserList" || c.name == "InstallFile";
    if (s.coreAfter != s.coreBefore && (!bLookup || s.coreAfter != folder))
        pOut->push_back("left the core path \"" + s.coreAfter + "\" where it was \"" + s.coreBefore +
                        "\" and the Conduit Manager answered \"" + folder + "\"");
    if (bLookup && bAsked && !folder.empty() && s.coreAfter != folder)
        pOut->push_back("kept the core path \"" + s.coreAfter + "\" where the Conduit Manager answered \"" +
                        folder + "\"");
    if (s.bPrivateCopyLoaded)
        pOut->push_back("kept the host's private CondMgr.dll loaded");
}

// The results that each export documents in the attended mode (the docs
// test finds a row for each in docs/exports.md). Besides these, InstallFile
// passes on the install aide's own error, and the Pocket PC exports the
// failure of CeRapiInitEx; the texts of GetCorePath and GetUserList are
// checked on their own.
const struct DocumentedResults {
    const char *pszExport;
    int rgResult[4];
    int nResults;
} kDocumentedResults[] = {
    {"InstallConduit", {0, -1, -2}, 3},
    {"InstallFile", {0, -1}, 2},
    {"SetLocalPath", {0}, 1},
    {"StartHotSync", {1, 0, -1}, 3},
    {"UnInstallConduit", {0, -1, -2}, 3},
    {"InstallCondRegStr", {0, -1, -2}, 3},
    {"PPCAppPresent", {0, 3, 1223, kEFail}, 4},
    {"PPCInstallFile", {0, 1201, 1223, kEFail}, 4},
    {"SetUnattended", {0, -1}, 2},
};

bool _DocumentedResult(const std::string &name, int r)
{
    for (const auto &d : kDocumentedResults)
        if (name == d.pszExport)
            for (int i = 0; i < d.nResults; i++)
                if (d.rgResult[i] == r)
                    return true;
    return false;
}

bool _Documented(const FuzzCall &c, const FuzzSeen &s, const Dll &d)
{
    int r = (int)s.result;
    if (c.name == "GetCorePath")
        return s.result == (DWORD_PTR)d.CorePath();
    if (c.name == "GetUserList" || c.name == "InstallFile")
        return true;            // checked on their own
    long nInit = _InitFailure(s);
    bool bPocketPC = c.name == "PPCAppPresent" || c.name == "PPCInstallFile";
    return _DocumentedResult(c.name, r) || (bPocketPC && nInit && r == nInit);
}

}  // namespace

std::vector<std::string> CheckCall(const FuzzCall &c, const FuzzSeen &s, const Dll &d)
{
    Problems out;
    if (!_Documented(c, s, d))
        out.push_back("returned " + std::to_string((int)s.result) + ", which it does not document");
    if (c.name == "PPCInstallFile" || c.name == "PPCAppPresent")
        _CheckConnection(s, &out);
    if (c.name == "PPCInstallFile")
        _CheckTransfer(c, s, &out);
    else if (c.name == "PPCAppPresent")
        _CheckAppPresent(s, &out);
    else if (c.name == "InstallFile")
        _CheckInstallFile(c, s, &out);
    else if (c.name == "GetUserList")
        _CheckUserList(s, &out);
    else if (c.name == "InstallConduit" || c.name == "InstallCondRegStr" || c.name == "UnInstallConduit")
        _CheckConduit(c, s, &out);
    _CheckCorePath(c, s, &out);
    if (c.name != "PPCInstallFile" && c.name != "PPCAppPresent") {
        Problems nothingLost;
        _CheckNothingLost(s, {}, &nothingLost);
        out.insert(out.end(), nothingLost.begin(), nothingLost.end());
    }
    return out;
}

// ---- The trace ---------------------------------------------------------------------------

namespace {

// Whether the result is a failure that the trace must explain.
bool _Failed(const FuzzCall &c, int r)
{
    if (c.name == "InstallFile")
        return r != 0;
    if (c.name == "StartHotSync")
        return r == -1;
    if (c.name == "PPCAppPresent")
        return r != 0 && r != 3;
    if (c.name == "PPCInstallFile")
        return r != 0 && r != 1201;
    if (c.name == "InstallConduit" || c.name == "InstallCondRegStr" || c.name == "UnInstallConduit")
        return r == -1 || r == -2;
    return false;
}

std::string _Untabbed(const std::string &line) { return line.substr(line.find_first_not_of('\t') == std::string::npos ? line.size() : line.find_first_not_of('\t')); }

// GetCorePath and GetUserList give a text whatever happens; the lines of
// the Conduit Manager's search and of the core path lookup tell that they
// failed.
bool _LookupFailed(const std::vector<std::string> &lines)
{
    static const char *const rgpszLines[] = {
        "Couldn't load my CondMgr.dll", "_GetCorePath() failed - unloading CondMgr.dll",
        "Failed to load host CondMgr, must use our conduit manager",
        "Failed to get CmGetHotSyncExecPath procaddress", "CmGetHotSyncExecPath failed",
        "CmGetHotSyncExecPath path is empty", "Failed - could not load InstAide.dll"};
    for (const std::string &line : lines)
        for (const char *psz : rgpszLines)
            if (_Starts(_Untabbed(line), psz))
                return true;
    return false;
}

// The last line before the result line says why the call failed: a
// "Failed - ..." line, or the install aide's own refusal of a file.
void _CheckWhy(const FuzzSeen &s, const std::vector<std::string> &lines, Problems *pOut)
{
    size_t n = lines.size();
    std::string last = n ? _Untabbed(lines[n - 1]) : "";
    if (n > 1 && (_Starts(last, "returning ") || _Starts(last, "Returning:")))
        last = _Untabbed(lines[n - 2]);
    if (_Starts(last, "Failed - ") || _Starts(last, "failed - error "))
        return;
    pOut->push_back("failed with " + std::to_string((int)s.result) + " and no \"Failed - \" line saying why (last: \"" +
                    last + "\")");
}

}  // namespace

std::vector<std::string> CheckTrace(const FuzzCall &c, const FuzzSeen &s)
{
    Problems out;
    std::string text = s.trace;
    for (const char *pszOther : {"Dockhand DLL_THREAD_ATTACH\r\n", "Dockhand DLL_THREAD_DETACH\r\n"})
        for (size_t at; (at = text.find(pszOther)) != std::string::npos;)
            text.erase(at, strlen(pszOther));
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        out.push_back("its trace does not end with CR LF");
    for (size_t i = 0; i < text.size(); i++)
        if ((text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ||
            (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            out.push_back("its trace has a line end that is not CR LF");
            break;
        }
    std::vector<std::string> lines = dh::SplitLines(text);
    std::string first = lines.empty() ? "" : lines[0];
    if (c.name == "PPCInstallFile" ? !_Starts(first, "PPCInstallFile(localfile:") : first != c.name + "()")
        out.push_back("its trace does not begin with its own line (\"" + first.substr(0, 80) + "\")");
    for (const std::string &line : lines) {
        std::string body = _Untabbed(line);
        if (body.find('\t') != std::string::npos || body.size() > 511) {
            out.push_back("its trace has a line that runs into the next: \"" + body.substr(0, 60) + "...\"");
            break;
        }
    }
    // The install directory that was checked is traced whole, whatever its
    // characters: in the line that tells what the check found.
    std::string checked;
    if (c.name == "PPCAppPresent" && _CheckedPath(s, &checked)) {
        bool bWhole = false;
        for (const std::string &form : _TracedForms(checked))
            for (const std::string &line : lines) {
                std::string body = _Untabbed(line);
                bWhole |= body == "got CE app path: " + form ||
                          _Starts(body, ("Failed - " + form + " is not on the device: error ").c_str()) ||
                          body == "Failed - the link to the device failed while checking " + form;
            }
        if (!bWhole)
            out.push_back("its trace has no whole line for the device path \"" + checked + "\" that it checked");
    }
    bool bTextResult = c.name == "GetCorePath" || c.name == "GetUserList";
    if (_Failed(c, (int)s.result) || (bTextResult && _LookupFailed(lines)))
        _CheckWhy(s, lines, &out);
    return out;
}

}  // namespace robust
