/*
 * Gives tests their plumbing: scratch folders and file helpers, a view of the trace file, loading
 * of the DLL, watching of windows, and running of child processes. The pieces lean on each other:
 * a captured run puts its output in a scratch folder, and a box watcher polls OwnWindows on a
 * thread of its own. Many helpers report trouble as GoogleTest failures or plain return values and
 * let the caller go on. Objects that start or change something undo it in their destructors, so
 * their scope decides how long it lasts.
 */
#include "fixture.h"
#include <algorithm>
#include <stdio.h>
#include <string.h>

namespace dh {

const char kTracePath[] = "C:\\Temp\\InsTrace.txt";

std::string ExeDir()
{
    char sz[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, sz, MAX_PATH);
    std::string s(sz, n);
    // Cuts at the last backslash and drops it, so C:\out\tests.exe gives C:\out and callers add
    // their own separator.
    return s.substr(0, s.find_last_of('\\'));
}

std::string BinDir() { return ExeDir(); }

std::string ReadFileBytes(const std::string &path, bool *pExists)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    // A missing file and an empty one both return an empty string; only this flag tells them
    // apart.
    if (pExists)
        *pExists = f != nullptr;
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

void WriteFileBytes(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this function: the calling test goes on unless it checks for the
    // failure.
    ASSERT_NE(f, nullptr) << "cannot write " << path;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

bool FileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeDirs(const std::string &path)
{
    // Starts at 3 to step over the drive root. C:\Temp\a makes C:\Temp at i = 7 and C:\Temp\a at i
    // = 9. Results are ignored, because a folder that already exists fails here too.
    for (size_t i = 3; i <= path.size(); i++)
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

// Removes through \\?\ paths, which also reach names that plain paths
// cannot, such as folders whose names end in dots (hostile device paths
// leave such folders on the simulated device).
static void _RemoveLiteral(const std::wstring &path)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName, full = path + L"\\" + name;
            if (name == L"." || name == L"..")
                continue;
            // DeleteFile and RemoveDirectory refuse read-only entries, so the attributes are
            // cleared first.
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                _RemoveLiteral(full);
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    // Works only on an empty folder, so it comes after the loop and after the search handle is
    // closed.
    RemoveDirectoryW(path.c_str());
}

void RemoveTree(const std::string &path)
{
    // A length of -1 makes the count include the terminator: "abc" gives 4, and the string gets 3
    // characters. An empty path gives 1 and skips the second conversion.
    int cch = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(cch > 0 ? cch - 1 : 0, L'\0');
    if (cch > 1)
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], cch);
    bool bDrive = wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\';
    _RemoveLiteral(bDrive ? L"\\\\?\\" + wide : wide);
}

void CopyFileTo(const std::string &from, const std::string &to)
{
    ASSERT_TRUE(CopyFileA(from.c_str(), to.c_str(), FALSE))
        << "copy " << from << " -> " << to << " error " << GetLastError();
}

// Splits at CR LF only. Text that ends in CR LF gets no extra empty line, while empty lines in
// between are kept: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

void TraceMark::Reset()
{
    WIN32_FILE_ATTRIBUTE_DATA fa;
    // No trace file yet counts as offset 0, so everything written later belongs to this mark.
    m_offset = GetFileAttributesExA(kTracePath, GetFileExInfoStandard, &fa)
                   ? fa.nFileSizeLow : 0;
}

std::string TraceMark::Text() const
{
    std::string all = ReadFileBytes(kTracePath);
    // A file that was deleted or shortened since the mark gives an empty text instead of an
    // out_of_range exception from substr.
    return all.size() > m_offset ? all.substr(m_offset) : std::string();
}

std::vector<std::string> TraceMark::CallLines() const
{
    std::string text = Text();
    // Erased before the split, because such a line can sit in the middle of another one; splitting
    // first would leave that one in two pieces.
    for (const char *other : {"Dockhand DLL_THREAD_ATTACH\r\n", "Dockhand DLL_THREAD_DETACH\r\n"})
        for (size_t at; (at = text.find(other)) != std::string::npos;)
            text.erase(at, strlen(other));
    return SplitLines(text);
}

