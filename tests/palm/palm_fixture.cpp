#include "palm_fixture.h"
#include <stdlib.h>
#include <string.h>

namespace palm {

std::string CondMgrBuild(const std::string &variant)
{
    return dh::BinDir() + "\\sim\\condmgr\\" + variant + "\\CondMgr.dll";
}

std::string InstAideBuild(const std::string &variant)
{
    return dh::BinDir() + "\\sim\\instaide\\" + (variant.empty() ? "" : variant + "\\") +
           "InstAide.dll";
}

std::string HotSyncBuild() { return dh::BinDir() + "\\HotSync.exe"; }

std::vector<std::string> LogLines(const std::string &path)
{
    return dh::SplitLines(dh::ReadFileBytes(path));
}

std::vector<std::string> Grep(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> found;
    // A line shorter than the prefix compares unequal, so no length check is needed; an empty
    // prefix keeps every line.
    for (const std::string &line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

// The paths are built from scratch, which works because the class declares scratch before them:
// members are initialized in declaration order.
Desktop::Desktop(const std::string &tag)
    : scratch(tag), core(scratch / "Palm Desktop"), local(scratch / "Local"),
      system(scratch / "System"), condMgrIni(scratch / "CondMgr.ini"),
      instAideIni(scratch / "InstAide.ini"), condMgrLog(scratch / "CondMgr.log"),
      instAideLog(scratch / "InstAide.log"), hotSyncLog(scratch / "HotSync.log"),
      store(scratch / "Conduits.txt"), queue(scratch / "Queue.txt")
{
    // The current folder is read before it is changed below, so that the destructor can go back to
    // it.
    char sz[MAX_PATH];
    GetCurrentDirectoryA(sizeof(sz), sz);
    m_cwd = sz;
    for (const std::string &dir : {core, local, system})
        dh::MakeDirs(dir);
    SetCondMgr();
    SetInstAide("");
    dh::SetEnv("DOCKHAND_CONDMGR_INI", condMgrIni.c_str());
    dh::SetEnv("DOCKHAND_INSTAIDE_INI", instAideIni.c_str());
    dh::SetEnv("DOCKHAND_HOTSYNC_LOG", hotSyncLog.c_str());
    m_systemDir.reset(new dh::DllDirectory(system));
    SetCurrentDirectoryA(scratch.Path().c_str());
}

Desktop::~Desktop()
{
    // Has to run while the scratch folder still exists, because the process ids come from the log
    // in it. The members, scratch among them, are destroyed only after this body.
    EndHotSyncs();
    m_systemDir.reset();
    if (!m_wowCondMgr.empty())
        DeleteFileA(m_wowCondMgr.c_str());
    // Windows does not remove a folder that is a process's current one, so the process leaves the
    // scratch folder before that member goes.
    SetCurrentDirectoryA(m_cwd.c_str());
    for (const char *name : {"DOCKHAND_CONDMGR_INI", "DOCKHAND_INSTAIDE_INI", "DOCKHAND_HOTSYNC_LOG"})
        dh::SetEnv(name, nullptr);
}

void Desktop::SetCondMgr(const std::string &lines)
{
    // The default is appended directly to the caller's text, so lines must end with a newline, or
    // HotSyncPath would join the last of them.
    std::string text = lines;
    if (text.find("HotSyncPath=") == std::string::npos)
        text += "HotSyncPath=" + core + "\\HotSync.exe\n";
    dh::WriteFileBytes(condMgrIni, text);
}

void Desktop::SetInstAide(const std::string &lines) { dh::WriteFileBytes(instAideIni, lines); }

// On x64 the bare name is searched by the 32-bit helper, which sees neither
// this process's added folders nor its System32: the copy goes into the
// 32-bit system folder, and out again at the end.
void Desktop::PutSystemCondMgr(const std::string &variant)
{
    if (std::string(DOCKHAND_ARCH) == "x64") {
        char sz[MAX_PATH];
        // The call gives 0 on failure and the needed size when the buffer is too small, hence both
        // bounds. A failed ASSERT leaves only this method; the test itself goes on.
        UINT cch = GetSystemWow64DirectoryA(sz, sizeof(sz));
        ASSERT_TRUE(cch > 0 && cch < sizeof(sz)) << "no 32-bit system folder";
        // A non-empty m_wowCondMgr is what tells the destructor to delete the copy, so it is set
        // before the file is written.
        m_wowCondMgr = std::string(sz) + "\\CondMgr.dll";
        dh::CopyFileTo(CondMgrBuild(variant), m_wowCondMgr);
        return;
    }
    dh::CopyFileTo(CondMgrBuild(variant), system + "\\CondMgr.dll");
}

void Desktop::PutPrivateCondMgr(const std::string &variant)
{
    dh::CopyFileTo(CondMgrBuild(variant), local + "\\CondMgr.dll");
}

void Desktop::PutInstalledCondMgr(const std::string &variant)
{
    dh::CopyFileTo(CondMgrBuild(variant), core + "\\CondMgr.dll");
}

void Desktop::PutInstAide(const std::string &variant)
{
    dh::CopyFileTo(InstAideBuild(variant), core + "\\InstAide.dll");
}

void Desktop::PutHotSync(const std::string &folder)
{
    dh::CopyFileTo(HotSyncBuild(), (folder.empty() ? core : folder) + "\\HotSync.exe");
}

std::string Desktop::SystemCondMgr() const
{
    if (std::string(DOCKHAND_ARCH) != "x64")
        return system + "\\CondMgr.dll";
    char sz[MAX_PATH];
    GetSystemDirectoryA(sz, sizeof(sz));
    return std::string(sz) + "\\CondMgr.dll";
}

// Replays the attach and detach lines in order and returns the path attached last among those
// still loaded. With attach A, attach B, detach B, the answer is A. The name starts with a
// backslash, so that a file whose name merely ends the same way does not match.
static std::string _Loaded(const std::string &log, const char *name)
{
    std::vector<std::string> loaded;
    for (const std::string &line : LogLines(log)) {
        bool bAttach = line.compare(0, 7, "attach ") == 0;
        if (!bAttach && line.compare(0, 7, "detach ") != 0)
            continue;
        std::string path = line.substr(7);
        // The length is checked first, since otherwise the pointer to the path's tail would lie
        // before its start. The name is compared without regard to case.
        if (path.size() < strlen(name) || lstrcmpiA(path.c_str() + path.size() - strlen(name), name))
            continue;
        if (bAttach) {
            loaded.push_back(path);
        } else {
            // Counts down to drop the latest matching entry only: a path attached twice and
            // detached once still counts as loaded. The detach line must spell the path exactly as
            // the attach line did.
            for (size_t i = loaded.size(); i-- > 0;)
                if (loaded[i] == path) {
                    loaded.erase(loaded.begin() + i);
                    break;
                }
        }
    }
    return loaded.empty() ? "" : loaded.back();
}

std::string Desktop::LoadedCondMgr() const { return _Loaded(condMgrLog, "\\CondMgr.dll"); }
std::string Desktop::LoadedInstAide() const { return _Loaded(instAideLog, "\\InstAide.dll"); }

// The export's address in a 32-bit image at base, read from the file.
static DWORD _ExportOf(const std::string &path, DWORD base, const char *entry)
{
    std::string pe = dh::ReadFileBytes(path);
    // Reads past the end of the file give 0 instead of failing, so an absent file ends with no
    // names to search and the result 0.
    auto u32 = [&](size_t at) { DWORD v = 0; if (at + 4 <= pe.size()) memcpy(&v, &pe[at], 4); return v; };
    auto u16 = [&](size_t at) { WORD v = 0; if (at + 2 <= pe.size()) memcpy(&v, &pe[at], 2); return v; };
    DWORD nt = u32(0x3C);
    WORD cSections = u16(nt + 6), cbOptional = u16(nt + 20);
    size_t sections = nt + 24 + cbOptional;
    // Turns an address relative to the image base into a file offset through the section table,
    // whose entries are 40 bytes long. With a section at 0x1000 stored at 0x400, 0x1234 becomes
    // 0x400 + 0x234 = 0x634. An address in no section gives 0.
    auto fileAt = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < cSections; i++) {
            size_t s = sections + i * 40;
            DWORD va = u32(s + 12), cb = u32(s + 16), raw = u32(s + 20);
            if (rva >= va && rva < va + cb)
                return raw + (rva - va);
        }
        return 0;
    };
    // The export directory is the first data directory, 96 bytes into a 32-bit optional header. A
    // 64-bit image has it at 112, so this works for 32-bit files only.
    size_t exp = fileAt(u32(nt + 24 + 96));
    DWORD cNames = u32(exp + 24);
    size_t funcs = fileAt(u32(exp + 28)), names = fileAt(u32(exp + 32)), ords = fileAt(u32(exp + 36));
    // A name's position leads to the ordinal table, and the value there is the index into the
    // function table: if the name is at 2 and entry 2 holds 5, the address is function 5. The two
    // indexes need not agree.
    for (DWORD i = 0; i < cNames; i++)
        if (!strcmp(&pe[fileAt(u32(names + 4 * i))], entry))
            return base + u32(funcs + 4 * u16(ords + 2 * i));
    return 0;
}

std::string EntryText(const std::string &path, const char *entry)
{
    if (std::string(DOCKHAND_ARCH) != "x64")
        return dh::PtrText((const void *)GetProcAddress(GetModuleHandleA(path.c_str()), entry));
    return "";
}

long long EntryDistance(const std::string &path, const char *entry1, const char *entry2)
{
    // Base 0 is enough because the load address cancels out: entries at 0x1500 and 0x1400 are 256
    // apart wherever the library lies. The result is negative when entry1 comes first.
    return (long long)_ExportOf(path, 0, entry1) - (long long)_ExportOf(path, 0, entry2);
}

static std::vector<std::string> _Calls(const std::string &log)
{
    std::vector<std::string> calls;
    for (const std::string &line : LogLines(log))
        if (line.compare(0, 7, "attach ") != 0 && line.compare(0, 7, "detach ") != 0)
            calls.push_back(line);
    return calls;
}

std::vector<std::string> Desktop::CondMgrCalls() const { return _Calls(condMgrLog); }
std::vector<std::string> Desktop::InstAideCalls() const { return _Calls(instAideLog); }

void Desktop::EndHotSyncs()
{
    for (const std::string &line : Grep(HotSyncLog(), "start pid ")) {
        // The prefix "start pid " is 10 characters long, so the number begins at offset 10.
        DWORD pid = strtoul(line.c_str() + 10, nullptr, 10);
        HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!h)
            continue;
        // A process that has ended can still be opened while someone holds a handle to it, so a
        // zero wait tells whether it runs. TerminateProcess returns before the process is gone,
        // hence the second wait.
        if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
            TerminateProcess(h, 9);
            WaitForSingleObject(h, 5000);
        }
        CloseHandle(h);
    }
}

