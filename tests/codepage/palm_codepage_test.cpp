// The Palm file queue under the ANSI code page of the process: files and
// folders whose names the code page writes or cannot write, through the
// wide and the 8-bit export. This program runs whole in the Wine prefixes
// of code pages 1252, 932 (double-byte) and 65001 (UTF-8). The install aide
// takes 8-bit paths: a path that the code page writes arrives as itself,
// any other by its short path, which names the same file.
#include "palm_fixture.h"
#include "import_patch.h"

namespace {

using Lines = std::vector<std::string>;
using WLines = std::vector<std::wstring>;

using palm::EightBitPath;
using palm::SearchOrderW;
std::wstring Widen(const std::string &s) { return palm::WidenAnsi(s); }
std::string Exact(const std::wstring &w) { return palm::ExactAnsi(w); }
std::string Shown(const std::wstring &w) { return palm::ShownAnsi(w); }
std::string ShortOf(const std::wstring &path) { return palm::ShortPathOf(path); }

std::string ReadA(const std::string &path)
{
    return dh::ReadFileBytes(path);     // through the 8-bit calls, as the install aide opens it
}

// Cyrillic, Greek and a character beyond the Basic Multilingual Plane in
// every code page; beside them names of the code page's own (in 932, ソ and
// 表 end in the byte of "\"), and folders that it cannot write and that it
// writes.
struct CodePage {
    UINT cp;
    WLines names;
    std::wstring unwritableFolder, folder;
    std::wstring unwritableUser;     // a user name that the code page cannot hold
    // A folder of 150 characters that take two bytes or more each, in two
    // parts (a Linux name holds 255 bytes of UTF-8): a path under it is
    // under 260 characters and over 259 bytes, and so is one of the second
    // part in the first, whose own wildcard is under 260 bytes.
    std::wstring longFolder;
};

std::wstring Repeated(const std::wstring &w, size_t cch)
{
    std::wstring out;
    while (out.size() < cch)
        out += w;
    return out.substr(0, cch);
}

const WLines kEveryWhere = {L"a.prc", L"\u041a\u043d\u0438\u0433\u0430.prc",
                            L"\u03b1\u03b2\u03b3.prc", L"\U0001F600.prc"};

const CodePage kCodePages[] = {
    {1252, {L"Caf\u00e9.prc", L"\uff41pp.prc"}, L"\u0414\u0430\u043d\u043d\u044b\u0435",
     L"Donn\u00e9es", L"\u041b\u0443\u043a\u0430\u0448", L""},
    {932, {L"\u30bd.prc", L"\u8868.prc", L"\u00e9t\u00e9.prc"}, L"\ud55c\uad6d\uc5b4 \U0001F600",
     L"\u30bd\u30d5\u30c8", L"\ud55c",
     Repeated(L"\u30bd\u30d5\u30c8", 75) + L"\\" + Repeated(L"\u8868\u30bd", 75)},
    // UTF-8 writes every character: only a lone surrogate is no text of it.
    {65001, {L"\u30bd.prc", L"Caf\u00e9.prc"}, L"", L"Donn\u00e9es \u30bd\u30d5\u30c8 \U0001F600",
     L"a\xD800", Repeated(L"\u00e9", 60) + L"\\" + Repeated(L"\u00fc\u00e9", 90)},
};

const CodePage &Current()
{
    for (const CodePage &c : kCodePages)
        if (c.cp == GetACP())
            return c;
    ADD_FAILURE() << "no names for code page " << GetACP();
    return kCodePages[0];
}

// A Palm Desktop, and the folders of the current code page filled with its
// names; each file holds its own name in UTF-8.
struct PalmCodePage : public ::testing::Test {
    const CodePage &c = Current();
    palm::Desktop desk{"cp-queue"};
    std::wstring base = Widen(desk.scratch.Path());
    WLines names;
    void SetUp() override
    {
        desk.PutSystemCondMgr();
        desk.PutInstAide();
        names = kEveryWhere;
        names.insert(names.end(), c.names.begin(), c.names.end());
    }
    std::wstring Fill(const std::wstring &folder)
    {
        std::wstring dir = base + L"\\" + folder;
        EXPECT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        for (const std::wstring &name : names)
            palm::PutFileW(dir + L"\\" + name, Content(name));
        return dir;
    }
    static std::string Content(const std::wstring &name)
    {
        char sz[256];
        int n = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, sz, sizeof(sz), nullptr, nullptr);
        return n > 0 ? sz : "";
    }
    Lines Handed() { return palm::Grep(desk.InstAideCalls(), "PltInstallFile("); }
    Lines HandedSince(size_t n)
    {
        Lines handed = Handed();
        return Lines(handed.begin() + (n < handed.size() ? n : handed.size()), handed.end());
    }
    // What the install aide must get for the matches of pattern in dir.
    Lines Expected(const std::wstring &dir, const std::wstring &pattern, const char *pszUser)
    {
        Lines out;
        for (const std::wstring &name : SearchOrderW(dir + L"\\" + pattern))
            out.push_back(std::string("PltInstallFile(") + pszUser + ", " +
                          EightBitPath(dir + L"\\" + name) + ") = 0");
        return out;
    }
    // Every name of dir has an 8-bit path that opens exactly it.
    void ExpectEachOpens(const std::wstring &dir)
    {
        for (const std::wstring &name : names) {
            std::string path = EightBitPath(dir + L"\\" + name);
            ASSERT_FALSE(path.empty()) << Shown(name);
            EXPECT_EQ(ReadA(path), Content(name)) << path;
        }
    }
};