ScratchDir::ScratchDir(const std::string &tag)
{
    static LONG s_n;
    char sz[64];
    // Process id and counter keep folders apart across processes and within one: tag "run" in
    // process 1234 first gives run-1234-1. Ids are reused by Windows, hence the RemoveTree before
    // the folder is made.
    snprintf(sz, sizeof(sz), "-%lu-%ld", GetCurrentProcessId(), InterlockedIncrement(&s_n));
    m_path = "C:\\Temp\\dh-tests\\" + tag + sz;
    RemoveTree(m_path);
    MakeDirs(m_path);
}

// A child's files can stay open for a moment after it ended (Wine's console
// host lets go of redirected output a little later): a folder that is still
// there is tried again.
ScratchDir::~ScratchDir()
{
    RemoveTree(m_path);
    // At most 40 more tries 50 ms apart, about two seconds; after that the folder stays without a
    // test failure.
    for (int i = 0; i < 40 && FileExists(m_path); i++) {
        Sleep(50);
        RemoveTree(m_path);
    }
}

Library::Library(const std::string &path)
{
    std::string p = path.empty() ? BinDir() + "\\Dockhand.dll" : path;
    m_h = LoadLibraryA(p.c_str());
    EXPECT_NE(m_h, nullptr) << "cannot load " << p << " error " << GetLastError();
}

Library::~Library() { Unload(); }

void Library::Unload()
{
    if (m_h)
        FreeLibrary(m_h);
    // Cleared so that the destructor does not free the module again after an explicit Unload.
    m_h = nullptr;
}

DllDirectory::DllDirectory(const std::string &folder)
{
    int cch = MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, nullptr, 0);
    // Unlike in RemoveTree, the terminator is counted in the size here; at least one character is
    // kept so that &wide[0] can be written.
    std::wstring wide(cch > 0 ? cch : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, &wide[0], cch);
    m_cookie = AddDllDirectory(wide.c_str());
    EXPECT_NE(m_cookie, nullptr) << "AddDllDirectory " << folder << " error " << GetLastError();
}

DllDirectory::~DllDirectory()
{
    if (m_cookie)
        RemoveDllDirectory(m_cookie);
}

HMODULE LoadByName(const char *name)
{
    // Searches System32 and the folders added through AddDllDirectory, as DllDirectory does, but
    // not the program's folder, the current one or PATH.
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
}

bool BoxWatcher::IsMessageBox(HWND h)
{
    char cls[16];
    // Other dialogs share the class #32770, so the class alone is not enough: a message box also
    // has its text in a control with id 0xFFFF.
    return GetClassNameA(h, cls, sizeof(cls)) && strcmp(cls, "#32770") == 0 &&
           GetDlgItem(h, 0xFFFF) != nullptr;
}

BoxWatcher::BoxWatcher(Match match, WPARAM command)
    : m_match(match ? match : Match(IsMessageBox)), m_command(command)
{
    // Must come before CreateThread, since the thread may enter the section at once.
    InitializeCriticalSection(&m_cs);
    m_thread = CreateThread(nullptr, 0, _Run, this, 0, nullptr);
}

BoxWatcher::~BoxWatcher()
{
    InterlockedExchange(&m_stop, 1);
    // The thread looks at m_stop between rounds; it is waited for before the section it uses is
    // deleted.
    WaitForSingleObject(m_thread, 10000);
    CloseHandle(m_thread);
    DeleteCriticalSection(&m_cs);
}

std::vector<BoxSeen> BoxWatcher::Seen()
{
    EnterCriticalSection(&m_cs);
    std::vector<BoxSeen> copy = m_seen;
    LeaveCriticalSection(&m_cs);
    return copy;
}