// F is deduced from the member's type, which comes from the export's own declaration, so the
// signatures cannot drift apart. A missing export fails the test but does not stop it, and leaves
// the pointer null.
template <typename F> static void _Resolve(const dh::Library &lib, F *pf, const char *name)
{
    *pf = lib.Proc<F>(name);
    EXPECT_NE(*pf, nullptr) << name;
}

Exports::Exports(const dh::Library &lib)
{
    _Resolve(lib, &GetCorePath, "GetCorePath");
    _Resolve(lib, &GetUserList, "GetUserList");
    _Resolve(lib, &InstallConduit, "InstallConduit");
    _Resolve(lib, &InstallFile, "InstallFile");
    _Resolve(lib, &SetLocalPath, "SetLocalPath");
    _Resolve(lib, &StartHotSync, "StartHotSync");
    _Resolve(lib, &UnInstallConduit, "UnInstallConduit");
    _Resolve(lib, &InstallCondRegStr, "InstallCondRegStr");
    _Resolve(lib, &InstallFileW, "InstallFileW");
}

struct FindCtx {
    const char *cls;
    DWORD pid;
    std::vector<HWND> found;
};

static BOOL CALLBACK _FindClass(HWND h, LPARAM lp)
{
    FindCtx *ctx = reinterpret_cast<FindCtx *>(lp);
    char cls[256];
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (GetClassNameA(h, cls, sizeof(cls)) && lstrcmpiA(cls, ctx->cls) == 0 &&
        (ctx->pid == 0 || pid == ctx->pid))
        ctx->found.push_back(h);
    // TRUE keeps EnumWindows going, so that all matching windows are collected and not just the
    // first.
    return TRUE;
}

