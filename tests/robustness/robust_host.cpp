// robust_host.exe: a setup program's process for the robustness tests,
// run by them as a child so that a crash, a kill or a leak stays its own.
//   robust_host hostile STAGE FROM     the hostile input table from case FROM on
//   robust_host soak STAGE CALLS [EXPORT,...]   CALLS export calls in turn, with the usage
//   robust_host trace STAGE EXPORT exit|kill [private]   one export, then a normal end
//                                      or a kill; "private": no Conduit Manager by name,
//                                      the Palm exports given the local path
//   robust_host fuzz STAGE SEED        one seed of the fuzz, against a stage it builds
//   robust_host fuzzrun ROOT FROM TO JOBS   the seeds FROM to TO, JOBS child hosts at a time
// STAGE is a folder that robust::BuildStage filled. It registers the
// progress bar class, as a setup program does, and has a top-level window
// of class robust::kHotSyncClass that takes HotSync Manager's place.
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "fixture.h"
#include "host.h"

namespace robust {
namespace {

LRESULT CALLBACK HotSyncProc(HWND h, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(h, uMsg, wParam, lParam);
}

void CreateHotSyncWindow()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HotSyncProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kHotSyncClass;
    RegisterClassA(&wc);
    CreateWindowA(kHotSyncClass, "HotSync", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                  wc.hInstance, nullptr);
}

// One export, then the process ends on its own or is killed at once.
int RunTrace(const StagePaths &p, const std::string &name, bool bKill, bool bPrivate)
{
    EnterStage(p, !bPrivate);
    Dll d;
    int r = 0;
    std::string local = p.local + "\\";      // as a setup program passes its folder
    if (!d.Loaded() || !CallByName(d, p, name, &r, bPrivate ? local.c_str() : nullptr))
        return 9;
    if (bKill)
        TerminateProcess(GetCurrentProcess(), 7);
    printf("%d\n", r);
    return 0;
}

}  // namespace
}  // namespace robust

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    robust::CreateHotSyncWindow();
    std::string mode = argv[1];
    robust::StagePaths p(argv[2]);
    if (mode == "hostile") {
        dh::BoxWatcher watcher;
        return robust::RunHostile(p, atoi(argv[3]));
    }
    if (mode == "soak")
        return robust::RunSoak(p, atoi(argv[3]), argc > 4 ? argv[4] : "");
    if (mode == "fuzz")
        return robust::RunFuzzSeed(p, strtoul(argv[3], nullptr, 10));
    if (mode == "fuzzrun" && argc > 5)
        return robust::RunFuzzSeeds(argv[2], strtoul(argv[3], nullptr, 10), strtoul(argv[4], nullptr, 10),
                                    atoi(argv[5]));
    if (mode == "trace" && argc > 4)
        return robust::RunTrace(p, argv[3], !strcmp(argv[4], "kill"),
                                argc > 5 && !strcmp(argv[5], "private"));
    return 2;
}
