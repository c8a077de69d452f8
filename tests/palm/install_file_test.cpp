// Queueing the files that match a wildcard with the install aide stand-in,
// which logs every file handed to it and queues those it accepts.
#include "palm_fixture.h"
#include "import_patch.h"

namespace {

using Lines = std::vector<std::string>;


// The names that the file search yields for pattern, in its order.
Lines SearchOrder(const std::string &pattern)
{
    Lines names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

// A Palm Desktop with the Conduit Manager found by name, the install aide in
// the core folder and a folder of files to queue.
struct InstallFileTest : public ::testing::Test {
    palm::Desktop desk{"if"};
    std::string files = desk.scratch / "Files";
    void SetUp() override
    {
        desk.PutSystemCondMgr();
        desk.PutInstAide();
        dh::MakeDirs(files);
    }
    void Put(const std::string &name) { dh::WriteFileBytes(files + "\\" + name, name); }
    Lines Handed() { return palm::Grep(desk.InstAideCalls(), "PltInstallFile("); }
    Lines HandedSince(size_t nBefore)
    {
        Lines handed = Handed();
        return Lines(handed.begin() + (nBefore < handed.size() ? nBefore : handed.size()),
                     handed.end());
    }
};

TEST_F(InstallFileTest, ARefusalStopsTheQueueAndIsReturned)
{
    for (const char *name : {"a.prc", "b.prc", "c.prc"})
        Put(name);
    Lines order = SearchOrder(files + "\\*.prc");
    ASSERT_EQ(order.size(), 3u);
    desk.SetInstAide("Answer=" + order[1] + ":-3\n");
    dh::Library lib;
    palm::Exports dll(lib);

    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\*.prc").c_str()), -3);
    Lines lines = mark.CallLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.end() - 4, lines.end()),
              (Lines{"\tCalling PltInstallFile with Home " + files + "\\" + order[0],
                     "\tCalling PltInstallFile with Home " + files + "\\" + order[1],
                     "\tfailed - error -3", "\tReturning:FFFFFFFD"}));
    EXPECT_EQ(Handed(), (Lines{"PltInstallFile(Home, " + files + "\\" + order[0] + ") = 0",
                               "PltInstallFile(Home, " + files + "\\" + order[1] + ") = -3"}));
    EXPECT_EQ(dh::ReadFileBytes(desk.queue), "Home\t" + files + "\\" + order[0] + "\r\n");
}

TEST_F(InstallFileTest, MinusFiveHundredTwelveCountsAsSuccess)
{
    for (const char *name : {"a.pdb", "b.pdb"})
        Put(name);
    desk.SetInstAide("Answer=*.pdb:-512\n");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Work", (files + "\\*.pdb").c_str()), 0);
    EXPECT_EQ(mark.CallLines().back(), "\tReturning:0");
    EXPECT_EQ(Handed().size(), 2u);
}

TEST_F(InstallFileTest, APlainNameIsHandedOverAsTheSearchSpellsIt)
{
    Put("Ledger.PRC");
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\ledger.prc").c_str()), 0);
    EXPECT_EQ(Handed(), (Lines{"PltInstallFile(Home, " + files + "\\Ledger.PRC) = 0"}));
}

TEST_F(InstallFileTest, AMatchingSubfolderIsHandedOverLikeAFile)
{
    dh::MakeDirs(files + "\\Sub");
    desk.SetInstAide("Answer=Sub:-9\n");
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\S*").c_str()), -9);
    EXPECT_EQ(Handed(), (Lines{"PltInstallFile(Home, " + files + "\\Sub) = -9"}));
}

TEST_F(InstallFileTest, AWildcardWithoutBackslashHandsTheNamesOverUnchanged)
{
    Put("a.prc");
    SetCurrentDirectoryA(files.c_str());
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", "*.prc"), 0);
    EXPECT_EQ(Handed(), (Lines{"PltInstallFile(Home, a.prc) = 0"}));
}