static std::vector<HWND> _Windows(const char *cls, DWORD pid)
{
    FindCtx ctx{cls, pid, {}};
    EnumWindows(_FindClass, reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
}

std::vector<HWND> WindowsOfClass(const char *cls) { return _Windows(cls, 0); }

HWND WaitForWindow(const char *cls, DWORD pid, DWORD msTimeout)
{
    DWORD start = GetTickCount();
    // Looks at least once, even with a timeout of 0. The unsigned difference stays right when the
    // tick count wraps: from 0xFFFFFFF0 to 0x10 is 0x20 ms.
    do {
        std::vector<HWND> found = _Windows(cls, pid);
        if (!found.empty())
            return found[0];
        Sleep(20);
    } while (GetTickCount() - start < msTimeout);
    return nullptr;
}

HotSyncProcess::HotSyncProcess(const std::string &exe, const std::string &cls,
                               const std::string &options)
{
    // The quotes keep a path with a space, such as one under "Palm Desktop", together as the
    // program name.
    std::string cmd = "\"" + exe + "\"" + (cls.empty() ? "" : " /class " + cls) +
                      (options.empty() ? "" : " " + options);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    // On failure m_pi stays all zero, which End, WaitForExit and the destructor take to mean that
    // there is no process.
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi)) {
        ADD_FAILURE() << "cannot start " << cmd << " error " << GetLastError();
        return;
    }
    // Searching by process id keeps another HotSync window of the same class from being taken for
    // this one.
    m_hwnd = WaitForWindow(cls.empty() ? "KittyHawk" : cls.c_str(), m_pi.dwProcessId);
    EXPECT_NE(m_hwnd, nullptr) << "no window from " << cmd;
}

