// Names under the ANSI code page of the process. This program runs whole in
// Wine prefixes of code pages 1252, 932 (double-byte) and 65001 (UTF-8);
// DH_ANSI_CODE_PAGE names the one each run is meant to have. Every case
// takes its texts from the table of the code page it finds.
#include "device.h"
#include "palm_fixture.h"
#include "import_patch.h"
#include "core/module.h"
#include "core/text.h"
#include "pocketpc/transfer.h"
#include <iterator>
#include <memory>
#include <regex>
#include <stdlib.h>

namespace {

using Lines = std::vector<std::string>;

std::string Ansi(const std::wstring &w)
{
    char sz[1024];
    BOOL bLost = FALSE;
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, sz, sizeof(sz), nullptr,
                                GetACP() == CP_UTF8 ? nullptr : &bLost);
    EXPECT_TRUE(n > 0 && !bLost) << "not text of code page " << GetACP();
    return n > 0 ? sz : "";
}

// Texts of this program's own, all ASCII.
std::wstring Wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

std::string ReadWide(const std::wstring &path, bool *pExists)
{
    std::string data;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    *pExists = h != INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE)
        return data;
    char buf[4096];
    DWORD cb;
    while (ReadFile(h, buf, sizeof(buf), &cb, nullptr) && cb)
        data.append(buf, cb);
    CloseHandle(h);
    return data;
}

void WriteWide(const std::wstring &path, const std::string &data)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD cb;
    WriteFile(h, data.data(), (DWORD)data.size(), &cb, nullptr);
    CloseHandle(h);
}

// What each code page is tested with: names that differ in one character
// beyond ASCII, a folder name, and texts that are not text of it.
struct CodePage {
    UINT cp;
    std::vector<std::wstring> names;
    std::wstring folder;
    std::vector<std::string> invalid;
};

// In 932, ソ (83 5C) and 表 (95 5C) end in the byte of "\", and ｱ is one
// byte (B1). In 65001 every character beyond ASCII takes several bytes, and
// 😀 is a surrogate pair on the device. In 1252 every byte is a character.
const CodePage kCodePages[] = {
    {1252, {L"\u00e9.txt", L"\u00fc.txt", L"Caf\u00e9 cr\u00e8me.txt"}, L"Donn\u00e9es", {}},
    {932,
     {L"\u30bd.txt", L"\u8868.txt", L"\uff71.txt", L"\u30bd\u30d5\u30c8.txt"},
     L"\u30bd\u30d5\u30c8",
     {"\\Temp\\\x83", "\\\x85\x40"}},
    {65001,
     {L"\u00e9.txt", L"\u00fc.txt", L"\u30bd.txt", L"\U0001F600.txt"},
     L"Donn\u00e9es \u30bd\u30d5\u30c8",
     {"\\Donn\xE9" "es", "\\Temp\\\xC3", "\\\xED\xA0\x80"}},
};

const CodePage &Current()
{
    for (const CodePage &c : kCodePages)
        if (c.cp == GetACP())
            return c;
    ADD_FAILURE() << "no table for code page " << GetACP();
    return kCodePages[0];
}

TEST(AnsiCodePage, IsTheOneThisRunAskedFor)
{
    const char *psz = getenv("DH_ANSI_CODE_PAGE");
    ASSERT_NE(psz, nullptr) << "run by code_page_prefix.sh, which names the code page";
    EXPECT_EQ(GetACP(), (UINT)atoi(psz));
}

// The whole text is widened at once, so that a character of several bytes
// stays one; line feeds and the capacity are kept as before, and neither a
// double-byte character nor a surrogate pair is split at the end.
struct Widen {
    UINT cp;
    const char *src;
    DWORD cch;
    std::wstring expected;
    int result;
    DWORD error;
};