// "/" and a drive's ":" end the folder as "\\" does: the search takes all
// three, so each found name is handed over in the folder that was searched.
// Without it a name resolves against whatever folder is current when the
// install aide opens it.
TEST_F(InstallFileTest, EverySeparatorThatTheSearchTakesEndsTheFolder)
{
    Put("a.prc");
    std::string slashed = files;
    for (char &c : slashed)
        c = c == '\\' ? '/' : c;
    std::string mixed = files.substr(0, files.rfind('\\')) + "/Files";
    ASSERT_EQ(files.compare(0, 3, "C:\\"), 0);
    SetCurrentDirectoryA(files.c_str());        // what "C:" alone names
    const struct {
        std::string pattern, handed;
    } cases[] = {
        {slashed + "/*.prc", slashed + "/a.prc"},
        {mixed + "/*.prc", mixed + "/a.prc"},
        {"C:*.prc", "C:a.prc"},
        {"C:a.prc", "C:a.prc"},
    };
    dh::Library lib;
    palm::Exports dll(lib);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        size_t nBefore = Handed().size();
        EXPECT_EQ(dll.InstallFile(nullptr, "Home", c.pattern.c_str()), 0);
        Lines handed = Handed();
        EXPECT_EQ(Lines(handed.begin() + nBefore, handed.end()),
                  (Lines{"PltInstallFile(Home, " + c.handed + ") = 0"}));
    }
}

// A listing that fails part way (a disc that cannot be read, a share that
// drops) fails the call: the entries after that point would be lost unseen.
// Those handed over before stay queued.
TEST_F(InstallFileTest, AListingThatFailsPartWayFailsTheCall)
{
    for (const char *name : {"a.prc", "b.prc", "c.prc"})
        Put(name);
    std::string pattern = files + "\\*.prc";
    Lines order = SearchOrder(pattern);
    ASSERT_EQ(order.size(), 3u);
    dh::Library lib;
    palm::Exports dll(lib);
    for (DWORD dwError : {(DWORD)ERROR_CRC, (DWORD)ERROR_UNEXP_NET_ERR}) {
        SCOPED_TRACE(dwError);
        dh::ListingFault fault(lib.Handle(), std::wstring(order[1].begin(), order[1].end()), dwError);
        ASSERT_TRUE(fault.Patched());
        size_t nBefore = Handed().size();
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallFile(nullptr, "Home", pattern.c_str()), -1);
        Lines lines = mark.CallLines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
                  (Lines{"\tCalling PltInstallFile with Home " + files + "\\" + order[0],
                         "\tFailed - listing " + pattern + " stopped with error " +
                             std::to_string(dwError),
                         "\tReturning:FFFFFFFF"}));
        Lines handed = Handed();
        EXPECT_EQ(Lines(handed.begin() + nBefore, handed.end()),
                  (Lines{"PltInstallFile(Home, " + files + "\\" + order[0] + ") = 0"}));
        EXPECT_EQ(fault.Failures(), 1);
    }
}

// A search that fails for another reason than that nothing is there says
// why; the not-found errors keep their line.
TEST_F(InstallFileTest, ASearchThatCannotStartIsTracedWithItsError)
{
    Put("a.prc");
    std::string pattern = files + "\\*.prc";
    dh::Library lib;
    palm::Exports dll(lib);
    const struct {
        DWORD dwError;
        std::string line;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "\tFailed - could not list " + pattern + ": error 5"},
        {ERROR_NETNAME_DELETED, "\tFailed - could not list " + pattern + ": error 64"},
        {ERROR_BAD_NETPATH, "\tFailed - could not list " + pattern + ": error 53"},
        {ERROR_FILE_NOT_FOUND, "\tFailed - nothing matches " + pattern},
        {ERROR_PATH_NOT_FOUND, "\tFailed - nothing matches " + pattern},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dwError);
        dh::SearchFault fault(lib.Handle(), c.dwError);
        ASSERT_TRUE(fault.Patched());
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallFile(nullptr, "Home", pattern.c_str()), -1);
        Lines lines = mark.CallLines();
        EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{c.line, "\tReturning:FFFFFFFF"}));
    }
    EXPECT_TRUE(Handed().empty());
}