HotSyncProcess::~HotSyncProcess()
{
    if (!m_pi.hProcess)
        return;
    // End needs the process handle, so it comes before the handles are closed. It does nothing
    // when the test has already ended the process.
    End();
    CloseHandle(m_pi.hThread);
    CloseHandle(m_pi.hProcess);
}

void HotSyncProcess::End()
{
    if (m_pi.hProcess && !WaitForExit(0)) {
        TerminateProcess(m_pi.hProcess, 9);
        WaitForSingleObject(m_pi.hProcess, 5000);
    }
}

bool HotSyncProcess::WaitForExit(DWORD msTimeout) const
{
    return m_pi.hProcess && WaitForSingleObject(m_pi.hProcess, msTimeout) == WAIT_OBJECT_0;
}

std::string Filler(size_t n, char c) { return std::string(n, c); }

EdgeFolders::EdgeFolders(const Desktop &desk, size_t n, const std::string &source, const char *name)
{
    std::string base = desk.scratch.Path() + "\\";
    // n counts the whole path, base included: with a base of 40 characters and n = 100, fits gets
    // 60 letters and over gets 61. n must exceed the base's length, since the unsigned subtraction
    // would wrap below it.
    fits = base + Filler(n - base.size());
    over = base + Filler(n + 1 - base.size(), 'e');
    for (const std::string &dir : {fits, over}) {
        dh::MakeDirs(dir);
        dh::CopyFileTo(source, dir + "\\" + name);
    }
}

// Returns a value only so that it can run as a member's initializer, after desk is built and
// before hotsync starts.
static int _PrepareBoxScene(Desktop &desk)
{
    desk.PutSystemCondMgr();
    desk.SetCondMgr("Log=" + desk.hotSyncLog + "\n");
    return 1;
}

// Construction follows the declaration order: hotsync waits for its window before focus is
// created, so the focus window takes the foreground last. Destruction runs backwards, with desk
// going after everything that uses its files.
BoxScene::BoxScene(const std::string &tag, const std::string &cls)
    : desk(tag), prepared(_PrepareBoxScene(desk)), hotsync(HotSyncBuild(), cls),
      boxes(desk.hotSyncLog), dll(lib)
{
}