// Through the wide export, in a folder that the code page cannot write and
// in one that it writes: every file arrives in the queue, as itself where
// the code page writes its path, else by its short path.
TEST_F(PalmCodePage, TheWideExportQueuesEveryFileUnderAPathThatNamesIt)
{
    dh::Library lib;
    palm::Exports dll(lib);
    for (const std::wstring &folder : {c.unwritableFolder, c.folder}) {
        if (folder.empty())
            continue;           // UTF-8 writes every folder
        SCOPED_TRACE(Shown(folder));
        std::wstring dir = Fill(folder);
        Lines expected = Expected(dir, L"*.prc", "Home");
        ASSERT_EQ(expected.size(), names.size());
        size_t nBefore = Handed().size();
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallFileW(nullptr, L"Home", (dir + L"\\*.prc").c_str()), 0);
        EXPECT_EQ(HandedSince(nBefore), expected);
        EXPECT_EQ(mark.CallLines().back(), "\tReturning:0");
        ExpectEachOpens(dir);
        // Each file by its own name, no wildcard.
        for (const std::wstring &name : names) {
            nBefore = Handed().size();
            EXPECT_EQ(dll.InstallFileW(nullptr, L"Work", (dir + L"\\" + name).c_str()), 0);
            EXPECT_EQ(HandedSince(nBefore),
                      (Lines{"PltInstallFile(Work, " + EightBitPath(dir + L"\\" + name) + ") = 0"}));
        }
    }
}

// Through the 8-bit export, in a folder that the code page writes: a name
// that it writes keeps the bytes of the folder as given and of the name as
// the code page writes it; any other goes by its short name. (The 8-bit
// search used to give "?" for such a name, and that wildcard went on.)
TEST_F(PalmCodePage, TheEightBitExportHandsOverTheShortNameOfAnUnwritableName)
{
    std::wstring dir = Fill(c.folder);
    std::string dir8 = Exact(dir);
    ASSERT_FALSE(dir8.empty());
    Lines expected;
    for (const std::wstring &name : SearchOrderW(dir + L"\\*.prc")) {
        std::string exact = Exact(name);
        expected.push_back("PltInstallFile(Home, " +
                           (exact.empty() ? ShortOf(dir + L"\\" + name) : dir8 + "\\" + exact) +
                           ") = 0");
    }
    dh::Library lib;
    palm::Exports dll(lib);
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (dir8 + "\\*.prc").c_str()), 0);
    EXPECT_EQ(Handed(), expected);
    for (const std::string &line : Handed())
        EXPECT_EQ(line.find('?'), std::string::npos) << line;
    ExpectEachOpens(dir);
}

// A user name that the code page cannot hold would queue the files for
// another user: refused before anything is loaded or queued.
TEST_F(PalmCodePage, AUserNameThatTheCodePageCannotHoldIsRefused)
{
    std::wstring dir = Fill(c.folder);
    dh::Library lib;
    palm::Exports dll(lib);
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFileW(nullptr, c.unwritableUser.c_str(), (dir + L"\\*.prc").c_str()), -1);
    Lines lines = mark.CallLines();
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1].find("\tFailed - user name "), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" cannot be written in code page " + std::to_string(c.cp)),
              std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "\tReturning:FFFFFFFF");
    EXPECT_EQ(desk.LoadedCondMgr(), "");
    EXPECT_TRUE(Handed().empty());
}