TEST_F(InstallFileTest, NothingMatchingReturnsMinusOne)
{
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\*.prc").c_str()), -1);
    Lines lines = mark.CallLines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - nothing matches " + files + "\\*.prc", "\tReturning:FFFFFFFF"}));
    EXPECT_TRUE(Handed().empty());
}

// "*" and "*.*" yield the folder's "." and ".." entries too. They are passed
// over: an install aide refuses them, which used to stop the call before a
// single file was queued. A real subfolder that matches is still handed over.
TEST_F(InstallFileTest, AStarPassesOverTheDotEntriesButNotASubfolder)
{
    Put("a.prc");
    Put("b.pdb");
    dh::MakeDirs(files + "\\Sub");
    dh::MakeDirs(files + "\\Sub\\Empty");
    desk.SetInstAide("Answer=.:-2\nAnswer=..:-2\n");
    dh::Library lib;
    palm::Exports dll(lib);
    for (const char *pattern : {"\\*", "\\*.*"}) {
        SCOPED_TRACE(pattern);
        Lines found = SearchOrder(files + pattern), expected;
        ASSERT_EQ(found.size(), 5u) << "the search yields \".\" and \"..\" here";
        for (const std::string &name : found)
            if (name != "." && name != "..")
                expected.push_back("PltInstallFile(Home, " + files + "\\" + name + ") = 0");
        size_t nBefore = Handed().size();
        EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + pattern).c_str()), 0);
        Lines handed = Handed();
        EXPECT_EQ(Lines(handed.begin() + nBefore, handed.end()), expected);
    }
    // A folder with nothing but the two: nothing matches.
    dh::TraceMark mark;
    std::string empty = files + "\\Sub\\Empty\\*";
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", empty.c_str()), -1);
    Lines lines = mark.CallLines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - nothing but \".\" and \"..\" matches " + empty,
                     "\tReturning:FFFFFFFF"}));
}

TEST_F(InstallFileTest, AMissingOrEmptyUserOrFileLoadsNothing)
{
    dh::Library lib;
    palm::Exports dll(lib);
    const char *pszUser = "Home";
    const char *pszEmpty = "";
    const char *pszFile = "C:\\x.prc";
    struct {
        const char *user, *file;
    } cases[] = {{nullptr, pszFile}, {pszEmpty, pszFile}, {pszUser, nullptr}, {pszUser, pszEmpty}};
    for (const auto &c : cases) {
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallFile(nullptr, c.user, c.file), -1);
        EXPECT_EQ(mark.CallLines(),
                  (Lines{"InstallFile()", "\tFailed - lpszFile=" + dh::PtrText(c.file) +
                                              ";ghInstAid=0;lpszUser=" + dh::PtrText(c.user)}));
    }
    EXPECT_EQ(desk.LoadedCondMgr(), "");
}

TEST_F(InstallFileTest, WithoutPltInstallFileNothingIsHandedOver)
{
    Put("a.prc");
    desk.PutInstAide("no-PltInstallFile");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\*.prc").c_str()), -1);
    Lines lines = mark.CallLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "\t\tSucceeded in loading InstAide.dll");
    EXPECT_EQ(lines[lines.size() - 2], "\tFailed - InstAide.dll lacks PltInstallFile");
    EXPECT_EQ(lines.back(), "\tReturning:FFFFFFFF");
}

TEST_F(InstallFileTest, AFilePathOver259CharactersIsRefusedWhole)
{
    Put("a.prc");
    std::string huge = files + "\\" + palm::Filler(300) + "\\..\\*.prc";
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", huge.c_str()), -1);
    Lines lines = mark.CallLines();
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"\tFailed - lpszFile longer than 259 characters", "\tReturning:FFFFFFFF"}));
    EXPECT_TRUE(Handed().empty());
}

