// dockhand.exe, the command-line host, run as a child process: what reaches
// the DLL, what it prints, and its error exits.
#include "fixture.h"
#include <stdio.h>
#include <algorithm>

namespace {

std::string RealDll() { return dh::BinDir() + "\\Dockhand.dll"; }

std::string StandIn(const char *name)
{
    return dh::BinDir() + "\\tools-test\\" + name + "\\Dockhand.dll";
}

// dockhand.exe copied into a scratch folder with the given Dockhand.dll
// (an empty path: the program alone). Runs in that folder by default.
class ToolCopy {
public:
    explicit ToolCopy(const std::string &dllFrom) : m_dir("dockhand")
    {
        dh::CopyFileTo(dh::BinDir() + "\\dockhand.exe", m_dir / "dockhand.exe");
        if (!dllFrom.empty())
            dh::CopyFileTo(dllFrom, m_dir / "Dockhand.dll");
    }
    const std::string &Dir() const { return m_dir.Path(); }
    dh::ProcessOutput Run(const std::string &args, const std::string &cwd = "") const
    {
        // The program's path is quoted, as the scratch path may hold spaces. The arguments go in
        // as they stand: quotes in the test tables are part of the command line that the child has
        // to parse.
        return dh::RunCaptured("\"" + (m_dir / "dockhand.exe") + "\" " + args, 60000,
                               (cwd.empty() ? Dir() : cwd).c_str());
    }
private:
    dh::ScratchDir m_dir;
};

// "NAME -> DECIMAL (0xHEX)", both numbers the same 32-bit value.
bool IsResultLine(const std::string &line, const std::string &name)
{
    std::string head = name + " -> ";
    if (line.compare(0, head.size(), head) != 0)
        return false;
    // used stays 0 unless sscanf gets past the closing bracket to %n, so a line cut short fails
    // the length check below.
    int value = 0, used = 0;
    unsigned hex = 0;
    // %n does not count towards the result, hence 2. The lengths must agree so that nothing
    // follows the bracket. The cast compares the bits: -5 goes with 0xFFFFFFFB. The last test
    // demands all eight hex digits, since %8X would take fewer: "(0x", eight digits and ")" make
    // 12 characters.
    return sscanf(line.c_str() + head.size(), "%d (0x%8X)%n", &value, &hex, &used) == 2 &&
           head.size() + used == line.size() && (unsigned)value == hex &&
           line.size() - line.find("(0x") == 12;
}

// For comparing paths in messages, where the case of the letters carries no meaning on Windows.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return (char)tolower(c); });
    return s;
}

struct GoodCase {
    const char *args;
    const char *echoed;                 // what the export received
    const char *result;                 // the result line; nullptr: a text's address
    std::vector<std::string> more;      // the lines after it
};

