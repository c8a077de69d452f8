// Many seeds of the fuzz, each in a child host of its own (robust_host fuzz
// STAGE SEED), as many at a time as asked; what each child printed is read
// when it ends. A child that ends before its last line, that takes longer
// than two minutes, or that cannot be started (tried twice), fails its seed
// too: no seed is passed over unreported.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "fixture.h"
#include "fuzz.h"

namespace robust {
namespace {

// A seed takes seconds; this limit stays well inside the time that CI gives a
// slice (280 s), so that a seed that hangs is named with its replay command
// instead of the whole run timing out unexplained.
const DWORD kSeedTimeout = 120000;
const DWORD kEndWait = 10000;       // for a terminated child to be gone

struct Child {
    unsigned long seed;
    HANDLE hProcess;
    std::string out;        // the file of its output
    DWORD tickStart;
};

struct Totals {
    unsigned long seeds = 0, calls = 0, failures = 0, failedSeeds = 0;
};

bool _Start(const std::string &exe, const std::string &root, unsigned long nSeed, HANDLE hJob, Child *pc)
{
    pc->seed = nSeed;
    pc->out = root + "\\s" + std::to_string(nSeed) + ".out";
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hOut = CreateFileA(pc->out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = hOut;
    si.hStdInput = INVALID_HANDLE_VALUE;
    std::string cmd = "\"" + exe + "\" fuzz \"" + root + "\\s" + std::to_string(nSeed) + "\" " + std::to_string(nSeed);
    PROCESS_INFORMATION pi;
    BOOL bOk = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(hOut);
    if (!bOk) {
        DWORD dwError = GetLastError();
        DeleteFileA(pc->out.c_str());
        SetLastError(dwError);
        return false;
    }
    AssignProcessToJobObject(hJob, pi.hProcess);
    CloseHandle(pi.hThread);
    pc->hProcess = pi.hProcess;
    pc->tickStart = GetTickCount();
    return true;
}

// Counts a seed and prints its failures, if any, with the replay command.
void _Report(unsigned long nSeed, const std::vector<std::string> &failures, Totals *pt)
{
    pt->seeds++;
    if (failures.empty())
        return;
    pt->failures += failures.size();
    pt->failedSeeds++;
    printf("seed %lu:\n", nSeed);
    for (const std::string &f : failures)
        printf("  %s\n", f.c_str());
    printf("  replay: scripts/fuzz --seed %lu\n", nSeed);
    fflush(stdout);
}

// Reads what a child printed; prints its failures with the replay command.
void _Collect(const Child &c, DWORD dwCode, bool bTimedOut, bool bAll, Totals *pt)
{
    std::string text = dh::ReadFileBytes(c.out), lastCall;
    DeleteFileA(c.out.c_str());
    if (bAll)           // a single seed: every call it made
        printf("%s", text.c_str());
    std::vector<std::string> failures;
    bool bDone = false;
    for (std::string line : dh::SplitLines(text)) {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line.compare(0, 5, "call ") == 0)
            lastCall = line.substr(5);
        else if (line.compare(0, 5, "fail ") == 0)
            failures.push_back("call " + line.substr(5));
        else if (line.compare(0, 6, "calls ") == 0) {
            pt->calls += strtoul(line.c_str() + 6, nullptr, 10);
            bDone = true;
        }
    }
    if (bTimedOut)
        failures.push_back("timed out during call " + lastCall);
    else if (!bDone || dwCode != 0)
        failures.push_back("the host ended with exit code " + std::to_string((long)dwCode) + " during call " + lastCall);
    _Report(c.seed, failures, pt);
}

}  // namespace

int RunFuzzSeeds(const std::string &root, unsigned long nFrom, unsigned long nTo, int nJobs)
{
    char sz[MAX_PATH];
    GetModuleFileNameA(nullptr, sz, MAX_PATH);
    dh::MakeDirs(root);
    // The children end with this process, however it ends.
    HANDLE hJob = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION li = {};
    li.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &li, sizeof(li));
    std::vector<Child> running;
    Totals t;
    DWORD tickStart = GetTickCount();
    unsigned long nNext = nFrom;
    while (nNext <= nTo || !running.empty()) {
        while ((int)running.size() < (nJobs < 1 ? 1 : nJobs > 60 ? 60 : nJobs) && nNext <= nTo) {
            Child c;
            if (_Start(sz, root, nNext, hJob, &c) || _Start(sz, root, nNext, hJob, &c))
                running.push_back(c);
            else
                _Report(nNext, {"the host could not be started: error " + std::to_string(GetLastError())}, &t);
            nNext++;
        }
        std::vector<HANDLE> handles;
        for (const Child &c : running)
            handles.push_back(c.hProcess);
        WaitForMultipleObjects((DWORD)handles.size(), handles.data(), FALSE, 500);
        for (size_t i = 0; i < running.size();) {
            Child &c = running[i];
            bool bTimedOut = GetTickCount() - c.tickStart > kSeedTimeout;
            if (bTimedOut)
                TerminateProcess(c.hProcess, 124);
            // One that will not end even so is left to the job, which ends it
            // with this process.
            if (WaitForSingleObject(c.hProcess, bTimedOut ? kEndWait : 0) != WAIT_OBJECT_0 && !bTimedOut) {
                i++;
                continue;
            }
            DWORD dwCode = 0;
            GetExitCodeProcess(c.hProcess, &dwCode);
            CloseHandle(c.hProcess);
            _Collect(c, dwCode, bTimedOut, nFrom == nTo, &t);
            running.erase(running.begin() + i);
            if (t.seeds % 1000 == 0)
                printf("... %lu seeds, %lu calls, %lu failed\n", t.seeds, t.calls, t.failedSeeds), fflush(stdout);
        }
    }
    printf("seeds %lu-%lu: %lu run, %lu calls, %lu failures in %lu seeds, %.0f s\n", nFrom, nTo, t.seeds,
           t.calls, t.failures, t.failedSeeds, (GetTickCount() - tickStart) / 1000.0);
    fflush(stdout);
    return t.failedSeeds ? 1 : 0;
}

}  // namespace robust