// A match whose path passes 259 characters is passed over alone, as
// PPCInstallFile passes over its own: the others, before and after it in
// the search, are handed over, and the call fails at the end.
TEST_F(InstallFileTest, AFoundNameThatDoesNotFitIsPassedOverAloneNeverCut)
{
    const int kShort = 20;
    std::string name = palm::Filler(96, 'n') + ".prc";
    Put(name);
    for (int i = 0; i < kShort; i++)
        Put("s" + std::to_string(100 + i) + ".prc");
    std::string dir = files + "\\";
    while (dir.size() < 200)
        dir += ".\\";                               // a long way to write a short folder
    ASSERT_LE((dir + "*.prc").size(), 259u);
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (dir + "*.prc").c_str()), -1);
    Lines lines = mark.CallLines();
    EXPECT_EQ(lines.back(), "\tReturning:FFFFFFFF");
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "\tFailed - path of " + name + " longer than 259 characters"), 1);
    Lines handed = Handed();
    EXPECT_EQ(handed.size(), (size_t)kShort);
    for (const std::string &h : handed)
        EXPECT_EQ(h.find(name), std::string::npos) << h;
}

}  // namespace

// ---- Names beyond the ANSI code page -----------------------------------------------------

namespace {

using WLines = std::vector<std::wstring>;

using palm::EightBitPath;
using palm::SearchOrderW;
using palm::ShortPathOf;
std::wstring Widen(const std::string &s) { return palm::WidenAnsi(s); }
std::string Exact(const std::wstring &w) { return palm::ExactAnsi(w); }
std::string Shown(const std::wstring &w) { return palm::ShownAnsi(w); }

// Cyrillic, Greek and a character beyond the Basic Multilingual Plane.
const wchar_t kCyrillic[] = L"\u041a\u043d\u0438\u0433\u0430";
const wchar_t kGreek[] = L"\u03b1\u03b2\u03b3";
const wchar_t kBeyond[] = L"\U0001F600";

// A folder whose files' names (and, for the wide export, the folder's own)
// the code page cannot write; each file holds its own index.
struct WideNameTest : public InstallFileTest {
    std::wstring wfiles = Widen(files);
    void SetUp() override
    {
        InstallFileTest::SetUp();
        if (!Exact(kCyrillic).empty() || !Exact(kGreek).empty() || !Exact(kBeyond).empty())
            GTEST_SKIP() << "code page " << GetACP() << " writes these names";
    }
    // Each name in dir, with its index as its content.
    void PutAll(const std::wstring &dir, const WLines &names)
    {
        CreateDirectoryW(dir.c_str(), nullptr);
        for (size_t i = 0; i < names.size(); i++)
            palm::PutFileW(dir + L"\\" + names[i], std::to_string(i));
    }
    // What the install aide must get for each match of pattern in dir, in
    // the search's order: the path as the code page writes it, else the
    // short path.
    Lines Expected(const std::wstring &dir, const std::wstring &pattern, const char *pszUser)
    {
        Lines out;
        for (const std::wstring &name : SearchOrderW(dir + L"\\" + pattern)) {
            std::string path = EightBitPath(dir + L"\\" + name);
            EXPECT_FALSE(path.empty());
            out.push_back(std::string("PltInstallFile(") + pszUser + ", " + path + ") = 0");
        }
        return out;
    }
};

// The 8-bit export of a folder that holds such files: the 8-bit search used
// to spell each as "?" wildcards, and that pattern went to the install aide.
// Each now goes by its short path, which opens exactly it; a name that the
// code page writes keeps its bytes.
TEST_F(WideNameTest, TheEightBitExportHandsOverTheShortNameOfAnUnwritableName)
{
    WLines names = {L"a.prc", std::wstring(kCyrillic) + L".prc", std::wstring(kGreek) + L".prc",
                    std::wstring(kBeyond) + L".prc", L"Caf\u00e9.prc"};
    PutAll(wfiles, names);
    Lines expected = Expected(wfiles, L"*.prc", "Home");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\*.prc").c_str()), 0);
    EXPECT_EQ(Handed(), expected);
    EXPECT_EQ(mark.CallLines().back(), "\tReturning:0");
    // Each handed path opens the file of that name.
    for (size_t i = 0; i < names.size(); i++) {
        std::string path = EightBitPath(wfiles + L"\\" + names[i]);
        EXPECT_EQ(dh::ReadFileBytes(path), std::to_string(i));
    }
}

// The wide export of a folder whose own name the code page cannot write:
// every file goes by its short path, and the trace shows the paths handed.
TEST_F(WideNameTest, TheWideExportQueuesTheFilesOfAnUnwritableFolderByTheirShortPaths)
{
    std::wstring dir = wfiles + L"\\" + kCyrillic + L" " + kGreek + kBeyond;
    WLines names = {L"a.prc", std::wstring(kGreek) + L".prc", std::wstring(kBeyond) + L".prc",
                    L"Caf\u00e9.prc"};
    PutAll(dir, names);
    Lines expected = Expected(dir, L"*.prc", "Home");
    ASSERT_EQ(expected.size(), names.size());
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFileW(nullptr, L"Home", (dir + L"\\*.prc").c_str()), 0);
    EXPECT_EQ(Handed(), expected);
    Lines calls = palm::Grep(mark.CallLines(), "\tCalling PltInstallFile with Home ");
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < names.size(); i++) {
        std::string path = ShortPathOf(dir + L"\\" + names[i]);
        EXPECT_EQ(dh::ReadFileBytes(path), std::to_string(i));
    }
    EXPECT_EQ(mark.CallLines().back(), "\tReturning:0");
    // A plain name of such a folder, no wildcard: the one file.
    std::wstring one = dir + L"\\" + kGreek + L".prc";
    size_t nBefore = Handed().size();
    EXPECT_EQ(dll.InstallFileW(nullptr, L"Work", one.c_str()), 0);
    EXPECT_EQ(HandedSince(nBefore),
              (Lines{"PltInstallFile(Work, " + ShortPathOf(one) + ") = 0"}));
}