TEST(AnsiCodePage, WidenTextTakesWholeCharactersOrRefusesTheText)
{
    const Widen cases[] = {
        {1252, "caf\xE9 \x80\n", 260, L"caf\u00e9 \u20ac\r\n", 1, ERROR_SUCCESS},
        {1252, "\xE9\xE9\xE9", 3, L"\u00e9\u00e9", 0, ERROR_INSUFFICIENT_BUFFER},
        {932, "\x83\x5C", 2, L"\u30bd", 1, ERROR_SUCCESS},
        {932, "a\x83\x5C\xB1", 3, L"a\u30bd", 0, ERROR_INSUFFICIENT_BUFFER},
        {932, "\x83\x5C\nb", 4, L"\u30bd\r\n", 0, ERROR_INSUFFICIENT_BUFFER},
        {932, "\x83\x5C\nb", 3, L"\u30bd\r", 0, ERROR_INSUFFICIENT_BUFFER},
        {932, "ab\x83", 260, L"", 0, ERROR_NO_UNICODE_TRANSLATION},
        {65001, "\xC3\xA9\xC3\xBC", 3, L"\u00e9\u00fc", 1, ERROR_SUCCESS},
        {65001, "\xC3\xA9\n\xC3\xBC", 4, L"\u00e9\r\n", 0, ERROR_INSUFFICIENT_BUFFER},
        {65001, "a\xF0\x9F\x98\x80", 3, L"a", 0, ERROR_INSUFFICIENT_BUFFER},
        {65001, "a\xF0\x9F\x98\x80", 4, L"a\U0001F600", 1, ERROR_SUCCESS},
        {65001, "caf\xE9", 260, L"", 0, ERROR_NO_UNICODE_TRANSLATION},
        {65001, "\xC3", 1, L"", 0, ERROR_NO_UNICODE_TRANSLATION},
    };
    int nRun = 0;
    for (const Widen &c : cases) {
        if (c.cp != GetACP())
            continue;
        SCOPED_TRACE(std::string(c.src) + " in " + std::to_string(c.cch));
        WCHAR wsz[300];
        wmemset(wsz, L'#', 300);
        SetLastError(12345);
        EXPECT_EQ(_WidenText(c.src, wsz, c.cch), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(std::wstring(wsz), c.expected);
        EXPECT_EQ(wsz[c.cch], L'#');                   // nothing past the capacity
        nRun++;
    }
    EXPECT_GT(nRun, 0);
}

// A wide text is narrowed character by character: whole characters only
// when it is cut (UTF-8's of several bytes too), and a character that the
// code page writes only as a look-alike (a best fit: fullwidth "\uff41" as
// "a", "\u00e9" as "e" in 932) is its default character and makes the text
// not itself, so that no caller can take it for the name it looks like.
struct Narrowed {
    UINT cp;
    std::wstring src;
    size_t cb;
    std::string expected;
    int result;
    DWORD error;
};

TEST(AnsiCodePage, NarrowTextWritesWholeCharactersAsThemselvesOrRefusesTheText)
{
    const Narrowed cases[] = {
        {1252, L"Caf\u00e9", 260, "Caf\xE9", 1, ERROR_SUCCESS},
        {1252, L"\uff41pp", 260, "?pp", 0, ERROR_NO_UNICODE_TRANSLATION},
        {1252, L"\u0141\u00f3d\u017a", 260, "?\xF3" "d?", 0, ERROR_NO_UNICODE_TRANSLATION},
        {1252, L"Caf\u00e9", 4, "Caf", 0, ERROR_INSUFFICIENT_BUFFER},
        {1252, L"abc\uff41", 3, "ab", 0, ERROR_NO_UNICODE_TRANSLATION},     // past the cut too
        {932, L"\u30bd\u8868", 260, "\x83\x5C\x95\x5C", 1, ERROR_SUCCESS},
        {932, L"\u00e9t\u00e9", 260, "?t?", 0, ERROR_NO_UNICODE_TRANSLATION},
        {932, L"a\u30bd", 3, "a", 0, ERROR_INSUFFICIENT_BUFFER},
        {65001, L"a\u00e9\u30bd", 260, "a\xC3\xA9\xE3\x82\xBD", 1, ERROR_SUCCESS},
        {65001, L"a\u00e9", 3, "a", 0, ERROR_INSUFFICIENT_BUFFER},
        {65001, L"a\u30bd", 4, "a", 0, ERROR_INSUFFICIENT_BUFFER},
        {65001, L"\U0001F600", 4, "", 0, ERROR_INSUFFICIENT_BUFFER},
        {65001, L"\U0001F600", 5, "\xF0\x9F\x98\x80", 1, ERROR_SUCCESS},
        {65001, std::wstring(L"a\xD800" L"b"), 260, "a\xEF\xBF\xBD" "b", 0, ERROR_NO_UNICODE_TRANSLATION},
    };
    int nRun = 0;
    for (const Narrowed &c : cases) {
        if (c.cp != GetACP())
            continue;
        SCOPED_TRACE(c.expected + " in " + std::to_string(c.cb));
        char sz[300];
        memset(sz, '#', sizeof(sz));
        SetLastError(12345);
        EXPECT_EQ(_NarrowText(c.src.c_str(), sz, c.cb), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(std::string(sz), c.expected);
        EXPECT_EQ(sz[c.cb], '#');                       // nothing past the room given
        nRun++;
    }
    EXPECT_GT(nRun, 0);
}

// A text that does not fit is cut at a whole character of the ANSI code
// page: in UTF-8, before a character of several bytes, never in it (it was
// cut in the middle, leaving a text that is no UTF-8).
TEST(AnsiCodePage, CutTextKeepsWholeCharacters)
{
    const struct {
        UINT cp;
        const char *src;
        size_t cb;
        const char *expected;
    } cases[] = {
        {1252, "caf\xE9s", 5, "caf\xE9"},
        {932, "a\x83\x5C", 3, "a"},
        {932, "\x83\x5C\x95\x5C", 4, "\x83\x5C"},
        {65001, "a\xC3\xA9", 3, "a"},
        {65001, "ab\xE3\x82\xBD", 5, "ab"},
        {65001, "ab\xF0\x9F\x98\x80", 6, "ab"},
        {65001, "ab\xF0\x9F\x98\x80" "c", 7, "ab\xF0\x9F\x98\x80"},
    };
    int nRun = 0;
    for (const auto &c : cases) {
        if (c.cp != GetACP())
            continue;
        SCOPED_TRACE(std::string(c.src) + " in " + std::to_string(c.cb));
        char sz[64];
        memset(sz, '#', sizeof(sz));
        _CutText(sz, c.cb, c.src);
        EXPECT_STREQ(sz, c.expected);
        EXPECT_EQ(sz[c.cb], '#');
        nRun++;
    }
    EXPECT_GT(nRun, 0);
}

// A host that called SetFileApisToOEM writes its 8-bit paths in the OEM
// code page: the local wildcard of PPCInstallFile is read as OEM text, as
// the host's own 8-bit search would read it. (It was read as ANSI text and
// named another folder.)
TEST(AnsiCodePage, UnderOemFileApisTheLocalWildcardIsOemText)
{
    std::wstring name = palm::OemDiffersName();
    if (name.empty())
        GTEST_SKIP() << "code pages " << GetACP() << " and " << GetOEMCP() << " write no name apart";
    ppc::Device dev("cp-oem");
    std::wstring local = Wide(dev.Local("")) + name;
    ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
    WriteWide(local + L"\\a.txt", "oem");
    std::string pattern = palm::ExactOem(local) + "\\*.txt";
    {
        palm::OemFileApis oem;
        EXPECT_EQ(dev.InstallFile(pattern.c_str(), "\\Temp"), 0);
    }
    bool bExists = false;
    EXPECT_EQ(ReadWide(Wide(dev.OnDevice("\\Temp")) + L"\\a.txt", &bExists), "oem");
    EXPECT_TRUE(bExists);
}

// Each name arrives on the device under its own name, in a device folder
// whose name is beyond ASCII too. Read one byte at a time, every such name
// of 65001 became the same run of U+FFFD, so that each file replaced the
// one before it.
TEST(AnsiCodePage, NamesArriveOnTheDeviceUnderTheirOwnNames)
{
    const CodePage &c = Current();
    ppc::Device dev("cp-ppc");
    std::wstring local = Wide(dev.Local("")) + c.folder;
    ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
    for (size_t i = 0; i < c.names.size(); i++)
        WriteWide(local + L"\\" + c.names[i], "file " + std::to_string(i));
    std::wstring device = Wide(dev.OnDevice("")) + c.folder;

    EXPECT_EQ(dev.InstallFile(Ansi(local + L"\\*.txt").c_str(), ("\\" + Ansi(c.folder)).c_str()), 0);
    for (size_t i = 0; i < c.names.size(); i++) {
        SCOPED_TRACE(Ansi(c.names[i]));
        bool bExists = false;
        EXPECT_EQ(ReadWide(device + L"\\" + c.names[i], &bExists), "file " + std::to_string(i));
        EXPECT_TRUE(bExists);
    }
    // A plain name of the folder: its folder part ends at the last "\",
    // not at a trail byte of the same value.
    std::wstring last = c.names.back();
    WriteWide(local + L"\\" + last, "again");
    EXPECT_EQ(dev.InstallFile(Ansi(local + L"\\" + last).c_str(), ("\\" + Ansi(c.folder)).c_str()), 0);
    bool bExists = false;
    EXPECT_EQ(ReadWide(device + L"\\" + last, &bExists), "again");
}

// A wide text as the trace and the dialog show it: in the ANSI code page,
// with its default character for what it cannot write as itself, a
// look-alike too ("\u0141ukasz" is not "Lukasz", as it used to be shown).
std::string Narrow(const std::wstring &w)
{
    char sz[1024];
    DWORD dwFlags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int n = WideCharToMultiByte(CP_ACP, dwFlags, w.c_str(), -1, sz, sizeof(sz), nullptr, nullptr);
    return n > 0 ? sz : "";
}

// Names that no code page here holds whole but UTF-8: Greek and Cyrillic
// (not in 1252), a Polish and a Korean letter (in neither 1252 nor 932)
// and a character outside the Basic Multilingual Plane.
const std::wstring kWideFolder = L"\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430 \u0141\u00f3d\u017a \ud55c";
const std::wstring kWideNames[] = {L"\u03a9\u03bc\u03ad\u03b3\u03b1.txt", L"\u0444\u0430\u0439\u043b.txt",
                                   L"\u0141ukasz.txt", L"\ud55c\uae00.txt", L"\U0001F600.txt"};

// Through PPCInstallFileW every file of a folder that the code page cannot
// write arrives on the device as itself, into a device folder of such a
// name; the trace and the dialog show the names in the code page.
TEST(AnsiCodePage, WideNamesThatTheCodePageCannotHoldArriveAsThemselves)
{
    ppc::Device dev("cp-wide");
    dev.UseSlowLink();      // the dialog shows every file it sends
    std::wstring local = Wide(dev.Local("")) + kWideFolder;
    ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
    for (size_t i = 0; i < std::size(kWideNames); i++)
        WriteWide(local + L"\\" + kWideNames[i], "wide " + std::to_string(i));
    std::wstring pattern = local + L"\\*.txt", ce = L"\\" + kWideFolder;
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFileW(pattern.c_str(), ce.c_str()), 0);
    std::wstring device = Wide(dev.OnDevice("")) + kWideFolder;
    for (size_t i = 0; i < std::size(kWideNames); i++) {
        SCOPED_TRACE(Narrow(kWideNames[i]));
        bool bExists = false;
        EXPECT_EQ(ReadWide(device + L"\\" + kWideNames[i], &bExists), "wide " + std::to_string(i));
        EXPECT_TRUE(bExists);
        bool bShown = false;
        for (const ppc::Call &c : dev.calls)
            bShown |= c.dialog.line2 == Narrow(kWideNames[i]) + "... ";
        EXPECT_TRUE(bShown);
    }
    EXPECT_EQ(dev.Lines("CeCreateFile").size(), std::size(kWideNames));
    Lines trace = mark.Lines();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0], "PPCInstallFile(localfile:" + Narrow(pattern) + ", CE path:" + Narrow(ce) +
                            ", retry:1)");
    EXPECT_EQ(trace.back(), "\treturning 0");
}