FocusWindow::FocusWindow()
{
    // STATIC is a class that Windows registers itself, so none has to be registered here. The
    // window belongs to the calling thread, and only that thread can destroy it.
    m_hwnd = CreateWindowA("STATIC", "Setup host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                           100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetForegroundWindow(m_hwnd);
    SetActiveWindow(m_hwnd);
    SetFocus(m_hwnd);
}

FocusWindow::~FocusWindow()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

// The callback uses the mutex, the set and the list, so m_watcher may start only once they exist;
// being declared last ensures it.
BoxInspector::BoxInspector(const std::string &log)
    : m_log(log), m_watcher([this](HWND h) { return _Look(h); })
{
}

std::vector<BoxLook> BoxInspector::Looks()
{
    // The copy is made under the lock because the callback may be adding a look at the same time.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_looks;
}

static BOOL CALLBACK _LookAtChild(HWND h, LPARAM lp)
{
    BoxLook *look = reinterpret_cast<BoxLook *>(lp);
    char cls[32];
    GetClassNameA(h, cls, sizeof(cls));
    LONG style = GetWindowLongA(h, GWL_STYLE);
    // The static types are numbers, not separate bits, so the mask is needed: SS_SIMPLE (0x0B)
    // contains both bits of SS_ICON (0x03) and would pass a plain bit test.
    if (lstrcmpiA(cls, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
        look->icon = (HICON)SendMessageA(h, STM_GETICON, 0, 0);
    if (lstrcmpiA(cls, "Button") == 0 && IsWindowVisible(h))
        look->buttons.push_back(GetDlgCtrlID(h));
    return TRUE;
}

bool BoxInspector::_Look(HWND hwnd)
{
    if (!dh::BoxWatcher::IsMessageBox(hwnd))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // insert reports true only for a window not seen before, so a box that is offered repeatedly
    // is recorded once, while the method still returns true for it.
    if (m_looked.insert(hwnd).second) {
        BoxLook look;
        if (!m_log.empty())
            look.logAtBox = dh::ReadFileBytes(m_log);
        EnumChildWindows(hwnd, _LookAtChild, reinterpret_cast<LPARAM>(&look));
        m_looks.push_back(look);
    }
    return true;
}

std::wstring WidenAnsi(const std::string &s)
{
    wchar_t wsz[1024];
    // The length -1 includes the terminator, so even an empty text gives 1 and 0 means failure:
    // invalid bytes or more than 1023 characters.
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, s.c_str(), -1, wsz, 1024);
    return n > 0 ? wsz : L"";
}

std::string ExactAnsi(const std::wstring &w)
{
    char sz[1024];
    // Windows accepts WC_ERR_INVALID_CHARS for UTF-8 but not for code pages such as 1252, where
    // the call would fail.
    DWORD dwFlags = GetACP() == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
    int n = WideCharToMultiByte(CP_ACP, dwFlags, w.c_str(), -1, sz, sizeof(sz), nullptr, nullptr);
    // Converting back catches substitutes: in 1252, U+0100 may turn into a plain A, which widens
    // to a different text, so the result is empty.
    return n > 0 && WidenAnsi(sz) == w ? sz : "";
}

std::string ShownAnsi(const std::wstring &w)
{
    char sz[1024];
    // Without best-fit, U+0100 shows as the default character in 1252 instead of as A. UTF-8 does
    // not accept that flag.
    DWORD dwFlags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int n = WideCharToMultiByte(CP_ACP, dwFlags, w.c_str(), -1, sz, sizeof(sz), nullptr, nullptr);
    return n > 0 ? sz : "";
}

std::string ExactOem(const std::wstring &w)
{
    char sz[1024];
    BOOL bUsedDefault = FALSE;
    bool bUtf8 = GetOEMCP() == CP_UTF8;
    // For UTF-8 the used-default pointer must be null or the call fails, so there invalid text is
    // caught by the flag instead.
    int n = WideCharToMultiByte(CP_OEMCP, bUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, w.c_str(),
                                -1, sz, sizeof(sz), nullptr, bUtf8 ? nullptr : &bUsedDefault);
    return n > 0 && !bUsedDefault ? sz : "";
}

std::wstring OemDiffersName()
{
    // Takes the first name that both code pages write exactly but differently: the e acute is 0x82
    // in 437 and 0xE9 in 1252.
    for (const wchar_t *pwsz : {L"Caf\u00e9", L"\u00fcber", L"\u00c5ngstr\u00f6m"}) {
        std::string oem = ExactOem(pwsz), ansi = ExactAnsi(pwsz);
        if (!oem.empty() && !ansi.empty() && oem != ansi)
            return pwsz;
    }
    return L"";
}

std::string ShortPathOf(const std::wstring &path)
{
    wchar_t wsz[MAX_PATH];
    DWORD n = GetShortPathNameW(path.c_str(), wsz, MAX_PATH);
    // The path must exist, or the call gives 0. A result of MAX_PATH or more is the size needed,
    // and the buffer then holds no path.
    return n > 0 && n < MAX_PATH ? ExactAnsi(wsz) : "";
}

std::string EightBitPath(const std::wstring &path)
{
    std::string exact = ExactAnsi(path);
    return exact.empty() ? ShortPathOf(path) : exact;
}

std::vector<std::wstring> SearchOrderW(const std::wstring &pattern)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    // The names stay in the order in which the file system returns them, unsorted and without
    // their folder.
    do
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L".."))
            names.push_back(fd.cFileName);
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

void PutFileW(const std::wstring &path, const std::string &data)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << ShownAnsi(path);
    DWORD cb;
    WriteFile(h, data.data(), (DWORD)data.size(), &cb, nullptr);
    CloseHandle(h);
}

DWORD WINAPI LongPathAsShort(LPCWSTR pwszLong, LPWSTR pwszShort, DWORD cch)
{
    DWORD n = (DWORD)wcslen(pwszLong);
    // Keeps the real call's contract: a 10-character path with cch 10 writes nothing and returns
    // 11, terminator included; with cch 11 it is copied and 10 is returned.
    if (n >= cch)
        return n + 1;
    wcscpy(pwszShort, pwszLong);
    return n;
}

}  // namespace palm