// For names that the code page writes, the wide export does what the 8-bit
// one does: the same results, trace lines and paths handed over.
TEST_F(InstallFileTest, TheWideExportTracesAndHandsOverWhatTheEightBitOneDoes)
{
    for (const char *name : {"a.prc", "b.prc", "c.prc", "Caf\xE9.pdb"})
        Put(name);
    Lines order = SearchOrder(files + "\\*.prc");
    ASSERT_EQ(order.size(), 3u);
    desk.SetInstAide("Answer=" + order[1] + ":-3\n");
    const char *rgpszPatterns[] = {"\\*.prc", "\\*.pdb", "\\*.none", "\\Caf\xE9.pdb"};
    for (const char *pszPattern : rgpszPatterns) {
        SCOPED_TRACE(pszPattern);
        std::string pattern = files + pszPattern;
        Lines seen[2], handed[2];
        int results[2];
        for (int wide = 0; wide < 2; wide++) {
            dh::Library lib;
            palm::Exports dll(lib);
            size_t nBefore = Handed().size();
            dh::TraceMark mark;
            results[wide] = wide ? dll.InstallFileW(nullptr, L"Home", Widen(pattern).c_str())
                                 : dll.InstallFile(nullptr, "Home", pattern.c_str());
            seen[wide] = mark.CallLines();
            handed[wide] = HandedSince(nBefore);
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(handed[1], handed[0]);
    }
}

// A user name that the code page cannot write, or writes only as a
// look-alike (fullwidth letters as "Home"), would queue the files for
// another user or none: it is refused before anything is loaded or queued.
// The trace shows the default character where a look-alike stands, never
// the name that it looks like (it showed "Home").
TEST_F(InstallFileTest, AUserNameThatTheCodePageCannotHoldIsRefusedFirst)
{
    Put("a.prc");
    std::wstring users[] = {L"\u042e\u0440\u0438\u0439", L"\uff28\uff4f\uff4d\uff45"};
    dh::Library lib;
    palm::Exports dll(lib);
    for (const std::wstring &user : users) {
        if (!Exact(user).empty())
            continue;                   // a code page that writes it
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallFileW(nullptr, user.c_str(), Widen(files + "\\*.prc").c_str()), -1);
        EXPECT_EQ(mark.CallLines(),
                  (Lines{"InstallFile()",
                         "\tFailed - user name " + Shown(user) + " cannot be written in code page " +
                             std::to_string(GetACP()),
                         "\tReturning:FFFFFFFF"}));
    }
    EXPECT_EQ(desk.LoadedCondMgr(), "");
    EXPECT_TRUE(Handed().empty());
}