// Under 1252 the 8-bit listing gives a fullwidth "ａｐｐ.exe" as "app.exe",
// so that app.exe was sent twice and the other never. Listed by wide names,
// each file is sent once, under its own name, through either export.
TEST(AnsiCodePage, TheBestFitPairArrivesAsTwoFilesWithTheirOwnBytes)
{
    const std::wstring kPair[] = {L"app.exe", L"\uff41\uff50\uff50.exe"};
    for (bool bWide : {false, true}) {
        SCOPED_TRACE(bWide ? "PPCInstallFileW" : "PPCInstallFile");
        ppc::Device dev("cp-pair");
        std::wstring local = Wide(dev.Local("pair"));
        ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
        for (size_t i = 0; i < 2; i++)
            WriteWide(local + L"\\" + kPair[i], "bytes of " + std::to_string(i));
        std::wstring pattern = local + L"\\*.exe";
        int hr = bWide ? dev.InstallFileW(pattern.c_str(), L"\\Pair")
                       : dev.InstallFile(Ansi(pattern).c_str(), "\\Pair");
        EXPECT_EQ(hr, 0);
        std::wstring device = Wide(dev.OnDevice("\\Pair"));
        for (size_t i = 0; i < 2; i++) {
            bool bExists = false;
            EXPECT_EQ(ReadWide(device + L"\\" + kPair[i], &bExists), "bytes of " + std::to_string(i)) << i;
            EXPECT_TRUE(bExists) << i;
        }
        EXPECT_EQ(dev.Lines("CeCreateFile").size(), 2u);
    }
}