bool BoxWatcher::WaitFor(size_t n, DWORD msTimeout)
{
    DWORD start = GetTickCount();
    while (Seen().size() < n) {
        // Unsigned subtraction stays right when the tick count wraps to 0.
        if (GetTickCount() - start > msTimeout)
            return false;
        Sleep(20);
    }
    return true;
}

DWORD WINAPI BoxWatcher::_Run(LPVOID p)
{
    BoxWatcher *self = static_cast<BoxWatcher *>(p);
    while (!self->m_stop) {
        for (HWND h : OwnWindows("#32770")) {
            // A box that was answered is still there for a moment, closing:
            // it is never asked about again.
            if (std::find(self->m_answered.begin(), self->m_answered.end(), h) !=
                    self->m_answered.end() ||
                !IsWindowVisible(h) || !self->m_match(h))
                continue;
            BoxSeen seen;
            seen.hwnd = h;
            seen.tick = GetTickCount();
            char sz[1024];
            GetWindowTextA(h, sz, sizeof(sz));
            seen.caption = sz;
            // Emptied so that a failed read of the control cannot pass the caption off as the
            // text.
            sz[0] = '\0';
            GetDlgItemTextA(h, 0xFFFF, sz, sizeof(sz));
            seen.text = sz;
            seen.style = GetWindowLongA(h, GWL_STYLE);
            seen.exStyle = GetWindowLongA(h, GWL_EXSTYLE);
            seen.owner = GetWindow(h, GW_OWNER);
            EnterCriticalSection(&self->m_cs);
            self->m_seen.push_back(seen);
            LeaveCriticalSection(&self->m_cs);
            self->m_answered.push_back(h);
            // Posted after the box is recorded, so code that goes on once its box closes already
            // finds it in Seen(). Posting also does not wait for the box's thread to handle the
            // answer.
            PostMessageA(h, WM_COMMAND, self->m_command, 0);
        }
        Sleep(20);
    }
    return 0;
}

struct EnumCtx {
    const char *cls;
    std::vector<HWND> *out;
};

// Returns TRUE for windows it skips as well, because FALSE would end the enumeration. A null class
// accepts every window of this process.
static BOOL CALLBACK _EnumOwn(HWND h, LPARAM lp)
{
    EnumCtx *ctx = reinterpret_cast<EnumCtx *>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid != GetCurrentProcessId())
        return TRUE;
    char cls[256];
    if (ctx->cls && (!GetClassNameA(h, cls, sizeof(cls)) || lstrcmpiA(cls, ctx->cls) != 0))
        return TRUE;
    ctx->out->push_back(h);
    return TRUE;
}

// A hook procedure gets no pointer of the caller's, so it finds its object here. Being per thread,
// it requires that a ThreadWindows is created and destroyed on the same thread, the inner one
// first.
static thread_local ThreadWindows *s_pThreadWindows;

ThreadWindows::ThreadWindows()
    : m_pOuter(s_pThreadWindows)
{
    s_pThreadWindows = this;
    m_hHook = SetWindowsHookExA(WH_CBT, _Hook, nullptr, GetCurrentThreadId());
    EXPECT_NE(m_hHook, nullptr) << "no CBT hook: error " << GetLastError();
}

ThreadWindows::~ThreadWindows()
{
    if (m_hHook)
        UnhookWindowsHookEx(m_hHook);
    s_pThreadWindows = m_pOuter;
}

static std::string _Caption(HWND hwnd)
{
    char sz[256] = "";
    GetWindowTextA(hwnd, sz, sizeof(sz));
    return sz;
}

