// Every export called with hostile texts in every text position, the other
// arguments sane, against the Palm and Pocket PC stand-ins. Each text lies
// right before a guard page: a read or a write past its terminator faults.
// The host must survive, every result must be one that the export
// documents, and no text handed in may change.
#include "device.h"
#include "guarded_text.h"
#include "palm_fixture.h"
#include <functional>
#include <set>

namespace {

// bNone stands apart from text because a std::string cannot express a null pointer: "none" and
// "empty" both carry "" and differ only in this flag.
struct Hostile {
    const char *label;
    bool        bNone;
    std::string text;
};

// The lengths sit around MAX_PATH, which is 260 with the terminator: 259 characters just fit such
// a buffer, 260 are one too many.
std::vector<Hostile> HostileTexts()
{
    return {
        {"none", true, ""},
        {"empty", false, ""},
        {"259 characters", false, std::string(259, 'a')},
        {"260 characters", false, std::string(260, 'b')},
        {"300 characters", false, std::string(300, 'c')},
        {"4000 characters", false, std::string(4000, 'd')},
        {"format characters", false, "%s%n%x%s%n%x"},
        {"non-ASCII bytes", false, "caf\xE9 \xFC\xC4\xA0\xFF\x80\x81"},
        {"final backslashes", false, "C:\\Temp\\\\\\"},
        {"final dots", false, "C:\\Temp\\dh-tests\\.."},
        {"dots alone", false, "..."},
    };
}

// Tells the test how to judge the int that a call returns: as a pointer to text, or as a number
// looked up in results.
enum Kind { TEXT_RESULT, INT_RESULT };

struct ExportCase {
    const char              *name;
    std::vector<std::string> sane;      // one per text position
    // Takes one pointer per entry of sane, in the same order; arguments that are not texts are
    // fixed inside the lambda. A text result passes through int as a pointer, which loses nothing
    // only where pointers have 32 bits.
    std::function<int(const std::vector<const char *> &)> call;
    Kind                     kind;
    // Left empty for TEXT_RESULT, where it is not consulted.
    std::set<int>            results;   // what the export documents
};

// The literal does not fit a signed int, so the cast gives the negative value that an export
// returning int yields, -2147467259.
const int kEFail = (int)0x80004005;

class HostileInput : public ::testing::Test {
protected:
    // The Palm Desktop first: the device then owns the DLL search.
    palm::Desktop m_desk{"hostile-palm"};
    // Must stay above m_x and m_pfnInstallFile: members are initialised in order of declaration,
    // and both take the library from here.
    ppc::Device   m_dev{"hostile-ppc"};
    palm::Exports m_x{m_dev.Lib()};
    int (WINAPI *m_pfnInstallFile)(LPCSTR, LPCSTR, int) =
        m_dev.Lib().Proc<int(WINAPI *)(LPCSTR, LPCSTR, int)>("PPCInstallFile");

    void SetUp() override
    {
        m_desk.PutPrivateCondMgr();
        m_desk.PutInstalledCondMgr();
        m_desk.PutInstAide();
        // "Home" is also the user that the InstallFile case names.
        m_desk.SetInstAide("User=Home\nUser=Work\n");
        dh::MakeDirs(m_desk.scratch / "files");
        dh::WriteFileBytes(m_desk.scratch / "files\\app.prc", "prc");
        m_dev.PutLocal("app.cab", ppc::Bytes(5000));
    }