// A device folder given in bytes that are no text of the code page (an
// installer written for another one) is refused, never created under a
// name made of replacement characters.
TEST(AnsiCodePage, ACEPathThatIsNotTextOfTheCodePageIsRefused)
{
    const CodePage &c = Current();
    if (c.invalid.empty())
        GTEST_SKIP() << "every byte is a character of code page " << c.cp;
    ppc::Device dev("cp-ppc");
    dev.PutLocal("a.cab", "abc");
    for (const std::string &ce : c.invalid) {
        SCOPED_TRACE(ce);
        dh::TraceMark mark;
        EXPECT_EQ(dev.InstallFile(dev.Local("a.cab").c_str(), ce.c_str()), ppc::kEFail);
        Lines trace = mark.Lines();
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(Lines(trace.end() - 2, trace.end()),
                  (Lines{"\tFailed - CE path " + ce + " is not text of code page " +
                             std::to_string(c.cp),
                         "\treturning 80004005"}));
        EXPECT_TRUE(dev.calls.empty());
        EXPECT_TRUE(dev.created.empty());
    }
}

// So is a local wildcard in such bytes: it names no file that the wide
// listing could find.
TEST(AnsiCodePage, ALocalFileThatIsNotTextOfTheCodePageIsRefused)
{
    const CodePage &c = Current();
    if (c.invalid.empty())
        GTEST_SKIP() << "every byte is a character of code page " << c.cp;
    ppc::Device dev("cp-ppc");
    for (const std::string &bytes : c.invalid) {
        std::string local = dev.Local(bytes.substr(1));
        SCOPED_TRACE(local);
        dh::TraceMark mark;
        EXPECT_EQ(dev.InstallFile(local.c_str(), "\\Temp"), ppc::kEFail);
        Lines trace = mark.Lines();
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(Lines(trace.end() - 2, trace.end()),
                  (Lines{"\tFailed - local file " + local + " is not text of code page " +
                             std::to_string(c.cp),
                         "\treturning 80004005"}));
        EXPECT_TRUE(dev.created.empty());
    }
}

