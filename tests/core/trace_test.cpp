// _Trace against a trace file of the test's own (static library build).
#include <algorithm>
#include "fixture.h"
#include "core/module.h"
#include "core/trace.h"
#include "Dockhand.h"

namespace {

class TraceTest : public ::testing::Test {
protected:
    dh::ScratchDir m_dir{"trace"};
    std::string m_file = m_dir / "trace.txt";
    void SetUp() override { ASSERT_NE(_OpenTrace(m_file.c_str()), nullptr); }
    void TearDown() override { Close(); }
    void Close() {
        if (gpTrace)
            fclose(gpTrace);
        gpTrace = nullptr;
    }
    std::string Written() { return dh::ReadFileBytes(m_file); }
};

TEST_F(TraceTest, IndentsWithTabsAndEndsLinesWithCrLf)
{
    _Trace(0, "level %d\n", 0);
    _Trace(2, "level %d\n", 2);
    _Trace(1, "Closing log\n\n");
    EXPECT_EQ(Written(), "level 0\r\n\t\tlevel 2\r\n\tClosing log\r\n\r\n");
}

TEST_F(TraceTest, ConversionsHaveTheRuntimeMeanings)
{
    const char *pszNone = nullptr;
    _Trace(0, "%s|%s|%S|%X|%X|%d\n", "text", pszNone, L"\\Program Files\\App",
           0x80004005u, 0x4C7, -2147467259);
    EXPECT_EQ(Written(), "text|(null)|\\Program Files\\App|80004005|4C7|-2147467259\r\n");
}

TEST_F(TraceTest, FormatCharactersInArgumentsAreWrittenLiterally)
{
    _Trace(1, "user:%s\n", "100%s %d %n %x");
    EXPECT_EQ(Written(), "\tuser:100%s %d %n %x\r\n");
}

// A cut line keeps 510 characters and its line end: the next line is not
// joined to it (it used to be, when the cut took the line end away).
TEST_F(TraceTest, LongLinesAreCutAndStillEndTheirLine)
{
    std::string exact(510, 'a');           // 510 + "\n" = 511 characters
    _Trace(0, "%s\n", exact.c_str());
    EXPECT_EQ(Written(), exact + "\r\n");

    std::string fills(511, 'c');           // 512 characters with its "\n"
    _Trace(1, "%s\n", fills.c_str());
    std::string longer(600, 'b');
    _Trace(0, "%s\n", longer.c_str());
    _Trace(0, "next\n");
    EXPECT_EQ(Written(), exact + "\r\n\t" + std::string(510, 'c') + "\r\n" +
                             std::string(510, 'b') + "\r\nnext\r\n");
}

// A device path with characters that the ANSI code page has no byte for
// stops the runtime's print there (the fuzz found the InstallDir lines of
// PPCAppPresent joined to the next line so): the line still ends.
TEST_F(TraceTest, AWideTextTheCodePageCannotWriteStillEndsItsLine)
{
    _Trace(1, "got CE app path: %S\n", L"\\Program Files\\\x4E2D\x6587");
    _Trace(1, "returning %d\n", 0);
    std::string text = Written();
    EXPECT_EQ(text.substr(0, 17), "\tgot CE app path:");
    EXPECT_EQ(text.substr(text.size() - 16), "\r\n\treturning 0\r\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

TEST_F(TraceTest, EachLineIsOnDiskBeforeTheCallReturns)
{
    _Trace(0, "flushed\n");
    // Read through a second handle while the stream is still open.
    EXPECT_EQ(Written(), "flushed\r\n");
}

// Other programs append to the trace file between two lines: each line still
// goes to the end, after theirs (the file is shared for reading and writing).
TEST_F(TraceTest, EveryLineGoesAfterWhatOthersAppended)
{
    _Trace(0, "first\n");
    HANDLE h = CreateFileA(m_file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD cb = 0;
    WriteFile(h, "other\r\n", 7, &cb, nullptr);
    CloseHandle(h);
    _Trace(0, "second\n");
    EXPECT_EQ(Written(), "first\r\nother\r\nsecond\r\n");
}

TEST_F(TraceTest, NothingIsWrittenWhenTheTraceIsClosed)
{
    Close();
    _Trace(0, "lost\n");
    EXPECT_EQ(Written(), "");
}

TEST_F(TraceTest, OpenAppendsToAnExistingFile)
{
    _Trace(0, "first\n");
    Close();
    ASSERT_NE(_OpenTrace(m_file.c_str()), nullptr);
    _Trace(0, "second\n");
    EXPECT_EQ(Written(), "first\r\nsecond\r\n");
}

TEST(TraceOpen, FailsQuietlyWhenTheFolderIsMissing)
{
    EXPECT_EQ(_OpenTrace("C:\\Temp\\dh-tests\\no-such-folder\\InsTrace.txt"), nullptr);
    EXPECT_EQ(gpTrace, nullptr);
    _Trace(0, "nowhere\n");
}

// The stored local path, widened back from ASCII for the comparisons.
static std::wstring _Wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// SetLocalPath keeps what it stored when given nothing or too much.
TEST(SetLocalPathStore, StoresUpTo259CharactersAndRefusesMore)
{
    struct Case {
        std::string text;
        bool stored;
    } cases[] = {
        {"C:\\Setup\\", true},
        {"", true},
        {std::string(259, 'p'), true},
        {std::string(260, 'q'), false},
        {std::string(4000, 'r'), false},
    };
    for (const Case &c : cases) {
        wcscpy(gwszLocalPath, L"C:\\Before");
        EXPECT_EQ(SetLocalPath(c.text.c_str()), 0);
        EXPECT_EQ(std::wstring(gwszLocalPath), c.stored ? _Wide(c.text) : L"C:\\Before")
            << "length " << c.text.size();
        wcscpy(gwszLocalPath, L"C:\\Before");
        EXPECT_EQ(SetLocalPathW(_Wide(c.text).c_str()), 0);
        EXPECT_EQ(std::wstring(gwszLocalPath), c.stored ? _Wide(c.text) : L"C:\\Before")
            << "wide, length " << c.text.size();
    }
    wcscpy(gwszLocalPath, L"C:\\Before");
    EXPECT_EQ(SetLocalPath(nullptr), 0);
    EXPECT_EQ(SetLocalPathW(nullptr), 0);
    EXPECT_STREQ(gwszLocalPath, L"C:\\Before");

    // A folder that the ANSI code page cannot write is kept as it is.
    const wchar_t kCyrillic[] = L"C:\\\u0401\u043b\u043a\u0430\\";
    EXPECT_EQ(SetLocalPathW(kCyrillic), 0);
    EXPECT_STREQ(gwszLocalPath, kCyrillic);
}

}  // namespace