    // The lambdas refer to m_x itself through x, so the table may outlive this call but not the
    // fixture.
    std::vector<ExportCase> Cases()
    {
        std::string local = m_desk.local + "\\";
        std::string files = m_desk.scratch / "files\\*.prc";
        auto &x = m_x;
        auto pfnPPC = m_pfnInstallFile;
        return {
            {"GetCorePath", {local},
             [&x](auto &a) { return (int)(INT_PTR)x.GetCorePath(a[0]); }, TEXT_RESULT, {}},
            {"GetUserList", {local},
             [&x](auto &a) { return (int)(INT_PTR)x.GetUserList(a[0]); }, TEXT_RESULT, {}},
            {"InstallConduit", {local, "TLRX", "Title", "Dir", "File.dll", "Remote", "Name"},
             [&x](auto &a) {
                 return x.InstallConduit(a[0], a[1], a[2], a[3], a[4], a[5], a[6], 2);
             },
             INT_RESULT, {0, -1, -2}},
            {"InstallFile", {local, "Home", files},
             [&x](auto &a) { return x.InstallFile(a[0], a[1], a[2]); }, INT_RESULT, {0, -1}},
            {"SetLocalPath", {local}, [&x](auto &a) { return x.SetLocalPath(a[0]); },
             INT_RESULT, {0}},
            {"StartHotSync", {local, "App", "Closing HotSync", "KittyHawk"},
             [&x](auto &a) { return x.StartHotSync(a[0], 0, a[1], a[2], a[3]); }, INT_RESULT,
             {1, 0, -1}},
            {"UnInstallConduit", {local, "TLRX"},
             [&x](auto &a) { return x.UnInstallConduit(a[0], a[1]); }, INT_RESULT, {0, -1, -2}},
            {"InstallCondRegStr", {local, "TLRX", "Server", "ledger.local"},
             [&x](auto &a) { return x.InstallCondRegStr(a[0], a[1], a[2], a[3]); }, INT_RESULT,
             {0, -1, -2}},
            {"PPCInstallFile", {m_dev.Local("*.cab"), "\\Program Files\\App"},
             [pfnPPC](auto &a) { return pfnPPC(a[0], a[1], 1); }, INT_RESULT,
             {0, 3, 1201, 1223, kEFail}},
        };
    }
};

// Four bytes are "abc" and its terminator, the fifth is the first beyond. If that one were
// readable, an overrun in the matrix below would go unnoticed.
TEST(GuardedTextCheck, TheByteAfterTheTerminatorCannotBeRead)
{
    GuardedText t("abc");
    EXPECT_FALSE(IsBadReadPtr(t.Get(), 4));
    EXPECT_TRUE(IsBadReadPtr(t.Get() + 4, 1));
}

// Replaces one text at a time: 25 text positions with 11 texts each make 275 calls. They share one
// fixture, so what a call leaves behind is there for the next.
TEST_F(HostileInput, EveryExportSurvivesEveryTextInEveryPosition)
{
    ASSERT_NE(m_pfnInstallFile, nullptr);
    std::vector<Hostile> hostile = HostileTexts();
    for (const ExportCase &c : Cases()) {
        for (size_t pos = 0; pos < c.sane.size(); pos++) {
            for (const Hostile &h : hostile) {
                SCOPED_TRACE(std::string(c.name) + ", text " + std::to_string(pos + 1) + ": " +
                             h.label);
                // args holds bare pointers, so these objects must live until the check after the
                // call.
                std::vector<std::unique_ptr<GuardedText>> texts;
                std::vector<const char *> args;
                for (size_t i = 0; i < c.sane.size(); i++) {
                    // A null has no GuardedText, so texts is then one shorter than args:
                    // UnInstallConduit with "none" first gets {nullptr, "TLRX"} and one guarded
                    // text.
                    if (i == pos && h.bNone) {
                        args.push_back(nullptr);
                        continue;
                    }
                    texts.emplace_back(new GuardedText(i == pos ? h.text : c.sane[i]));
                    args.push_back(texts.back()->Get());
                }
                int nResult = c.call(args);
                if (c.kind == TEXT_RESULT) {
                    const char *psz = (const char *)(INT_PTR)nResult;
                    // Ends the whole test on null, since the search below would read through it;
                    // the EXPECT checks let the remaining cases run.
                    ASSERT_NE(psz, nullptr);
                    EXPECT_NE(memchr(psz, '\0', 1024), nullptr) << "unterminated text result";
                } else {
                    EXPECT_TRUE(c.results.count(nResult)) << "undocumented result " << nResult;
                }
                // Covers the sane texts of the call as well as the hostile one.
                for (auto &t : texts)
                    EXPECT_TRUE(t->Unchanged()) << "a text handed in was changed";
            }
        }
    }
    // The one export without texts: connected, and no application on the device.
    EXPECT_EQ(m_dev.AppPresent(), 3);
}

}  // namespace