// The core folder is the HotSync Manager path up to its last separator,
// found by characters: a program name with a trail byte 5C (in 932) is no
// folder of its own.
TEST(AnsiCodePage, TheCoreFolderEndsAtTheProgramsOwnSeparator)
{
    PALM_SKIP_WITHOUT_HELPER();
    const CodePage &c = Current();
    palm::Desktop desk("cp-core");
    desk.PutSystemCondMgr();
    dh::Library lib;
    palm::Exports dll(lib);
    for (const std::wstring &name : c.names) {
        std::string exe = Ansi(name);
        SCOPED_TRACE(exe);
        desk.SetCondMgr("HotSyncPath=" + desk.core + "\\" + exe + "\n");
        EXPECT_STREQ(dll.GetCorePath(nullptr), desk.core.c_str());
    }
}

// InstallFile finds the folder of the wildcard by characters: a trail byte
// 5C in the last part is not a separator, so the names are queued in the
// folder that was searched.
TEST(AnsiCodePage, QueuedPathsKeepTheirFolderWhateverTheirBytes)
{
    PALM_SKIP_WITHOUT_HELPER();
    const CodePage &c = Current();
    palm::Desktop desk("cp-palm");
    desk.PutSystemCondMgr();
    desk.PutInstAide();
    std::wstring folder = Wide(desk.scratch.Path()) + L"\\" + c.folder;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::vector<std::string> names;
    for (const std::wstring &name : c.names) {
        WriteWide(folder + L"\\" + name, "prc");
        names.push_back(Ansi(name));
    }
    dh::Library lib;
    palm::Exports dll(lib);
    std::string dir = Ansi(folder) + "\\";
    // Each name alone, and a wildcard that begins with the name's first
    // character (for 932, one that ends in 5C).
    for (size_t i = 0; i < c.names.size(); i++) {
        SCOPED_TRACE(names[i]);
        size_t cchFirst = IS_HIGH_SURROGATE(c.names[i][0]) ? 2 : 1;
        std::wstring wildcard = c.names[i].substr(0, cchFirst) + L"*.txt";
        for (const std::string &pattern : {dir + names[i], dir + Ansi(wildcard)}) {
            size_t nBefore = palm::Grep(desk.InstAideCalls(), "PltInstallFile(").size();
            EXPECT_EQ(dll.InstallFile(nullptr, "Home", pattern.c_str()), 0);
            Lines handed = palm::Grep(desk.InstAideCalls(), "PltInstallFile(");
            ASSERT_GT(handed.size(), nBefore);
            for (size_t n = nBefore; n < handed.size(); n++)
                EXPECT_EQ(handed[n].find("PltInstallFile(Home, " + dir), 0u) << handed[n];
            bool bNamed = false;
            for (size_t n = nBefore; n < handed.size(); n++)
                bNamed |= handed[n] == "PltInstallFile(Home, " + dir + names[i] + ") = 0";
            EXPECT_TRUE(bNamed);
        }
    }
}

