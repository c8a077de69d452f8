// Shared test fixtures: load Dockhand.dll fresh, read the trace log, answer
// message boxes, run child processes and keep scratch folders.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace dh {

extern const char kTracePath[];             // C:\Temp\InsTrace.txt

std::string ExeDir();                       // folder of the running test, no final backslash
std::string BinDir();                       // the build's bin folder (Windows path)

// Files.
std::string ReadFileBytes(const std::string &path, bool *pExists = nullptr);
void        WriteFileBytes(const std::string &path, const std::string &data);
bool        FileExists(const std::string &path);
void        MakeDirs(const std::string &path);
void        RemoveTree(const std::string &path);     // through \\?\ paths: names ending in dots too
void        CopyFileTo(const std::string &from, const std::string &to);

// A pointer as the trace shows it: decimal at its full width, 0 for none.
inline std::string PtrText(const void *p) { return std::to_string((long long)(INT_PTR)p); }

// Splits on "\r\n"; a final piece without a line end is kept as it is.
std::vector<std::string> SplitLines(const std::string &text);

// The part of the trace file written after the mark was taken.
class TraceMark {
public:
    TraceMark() { Reset(); }
    void Reset();
    std::string Text() const;
    std::vector<std::string> Lines() const { return SplitLines(Text()); }
    // The lines without the thread attach and detach lines that other
    // threads of the test (or of Wine) may add, even between the TABs and
    // the text of a line.
    std::vector<std::string> CallLines() const;
private:
    size_t m_offset = 0;
};

// A scratch folder of its own under C:\Temp\dh-tests, removed afterwards.
class ScratchDir {
public:
    explicit ScratchDir(const std::string &tag);
    ~ScratchDir();
    const std::string &Path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + "\\" + name; }
private:
    std::string m_path;
};

// Dockhand.dll loaded from the build's bin folder for the life of the
// object, so that every test starts with fresh module state.
class Library {
public:
    explicit Library(const std::string &path = "");
    ~Library();
    void Unload();
    HMODULE Handle() const { return m_h; }
    template <typename F> F Proc(const char *name) const {
        return reinterpret_cast<F>(GetProcAddress(m_h, name));
    }
private:
    HMODULE m_h = nullptr;
};

// A folder added to the process's library search with AddDllDirectory for
// the life of the object, as a setup program points Dockhand at its own
// copies of rapi.dll and CondMgr.dll. The folder must exist (absolute).
class DllDirectory {
public:
    explicit DllDirectory(const std::string &folder);
    ~DllDirectory();
    DllDirectory(const DllDirectory &) = delete;
    DllDirectory &operator=(const DllDirectory &) = delete;
    bool Added() const { return m_cookie != nullptr; }
private:
    DLL_DIRECTORY_COOKIE m_cookie = nullptr;
};

// Loads a library by bare name with the search that Dockhand.dll makes:
// the system folder and the folders added with AddDllDirectory.
HMODULE LoadByName(const char *name);

// What a watcher saw of one dialog box (message box) of this process.
struct BoxSeen {
    HWND        hwnd = nullptr;
    std::string caption;
    std::string text;            // the static text of a message box
    LONG        style = 0;
    LONG        exStyle = 0;
    HWND        owner = nullptr;
    DWORD       tick = 0;        // GetTickCount when seen
};

// Watches, on a thread of its own, for top-level dialogs of this process
// that `match` accepts; records each and answers it by posting `command`
// (IDOK by default). A box once answered is never asked about again. Stops
// when destroyed.
class BoxWatcher {
public:
    using Match = std::function<bool(HWND)>;
    explicit BoxWatcher(Match match = nullptr, WPARAM command = IDOK);
    ~BoxWatcher();
    std::vector<BoxSeen> Seen();
    // Waits up to msTimeout for at least n boxes; returns whether seen.
    bool WaitFor(size_t n, DWORD msTimeout = 5000);
    static bool IsMessageBox(HWND h);   // a #32770 window with a 0xFFFF static
private:
    static DWORD WINAPI _Run(LPVOID p);
    Match             m_match;
    WPARAM            m_command;
    HANDLE            m_thread = nullptr;
    volatile LONG     m_stop = 0;
    CRITICAL_SECTION  m_cs;
    std::vector<BoxSeen> m_seen;
    std::vector<HWND> m_answered;
};

// Top-level windows of this process with the given class (nullptr: any).
std::vector<HWND> OwnWindows(const char *cls = nullptr);

// The top-level windows that this thread creates while the object lives (a
// dialog, a message box, and what Wine makes for the first window of a
// thread), seen by a CBT hook of the thread: "class caption" each, a class
// atom as "#N", the caption as it was when the window went (or is now).
class ThreadWindows {
public:
    ThreadWindows();
    ~ThreadWindows();
    ThreadWindows(const ThreadWindows &) = delete;
    ThreadWindows &operator=(const ThreadWindows &) = delete;
    std::vector<std::string> Created() const;
    std::vector<std::string> Dialogs() const;      // those of class #32770
private:
    struct Seen { HWND hwnd; std::string cls, caption; };
    static LRESULT CALLBACK _Hook(int nCode, WPARAM wParam, LPARAM lParam);
    HHOOK m_hHook = nullptr;
    ThreadWindows *m_pOuter = nullptr;
    std::vector<Seen> m_seen;
};

// Runs a command line to its end (or msTimeout, then kills it); returns the
// exit code, or -1 when it could not be started or timed out.
int RunProcess(const std::string &cmdLine, DWORD msTimeout = 60000,
               const char *cwd = nullptr);

// What a child process wrote, and how it ended.
struct ProcessOutput {
    int         code = -1;      // as RunProcess returns it
    std::string out;            // its standard output, line ends as written
    std::string err;            // its standard error
};

// Runs a command line like RunProcess with its standard output and error
// captured in files (its standard input reads nothing).
ProcessOutput RunCaptured(const std::string &cmdLine, DWORD msTimeout = 60000,
                          const char *cwd = nullptr);

// Sets or (value nullptr) clears an environment variable of this process.
void SetEnv(const char *name, const char *value);

}  // namespace dh