const GoodCase kGood[] = {
    {R"(SetLocalPath C:\Palm)", R"(SetLocalPathW("C:\Palm"))", "SetLocalPath -> 0 (0x00000000)"},
    {"SetLocalPath -", "SetLocalPathW(NULL)", "SetLocalPath -> 0 (0x00000000)"},
    {R"(SetLocalPath "")", R"(SetLocalPathW(""))", "SetLocalPath -> 0 (0x00000000)"},
    {"SetLocalPath --trace", R"(SetLocalPathW("--trace"))", "SetLocalPath -> 0 (0x00000000)"},
    {R"(InstallConduit C:\Local TLRX "Tallyrix Ledger" Tallyrix Ledger.dll - "Tally Rix" -5)",
     R"(InstallConduit("C:\Local", "TLRX", "Tallyrix Ledger", "Tallyrix", "Ledger.dll", NULL, "Tally Rix", -5))",
     "InstallConduit -> -5 (0xFFFFFFFB)"},
    {"InstallConduit - - - - - - - 0x7fffffff",
     "InstallConduit(NULL, NULL, NULL, NULL, NULL, NULL, NULL, 2147483647)",
     "InstallConduit -> 2147483647 (0x7FFFFFFF)"},
    {R"(InstallFile - Home "C:\My Files\*.pdb")", R"(InstallFileW(NULL, "Home", "C:\My Files\*.pdb"))",
     "InstallFile -> -512 (0xFFFFFE00)"},
    {R"(StartHotSync C:\Local 0x1 "Tallyrix Setup" "Closing HotSync" KittyHawk)",
     R"(StartHotSync("C:\Local", 1, "Tallyrix Setup", "Closing HotSync", "KittyHawk"))",
     "StartHotSync -> 1 (0x00000001)"},
    {"StartHotSync - 007 - - -", "StartHotSync(NULL, 7, NULL, NULL, NULL)",
     "StartHotSync -> 7 (0x00000007)"},
    {"UnInstallConduit - TLRX", R"(UnInstallConduit(NULL, "TLRX"))",
     "UnInstallConduit -> -2 (0xFFFFFFFE)"},
    {"InstallCondRegStr - TLRX Server sync.example",
     R"(InstallCondRegStr(NULL, "TLRX", "Server", "sync.example"))",
     "InstallCondRegStr -> -1 (0xFFFFFFFF)"},
    {"PPCAppPresent", "PPCAppPresent()", "PPCAppPresent -> -2147467259 (0x80004005)"},
    {"SetUnattended 30", "SetUnattended(30)", "SetUnattended -> 0 (0x00000000)"},
    {"SetUnattended -1", "SetUnattended(-1)", "SetUnattended -> -1 (0xFFFFFFFF)"},
    {R"(PPCInstallFile *.* "\Program Files\Tallyrix" -2147483648)",
     R"(PPCInstallFileW("*.*", "\Program Files\Tallyrix", -2147483648))",
     "PPCInstallFile -> -2147483648 (0x80000000)"},
    {"PPCInstallFile a b 0xFFFFFFFF", R"(PPCInstallFileW("a", "b", -1))",
     "PPCInstallFile -> -1 (0xFFFFFFFF)"},
    {"PPCInstallFile a b -0", R"(PPCInstallFileW("a", "b", 0))", "PPCInstallFile -> 0 (0x00000000)"},
    {"PPCInstallFile a b 0x0000000000000001", R"(PPCInstallFileW("a", "b", 1))",
     "PPCInstallFile -> 1 (0x00000001)"},
    {R"(GetCorePath "C:\Program Files\Palm")", R"(GetCorePath("C:\Program Files\Palm"))", nullptr,
     {R"("C:\Program Files\Palm")"}},
    {"GetCorePath -", "GetCorePath(NULL)", "GetCorePath -> 0 (0x00000000)", {"(null)"}},
    {"GetUserList -", "GetUserList(NULL)", nullptr, {R"("Home")", R"("")", R"("Work Laptop")"}},
    {R"(GetUserList C:\Palm)", R"(GetUserList("C:\Palm"))", nullptr, {"(no users)"}},
};

TEST(DockhandTool, EveryExportGetsItsArgumentsAndItsResultIsPrinted)
{
    ToolCopy tool(StandIn("echo"));
    for (const GoodCase &c : kGood) {
        SCOPED_TRACE(c.args);
        dh::ProcessOutput r = tool.Run(c.args);
        EXPECT_EQ(r.code, 0);
        // Equality also shows that dockhand.exe adds nothing of its own to standard error on
        // success.
        EXPECT_EQ(r.err, std::string(c.echoed) + "\r\n");
        std::vector<std::string> lines = dh::SplitLines(r.out);
        // Must stop the test on a mismatch: lines[0] and begin() + 1 below need at least the
        // result line.
        ASSERT_EQ(lines.size(), 1 + c.more.size()) << r.out;
        // Without a space find gives npos, and substr then takes the whole text, as for
        // PPCAppPresent.
        std::string name = std::string(c.args).substr(0, std::string(c.args).find(' '));
        // A returned text's address differs from run to run, so for those just the form of the
        // line is checked.
        if (c.result)
            EXPECT_EQ(lines[0], c.result);
        else
            EXPECT_TRUE(IsResultLine(lines[0], name)) << lines[0];
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.more);
    }
}

// --unattended sets the mode first, in the same process as the export.
TEST(DockhandTool, UnattendedSetsTheModeBeforeTheExport)
{
    ToolCopy tool(StandIn("echo"));
    dh::ProcessOutput r = tool.Run("--unattended 12 PPCInstallFile a b 1");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "SetUnattended(12)\r\nPPCInstallFileW(\"a\", \"b\", 1)\r\n");
    EXPECT_EQ(r.out, "PPCInstallFile -> 1 (0x00000001)\r\n");
}