// A local file of fewer than 260 characters that takes more bytes than
// that ("\u3042" is two bytes in 932, three in UTF-8) is within the limit:
// PPCInstallFile counts characters, as InstallFile does, and the file
// arrives.
TEST(AnsiCodePage, ALocalFileOfFewerThan260CharactersIsSentWhateverItsBytes)
{
    if (GetACP() == 1252)
        GTEST_SKIP() << "every character of code page 1252 is one byte";
    ppc::Device dev("cp-bytes");
    std::wstring folder = Wide(dev.Local("")) + std::wstring(150, L'\u3042');
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    WriteWide(folder + L"\\a.cab", "long bytes");
    std::string local = Ansi(folder + L"\\a.cab");
    ASSERT_LT(folder.size() + 6, 260u);
    ASSERT_GT(local.size(), 259u);
    dh::TraceMark mark;
    EXPECT_EQ(dev.InstallFile(local.c_str(), "\\T"), 0) << mark.Text();
    EXPECT_EQ(dev.FromDevice("\\T\\a.cab"), "long bytes");
}

// A device folder of 245 characters that take two bytes each in 932 and
// three in UTF-8 ("\u3042"): with "\\tempfile.tmp" about 500 and 750 bytes,
// more than a trace line holds. Each failure's line cuts the path in its
// middle and still ends with its codes, under every code page.
struct LongPathCase {
    const char *name;
    const char *config;             // rapi.ini lines of the fault
    const char *start;              // the line up to the path
    const char *pathEnd;            // what the path has after the folder
    const char *after;              // the line after the path, up to the codes
    const char *codes;              // the codes that end it
    bool bApp;                      // PPCAppPresent, for an application folder that is not there
};

const char kCodes[] = "-?[0-9]+, Remote API [0-9A-F]+";

class LongDevicePath : public testing::TestWithParam<LongPathCase> {};

