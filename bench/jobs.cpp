// The jobs: one row of the table below each, with the two sides that a row's
// kind builds (a transfer, the trace's cost, the install queue, or a Palm
// call through the x64 DLL's helper against the x86 DLL), its goals and its
// rounds. The jobs that a slow display changes most run again on one.
#include "bench.h"

namespace {

struct Job;
typedef Benchmark (*MAKESIDES)(const Stage &st, const Job &job);

struct Job {
    const char *id;                     // for --only
    const char *title;
    const char *note;                   // how it differs from the plain job ("": nothing)
    const char *arch;                   // the one build that runs it (nullptr: both)
    MAKESIDES make;                     // its sides, reset and check
    Payload Stage::*payload;            // what a transfer sends
    const Link *link;                   // the cradle link of a transfer
    double goal;                        // the highest ratio allowed
    double slowGoal;                    // the same on a slow display (0: goal)
    double shareGoal;                   // the most of the time pictures may take (0: none)
    bool bSlowRounds;                   // --slow-rounds, not --rounds
    bool bSlowDisplay;                  // run again on a slow display
};

const char kHelperNote[] =
    "each run a fresh host process; the x64 side's time holds the helper's start";

// The device folder emptied and the link set before every transfer.
std::function<void()> DeviceReset(const Stage &st, const Link &link)
{
    return [&st, link] {
        RemoveFiles(st.device + "\\Bench");
        st.SetLink(link);
    };
}

std::function<void(bool)> DeviceCheck(const Stage &st, const Payload &p, const char *pszSide)
{
    return [&st, &p, pszSide](bool bFirst) { CheckDevice(st, p, bFirst, pszSide); };
}

Benchmark Transfer(const Stage &st, const Job &job)
{
    const Payload &p = st.*job.payload;
    Benchmark b;
    b.a = {"Dockhand", [&p] { return Dockhand().SendFiles(p); }, DeviceCheck(st, p, "Dockhand")};
    b.b = {"least work", [&st, &p] { return LeastSend(st, p); }, DeviceCheck(st, p, "least work")};
    b.reset = DeviceReset(st, *job.link);
    b.pictures = true;
    return b;
}

Benchmark TraceCost(const Stage &st, const Job &)
{
    Benchmark b;
    b.a = {"with trace", [&st] { return SendWithTrace(st.many, true); },
           DeviceCheck(st, st.many, "with trace")};
    b.b = {"without trace", [&st] { return SendWithTrace(st.many, false); },
           DeviceCheck(st, st.many, "without trace")};
    b.reset = DeviceReset(st, kNoDelay);
    b.pictures = true;
    return b;
}

Benchmark Queueing(const Stage &st, const Job &)
{
    Benchmark b;
    auto check = [&st](bool) { CheckQueue(st, st.many.names.size(), "InstallFile"); };
    b.a = {"Dockhand", [&st] { return Dockhand().QueueFiles(st.many); }, check};
    b.b = {"least work", [&st] { return LeastQueue(st, st.many); }, check};
    b.reset = [&st] { DeleteFileA(st.queue.c_str()); };
    return b;
}

Benchmark ThroughHelper(const Stage &st, const std::string &call, std::function<void(bool)> check)
{
    Benchmark b;
    b.a = {"x64 through the helper", [call] { return HostCall(false, call); }, check};
    b.b = {"x86 in process", [call] { return HostCall(true, call); }, check};
    b.reset = [&st] { DeleteFileA(st.queue.c_str()); };
    return b;
}

// InstallFile of the 2000 files.
Benchmark HelperQueue(const Stage &st, const Job &)
{
    return ThroughHelper(st, "InstallFile|" + In("Local") + "|Bench|" + st.many.pattern,
                         [&st](bool) { CheckQueue(st, st.many.names.size(), "InstallFile"); });
}

// GetUserList of 1000 users (the most that are asked for; a larger count is
// refused), of whom the install aide names the first ten, so that every one
// is asked for and the list never fills.
Benchmark HelperUsers(const Stage &st, const Job &)
{
    std::string users = "Queue=" + st.queue + "\r\nLog=off\r\nUserCount=1000\r\n";
    for (int i = 0; i < 10; i++)
        users += "User=User" + std::to_string(i) + "\r\n";
    WriteText(In("Users.ini"), users);
    std::string usersIni = In("Users.ini"), benchIni = In("InstAide.ini");
    Benchmark b = ThroughHelper(st, "GetUserList|" + In("Local"), [](bool) {});
    for (Side *pSide : {&b.a, &b.b}) {
        auto run = pSide->run;
        pSide->run = [run, usersIni, benchIni] {
            SetEnvironmentVariableA("DOCKHAND_INSTAIDE_INI", usersIni.c_str());
            double t = run();
            SetEnvironmentVariableA("DOCKHAND_INSTAIDE_INI", benchIni.c_str());
            return t;
        };
    }
    return b;
}

// The jobs in the order they run. "big" is long enough (over a second of
// least work) that the dialog's fixed cost does not decide the ratio. The
// Palm stand-ins are 32-bit: the x86 build queues in process, the x64 build
// reaches them through its helper. On a slow display "slow-big"'s goal is
// higher: the transfer's first picture, whole, comes on top.
const Job kJobs[] = {
    {"big", "PPCInstallFile, one file of 512 MiB, no delay", "", nullptr,
     Transfer, &Stage::big, &kNoDelay, 1.15, 0, 0, false, false},
    {"many", "PPCInstallFile, 2000 files of 1 KiB, no delay", "", nullptr,
     Transfer, &Stage::many, &kNoDelay, 1.10, 1.15, 0, false, true},
    {"trace", "PPCInstallFile, 2000 files of 1 KiB, no delay: trace file present against absent",
     "C:\\Temp\\InsTrace.txt held unopenable for the absent side; the DLL loaded per run", nullptr,
     TraceCost, nullptr, nullptr, 1.05, 0, 0, false, false},
    {"queue", "InstallFile, 2000 files",
     "against a loop of FindFirstFile/FindNextFile and PltInstallFile", "x86",
     Queueing, nullptr, nullptr, 1.10, 0, 0, false, false},
    {"helper-queue", "InstallFile, 2000 files, x64 through the helper", kHelperNote, "x64",
     HelperQueue, nullptr, nullptr, 1.5, 0, 0, false, false},
    {"helper-users", "GetUserList, 1000 users, x64 through the helper", kHelperNote, "x64",
     HelperUsers, nullptr, nullptr, 1.5, 0, 0, false, false},
    {"slow-big", "PPCInstallFile, one file of 8 MiB, cradle link of 1 MB/s and 300 us a call",
     "8 MiB in place of 512 MiB, which takes over 8 min a run at this speed", nullptr,
     Transfer, &Stage::mid, &kCradle, 1.03, 1.05, 0.025, true, true},
    {"slow-many", "PPCInstallFile, 2000 files of 1 KiB, cradle link of 1 MB/s and 300 us a call",
     "", nullptr, Transfer, &Stage::many, &kCradle, 1.05, 1.08, 0.025, false, true},
};

// The same job on a slow display.
Benchmark OnSlowDisplay(Benchmark b)
{
    b.id += "-sd";
    b.note += std::string(b.note.empty() ? "" : "; ") + "slow display: every paint of the dialog " +
              std::to_string(kSlowPaintMs) + " ms more";
    b.paintMs = kSlowPaintMs;
    if (b.slowGoal)
        b.goal = b.slowGoal;
    return b;
}

}  // namespace

std::vector<Benchmark> Benchmarks(const Stage &st, const Options &o)
{
    std::vector<Benchmark> list, slow;
    for (const Job &job : kJobs) {
        if (job.arch && std::string(job.arch) != kArch)
            continue;
        Benchmark b = job.make(st, job);
        b.id = job.id;
        b.title = job.title;
        b.note = job.note;
        b.goal = job.goal;
        b.slowGoal = job.slowGoal;
        b.shareGoal = job.shareGoal;
        b.rounds = job.bSlowRounds ? o.slowRounds : o.rounds;
        list.push_back(b);
        if (job.bSlowDisplay)
            slow.push_back(OnSlowDisplay(b));
    }
    list.insert(list.end(), slow.begin(), slow.end());
    return list;
}