// A command line that dockhand.exe must refuse by itself, before any DLL comes into play.
struct BadCase {
    const char *args;
    const char *problem;                // a part of the one-line error
};

const BadCase kBad[] = {
    {"", "no export named"},
    {"--trace", "no export named"},
    {"--verbose SetLocalPath x", "unknown option '--verbose'"},
    {"--unattended 0 PPCAppPresent", "--unattended takes a number of seconds above 0"},
    {"--unattended x PPCAppPresent", "--unattended takes a number of seconds above 0"},
    {"--unattended", "--unattended takes a number of seconds above 0"},
    {"NoSuchExport", "unknown export 'NoSuchExport'"},
    {"- x", "unknown export '-'"},
    {"setlocalpath x", "case-sensitive: SetLocalPath"},
    {"SetLocalPath", "SetLocalPath takes 1 argument (szLocalPath), 0 given"},
    {"SetLocalPath a b", "SetLocalPath takes 1 argument (szLocalPath), 2 given"},
    {"PPCAppPresent x", "PPCAppPresent takes no arguments, 1 given"},
    {"InstallConduit - TLRX T D F R N",
     "InstallConduit takes 8 arguments (szLocalPath, szCreatorID, szTitle, szDirectory, "
     "szFile, szRemote, szName, nPriority), 7 given"},
    {"InstallConduit - TLRX T D F R N 12abc", "nPriority '12abc' is not an integer"},
    {"StartHotSync - 1x - - -", "StartHotSync: bStart '1x' is not an integer"},
    {"StartHotSync - - - - -", "bStart '-' is not an integer"},
    {R"(PPCInstallFile a b "")", "bRetry '' is not an integer"},
    {R"(PPCInstallFile a b " 1")", "bRetry ' 1' is not an integer"},
    {"PPCInstallFile a b +1", "bRetry '+1' is not an integer"},
    {"PPCInstallFile a b 1.5", "bRetry '1.5' is not an integer"},
    {"PPCInstallFile a b 0x", "bRetry '0x' is not an integer"},
    {"PPCInstallFile a b 0x1G", "bRetry '0x1G' is not an integer"},
    {"PPCInstallFile a b -0x1", "bRetry '-0x1' is not an integer"},
    {"PPCInstallFile a b 2147483648", "bRetry '2147483648' is out of range"},
    {"PPCInstallFile a b -2147483649", "bRetry '-2147483649' is out of range"},
    {"PPCInstallFile a b 0x100000000", "bRetry '0x100000000' is out of range"},
    {"PPCInstallFile a b 99999999999999999999999", "is out of range"},
};

TEST(DockhandTool, ABadCommandLineExitsTwoWithoutLoadingTheDll)
{
    ToolCopy tool(RealDll());
    for (const BadCase &c : kBad) {
        SCOPED_TRACE(c.args);
        // A fresh mark for each case, set before the run, so that a line found below belongs to
        // this command line.
        dh::TraceMark mark;
        dh::ProcessOutput r = tool.Run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        // The ten characters are the program's name, the colon and the space. A shorter text
        // compares unequal instead of throwing.
        EXPECT_EQ(r.err.compare(0, 10, "dockhand: "), 0) << r.err;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
        EXPECT_EQ(dh::SplitLines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(mark.Text(), "");     // not even the attach line
    }
}

TEST(DockhandTool, CallsTheRealDll)
{
    ToolCopy tool(RealDll());
    // Set before the first run, so that Lines() below includes what the DLL writes during it.
    dh::TraceMark mark;
    dh::ProcessOutput r = tool.Run(R"(SetLocalPath C:\Palm)");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "SetLocalPath -> 0 (0x00000000)\r\n");
    EXPECT_EQ(r.err, "");
    std::vector<std::string> written = mark.Lines();
    // The result 0 alone could come from a stub as well; the trace line shows that the call
    // reached the real export.
    EXPECT_NE(std::find(written.begin(), written.end(), "SetLocalPath()"), written.end());

    // No Conduit Manager anywhere: an empty text, not none.
    r = tool.Run("GetCorePath -");
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> lines = dh::SplitLines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(IsResultLine(lines[0], "GetCorePath")) << lines[0];
    // IsResultLine accepts address 0 too, so a null result has to be ruled out separately.
    EXPECT_NE(lines[0], "GetCorePath -> 0 (0x00000000)");
    // Two quote characters: an empty text is printed in quotes, whereas a null one would give
    // (null).
    EXPECT_EQ(lines[1], "\"\"");
}