TEST_P(LongDevicePath, TheTraceLineKeepsItsCodes)
{
    const LongPathCase &c = GetParam();
    const std::wstring dir = L"\\" + std::wstring(245, L'\u3042');
    ppc::Device dev("cp-long");
    dev.Configure(c.config);
    dh::TraceMark mark;
    if (c.bApp) {
        char szDir[1024];
        WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, szDir, sizeof(szDir), nullptr, nullptr);
        dev.SetRegistry(std::string("[SOFTWARE\\Apps\\Marrowby Digital Tallyrix Ledger]\r\n"
                                    "InstallDir=") + szDir + "\r\n");
        EXPECT_EQ(dev.AppPresent(), ERROR_PATH_NOT_FOUND);
    } else {
        dev.PutLocal("a.cab", ppc::Bytes(2048));
        EXPECT_EQ(dev.InstallFileW(Wide(dev.Local("a.cab")).c_str(), dir.c_str()), ppc::kEFail);
    }
    std::string line;
    for (const std::string &l : mark.Lines())
        if (l.compare(0, strlen(c.start), c.start) == 0 && l.find(c.after) != std::string::npos)
            line = l;
    ASSERT_FALSE(line.empty()) << c.start << "..." << c.after;
    EXPECT_LT(line.size(), 511u);
    // The path's start and its end, then the codes.
    std::string head = Narrow(dir.substr(0, 20)), tail = Narrow(dir.substr(dir.size() - 5));
    EXPECT_EQ(line.compare(strlen(c.start), head.size(), head), 0) << line;
    std::string end = tail + c.pathEnd + c.after;
    size_t at = line.rfind(end);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_TRUE(std::regex_match(line.substr(at + end.size()), std::regex(c.codes))) << line;
    if (GetACP() != 1252)
        EXPECT_NE(line.find("..."), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LongDevicePath,
    testing::Values(
        LongPathCase{"TheFolder", "FailCreateDirectory=1\r\n", "\tFailed - could not create the folder ",
                     "", ": error ", kCodes, false},
        LongPathCase{"TheTransferFile", "FailCreate=tempfile.tmp\r\n", "\tFailed - could not create ",
                     "\\tempfile.tmp", ": error ", kCodes, false},
        LongPathCase{"TheWrite", "FailWriteAt=1\r\n", "\tFailed - could not write ",
                     "\\tempfile.tmp", ": 0 of 2048 bytes written, error ", "-?[0-9]+", false},
        LongPathCase{"TheApplication", "", "\tFailed - ", "", " is not on the device: error ",
                     "-?[0-9]+", true}),
    [](const testing::TestParamInfo<LongPathCase> &info) { return std::string(info.param.name); });

// ---- Long 8-bit texts in a trace line ----------------------------------------
//
// A path of 259 characters that take two bytes each in 932 and three in
// UTF-8 is more than a trace line (510 bytes) holds, and so is a file line
// of the dialog's (259). Every such line cuts the text in its middle, at
// whole characters, and keeps what it says after it. (Cut by the line's own
// bound at its last byte, a line lost its end, ", retry:1)" or ": error 5",
// and could end inside a character.)

// The character of the code page that takes the most bytes.
std::wstring Widest(size_t cch)
{
    return std::wstring(cch, GetACP() == 1252 ? L'\u00e9' : L'\u3042');
}

// A wildcard of 259 characters in two folders of at most 255 bytes of UTF-8
// each (none of it exists).
std::wstring LongPattern(const wchar_t *pwszExt)
{
    return L"C:\\" + Widest(120) + L"\\" + Widest(129 + 4 - wcslen(pwszExt)) + L"\\*" + pwszExt;
}

bool IsTextOfCodePage(const std::string &s)
{
    return s.empty() || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, s.c_str(), (int)s.size(),
                                            nullptr, 0) > 0;
}

// What a line shows of a long text: its first and last characters (ten
// each), and what the line has after it.
struct Shown {
    std::string head, tail, after;
};

Shown ShownOf(const std::wstring &w, const std::string &after)
{
    return {Ansi(w.substr(0, 10)), Ansi(w.substr(w.size() - 10)), after};
}

