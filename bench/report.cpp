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
bool Run(const Benchmark &b, const Options &o, Figures *pFigures)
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
    bool bOk = !b.goal || ratio <= b.goal;
    char szGoal[64] = ", no goal";
    if (b.goal)
        snprintf(szGoal, sizeof(szGoal), ", goal <= %.2f: %s", b.goal,
                 bOk ? "met" : "ABOVE THE GOAL");
    printf("    %s %.3f s, %s %.3f s (medians of %d, ratio %.3f); the rounds' ratios %.3f to %.3f, "
           "median %.3f (%s)%s\n",
           b.a.label, ma, b.b.label, mb, b.rounds, ma / mb,
           *std::min_element(rounds.begin(), rounds.end()),
           *std::max_element(rounds.begin(), rounds.end()), ratio, kArch, szGoal);
    if (b.timeGoal) {
        bool bTimeOk = ma <= b.timeGoal;
        printf("    %s %.1f ms (median), goal <= %.0f ms: %s\n", b.a.label, ma * 1000,
               b.timeGoal * 1000, bTimeOk ? "met" : "ABOVE THE GOAL");
        bOk = bOk && bTimeOk;
    }
    printf("    spread: %s %.3f to %.3f s, %s %.3f to %.3f s\n", b.a.label,
           *std::min_element(ta.begin(), ta.end()), *std::max_element(ta.begin(), ta.end()),
           b.b.label, *std::min_element(tb.begin(), tb.end()),
           *std::max_element(tb.begin(), tb.end()));
    bOk = PrintPictures(b, pictures) && bOk;
    *pFigures = Figures();
    pFigures->id = b.id;
    pFigures->title = b.title;
    pFigures->aLabel = b.a.label;
    pFigures->bLabel = b.b.label;
    pFigures->bSlowDisplay = b.paintMs != 0;
    pFigures->goal = b.goal;
    pFigures->shareGoal = b.shareGoal;
    pFigures->timeGoal = b.timeGoal;
    pFigures->a = ma;
    pFigures->b = mb;
    pFigures->ratio = ratio;
    pFigures->lo = *std::min_element(rounds.begin(), rounds.end());
    pFigures->hi = *std::max_element(rounds.begin(), rounds.end());
    if (!pictures.perRun.empty()) {
        pFigures->bPictures = true;
        pFigures->perRun = Median(pictures.perRun);
        pFigures->costMs = pictures.costs.empty() ? 0.0 : Median(pictures.costs) * 1000;
        pFigures->share = Median(pictures.shares);
        pFigures->shareFirst = Median(pictures.sharesWithFirst);
        pFigures->wholeMs = Median(pictures.first) * 1000;
    }
    pFigures->bMet = bOk;
    if (o.runs)
        printf("    runs: %s%s; %s%s\n", b.a.label, Times(ta).c_str(), b.b.label,
               Times(tb).c_str());
    fflush(stdout);
    return bOk;
}

static std::string Format(const char *pszFormat, ...)
{
    char sz[256];
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(sz, sizeof(sz), pszFormat, args);
    va_end(args);
    return sz;
}

static std::string MarkdownRow(const Figures &f)
{
    std::string goal;
    if (f.goal)
        goal = Format("\u2264 %.2f", f.goal);
    if (f.timeGoal)
        goal += Format("%s\u2264 %.0f ms", goal.empty() ? "" : ", ", f.timeGoal * 1000);
    if (f.shareGoal)
        goal += Format(", share \u2264 %.1f %%", f.shareGoal * 100);
    if (goal.empty())
        goal = "none";
    std::string ratio = Format("%.3f (%.3f to %.3f)", f.ratio, f.lo, f.hi);
    if (!f.bMet)
        ratio = "**" + ratio + "**: above";
    std::string pictures, whole;
    if (f.bPictures) {
        pictures = Format("%.0f \u00d7 %.1f ms, %.1f %% (%.1f %%)", f.perRun, f.costMs,
                          f.share * 100, f.shareFirst * 100);
        whole = Format("%.1f ms", f.wholeMs);
    }
    return "| `" + f.id + "` | " + f.title + (f.bSlowDisplay ? ", slow display" : "") + " | " +
           goal + " | " + ratio + " | " +
           Format("%s %.3f s, %s %.3f s", f.aLabel.c_str(), f.a, f.bLabel.c_str(), f.b) + " | " +
           pictures + " | " + whole + " |\n";
}

// The rows in the order the jobs ran, the DLL's size last, then which goals
// were not met: the page that scripts/bench --markdown makes holds this whole.
void WriteMarkdown(const std::string &path, const std::vector<Figures> &figures, LONGLONG cbDll,
                   LONGLONG cbGoal)
{
    std::string text =
        "The ratio is the median of the rounds' own ratios (the first side's time over the\n"
        "second's, each round's two runs made one after the other), their range in brackets.\n"
        "\"Pictures\" are those of the progress dialog after the two drawn whole: how many a\n"
        "run, what one costs, and their share of the run (in brackets: with the transfer's\n"
        "first); \"whole\" is what those two cost.\n\n"
        "| job | what | goal | ratio | medians | pictures a run \u00d7 one, share | whole |\n"
        "|---|---|---|---|---|---|---|\n";
    std::string above;
    for (const Figures &f : figures) {
        text += MarkdownRow(f);
        if (!f.bMet)
            above += (above.empty() ? "`" : ", `") + f.id + "`";
    }
    text += Format("| `Dockhand.dll` | the DLL's size | \u2264 %lld bytes | %s%lld bytes%s | | | |\n",
                   cbGoal, cbDll > cbGoal ? "**" : "", cbDll, cbDll > cbGoal ? "**: above" : "");
    if (cbDll > cbGoal)
        above += std::string(above.empty() ? "" : ", ") + "`Dockhand.dll`";
    text += above.empty() ? "\nEvery goal was met in this run.\n"
                          : "\nNot met in this run: " + above + ".\n";
    FILE *pf = fopen(path.c_str(), "wb");
    if (!pf || fwrite(text.data(), 1, text.size(), pf) != text.size() || fclose(pf) != 0)
        Fail("cannot write %s", path.c_str());
}