TEST(DockhandTool, CallsTheRealDllWithoutRapi)
{
    ToolCopy tool(RealDll());
    dh::ProcessOutput r = tool.Run("PPCAppPresent");
    EXPECT_EQ(r.code, 0) << r.err;
    // The value is E_FAIL, 0x80004005, which read as a signed 32-bit number is -2147467259.
    EXPECT_EQ(r.out, "PPCAppPresent -> -2147467259 (0x80004005)\r\n");
}

TEST(DockhandTool, TracePrintsTheLinesOfTheCallAlone)
{
    ToolCopy tool(RealDll());
    dh::TraceMark mark;
    dh::ProcessOutput r = tool.Run("--trace SetLocalPath -");
    ASSERT_EQ(r.code, 0) << r.err;

    // Written: the attach line, the call's lines, then the detach lines.
    std::vector<std::string> written = mark.Lines();
    ASSERT_GE(written.size(), 3u);
    EXPECT_EQ(written[0], "Dockhand DLL_PROCESS_ATTACH");
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
    // first detach line ends the part that belongs to the call.
    auto detach = std::find_if(written.begin(), written.end(), [](const std::string &s) {
        return s.rfind("Dockhand DLL_PROCESS_DETACH", 0) == 0;
    });
    // The expected output is built from what the DLL itself wrote: the result line first, then the
    // lines between attach and detach, each with "trace: " before it. Attach and detach lines in
    // the output would therefore fail the comparison.
    std::vector<std::string> expected = {"SetLocalPath -> 0 (0x00000000)"};
    for (auto it = written.begin() + 1; it != detach; ++it)
        expected.push_back("trace: " + *it);
    EXPECT_EQ(dh::SplitLines(r.out), expected);
    // The result line and at least two trace lines, which the indexes 1 and 2 below rely on.
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(expected[1], "trace: SetLocalPath()");
    // The eight characters are "trace: " and a tab, so the call's second line has to be an
    // indented one.
    EXPECT_EQ(expected[2].compare(0, 8, "trace: \t"), 0) << expected[2];  // the missing text
}

TEST(DockhandTool, WithoutDockhandDllBesideItExitsThree)
{
    // The empty path leaves the program without a DLL beside it.
    ToolCopy tool("");
    // The current folder holds a Dockhand.dll; only the program's own folder counts.
    dh::ProcessOutput r = tool.Run(R"(SetLocalPath C:\Palm)", dh::BinDir());
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    // Both sides are lowered, as the program may report its folder in another case than the
    // test's. The full path in the message shows which file was tried.
    EXPECT_NE(Lower(r.err).find(Lower("dockhand: cannot load " + tool.Dir() + "\\Dockhand.dll")),
              std::string::npos) << r.err;
    EXPECT_EQ(dh::SplitLines(r.err).size(), 1u) << r.err;

    // The command line is checked first, and help needs no DLL.
    EXPECT_EQ(tool.Run("SetLocalPath", dh::BinDir()).code, 2);
    EXPECT_EQ(tool.Run("--help", dh::BinDir()).code, 0);
}

TEST(DockhandTool, ADllWithoutTheExportExitsThree)
{
    // This DLL can be loaded but lacks the exports, so exit code 3 covers a failed lookup as well
    // as a failed load.
    ToolCopy tool(StandIn("no_exports"));
    // SetLocalPath is called through its Unicode twin, so that is what is missing.
    for (const char *args : {"SetLocalPath C:\\Palm", "PPCAppPresent", "GetUserList -"}) {
        SCOPED_TRACE(args);
        dh::ProcessOutput r = tool.Run(args);
        std::string name = std::string(args).substr(0, std::string(args).find(' '));
        if (name == "SetLocalPath")
            name = "SetLocalPathW";
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.out, "");
        // The space after the name makes the match whole: a message about SetLocalPathW would not
        // pass for SetLocalPath, nor the other way round.
        EXPECT_NE(r.err.find("has no export " + name + " "), std::string::npos) << r.err;
        EXPECT_EQ(dh::SplitLines(r.err).size(), 1u) << r.err;
    }
}