// line is start, then each text (its head ... its tail) and what follows it;
// at most maxBytes, all of it text of the code page.
void ExpectLine(const std::string &line, const std::string &start, const std::vector<Shown> &texts,
                size_t maxBytes = 511)
{
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), maxBytes);
    EXPECT_TRUE(IsTextOfCodePage(line));
    ASSERT_EQ(line.compare(0, start.size(), start), 0);
    size_t at = start.size();
    for (size_t i = 0; i < texts.size(); i++) {
        const Shown &t = texts[i];
        ASSERT_EQ(line.compare(at, t.head.size(), t.head), 0) << "text " << i << " starts";
        std::string end = t.tail + t.after;
        size_t found = i + 1 < texts.size() ? line.find(end, at + t.head.size())
                       : line.size() >= end.size() ? line.size() - end.size() : std::string::npos;
        ASSERT_NE(found, std::string::npos) << "text " << i << " ends";
        ASSERT_EQ(line.compare(found, end.size(), end), 0) << "text " << i << " ends";
        at = found + end.size();
    }
}

std::string FirstWith(const Lines &lines, const std::string &start)
{
    for (const std::string &l : lines)
        if (l.compare(0, start.size(), start) == 0)
            return l;
    ADD_FAILURE() << "no line " << start << " in " << testing::PrintToString(lines);
    return "";
}

// PPCInstallFile's first line and its listing failure, through both
// exports: a wildcard that matches nothing, and one whose search is
// refused.
TEST(AnsiCodePage, LongPathsKeepTheEndOfPPCInstallFilesLines)
{
    const std::wstring local = LongPattern(L".cab"), ce = L"\\" + Widest(200);
    ASSERT_EQ(local.size(), 259u);
    for (bool bWide : {false, true}) {
        for (DWORD dwFault : {(DWORD)0, (DWORD)ERROR_ACCESS_DENIED}) {
            SCOPED_TRACE(std::string(bWide ? "PPCInstallFileW" : "PPCInstallFile") +
                         (dwFault ? ", the search refused" : ""));
            ppc::Device dev("cp-long8");
            std::unique_ptr<dh::SearchFault> fault;
            if (dwFault) {
                fault.reset(new dh::SearchFault(dev.Lib().Handle(), dwFault));
                ASSERT_TRUE(fault->Patched());
            }
            dh::TraceMark mark;
            EXPECT_EQ(bWide ? dev.InstallFileW(local.c_str(), ce.c_str())
                            : dev.InstallFile(Ansi(local).c_str(), Ansi(ce).c_str()),
                      ppc::kEFail);
            Lines lines = mark.Lines();
            ASSERT_FALSE(lines.empty());
            ExpectLine(lines[0], "PPCInstallFile(localfile:",
                       {ShownOf(local, ", CE path:"), ShownOf(ce, ", retry:1)")});
            if (dwFault)
                ExpectLine(FirstWith(lines, "\tFailed - could not list "), "\tFailed - could not list ",
                           {ShownOf(local, ": error 5")});
            else
                ExpectLine(FirstWith(lines, "\tFailed - nothing matches "),
                           "\tFailed - nothing matches ", {ShownOf(local, "")});
            EXPECT_EQ(lines.back(), "\treturning 80004005");
        }
    }
}

// The dialog's file line: a name too long for it is cut in its middle, and
// its bytes sent and its size stay. (The line was cut at its end, and the
// counts went first.)
TEST(AnsiCodePage, TheFileLineCutsALongNameAndKeepsItsCounts)
{
    ghModule = GetModuleHandleA("kernel32.dll");    // no dialog: the pacing makes its lines alone
    CProgressDlg dlg;
    dlg.Create(nullptr, 0, "t");
    PACING pace;
    _StartPacing(&pace, &dlg);
    const std::wstring name = Widest(250) + L".cab";
    _StartSending(&pace, "Installing:", Ansi(name).c_str(), 3000, TRUE);
    _SetSent(&pace, 2048);
    _ShowFinalState(&pace);
    ExpectLine(pace.szLine2, "", {ShownOf(name, "... 2048 of 3000")}, MAX_PATH - 1);
    EXPECT_NE(std::string(pace.szLine2).find("..."), std::string::npos);
    dlg.Destroy();
}

}  // namespace