LRESULT CALLBACK ThreadWindows::_Hook(int nCode, WPARAM wParam, LPARAM lParam)
{
    ThreadWindows *pSelf = s_pThreadWindows;
    HWND hwnd = (HWND)wParam;
    if (nCode == HCBT_CREATEWND && pSelf) {
        const CREATESTRUCTA *pcs = reinterpret_cast<CBT_CREATEWNDA *>(lParam)->lpcs;
        if (!(pcs->style & WS_CHILD)) {
            // The class can be given as an atom instead of a string: 32770 becomes "#32770", the
            // form that Dialogs() looks for.
            std::string cls = IS_INTRESOURCE(pcs->lpszClass)
                                  ? "#" + std::to_string((UINT_PTR)pcs->lpszClass)
                                  : std::string(pcs->lpszClass);
            pSelf->m_seen.push_back({hwnd, cls, ""});
        }
    } else if (nCode == HCBT_DESTROYWND && pSelf) {
        for (Seen &s : pSelf->m_seen)
            if (s.hwnd == hwnd) {
                // The last chance to read the caption. The handle is then cleared because Windows
                // can give the same value to a later window.
                s.caption = _Caption(hwnd);
                s.hwnd = nullptr;
            }
    }
    // The result matters: a nonzero value would stop the window from being created or destroyed.
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

std::vector<std::string> ThreadWindows::Created() const
{
    std::vector<std::string> out;
    // A living window is asked for its present caption, a destroyed one gives the saved one. The
    // space is there even when the caption is empty, so the prefix test in Dialogs() still
    // matches.
    for (const Seen &s : m_seen)
        out.push_back(s.cls + " " + (s.hwnd && IsWindow(s.hwnd) ? _Caption(s.hwnd) : s.caption));
    return out;
}

std::vector<std::string> ThreadWindows::Dialogs() const
{
    std::vector<std::string> out;
    for (const std::string &s : Created())
        if (s.rfind("#32770 ", 0) == 0)
            out.push_back(s);
    return out;
}

std::vector<HWND> OwnWindows(const char *cls)
{
    std::vector<HWND> out;
    EnumCtx ctx{cls, &out};
    EnumWindows(_EnumOwn, reinterpret_cast<LPARAM>(&ctx));
    return out;
}

static int _RunAndWait(const std::string &cmdLine, DWORD msTimeout, const char *cwd,
                       STARTUPINFOA *psi, BOOL bInheritHandles)
{
    PROCESS_INFORMATION pi = {};
    // CreateProcess takes a writable command line, hence the copy.
    std::string cmd = cmdLine;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, bInheritHandles, 0, nullptr, cwd,
                        psi, &pi))
        return -1;
    CloseHandle(pi.hThread);
    // Stays -1 on a time-out: the 99 given to the killed child is not returned, so callers see the
    // same value as for a child that could not be started.
    DWORD code = (DWORD)-1;
    if (WaitForSingleObject(pi.hProcess, msTimeout) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hProcess);
    return (int)code;
}

int RunProcess(const std::string &cmdLine, DWORD msTimeout, const char *cwd)
{
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    return _RunAndWait(cmdLine, msTimeout, cwd, &si, FALSE);
}

static HANDLE _InheritableFile(const std::string &path, DWORD dwAccess, DWORD dwDisposition)
{
    // The TRUE makes the handle inheritable; the child gets it only because RunCaptured also
    // passes TRUE for bInheritHandles.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    return CreateFileA(path.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       dwDisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

ProcessOutput RunCaptured(const std::string &cmdLine, DWORD msTimeout, const char *cwd)
{
    ScratchDir dir("run");
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = _InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    // Files rather than pipes: a child with much output never blocks on a full pipe, and nobody
    // has to read while it runs.
    si.hStdOutput = _InheritableFile(dir / "stdout.txt", GENERIC_WRITE, CREATE_ALWAYS);
    si.hStdError = _InheritableFile(dir / "stderr.txt", GENERIC_WRITE, CREATE_ALWAYS);
    ProcessOutput result;
    result.code = _RunAndWait(cmdLine, msTimeout, cwd, &si, TRUE);
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    // Read before the return, as the scratch folder is removed with dir.
    result.out = ReadFileBytes(dir / "stdout.txt");
    result.err = ReadFileBytes(dir / "stderr.txt");
    return result;
}

// A null value removes the variable. Children started later inherit the change, so a test that
// needs the old value must put it back.
void SetEnv(const char *name, const char *value) { SetEnvironmentVariableA(name, value); }

}  // namespace dh