// A volume that keeps no short names: GetShortPathNameW answers with the
// long path itself (Windows with short names turned off), or fails. Wine
// keeps a short name for every file, so the test gives the DLL those answers.
class NoShortNames {
public:
    NoShortNames(HMODULE hDll, DWORD dwError)
        : m_patch(hDll, "KERNEL32.dll", "GetShortPathNameW", (const void *)&_Short)
    {
        s_dwError = dwError;
    }
    bool Patched() const { return m_patch.Patched(); }
private:
    static DWORD WINAPI _Short(LPCWSTR pwszLong, LPWSTR pwszShort, DWORD cch)
    {
        if (!s_dwError)
            return palm::LongPathAsShort(pwszLong, pwszShort, cch);
        SetLastError(s_dwError);
        return 0;
    }
    static DWORD s_dwError;
    dh::ImportPatch m_patch;
};
DWORD NoShortNames::s_dwError;

// Where the volume keeps no short name, a file that the code page cannot
// name is refused with its line; the others are still handed over, and the
// call fails at the end.
TEST_F(WideNameTest, WithoutAShortNameTheFileIsRefusedAfterTheOthers)
{
    WLines names = {L"a.prc", std::wstring(kCyrillic) + L".prc", L"b.prc", L"c.prc"};
    PutAll(wfiles, names);
    WLines order = SearchOrderW(wfiles + L"\\*.prc");
    ASSERT_EQ(order.size(), 4u);
    std::wstring unwritable = wfiles + L"\\" + kCyrillic + L".prc";
    Lines plain;
    for (const std::wstring &name : order)
        if (name != std::wstring(kCyrillic) + L".prc")
            plain.push_back("PltInstallFile(Home, " + Exact(wfiles + L"\\" + name) + ") = 0");
    const struct {
        DWORD dwError;
        std::string line;
    } cases[] = {
        {0, "\tFailed - " + Shown(unwritable) + " has no short name that code page " +
                std::to_string(GetACP()) + " can write"},
        {ERROR_ACCESS_DENIED, "\tFailed - no short path for " + Shown(unwritable) + ": error 5"},
    };
    dh::Library lib;
    palm::Exports dll(lib);
    for (const auto &c : cases) {
        for (int wide = 0; wide < 2; wide++) {
            SCOPED_TRACE(std::to_string(c.dwError) + (wide ? " wide" : " 8-bit"));
            NoShortNames patch(lib.Handle(), c.dwError);
            ASSERT_TRUE(patch.Patched());
            size_t nBefore = Handed().size();
            dh::TraceMark mark;
            int nResult = wide ? dll.InstallFileW(nullptr, L"Home", (wfiles + L"\\*.prc").c_str())
                               : dll.InstallFile(nullptr, "Home", (files + "\\*.prc").c_str());
            EXPECT_EQ(nResult, -1);
            EXPECT_EQ(HandedSince(nBefore), plain);
            Lines lines = mark.CallLines();
            EXPECT_EQ(palm::Grep(lines, "\tFailed - "), (Lines{c.line}));
            EXPECT_EQ(lines.back(), "\tReturning:FFFFFFFF");
        }
    }
}