// Given length -1, the call counts the terminating null as well: "abc" gives cch 4. The buffer has
// to hold that null, and the resize to cch - 1 then drops it, leaving 3 characters. An empty text
// gives 1 and ends up empty.
std::wstring Widen(const std::string &s)
{
    int cch = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    std::wstring out(cch, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &out[0], cch);
    out.resize(cch - 1);
    return out;
}

// Runs "dockhand.exe ARGS" in the folder exeDir that holds it, the command
// line as 16-bit text: what no ANSI code page holds reaches the program too.
dh::ProcessOutput RunWide(const std::wstring &exeDir, const std::wstring &args)
{
    // Output goes to files and not to pipes, so a child that writes much cannot block while this
    // process just waits for it to end.
    dh::ScratchDir dir("run-wide");
    // TRUE makes the handles inheritable. Together with the TRUE passed to CreateProcessW it lets
    // the child use them as its standard handles.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    auto open = [&](const std::string &path, DWORD access, DWORD disposition) {
        return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    // Without this flag the three handles below would be ignored.
    si.dwFlags = STARTF_USESTDHANDLES;
    // Reading from NUL meets the end of the input at once, so the child cannot wait for a
    // keyboard.
    si.hStdInput = open("NUL", GENERIC_READ, OPEN_EXISTING);
    si.hStdOutput = open(dir / "stdout.txt", GENERIC_WRITE, CREATE_ALWAYS);
    si.hStdError = open(dir / "stderr.txt", GENERIC_WRITE, CREATE_ALWAYS);
    // Kept in a string of its own, as CreateProcessW may write into the command line it is given.
    std::wstring cmd = L"\"" + exeDir + L"\\dockhand.exe\" " + args;
    PROCESS_INFORMATION pi = {};
    dh::ProcessOutput result;
    if (CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, exeDir.c_str(), &si,
                       &pi)) {
        // Stays -1 when the child outlasts the 60 seconds and is ended here, so a hang does not
        // pass for one of the exit codes that the tests expect.
        DWORD code = (DWORD)-1;
        if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi.hProcess, &code);
        else
            TerminateProcess(pi.hProcess, 1);
        result.code = (int)code;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // Closed before the files are read back. The handles were opened without FILE_SHARE_DELETE, so
    // while one is open its file cannot be deleted with the scratch folder.
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
        CloseHandle(h);
    result.out = dh::ReadFileBytes(dir / "stdout.txt");
    result.err = dh::ReadFileBytes(dir / "stderr.txt");
    return result;
}

