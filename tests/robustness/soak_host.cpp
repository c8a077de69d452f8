// The soak: the exports called in turn, many times, in one process, with
// what the process holds measured after the first round and at the end.
#include "host.h"
#include <tlhelp32.h>
#include <stdio.h>
#include <vector>

namespace robust {
namespace {

struct Usage {
    DWORD  handles = 0;
    DWORD  modules = 0;
    SIZE_T privateBytes = 0;    // committed private memory
    SIZE_T heapBytes = 0;       // the blocks in use on every heap
};

// Wine answers GetProcessHandleCount with 0: the handles are counted as the
// values that GetHandleInformation accepts.
DWORD CountHandles()
{
    DWORD n = 0, dwFlags;
    for (ULONG_PTR v = 4; v < 0x20000; v += 4)
        n += GetHandleInformation((HANDLE)v, &dwFlags) != 0;
    return n;
}

DWORD CountModules()
{
    HANDLE hSnap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    MODULEENTRY32 me = {sizeof(me)};
    DWORD n = 0;
    for (BOOL b = Module32First(hSnap, &me); b; b = Module32Next(hSnap, &me))
        n++;
    CloseHandle(hSnap);
    return n;
}

SIZE_T PrivateBytes()
{
    SIZE_T cb = 0;
    MEMORY_BASIC_INFORMATION mbi;
    for (BYTE *p = nullptr; VirtualQuery(p, &mbi, sizeof(mbi)); p = (BYTE *)mbi.BaseAddress + mbi.RegionSize)
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE)
            cb += mbi.RegionSize;
    return cb;
}

SIZE_T HeapBytes()
{
    HANDLE rgh[256];
    DWORD n = GetProcessHeaps(256, rgh);
    SIZE_T cb = 0;
    for (DWORD i = 0; i < n && i < 256; i++) {
        HeapLock(rgh[i]);
        PROCESS_HEAP_ENTRY e = {};
        while (HeapWalk(rgh[i], &e))
            if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                cb += e.cbData;
        HeapUnlock(rgh[i]);
    }
    return cb;
}

Usage Measure()
{
    Usage u;
    u.modules = CountModules();
    u.privateBytes = PrivateBytes();
    u.heapBytes = HeapBytes();
    u.handles = CountHandles();
    return u;
}

void Print(const char *pszWhen, const Usage &u)
{
    printf("%s handles %lu modules %lu private %lu heap %lu\n", pszWhen, u.handles, u.modules,
           (unsigned long)u.privateBytes, (unsigned long)u.heapBytes);
}

struct Step {
    const char *name;
    int expected;
};

// One round: every export; a stop that finds no HotSync Manager.
const Step kRound[] = {
    {"PPCInstallFile", 0}, {"InstallConduit", 0}, {"GetCorePathOfTheStage", 1}, {"StopHotSync", 0},
    {"InstallFile", 0},    {"GetUserList", 12},   {"InstallCondRegStr", 0},
    {"UnInstallConduit", 0}, {"PPCAppPresent", 0}, {"SetLocalPath", 0},
    {"InstallConduitNoTexts", 0},
};

}  // namespace

int RunSoak(const StagePaths &p, int nCalls, const std::string &only)
{
    EnterStage(p, true);
    Dll d;
    if (!d.Loaded())
        return 9;
    NameStageCondMgr(d, p);
    std::vector<Step> round;
    for (const Step &s : kRound)
        if (only.empty() || ("," + only + ",").find(std::string(",") + s.name + ",") != std::string::npos)
            round.push_back(s);
    const int kRoundSize = (int)round.size();
    Usage first;
    int nFailed = 0, nLists = 0;
    for (int n = 0; n < nCalls && kRoundSize; n++) {
        const Step &s = round[n % kRoundSize];
        int r = -12345;
        if (!CallByName(d, p, s.name, &r) || r != s.expected) {
            if (nFailed++ < 10)
                printf("call %d %s = %d, %d expected\n", n, s.name, r, s.expected);
        }
        nLists += n >= kRoundSize && s.name == std::string("GetUserList");
        if (n + 1 == kRoundSize)
            first = Measure();
    }
    Usage last = Measure();     // before the first output, which buffers 4 KiB
    Print("first", first);
    Print("last", last);
    printf("calls %d failed %d lists %d\n", nCalls, nFailed, nLists);
    fflush(stdout);
    return 0;
}

}  // namespace robust
