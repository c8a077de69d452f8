// dockhand_bench's entry: the options, the stage built, every job run that
// --only names, the DLL's size, and the stage removed.
#include "bench.h"

static Options ParseOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // An option that needs a value but comes last, such as a final --rounds, matches no branch
        // and ends in the usage message.
        bool bValue = i + 1 < argc;
        if (arg == "--rounds" && bValue)
            o.rounds = atoi(argv[++i]);
        else if (arg == "--slow-rounds" && bValue)
            o.slowRounds = atoi(argv[++i]);
        else if (arg == "--only" && bValue)
            o.only = argv[++i];
        else if (arg == "--runs")
            o.runs = true;
        else
            Fail("usage: dockhand_bench [--rounds N] [--slow-rounds N] [--only ID,...] [--runs]");
    }
    // atoi gives 0 for text that is not a number, so "--rounds abc" is refused here too.
    if (o.rounds < 1 || o.slowRounds < 1)
        Fail("at least one round");
    return o;
}


int main(int argc, char **argv)
{
    Options o = ParseOptions(argc, argv);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    // The hooks cover this thread alone and must be set before a job makes its dialog.
    StartWatch();
    printf("Dockhand benchmarks of the %s build: medians of the runs of each side, the sides\n"
           "in turn, the stand-ins without logs; ratio = Dockhand / reference\n", kArch);
    fflush(stdout);
    Stage st;
    st.Build();
    int nAbove = 0;
    // Commas around both sides make whole ids match: ",p1,p2," holds ",p1," but not ",p,".
    for (const Benchmark &b : Benchmarks(st, o))
        if (o.only.empty() || ("," + o.only + ",").find("," + b.id + ",") != std::string::npos)
            nAbove += !Run(b, o);
    LONGLONG cbDll = FileSize(BinDir() + "\\Dockhand.dll");
    printf("Dockhand.dll (%s): %lld bytes, goal <= 65536: %s\n", kArch, cbDll,
           cbDll <= 65536 ? "met" : "ABOVE THE GOAL");
    // The size counts as one more goal, whatever --only picked; exactly 65536 bytes still meets
    // it.
    nAbove += cbDll > 65536;
    printf("%d goal%s not met\n", nAbove, nAbove == 1 ? "" : "s");
    fflush(stdout);
    st.Remove();
    // Missed goals are only printed and leave the exit code at 0.
    return 0;
}