// A user name longer than the install aide's 8-bit text is said to be too
// long (it used to be traced as one that the code page cannot write).
TEST_F(InstallFileTest, AUserNameTooLongForTheEightBitTextIsTracedAsTooLong)
{
    Put("a.prc");
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFileW(nullptr, std::wstring(300, L'u').c_str(), Widen(files + "\\*.prc").c_str()),
              -1);
    EXPECT_EQ(mark.CallLines(),
              (Lines{"InstallFile()",
                     "\tFailed - user name " + std::string(259, 'u') + "... longer than 259 bytes",
                     "\tReturning:FFFFFFFF"}));
    EXPECT_TRUE(Handed().empty());
}

// With the heap exhausted the wide texts are still narrowed (character by
// character, into the caller's buffer): the file is queued for its user.
// (The user name came out empty, and was refused as one that the code page
// cannot write.)
HLOCAL WINAPI _NoLocalMemory(UINT, SIZE_T)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

TEST_F(InstallFileTest, WithNoMemoryLeftTheWideExportStillNarrowsItsTexts)
{
    Put("a.prc");
    dh::Library lib;
    palm::Exports dll(lib);
    ASSERT_EQ(dll.InstallFile(nullptr, "Home", (files + "\\a.prc").c_str()), 0);   // loads the install aide
    dh::ImportPatch patch(lib.Handle(), "KERNEL32.dll", "LocalAlloc", (const void *)&_NoLocalMemory);
    ASSERT_TRUE(patch.Patched());
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFileW(nullptr, L"Work", Widen(files + "\\a.prc").c_str()), 0);
    EXPECT_EQ(HandedSince(1), (Lines{"PltInstallFile(Work, " + files + "\\a.prc) = 0"}));
    EXPECT_EQ(mark.CallLines().back(), "\tReturning:0");
}

// A host that called SetFileApisToOEM writes its 8-bit paths in the OEM code
// page, and the install aide opens what it is handed with the host's own
// 8-bit file calls: the 8-bit export reads its pattern as OEM text, and the
// wide export hands over OEM paths. (Both used the ANSI code page: the
// pattern named another folder, and the path handed over another file.)
TEST_F(InstallFileTest, UnderOemFileApisThePathsAreOemText)
{
    std::wstring name = palm::OemDiffersName();
    if (name.empty())
        GTEST_SKIP() << "code pages " << GetACP() << " and " << GetOEMCP() << " write no name apart";
    std::wstring folder = Widen(files) + L"\\" + name;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    palm::PutFileW(folder + L"\\a.prc", "in the folder");
    std::string oem = palm::ExactOem(folder);
    dh::Library lib;
    palm::Exports dll(lib);
    palm::OemFileApis oemApis;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (oem + "\\*.prc").c_str()), 0);
    EXPECT_EQ(dll.InstallFileW(nullptr, L"Work", (folder + L"\\*.prc").c_str()), 0);
    EXPECT_EQ(Handed(), (Lines{"PltInstallFile(Home, " + oem + "\\a.prc) = 0",
                               "PltInstallFile(Work, " + oem + "\\a.prc) = 0"}));
    // The host's own 8-bit open (the runtime's fopen reads ANSI names).
    HANDLE h = CreateFileA((oem + "\\a.prc").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char sz[32] = "";
    DWORD cb = 0;
    ReadFile(h, sz, sizeof(sz) - 1, &cb, nullptr);
    CloseHandle(h);
    EXPECT_EQ(std::string(sz, cb), "in the folder");
}

}  // namespace
