// Running a benchmark and printing its figures: the sides in turn for its
// rounds, their medians and ratios against the goal, and the dialog's
// pictures.
#include "bench.h"

static double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The pause after a run's reset. The last run's files (up to 512 MiB in
// the memory file system, and as much again on the simulated device) are
// freed by the reset, and the machine takes a while to give that memory
// back: a run that starts at once pays for it, whichever side it is. On a
// virtual machine that reports freed memory to its host, windows then took
// ten times as long to make (60 to 110 ms where 7 is usual).
const DWORD kSettleMs = 1000;

static double RunSide(const Benchmark &b, const Side &s, bool bFirst,
                      PictureStats *pStats = nullptr)
{
    b.reset();
    Sleep(kSettleMs);
    g_watch.Clear();
    double t = s.run();
    if (pStats)
        pStats->Add(t);
    s.check(bFirst);
    return t;
}

// Returns whether the pictures' share is within its goal, where it has one.
static bool PrintPictures(const Benchmark &b, const PictureStats &st)
{
    if (st.perRun.empty())
        return true;
    double share = Median(st.shares);
    bool bOk = !b.shareGoal || share <= b.shareGoal;
    char szGoal[64] = "";
    if (b.shareGoal)
        snprintf(szGoal, sizeof(szGoal), ", goal <= %.1f %%: %s", b.shareGoal * 100,
                 bOk ? "met" : "ABOVE THE GOAL");
    printf("    pictures of the dialog after the two drawn whole (%s): %.0f a run, one %.1f ms, "
           "%.1f %% of the run's time%s (%.1f %% with the transfer's first);\n"
           "    the dialog's fixed cost %.1f ms: creation %.1f, the two whole pictures %.1f, "
           "end %.1f ms (medians)%s\n",
           b.a.label, Median(st.perRun), st.costs.empty() ? 0.0 : Median(st.costs) * 1000,
           share * 100, szGoal, Median(st.sharesWithFirst) * 100, Median(st.fixed) * 1000,
           Median(st.made) * 1000, Median(st.first) * 1000, Median(st.ended) * 1000,
           b.paintMs ? "; every paint 20 ms more" : "");
    return bOk;
}

static std::string Times(const std::vector<double> &v)
{
    std::string s;
    for (double t : v) {
        char sz[32];
        snprintf(sz, sizeof(sz), " %.3f", t);
        s += sz;
    }
    return s;
}

// The rounds alternate which side goes first; the first run of each side
// also compares every byte. Two ratios are given: that of the medians, and
// the median of the rounds' own ratios, each of two runs made one after the
// other. On a machine that other work loads, the load moves both runs of a
// round alike, so the second is the measure; the goal is checked on it.
// Returns whether it is within the goal.
bool Run(const Benchmark &b, const Options &o)
{
    printf("%s%s\n", b.title.c_str(), b.note.empty() ? "" : (" (" + b.note + ")").c_str());
    fflush(stdout);
    std::vector<double> ta, tb;
    PictureStats pictures;
    PictureStats *pPictures = b.pictures ? &pictures : nullptr;
    g_watch.extraMs = b.paintMs;
    for (int i = 0; i < b.rounds; i++) {
        bool bFirst = i == 0;
        if (i % 2 == 0) {
            ta.push_back(RunSide(b, b.a, bFirst, pPictures));
            tb.push_back(RunSide(b, b.b, bFirst));
        } else {
            tb.push_back(RunSide(b, b.b, bFirst));
            ta.push_back(RunSide(b, b.a, bFirst, pPictures));
        }
    }
    g_watch.extraMs = 0;
    std::vector<double> rounds;
    for (int i = 0; i < b.rounds; i++)
        rounds.push_back(ta[i] / tb[i]);
    double ma = Median(ta), mb = Median(tb), ratio = Median(rounds);
    bool bOk = ratio <= b.goal;
    printf("    %s %.3f s, %s %.3f s (medians of %d, ratio %.3f); the rounds' ratios %.3f to %.3f, "
           "median %.3f (%s), goal <= %.2f: %s\n",
           b.a.label, ma, b.b.label, mb, b.rounds, ma / mb,
           *std::min_element(rounds.begin(), rounds.end()),
           *std::max_element(rounds.begin(), rounds.end()), ratio, kArch, b.goal,
           bOk ? "met" : "ABOVE THE GOAL");
    printf("    spread: %s %.3f to %.3f s, %s %.3f to %.3f s\n", b.a.label,
           *std::min_element(ta.begin(), ta.end()), *std::max_element(ta.begin(), ta.end()),
           b.b.label, *std::min_element(tb.begin(), tb.end()),
           *std::max_element(tb.begin(), tb.end()));
    bOk = PrintPictures(b, pictures) && bOk;
    if (o.runs)
        printf("    runs: %s%s; %s%s\n", b.a.label, Times(ta).c_str(), b.b.label,
               Times(tb).c_str());
    fflush(stdout);
    return bOk;
}

