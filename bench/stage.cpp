// The stage: the simulated Pocket PC and Palm Desktop in a folder of their
// own, the files to send, and the checks of what arrived.
#include "bench.h"


static Payload MakePayload(const std::string &dir, size_t nFiles, size_t size, const char *pszName)
{
    Payload p;
    p.dir = dir;
    p.pattern = dir + "\\*.bin";
    MakeDirs(dir);
    for (size_t i = 0; i < nFiles; i++) {
        char sz[64];
        snprintf(sz, sizeof(sz), pszName, (unsigned)i);
        p.names.push_back(sz);
        p.sizes.push_back(size);
        MakeFile(dir + "\\" + sz, size, (unsigned)i);
    }
    return p;
}

// rapi.ini: the device in the stage, no log, the link given. The simulator
// reads it at every connection.
void Stage::SetLink(const Link &link) const
{
    char sz[96];
    snprintf(sz, sizeof(sz), "LinkSpeed=%.0f\r\nLinkLatency=%.0f\r\n", link.bytesPerSecond,
             link.latencyUs);
    WriteText(In("rapi.ini"), "DeviceRoot=" + device + "\r\nRegistry=" + In("registry.txt") +
                                  "\r\nLog=off\r\n" + sz);
}

// The simulated Pocket PC and Palm Desktop, found as a setup program finds
// them: rapi.dll and CondMgr.dll by the system search, InstAide.dll in the
// Palm Desktop folder that the Conduit Manager names.
void Stage::Build()
{
    RemoveFiles(Root(), true);
    MakeDirs(Root());
    system = In("System");
    core = In("Palm Desktop");
    device = In("Device");
    queue = In("Queue.txt");
    for (const std::string &dir : {system, core, device + "\\Bench"})
        MakeDirs(dir);
    std::string bin = BinDir();
    CopyOrFail(bin + "\\sim\\device\\full\\rapi.dll", system + "\\rapi.dll");
    CopyOrFail(bin + "\\sim\\condmgr\\full\\CondMgr.dll", system + "\\CondMgr.dll");
    CopyOrFail(bin + "\\sim\\instaide\\InstAide.dll", core + "\\InstAide.dll");
    WriteText(In("registry.txt"), "");
    WriteText(In("CondMgr.ini"), "HotSyncPath=" + core + "\\HotSync.exe\r\nLog=off\r\n");
    WriteText(In("InstAide.ini"), "User=Bench\r\nQueue=" + queue + "\r\nLog=off\r\n");
    SetLink(kNoDelay);
    SetEnvironmentVariableA("DOCKHAND_RAPI_INI", In("rapi.ini").c_str());
    SetEnvironmentVariableA("DOCKHAND_CONDMGR_INI", In("CondMgr.ini").c_str());
    SetEnvironmentVariableA("DOCKHAND_INSTAIDE_INI", In("InstAide.ini").c_str());
    systemDir = AddDllDirectory(std::wstring(system.begin(), system.end()).c_str());

    // Held for the whole run, so that both sides use the same loaded copies.
    HMODULE hRapi = LoadOrFail("rapi.dll");
    held.push_back(hRapi);
    void(WINAPI *pfnSetHook)(void(WINAPI *)(void *, LPCSTR), void *) = nullptr;
    Resolve(hRapi, "SimSetHook", &pfnSetHook);
    pfnSetHook(NoteCall, nullptr);
    Resolve(hRapi, "CeRapiInitEx", &rapi.CeRapiInitEx);
    Resolve(hRapi, "CeRapiUninit", &rapi.CeRapiUninit);
    Resolve(hRapi, "CeGetFileAttributes", &rapi.CeGetFileAttributes);
    Resolve(hRapi, "CeCreateDirectory", &rapi.CeCreateDirectory);
    Resolve(hRapi, "CeCreateFile", &rapi.CeCreateFile);
    Resolve(hRapi, "CeWriteFile", &rapi.CeWriteFile);
    Resolve(hRapi, "CeSetEndOfFile", &rapi.CeSetEndOfFile);
    Resolve(hRapi, "CeCloseHandle", &rapi.CeCloseHandle);
    Resolve(hRapi, "CeDeleteFile", &rapi.CeDeleteFile);
    Resolve(hRapi, "CeMoveFile", &rapi.CeMoveFile);
    // The 32-bit Palm stand-ins load in an x86 process only; the x64 jobs
    // reach them through the scenario hosts, with a private copy in Local.
    MakeDirs(In("Local"));
    CopyOrFail(bin + "\\sim\\condmgr\\full\\CondMgr.dll", In("Local\\CondMgr.dll"));
    CopyOrFail(bin + "\\sim\\condmgr\\full\\CondMgr.dll", core + "\\CondMgr.dll");
    if (std::string(kArch) == "x86") {
        held.push_back(LoadOrFail("CondMgr.dll"));
        held.push_back(LoadOrFail(core + "\\InstAide.dll"));
        Resolve(held.back(), "PltInstallFile", &pfnPltInstallFile);
    }

    big = MakePayload(In("Local\\big"), 1, 512u << 20, "big.bin");
    mid = MakePayload(In("Local\\mid"), 1, 8u << 20, "mid.bin");
    many = MakePayload(In("Local\\many"), 2000, 1024, "f%04u.bin");
}

void Stage::Remove()
{
    for (HMODULE h : held)
        FreeLibrary(h);
    held.clear();
    if (systemDir)
        RemoveDllDirectory(systemDir);
    systemDir = nullptr;
    RemoveFiles(Root(), true);
}

// ---- What arrived ------------------------------------------------------------

// The device folder holds exactly the payload (and no temporary file); with
// bContents every byte is compared.
void CheckDevice(const Stage &st, const Payload &p, bool bContents, const char *pszSide)
{
    std::string dir = st.device + "\\Bench";
    size_t nFound = 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do
            nFound += !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    if (nFound != p.names.size())
        Fail("%s: %u files on the device, %u expected", pszSide, (unsigned)nFound,
             (unsigned)p.names.size());
    for (size_t i = 0; i < p.names.size(); i++) {
        std::string path = dir + "\\" + p.names[i];
        if (FileSize(path) != (LONGLONG)p.sizes[i])
            Fail("%s: %s has %lld bytes, %u expected", pszSide, path.c_str(), FileSize(path),
                 (unsigned)p.sizes[i]);
        if (bContents && !SameBytes(path, p.dir + "\\" + p.names[i]))
            Fail("%s: %s differs from what was sent", pszSide, path.c_str());
    }
}

void CheckQueue(const Stage &st, size_t nFiles, const char *pszSide)
{
    std::string text = ReadAll(st.queue);
    size_t nLines = (size_t)std::count(text.begin(), text.end(), '\n');
    if (nLines != nFiles)
        Fail("%s: %u files queued, %u expected", pszSide, (unsigned)nLines, (unsigned)nFiles);
}