// A volume that keeps no short names answers GetShortPathNameW with the long
// path itself (Wine keeps one for every file, so the DLL is given that
// answer). There a file that the code page cannot name is refused with its line, the
// others are still queued, and the call fails at the end.
TEST_F(PalmCodePage, WithoutShortNamesAnUnwritableFileIsRefusedAfterTheOthers)
{
    std::wstring dir = Fill(c.folder);
    Lines expected, refused;
    for (const std::wstring &name : SearchOrderW(dir + L"\\*.prc")) {
        std::string exact = Exact(dir + L"\\" + name);
        if (exact.empty())
            refused.push_back("\tFailed - " + Shown(dir + L"\\" + name) +
                              " has no short name that code page " + std::to_string(c.cp) +
                              " can write");
        else
            expected.push_back("PltInstallFile(Home, " + exact + ") = 0");
    }
    if (refused.empty())
        GTEST_SKIP() << "code page " << c.cp << " writes every name of the table";
    dh::Library lib;
    palm::Exports dll(lib);
    dh::ImportPatch patch(lib.Handle(), "KERNEL32.dll", "GetShortPathNameW",
                          (const void *)&palm::LongPathAsShort);
    ASSERT_TRUE(patch.Patched());
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFileW(nullptr, L"Home", (dir + L"\\*.prc").c_str()), -1);
    EXPECT_EQ(Handed(), expected);
    Lines lines = mark.CallLines();
    EXPECT_EQ(palm::Grep(lines, "\tFailed - "), refused);
    EXPECT_EQ(lines.back(), "\tReturning:FFFFFFFF");
}

// A path of fewer than 260 characters that takes more than 259 bytes,
// under the folder of 150 characters. The 8-bit export takes a pattern by
// characters; a file whose 8-bit path would be too long goes by its short
// path, and one without a short path that fits is refused alone, with its
// line, while the later ones are still handed over. (The whole call failed
// with "longer than 259 characters", and no match after it was handed over.)
TEST_F(PalmCodePage, APathLongerInBytesThanTheLimitGoesByItsShortPath)
{
    if (c.longFolder.empty())
        GTEST_SKIP() << "no character of code page " << c.cp << " takes more than one byte";
    size_t cut = c.longFolder.find(L'\\');
    std::wstring parent = base + L"\\q\\" + c.longFolder.substr(0, cut);
    std::wstring inner = c.longFolder.substr(cut + 1), dir = parent + L"\\" + inner;
    ASSERT_TRUE(CreateDirectoryW((base + L"\\q").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    palm::PutFileW(dir + L"\\a.prc", "in the long folder");
    for (const wchar_t *pwszName : {L"b.prc", L"c.prc", L"d.prc"})
        palm::PutFileW(parent + L"\\" + pwszName, "beside it");
    std::string dir8 = Exact(dir), parent8 = Exact(parent);
    ASSERT_EQ(c.longFolder.size(), 151u);
    ASSERT_GT(dir8.size(), 259u);
    ASSERT_LT(dir.size() + wcslen(L"\\a.prc"), 260u);
    ASSERT_LT(parent8.size() + strlen("\\*"), 260u);
    std::string shortFile = ShortOf(dir + L"\\a.prc");
    ASSERT_FALSE(shortFile.empty());
    EXPECT_EQ(ReadA(shortFile), "in the long folder");
    dh::Library lib;
    palm::Exports dll(lib);
    // The file in the folder, through both exports.
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (dir8 + "\\a.prc").c_str()), 0);
    EXPECT_EQ(dll.InstallFileW(nullptr, L"Work", (dir + L"\\a.prc").c_str()), 0);
    EXPECT_EQ(Handed(), (Lines{"PltInstallFile(Home, " + shortFile + ") = 0",
                               "PltInstallFile(Work, " + shortFile + ") = 0"}));
    // The folder's second part as a match of a wildcard, among files that
    // the search yields before and after it.
    Lines expected, plain;
    for (const std::wstring &name : SearchOrderW(parent + L"\\*")) {
        bool bLong = name == inner;
        std::string path = bLong ? ShortOf(dir) : parent8 + "\\" + Exact(name);
        expected.push_back("PltInstallFile(Home, " + path + ") = 0");
        if (!bLong)
            plain.push_back(expected.back());
    }
    ASSERT_EQ(expected.size(), 4u);
    size_t nBefore = Handed().size();
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (parent8 + "\\*").c_str()), 0);
    EXPECT_EQ(HandedSince(nBefore), expected);
    // Where the volume keeps no short names, the folder is refused alone.
    dh::ImportPatch patch(lib.Handle(), "KERNEL32.dll", "GetShortPathNameW",
                          (const void *)&palm::LongPathAsShort);
    ASSERT_TRUE(patch.Patched());
    nBefore = Handed().size();
    dh::TraceMark mark;
    EXPECT_EQ(dll.InstallFile(nullptr, "Home", (parent8 + "\\*").c_str()), -1);
    EXPECT_EQ(HandedSince(nBefore), plain);
    Lines lines = mark.CallLines();
    EXPECT_EQ(palm::Grep(lines, "\tFailed - "),
              (Lines{"\tFailed - path of " + dir8 + " longer than 259 bytes, and it has no short path "
                     "that fits"}));
    EXPECT_EQ(lines.back(), "\tReturning:FFFFFFFF");
}

