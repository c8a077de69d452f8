// The simulated Pocket PC for the tests: a scratch folder with the device's
// storage, its registry and the simulator's configuration; the simulator
// found by the system search; Dockhand.dll loaded fresh; every simulator
// call seen on the caller's thread together with the progress dialog as it
// stood at that moment.
#pragma once
#include "fixture.h"
#include "import_patch.h"
#include <functional>
#include <memory>

namespace ppc {

// The progress dialog of the calling thread, read back from its controls.
struct DialogState {
    HWND        hwnd = nullptr;     // none: no progress dialog
    std::string title, line1, line2;
    int         low = 0, high = 0, pos = 0;
    HWND        owner = nullptr;
    bool        visible = false;
};
DialogState ReadDialog();

// One simulator call: its log line and the dialog at that moment.
struct Call {
    std::string line;
    std::string name;               // the entry point
    DialogState dialog;
};

const int kEFail = (int)0x80004005;

// rapi.ini lines for a link of 400 ms a call and a device that answers 2 s
// after the prompt, as a user cradles it. Device::UseSlowLink adds what
// makes the dialog show every call.
extern const char kSlowLink[];
// A link of calls longer than a frame, for what depends on the pump alone
// (every frame served, Cancel seen), not on the dialog's pictures.
extern const char kPumpLink[];

class Device {
public:
    // variant: the simulator's folder under bin\sim\device; "none" for a
    // system without rapi.dll.
    explicit Device(const std::string &tag, const std::string &variant = "full");
    ~Device();

    // rapi.ini beyond the scratch folder's DeviceRoot, Registry and Log lines.
    void Configure(const std::string &lines);
    // kSlowLink and the lines given, on a link whose every call takes 2.5 s
    // by the clock that Dockhand.dll reads (its high-resolution counter and
    // its tick count move on by that much at every simulator call): longer
    // than a frame, and than fifty pictures of the most that one is charged
    // (a frame each). The transfer then brings the dialog up to date after
    // every call, whatever a picture costs on this display and under any
    // load, so that a test sees at each call what the user sees, and a
    // Cancel is seen at the next step.
    void UseSlowLink(const std::string &more = "");
    void SetRegistry(const std::string &text);     // registry.txt (UTF-8)
    BOOL Set(const char *line);                    // SimSet: applies at once

    // The PC path of a device path, and device files.
    std::string OnDevice(const std::string &devicePath) const;
    void PutOnDevice(const std::string &devicePath, const std::string &data);
    std::string FromDevice(const std::string &devicePath, bool *pExists = nullptr) const;

    std::string Local(const std::string &name) const { return m_dir / ("local\\" + name); }
    void PutLocal(const std::string &name, const std::string &data);
    const std::string &Scratch() const { return m_dir.Path(); }

    int AppPresent();
    int InstallFile(const char *pszLocal, const char *pszCE, int bRetry = 1);
    int InstallFileW(const wchar_t *pwszLocal, const wchar_t *pwszCE, int bRetry = 1);

    // What the last export call did.
    std::vector<Call> calls;
    std::vector<DialogState> created;               // progress dialogs at WM_INITDIALOG
    std::vector<std::string> Names() const;         // entry points in order
    std::vector<std::string> Lines(const std::string &name) const;
    std::string LogFile() const { return m_dir / "rapi.log"; }

    // Run on the export's thread: at every simulator call, and when a
    // progress dialog has been initialised.
    std::function<void(const Call &)> onCall;
    std::function<void(HWND)> onDialog;

    dh::Library &Lib() { return *m_lib; }
    HMODULE Sim() const { return m_hSim; }
    template <typename F> F SimProc(const char *name) const {
        return reinterpret_cast<F>(GetProcAddress(m_hSim, name));
    }

private:
    static void WINAPI _Hook(void *pContext, LPCSTR pszLine);
    static LRESULT CALLBACK _WndProcRet(int nCode, WPARAM wParam, LPARAM lParam);
    void _Begin();
    dh::ScratchDir m_dir;
    std::string m_config;
    HMODULE m_hSim = nullptr;
    std::unique_ptr<dh::DllDirectory> m_simDir;     // where the simulator is found
    HHOOK m_hHook = nullptr;
    std::unique_ptr<dh::Library> m_lib;
    std::unique_ptr<dh::ImportPatch> m_counter, m_tick;     // UseSlowLink's clock
    BOOL(WINAPI *m_pfnSet)(LPCSTR) = nullptr;
};

// A visible top-level window of the test, made the thread's active window:
// the owner that the exports must give their dialog and message boxes.
class OwnerWindow {
public:
    OwnerWindow();
    ~OwnerWindow();
    HWND Handle() const { return m_h; }
private:
    HWND m_h;
};

// A setup's main window, made the thread's active window, so that it owns
// the progress dialog and the message boxes. It destroys itself at the
// next pump after DestroyAtNextPump; with a quit code of 0 or more it then
// posts the quit message, as a setup's main window does in WM_DESTROY.
class SetupWindow {
public:
    explicit SetupWindow(int nQuitCode = -1);
    ~SetupWindow();             // and takes any quit message from the queue
    HWND Handle() const { return m_h; }
    void DestroyAtNextPump() const { PostMessageA(m_h, WM_APP, 0, 0); }
    // The quit message, taken from the queue: its exit code, or -1 for none.
    static int TakeQuit();
private:
    static LRESULT CALLBACK _Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
    HWND m_h;
};

// The icon that a message box shows, read from its icon control.
HICON BoxIcon(HWND hBox);

// The byte counts of the CeWriteFile calls, in order.
std::vector<int> Chunks(const Device &dev);

// The calls whose log line holds the text.
size_t CountLines(const Device &dev, const std::string &text);

// Every paint of a progress dialog that a Device sees costs this much more
// (DOCKHAND_TEST_PAINT_MS, 0 by default), as on a slow display: a run of the
// dialog's tests with it set shows that none depends on the display.
DWORD ExtraPaintMs();

// Registers the progress bar class as a host that uses the common controls does.
void InitProgressClass();

// A text of n bytes of a fixed pattern; another salt gives other bytes.
std::string Bytes(size_t n, unsigned salt = 1);

}  // namespace ppc
