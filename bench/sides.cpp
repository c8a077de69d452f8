// The two sides of a job: Dockhand.dll (with its trace file present or
// held unopenable), the least work that the same job needs through the same
// stand-ins, and the scenario hosts that make one Palm call each.
#include "bench.h"

// ---- Dockhand's side ---------------------------------------------------------

Dockhand::Dockhand() : m_h(LoadOrFail(BinDir() + "\\Dockhand.dll"))
{
    Resolve(m_h, "PPCInstallFile", &m_pfnPPCInstallFile);
    Resolve(m_h, "InstallFile", &m_pfnInstallFile);
}

Dockhand::~Dockhand() { FreeLibrary(m_h); }

double Dockhand::SendFiles(const Payload &p) const
{
    double t0 = Now();
    int hr = m_pfnPPCInstallFile(p.pattern.c_str(), kDeviceDir, 1);
    double t = Now() - t0;
    if (hr != 0)
        Fail("PPCInstallFile returned 0x%X", (unsigned)hr);
    return t;
}

double Dockhand::QueueFiles(const Payload &p) const
{
    double t0 = Now();
    int n = m_pfnInstallFile(nullptr, "Bench", p.pattern.c_str());
    double t = Now() - t0;
    if (n != 0)
        Fail("InstallFile returned %d", n);
    return t;
}

// The trace file held open without sharing, so that Dockhand cannot open it.
class TraceBlocked {
public:
    TraceBlocked()
        : m_h(CreateFileA(kTrace, GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr))
    {
        if (m_h == INVALID_HANDLE_VALUE)
            Fail("cannot hold %s (error %lu)", kTrace, GetLastError());
    }
    ~TraceBlocked() { CloseHandle(m_h); }
private:
    HANDLE m_h;
};

double SendWithTrace(const Payload &p, bool bTrace)
{
    LONGLONG cbBefore = FileSize(kTrace);
    double t;
    if (bTrace) {
        t = Dockhand().SendFiles(p);
    } else {
        TraceBlocked blocked;
        t = Dockhand().SendFiles(p);
    }
    if ((FileSize(kTrace) > cbBefore) != bTrace)
        Fail("the trace %s while it was %s", bTrace ? "did not grow" : "grew",
             bTrace ? "present" : "blocked");
    return t;
}

// ---- The least work ------------------------------------------------------------

// The same job through the same simulator, with nothing but the calls it
// needs: connect, make sure of the folder, and for every file a temporary
// file written in 2048-byte chunks, its end set, closed and moved into its
// place. The device folder is emptied before every run, so there is no old
// target to delete first.
static void SendOne(const Rapi &r, const std::string &local, const std::wstring &target,
                    const std::wstring &temp)
{
    static BYTE s_rgb[kChunk];
    HANDLE hLocal = CreateFileA(local.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE hDevice = r.CeCreateFile(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hLocal == INVALID_HANDLE_VALUE || hDevice == INVALID_HANDLE_VALUE)
        Fail("least work: cannot open %s", local.c_str());
    DWORD dwSize = GetFileSize(hLocal, nullptr);
    for (DWORD dwDone = 0; dwDone < dwSize;) {
        DWORD cb = std::min(kChunk, dwSize - dwDone), cbRead = 0, cbWritten = 0;
        if (!ReadFile(hLocal, s_rgb, cb, &cbRead, nullptr) || cbRead != cb ||
            !r.CeWriteFile(hDevice, s_rgb, cb, &cbWritten, nullptr) || cbWritten != cb)
            Fail("least work: cannot send %s", local.c_str());
        dwDone += cb;
    }
    r.CeSetEndOfFile(hDevice);
    r.CeCloseHandle(hDevice);
    if (!r.CeMoveFile(temp.c_str(), target.c_str()))
        Fail("least work: cannot move %s into place", local.c_str());
    CloseHandle(hLocal);
}

double LeastSend(const Stage &st, const Payload &p)
{
    const Rapi &r = st.rapi;
    double t0 = Now();
    RAPIINIT init = {sizeof(init), nullptr, 0};
    if (r.CeRapiInitEx(&init) != 0 || WaitForSingleObject(init.heRapiInit, 5000) != WAIT_OBJECT_0 ||
        init.hrRapiInit == E_FAIL)
        Fail("least work: the device did not connect");
    std::wstring dir = kDeviceDirW, temp = dir + L"\\tempfile.tmp";
    if (r.CeGetFileAttributes(dir.c_str()) != FILE_ATTRIBUTE_DIRECTORY &&
        !r.CeCreateDirectory(dir.c_str(), nullptr))
        Fail("least work: no device folder");
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(p.pattern.c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        Fail("least work: nothing matches %s", p.pattern.c_str());
    do
        SendOne(r, p.dir + "\\" + fd.cFileName, dir + L"\\" + Widen(fd.cFileName), temp);
    while (FindNextFileA(hFind, &fd));
    FindClose(hFind);
    r.CeRapiUninit();
    return Now() - t0;
}

double LeastQueue(const Stage &st, const Payload &p)
{
    double t0 = Now();
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA(p.pattern.c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        Fail("least work: nothing matches %s", p.pattern.c_str());
    do {
        std::string path = p.dir + "\\" + fd.cFileName;
        int n = st.pfnPltInstallFile("Bench", path.c_str());
        if (n != 0 && n != -512)
            Fail("least work: PltInstallFile returned %d", n);
    } while (FindNextFileA(hFind, &fd));
    FindClose(hFind);
    return Now() - t0;
}

// ---- The x64 DLL through its 32-bit helper, against the x86 DLL ------------

double HostCall(bool bX86, const std::string &call)
{
    std::string host = BinDir() + (bX86 ? "\\x86" : "") + "\\palm_scenario_host.exe";
    std::string err = In("host-err.txt");
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hErr = CreateFileA(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = hErr;
    PROCESS_INFORMATION pi;
    std::string cmd = "\"" + host + "\" \"" + call + "\"";
    // Wine now and then fails a process start on a loaded machine: tried again.
    for (int nTry = 1; !CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                       &si, &pi); nTry++)
        if (nTry == 3)
            Fail("cannot start %s: %lu", host.c_str(), GetLastError());
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(hErr);
    long long us = -1;
    std::string text = ReadAll(err);
    size_t at = text.find("time ");
    if (at == std::string::npos || sscanf(text.c_str() + text.find(' ', at + 5), "%lld", &us) != 1)
        Fail("%s gave no time: %s", host.c_str(), text.c_str());
    return (double)us / 1e6;
}
