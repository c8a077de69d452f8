// A Palm Desktop installation of its own for each test: the stand-ins'
// configuration and logs in a scratch folder, the copies of CondMgr.dll and
// InstAide.dll where the test puts them, and the DLL search by bare name
// under the test's control.
#pragma once
#include "fixture.h"
#include "Dockhand.h"
#include <mutex>
#include <set>
#include <memory>
#include <string>
#include <vector>

// For a test of the Palm exports in a program that also tests other
// things: on x64 they go through the 32-bit helper, so where 32-bit
// programs cannot run the test is skipped with the reason.
#define PALM_SKIP_WITHOUT_HELPER()                                                          \
    if (std::string(DOCKHAND_ARCH) == "x64" && DOCKHAND_NO_32BIT_REASON[0])                 \
    GTEST_SKIP() << "the x64 library's Palm exports need its 32-bit helper, and "           \
                 << DOCKHAND_NO_32BIT_REASON

namespace palm {

// The built stand-ins.
std::string CondMgrBuild(const std::string &variant = "full");   // bin\sim\condmgr\<variant>
std::string InstAideBuild(const std::string &variant = "");      // bin\sim\instaide[\<variant>]
std::string HotSyncBuild();                                      // bin\HotSync.exe

// Lines of a stand-in's log (empty when there is none).
std::vector<std::string> LogLines(const std::string &path);

// Lines of the log that start with prefix.
std::vector<std::string> Grep(const std::vector<std::string> &lines, const std::string &prefix);

class Desktop {
public:
    explicit Desktop(const std::string &tag);
    ~Desktop();

    dh::ScratchDir scratch;
    std::string core;        // the Palm Desktop folder, "Palm Desktop" (with a space)
    std::string local;       // the host's folder for its private CondMgr.dll
    std::string system;      // added with AddDllDirectory: where a bare name is found
    std::string condMgrIni, instAideIni;
    std::string condMgrLog, instAideLog, hotSyncLog, store, queue;

    // Writes the Conduit Manager's configuration: HotSyncPath is core\HotSync.exe
    // unless the lines give one.
    void SetCondMgr(const std::string &lines = "");
    void SetInstAide(const std::string &lines);

    void PutSystemCondMgr(const std::string &variant = "full");     // found by bare name
    void PutPrivateCondMgr(const std::string &variant = "full");    // in local
    void PutInstalledCondMgr(const std::string &variant = "full");  // in core
    void PutInstAide(const std::string &variant = "");              // in core
    void PutHotSync(const std::string &folder = "");                // HotSync.exe, core by default

    // The copy that a bare name finds, by the path that it has in the
    // process that loaded it (on x64 the helper's, whose System32 is SysWOW64).
    std::string SystemCondMgr() const;
    // The stand-in that is loaded now, by its log's attach and detach lines:
    // its path, "" for none. Both architectures, whichever process loaded it.
    std::string LoadedCondMgr() const;
    std::string LoadedInstAide() const;

    std::vector<std::string> CondMgrCalls() const;    // the log without attach and detach lines
    std::vector<std::string> InstAideCalls() const;
    std::vector<std::string> HotSyncLog() const { return LogLines(hotSyncLog); }