// Sized like Widen, with the null counted and then dropped, but in bytes: a Cyrillic or Greek
// letter takes two, a surrogate pair four.
std::string Utf8(const std::wstring &s)
{
    int cb = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(cb, '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, &out[0], cb, nullptr, nullptr);
    out.resize(cb - 1);
    return out;
}

// With no flags and no default character given, what the code page lacks turns into a similar
// letter or the system's substitute. Expected texts made this way follow the code page of the
// machine that runs the test.
std::string Ansi(const std::wstring &s)
{
    int cb = WideCharToMultiByte(CP_ACP, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(cb, '\0');
    WideCharToMultiByte(CP_ACP, 0, s.c_str(), -1, &out[0], cb, nullptr, nullptr);
    out.resize(cb - 1);
    return out;
}

// Texts that no ANSI code page holds whole: Cyrillic, Greek, and a character
// outside the Basic Multilingual Plane (a surrogate pair).
TEST(DockhandTool, TheTwinsGetAnyPathAsTypedTheOtherExportsTheAnsiText)
{
    // The surrogate pair is the hardest part: two 16-bit units that must stay together to give one
    // UTF-8 character in the echo.
    const std::wstring folder = L"C:\\\u0418\u0440\u0438\u043D\u0430 \U0001D11E";  // Ирина 𝄞
    const std::wstring greek = L"\u0395\u03BB\u03AD\u03BD\u03B7";                 // Ελένη
    // Three cases go to exports with a Unicode twin and expect the exact text in UTF-8.
    // UnInstallConduit has no twin, so its path is expected as the code page renders it.
    struct {
        std::wstring args;
        std::string echoed;         // UTF-8 for a twin, the ANSI code page for the others
        const char *result;
    } cases[] = {
        {L"SetLocalPath \"" + folder + L"\\Setup\"",
         "SetLocalPathW(\"" + Utf8(folder) + "\\Setup\")", "SetLocalPath -> 0 (0x00000000)"},
        {L"InstallFile - " + greek + L" \"" + folder + L"\\*.p*\"",
         "InstallFileW(NULL, \"" + Utf8(greek) + "\", \"" + Utf8(folder) + "\\*.p*\")",
         "InstallFile -> -512 (0xFFFFFE00)"},
        {L"PPCInstallFile \"" + folder + L"\\*.*\" \"\\" + greek + L"\" 1",
         "PPCInstallFileW(\"" + Utf8(folder) + "\\*.*\", \"\\" + Utf8(greek) + "\", 1)",
         "PPCInstallFile -> 1 (0x00000001)"},
        {L"UnInstallConduit \"" + folder + L"\" TLRX",
         "UnInstallConduit(\"" + Ansi(folder) + "\", \"TLRX\")",
         "UnInstallConduit -> -2 (0xFFFFFFFE)"},
    };
    ToolCopy tool(StandIn("echo"));
    for (const auto &c : cases) {
        SCOPED_TRACE(Utf8(c.args));
        // RunWide instead of ToolCopy::Run, whose narrow command line would lose these characters
        // before the program saw them.
        dh::ProcessOutput r = RunWide(Widen(tool.Dir()), c.args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, c.echoed + "\r\n");
        EXPECT_EQ(r.out, std::string(c.result) + "\r\n");
    }
}

// A setup's files unpacked under a profile folder that the code page cannot
// write: dockhand.exe still finds the Dockhand.dll beside it.
TEST(DockhandTool, RunsFromAFolderThatTheCodePageCannotWrite)
{
    ToolCopy tool(StandIn("echo"));
    // A subfolder of the scratch folder, made with the wide functions because its Cyrillic name
    // may have no narrow form.
    const std::wstring from = Widen(tool.Dir()), dir = from + L"\\\u0418\u0440\u0438\u043D\u0430";
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    // Both files are copied, as the program looks for the DLL in its own folder and not in the
    // parent, where the first copies lie.
    for (const wchar_t *name : {L"dockhand.exe", L"Dockhand.dll"})
        ASSERT_TRUE(CopyFileW((from + L"\\" + name).c_str(), (dir + L"\\" + name).c_str(), FALSE));
    dh::ProcessOutput r = RunWide(dir, L"SetLocalPath x");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "SetLocalPath -> 0 (0x00000000)\r\n");
}

TEST(DockhandTool, HelpListsTheTenExportsWithParametersAndResults)
{
    dh::ProcessOutput r = dh::RunCaptured("\"" + dh::BinDir() + "\\dockhand.exe\" --help");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    const char *names[] = {"GetCorePath",      "GetUserList",   "InstallConduit", "InstallFile",
                           "SetLocalPath",     "StartHotSync",  "UnInstallConduit",
                           "InstallCondRegStr", "PPCAppPresent", "PPCInstallFile"};
    std::vector<std::string> lines = dh::SplitLines(r.out);
    for (int i = 0; i < 10; i++) {
        char head[32];
        snprintf(head, sizeof(head), "  @%-2d %s(", i + 2, names[i]);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string &s) { return s.rfind(head, 0) == 0; }))
            << head;
    }
    for (const char *part : {"GetCorePath(text szLocalPath) -> text\r\n",
                             "GetUserList(text szLocalPath) -> text, one user a line\r\n",
                             "PPCAppPresent() -> int\r\n",
                             "int nPriority) -> int\r\n",
                             "(text szLocalPath, int bStart, text szAppName,",
                             "(text lpszLocalFile, text lpszCEPath, int bRetry) -> int\r\n",
                             "Called as SetLocalPathW (@14) with the texts as typed.\r\n",
                             "Called as InstallFileW (@13)", "Called as PPCInstallFileW (@12)",
                             "[--trace] [--unattended SECONDS] EXPORT [ARG...]",
                             "  @15 SetUnattended(int nDeviceWaitSeconds) -> int\r\n",
                             "EXPORT -> DECIMAL (0xHEX)",
                             "Exit codes"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    for (const std::string &line : lines)
        EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