// ---- Long 8-bit texts in InstallFile's lines -----------------------------------
//
// A wildcard of 259 characters that take two bytes each in 932 and three
// in UTF-8, and a user name longer still, are more than a trace line (510
// bytes) holds. Each line that shows one cuts it in its middle, at whole
// characters, and keeps what it says after it. (Cut by the line's own bound
// at its last byte, a line lost its end and could end inside a character.)

std::wstring Widest(size_t cch)
{
    return std::wstring(cch, GetACP() == 1252 ? L'\u00e9' : L'\u3042');
}

bool IsTextOfCodePage(const std::string &s)
{
    return s.empty() || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, s.c_str(), (int)s.size(),
                                            nullptr, 0) > 0;
}

// The line is start, the text's first ten characters ... its last ten (and
// tailBytes), then after; at most 510 bytes besides its indent, all of it
// text of the code page but what the text itself holds.
void ExpectLine(const std::string &line, const std::string &start, const std::wstring &text,
                const std::string &after, const std::string &tailBytes = "")
{
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 511u);
    if (tailBytes.empty())
        EXPECT_TRUE(IsTextOfCodePage(line));
    std::string head = start + Exact(text.substr(0, 10));
    std::string end = Exact(text.substr(text.size() - 10)) + tailBytes + after;
    EXPECT_EQ(line.compare(0, head.size(), head), 0);
    ASSERT_GE(line.size(), end.size());
    EXPECT_EQ(line.substr(line.size() - end.size()), end);
}

std::string LineStarting(const Lines &lines, const std::string &start)
{
    for (const std::string &l : lines)
        if (l.compare(0, start.size(), start) == 0)
            return l;
    ADD_FAILURE() << "no line " << start << " in " << ::testing::PrintToString(lines);
    return "";
}

// The pattern that matches nothing, the pattern that is no text of the
// code page, and the hand-over to the install aide of a user name of 300
// such characters.
TEST_F(PalmCodePage, LongTextsKeepTheEndOfInstallFilesLines)
{
    const std::wstring pattern =
        L"C:\\" + Widest(120) + L"\\" + Widest(129) + L"\\*.prc";
    ASSERT_EQ(pattern.size(), 259u);
    dh::Library lib;
    palm::Exports dll(lib);
    {
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallFile(nullptr, "Home", Exact(pattern).c_str()), -1);
        ExpectLine(LineStarting(mark.CallLines(), "\tFailed - "), "\tFailed - nothing matches ",
                   pattern, "");
    }
    // A lead byte with nothing after it, or a UTF-8 start byte alone.
    if (c.cp != 1252) {
        std::string bad = c.cp == 932 ? "\x83" : "\xC3";
        dh::TraceMark mark;
        EXPECT_EQ(dll.InstallFile(nullptr, "Home", (Exact(pattern) + bad).c_str()), -1);
        ExpectLine(LineStarting(mark.CallLines(), "\tFailed - "), "\tFailed - lpszFile ", pattern,
                   " is no text of code page " + std::to_string(c.cp), bad);
    }
    // The 8-bit export hands a user name over as given (the wide one is
    // held to 259 bytes).
    std::wstring user = Widest(300), file = base + L"\\a.prc";
    palm::PutFileW(file, "a");
    dh::TraceMark mark;
    dll.InstallFile(nullptr, Exact(user).c_str(), Exact(file).c_str());
    ExpectLine(LineStarting(mark.CallLines(), "\tCalling PltInstallFile with "),
               "\tCalling PltInstallFile with ", user, " " + Exact(file));
}

}  // namespace