    // Ends every HotSync stand-in that logged its start here.
    void EndHotSyncs();

private:
    std::string m_cwd;
    std::string m_wowCondMgr;        // x64: the copy in the 32-bit system folder
    std::unique_ptr<dh::DllDirectory> m_systemDir;
};

// The exports, resolved by name from a loaded Dockhand.dll.
struct Exports {
    explicit Exports(const dh::Library &lib);
    decltype(&::GetCorePath) GetCorePath;
    decltype(&::GetUserList) GetUserList;
    decltype(&::InstallConduit) InstallConduit;
    decltype(&::InstallFile) InstallFile;
    decltype(&::SetLocalPath) SetLocalPath;
    decltype(&::StartHotSync) StartHotSync;
    decltype(&::UnInstallConduit) UnInstallConduit;
    decltype(&::InstallCondRegStr) InstallCondRegStr;
    decltype(&::InstallFileW) InstallFileW;
};

// An entry point of the library at path, loaded here, as the trace shows
// it; "" on x64, where the helper loaded it and only the helper knows.
std::string EntryText(const std::string &path, const char *entry);
// How far apart two entry points of the library at path lie.
long long EntryDistance(const std::string &path, const char *entry1, const char *entry2);

// A HotSync Manager stand-in that the test starts itself, with the stand-in's
// options (sim/README.md); ended at the end.
class HotSyncProcess {
public:
    HotSyncProcess(const std::string &exe, const std::string &cls = "",
                   const std::string &options = "");
    ~HotSyncProcess();
    HWND Window() const { return m_hwnd; }
    bool WaitForExit(DWORD msTimeout = 5000) const;
    void End();                     // at once, as a user's End Task does
private:
    PROCESS_INFORMATION m_pi = {};
    HWND m_hwnd = nullptr;
};

// A top-level window of class cls from process pid (any when 0), waited for.
HWND WaitForWindow(const char *cls, DWORD pid = 0, DWORD msTimeout = 5000);
std::vector<HWND> WindowsOfClass(const char *cls);

// A text of n characters, made of one letter.
std::string Filler(size_t n, char c = 'd');

// Two folders in the desktop's scratch folder whose paths have n and n + 1
// characters, each holding a copy of the file source as name.
struct EdgeFolders {
    EdgeFolders(const Desktop &desk, size_t n, const std::string &source, const char *name);
    std::string fits;       // n characters
    std::string over;       // n + 1 characters
};

// A visible top-level window of this thread that has the focus, so that a
// message box's owner can be checked.
class FocusWindow {
public:
    FocusWindow();
    ~FocusWindow();
    HWND Handle() const { return m_hwnd; }
private:
    HWND m_hwnd = nullptr;
};

// What a message box showed beyond caption and text.
struct BoxLook {
    HICON icon = nullptr;          // STM_GETICON of its icon static
    std::vector<int> buttons;      // ids of its visible buttons
    std::string logAtBox;          // the watched log as it was when the box showed
};

// Answers this process's message boxes with OK, like dh::BoxWatcher, and
// looks at each before answering it.
class BoxInspector {
public:
    explicit BoxInspector(const std::string &log = "");
    std::vector<dh::BoxSeen> Seen() { return m_watcher.Seen(); }
    std::vector<BoxLook> Looks();
private:
    bool _Look(HWND hwnd);
    std::string m_log;
    std::mutex m_mutex;
    std::set<HWND> m_looked;
    std::vector<BoxLook> m_looks;
    dh::BoxWatcher m_watcher;      // last: it stops before the rest goes
};

// The scene of an export that tells the user with a message box
// (StartHotSync with a message, UnInstallConduit while HotSync Manager
// runs): a Palm Desktop whose Conduit Manager writes to HotSync Manager's
// log (one log shows the order of both), HotSync Manager running with the
// window class cls (its default for none), the user's focus window, the
// boxes watched and the DLL loaded. The attended tests and their unattended
// twins share it; the twins take the mode as their parameter.
struct BoxScene {
    BoxScene(const std::string &tag, const std::string &cls);
    Desktop desk;
    int prepared;           // the Conduit Manager in place before HotSync Manager starts
    HotSyncProcess hotsync;
    FocusWindow focus;
    BoxInspector boxes;
    dh::Library lib;
    Exports dll;
};

// Names beyond the ANSI code page, for the tests of the wide file queue.
std::wstring WidenAnsi(const std::string &s);        // text of the code page ("" when it is none)
std::string ExactAnsi(const std::wstring &w);        // w in the code page, "" when not as itself
std::string ShownAnsi(const std::wstring &w);        // default characters (a look-alike too), as traced
std::string ShortPathOf(const std::wstring &path);   // its short path in the code page, or ""
std::string EightBitPath(const std::wstring &path);  // ExactAnsi, else ShortPathOf
std::vector<std::wstring> SearchOrderW(const std::wstring &pattern);   // without "." and ".."
void PutFileW(const std::wstring &path, const std::string &data);

// A host that called SetFileApisToOEM, for the life of the object: its
// 8-bit file calls, and those of the stand-ins in its process, take paths
// in the OEM code page.
class OemFileApis {
public:
    OemFileApis() { SetFileApisToOEM(); }
    ~OemFileApis() { SetFileApisToANSI(); }
    OemFileApis(const OemFileApis &) = delete;
    OemFileApis &operator=(const OemFileApis &) = delete;
};

// w in the OEM code page, "" when not as itself.
std::string ExactOem(const std::wstring &w);

// A name with a character that the OEM and the ANSI code page both write,
// as different bytes ("Caf\u00e9" where they are 437 and 1252); empty when
// the two code pages agree, so that a test of the OEM file calls cannot
// tell them apart.
std::wstring OemDiffersName();

// GetShortPathNameW as on a volume that keeps no short names: the long path
// itself. Wine keeps one for every file, so a test puts this in the DLL's
// import of it.
DWORD WINAPI LongPathAsShort(LPCWSTR pwszLong, LPWSTR pwszShort, DWORD cch);

}  // namespace palm
