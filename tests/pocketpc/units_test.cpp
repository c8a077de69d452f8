// The progress dialog, the dialog template and the transfer's text helpers
// as units. This program carries the template in its own resources.
#include "fixture.h"
#include <commctrl.h>
#include "core/module.h"
#include "core/text.h"
#include "pocketpc/progress_dialog.h"
#include "pocketpc/transfer.h"
#include "resource.h"

namespace {

// ---- The template in Dockhand.dll, field by field -------------------------

struct Reader {
    // The read position. Every read moves it on by what it took, so the order of the calls in a
    // test is the layout being checked. The reads go through memcpy because a string can leave the
    // position on an address that a DWORD may not be read from directly.
    const BYTE *p;
    WORD Word() { WORD w; memcpy(&w, p, 2); p += 2; return w; }
    DWORD Dword() { DWORD d; memcpy(&d, p, 4); p += 4; return d; }
    // Rounds the address up to a multiple of four: one ending in 6 goes to 8, one ending in 8
    // stays. It rounds the address itself, not the offset in the template, so the template must
    // start on such a boundary.
    void Align() { p = (const BYTE *)(((ULONG_PTR)p + 3) & ~(ULONG_PTR)3); }
    // A name or an ordinal: "#128" for the ordinal 0x80.
    std::string SzOrOrd() {
        // A first word of 0xFFFF says that an ordinal follows in the next word.
        if (Word() == 0xFFFF)
            return "#" + std::to_string(Word());
        // The word just read was the first character of a name, or the terminator of an empty one,
        // so it is given back and read again by the loop. The loop also takes the terminator,
        // which leaves the position at the next field.
        p -= 2;
        std::string s;
        for (WORD c; (c = Word()) != 0;)
            s += (char)c;
        return s;
    }
};

// One control of the template. The rows of the expected table are filled in by position, so the
// order of the members matters.
struct Item {
    DWORD style, exStyle;
    short x, y, cx, cy;
    WORD id;
    std::string cls, text;
};

TEST(DialogTemplate, IsTheProgressDialogExactly)
{
    dh::Library lib;
    HRSRC hRes = FindResourceExA(lib.Handle(), (LPCSTR)RT_DIALOG, MAKEINTRESOURCEA(IDD_PROGRESS),
                                 MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(hRes, nullptr);
    // All checks below read on from this one position: a field left out or read at the wrong size
    // would shift every field after it.
    Reader r{(const BYTE *)LockResource(LoadResource(lib.Handle(), hRes))};
    EXPECT_EQ(r.Dword(), 0x90C008C0u);
    EXPECT_EQ(r.Dword(), 0u);
    WORD cItems = r.Word();
    EXPECT_EQ(cItems, 4);
    EXPECT_EQ(r.Word(), 0);                 // x, y, cx, cy
    EXPECT_EQ(r.Word(), 0);
    EXPECT_EQ(r.Word(), 186);
    EXPECT_EQ(r.Word(), 62);
    EXPECT_EQ(r.SzOrOrd(), "");             // menu, class, caption
    EXPECT_EQ(r.SzOrOrd(), "");
    EXPECT_EQ(r.SzOrOrd(), "");
    // The point size and the font's name are there only in a template with DS_SETFONT in its
    // style.
    EXPECT_EQ(r.Word(), 8);
    EXPECT_EQ(r.SzOrOrd(), "Arial");
    const Item expected[] = {
        {0x50010001, 0, 4, 44, 47, 14, IDCANCEL, "#128", "Cancel"},
        {0x50800001, 0, 4, 4, 178, 14, IDC_PROGRESS, "msctls_progress32", "Progress1"},
        {0x50010880, 0, 4, 20, 178, 12, IDC_STATUS1, "#129", ""},
        {0x50010880, 0, 4, 31, 178, 12, IDC_STATUS2, "#129", ""},
    };
    // Bounded by the table and by the template's own count, so a template with fewer controls
    // fails at the count above and is not read past its last one.
    for (int i = 0; i < 4 && i < cItems; i++) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        // Each control starts on a DWORD boundary, while the strings before it (the font's name,
        // or the last control's text) can end between two.
        r.Align();
        Item it;
        it.style = r.Dword();
        it.exStyle = r.Dword();
        it.x = (short)r.Word();
        it.y = (short)r.Word();
        it.cx = (short)r.Word();
        it.cy = (short)r.Word();
        it.id = r.Word();
        it.cls = r.SzOrOrd();
        it.text = r.SzOrOrd();
        // This word must be read even though it is zero, or the next control would start from the
        // wrong place.
        EXPECT_EQ(r.Word(), 0);             // no creation data
        EXPECT_EQ(it.style, expected[i].style);
        EXPECT_EQ(it.exStyle, 0u);
        EXPECT_EQ(it.x, expected[i].x);
        EXPECT_EQ(it.y, expected[i].y);
        EXPECT_EQ(it.cx, expected[i].cx);
        EXPECT_EQ(it.cy, expected[i].cy);
        EXPECT_EQ(it.id, expected[i].id);
        // Window class names are compared without case, as Windows itself treats them. The texts
        // must match exactly.
        EXPECT_EQ(lstrcmpiA(it.cls.c_str(), expected[i].cls.c_str()), 0) << it.cls;
        EXPECT_EQ(it.text, expected[i].text);
    }
}

// ---- CProgressDlg ----------------------------------------------------------

class ProgressDialog : public testing::Test {
protected:
    // The progress bar's class must be registered before a dialog that holds one is created, or
    // the creation fails. Create takes its template from ghModule, here the test program itself;
    // some tests set another module afterwards.
    void SetUp() override {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        ghModule = GetModuleHandleA(nullptr);
    }
    void TearDown() override { ghModule = nullptr; }
    // The text of a control, or the window's own title for id 0. The buffer starts empty, so a
    // control that is missing reads as an empty line.
    static std::string Text(HWND h, int id = 0) {
        char sz[512] = "";
        if (id)
            GetDlgItemTextA(h, id, sz, sizeof(sz));
        else
            GetWindowTextA(h, sz, sizeof(sz));
        return sz;
    }
    static int Pos(HWND h) { return (int)SendDlgItemMessageA(h, IDC_PROGRESS, PBM_GETPOS, 0, 0); }
    // PBM_GETRANGE gives the upper limit for FALSE and the lower one for TRUE.
    static int High(HWND h) {
        return (int)SendDlgItemMessageA(h, IDC_PROGRESS, PBM_GETRANGE, FALSE, 0);
    }
};

TEST_F(ProgressDialog, StartsVisibleWithItsTitleAnEmptyBarAndEmptyLines)
{
    HWND hOwner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    CProgressDlg dlg;
    // No title is given here, so the dialog must come up with "Progress".
    EXPECT_EQ(dlg.Create(hOwner, 7, nullptr), &dlg);
    ASSERT_NE(dlg.m_hWnd, nullptr);
    EXPECT_TRUE(IsWindowVisible(dlg.m_hWnd));
    EXPECT_EQ(Text(dlg.m_hWnd), "Progress");
    EXPECT_EQ(GetWindow(dlg.m_hWnd, GW_OWNER), hOwner);
    EXPECT_EQ(dlg.m_hWndOwner, hOwner);
    EXPECT_EQ(dlg.m_bCancel, FALSE);
    EXPECT_EQ(dlg.m_nRange, 7);
    EXPECT_EQ(High(dlg.m_hWnd), 7);
    EXPECT_EQ(Pos(dlg.m_hWnd), 0);
    EXPECT_EQ(Text(dlg.m_hWnd, IDC_STATUS1), "");
    EXPECT_EQ(Text(dlg.m_hWnd, IDC_STATUS2), "");
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg.m_hWnd, IDCANCEL));
    dlg.Destroy();
    EXPECT_FALSE(IsWindow(dlg.m_hWnd));
    DestroyWindow(hOwner);
}

TEST_F(ProgressDialog, TitlesKeepUpTo99CharactersAndStayTerminated)
{
    // The lengths lie on both sides of the limit: 99 is kept whole, 100 loses one character, 150
    // loses 51. An empty title stays empty and is not replaced by the default that a null one
    // gets.
    for (size_t n : {0u, 1u, 99u, 100u, 150u}) {
        SCOPED_TRACE("title of " + std::to_string(n));
        std::string title(n, 'T');
        CProgressDlg dlg;
        // Create has to set every field it relies on, since the object holds 0x5A bytes here. This
        // works only while the class is plain data: a virtual function or a string member would be
        // overwritten too.
        memset(&dlg, 0x5A, sizeof(dlg));            // no field is left as it was
        dlg.Create(nullptr, 0, title.c_str());
        size_t kept = n < 99 ? n : 99;
        EXPECT_EQ(Text(dlg.m_hWnd), title.substr(0, kept));
        EXPECT_EQ(std::string(dlg.m_szTitle), title.substr(0, kept));
        // The rest of the buffer must be zero to its end, not just the one byte after the text.
        for (size_t i = kept; i < sizeof(dlg.m_szTitle); i++)
            ASSERT_EQ(dlg.m_szTitle[i], '\0') << i;
        dlg.SetTitle(std::string(120, 'S').c_str());
        EXPECT_EQ(Text(dlg.m_hWnd), std::string(99, 'S'));
        // A null title leaves the old one in place.
        dlg.SetTitle(nullptr);
        EXPECT_EQ(Text(dlg.m_hWnd), std::string(99, 'S'));
        dlg.Destroy();
    }
}

TEST_F(ProgressDialog, StatusLinesChangeOnlyWhereGiven)
{
    CProgressDlg dlg;
    dlg.Create(nullptr, 0, "t");
    dlg.SetStatus("one", "two");
    // A null line is left alone while a given one replaces the old text. An empty string is a
    // given one: further down it clears the first line.
    EXPECT_FALSE(CProgressDlg::PumpMessages(&dlg, nullptr, "three", FALSE));
    EXPECT_EQ(Text(dlg.m_hWnd, IDC_STATUS1), "one");
    EXPECT_EQ(Text(dlg.m_hWnd, IDC_STATUS2), "three");
    EXPECT_FALSE(CProgressDlg::PumpMessages(&dlg, nullptr, nullptr, FALSE));
    EXPECT_EQ(Text(dlg.m_hWnd, IDC_STATUS1), "one");
    EXPECT_EQ(Text(dlg.m_hWnd, IDC_STATUS2), "three");
    dlg.SetStatus("", nullptr);
    EXPECT_EQ(Text(dlg.m_hWnd, IDC_STATUS1), "");
    EXPECT_EQ(Text(dlg.m_hWnd, IDC_STATUS2), "three");
    dlg.Destroy();
}

TEST_F(ProgressDialog, StepsMoveTheBarAndANewRangeKeepsThePosition)
{
    CProgressDlg dlg;
    dlg.Create(nullptr, 5, "t");
    dlg.StepIt();
    // The last argument makes the pump step the bar once itself, so the position is 1 + 1 + 1 = 3
    // after the next StepIt.
    CProgressDlg::PumpMessages(&dlg, nullptr, nullptr, TRUE);
    dlg.StepIt();
    EXPECT_EQ(Pos(dlg.m_hWnd), 3);
    dlg.SetRange(10);
    EXPECT_EQ(dlg.m_nRange, 10);
    EXPECT_EQ(High(dlg.m_hWnd), 10);
    EXPECT_EQ(Pos(dlg.m_hWnd), 3);
    dlg.Destroy();

    // The same object may be created again once it has been destroyed.
    dlg.Create(nullptr, 0, "t");                   // range 0: steps show nothing
    dlg.StepIt();
    dlg.StepIt();
    EXPECT_EQ(Pos(dlg.m_hWnd), 0);
    dlg.Destroy();
}

// Cancel sets the flag for good; the dialog stays until Destroy.
TEST_F(ProgressDialog, CancelByCommandClickEscOrEnter)
{
    for (int how = 0; how < 4; how++) {
        SCOPED_TRACE("way " + std::to_string(how));
        CProgressDlg dlg;
        dlg.Create(nullptr, 0, "t");
        HWND hButton = GetDlgItem(dlg.m_hWnd, IDCANCEL);
        // Nothing is pending yet, so the TRUE after the post can come only from the Cancel.
        EXPECT_FALSE(CProgressDlg::PumpMessages(&dlg, nullptr, nullptr, FALSE));
        if (how == 0)
            PostMessageA(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        else if (how == 1)
            PostMessageA(hButton, BM_CLICK, 0, 0);
        else
            PostMessageA(hButton, WM_KEYDOWN, how == 2 ? VK_ESCAPE : VK_RETURN, 1);
        // Esc and Enter are plain key messages to the button. They turn into the dialog's IDCANCEL
        // command only when the pump hands its messages to IsDialogMessage.
        EXPECT_TRUE(CProgressDlg::PumpMessages(&dlg, nullptr, nullptr, FALSE));
        EXPECT_TRUE(CProgressDlg::PumpMessages(&dlg, nullptr, nullptr, FALSE));
        EXPECT_TRUE(IsWindowVisible(dlg.m_hWnd));
        dlg.Destroy();
        EXPECT_FALSE(IsWindow(dlg.m_hWnd));
    }
}

// The pump takes the thread's quit message like any other, but it means
// the host is ending: Cancel, and the quit is posted again, with its exit
// code, once the dialog is destroyed.
TEST_F(ProgressDialog, AQuitMessageIsCancelAndIsPostedAgainAtDestroy)
{
    for (int bWithDialog = 0; bWithDialog < 2; bWithDialog++) {
        SCOPED_TRACE(bWithDialog ? "with a dialog" : "without one");
        // kernel32.dll has no such template, so the second kind of dialog has no window. The quit
        // must be kept and posted again in both cases.
        ghModule = bWithDialog ? GetModuleHandleA(nullptr) : GetModuleHandleA("kernel32.dll");
        CProgressDlg dlg;
        dlg.Create(nullptr, 0, "t");
        EXPECT_EQ(dlg.m_hWnd != nullptr, bWithDialog != 0);
        // A thread message has no window. Windows hands out WM_QUIT only after the posted
        // messages, so the pump must get past this one to reach the quit.
        PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
        PostQuitMessage(3);
        EXPECT_TRUE(CProgressDlg::PumpMessages(&dlg, nullptr, nullptr, FALSE));
        EXPECT_TRUE(CProgressDlg::PumpMessages(&dlg, nullptr, nullptr, FALSE));
        MSG msg;
        // The quit must not be back in the queue before Destroy, or each further pump would take
        // it again.
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "taken";
        dlg.Destroy();
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, (UINT)WM_QUIT);
        EXPECT_EQ(msg.wParam, 3u);
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "posted once";
    }
}

// Messages that come before WM_INITDIALOG find no object.
TEST_F(ProgressDialog, AWindowWithoutItsObjectGetsDefaultHandling)
{
    // A plain window stands for the dialog before its object is attached. WM_SETFONT is such an
    // early message: a dialog with its own font gets it before WM_INITDIALOG.
    HWND h = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(CProgressDlg::DialogProc(h, WM_COMMAND, IDCANCEL, 0), FALSE);
    EXPECT_EQ(CProgressDlg::DialogProc(h, WM_SETFONT, 0, 0), FALSE);
    DestroyWindow(h);
}

// An owner destroyed in the pump takes the dialog with it: the object lets
// the handle go, serves the queue on as it does without a dialog, and
// reports Cancel, since nobody can press it any more.
TEST_F(ProgressDialog, ADialogDestroyedWithItsOwnerLetsItsHandleGoAndCancels)
{
    HWND hOwner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    CProgressDlg dlg;
    dlg.Create(hOwner, 3, "t");
    ASSERT_NE(dlg.m_hWnd, nullptr);
    HWND hDlg = dlg.m_hWnd;
    // Windows destroys owned windows along with their owner and sends them their messages
    // directly, so the object has changed before any pump runs.
    DestroyWindow(hOwner);
    EXPECT_FALSE(IsWindow(hDlg));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    // None of these calls may fail or bring anything back once the handle is null.
    dlg.SetTitle("x");
    dlg.SetStatus("a", "b");
    dlg.StepIt();
    dlg.SetRange(5);
    dlg.SetPos(2);
    EXPECT_TRUE(CProgressDlg::PumpMessages(&dlg, "a", "b", TRUE));
    dlg.Destroy();
    MSG msg;
    // This Cancel came without a quit message, so Destroy has none to post.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Destroy is the dialog's own end: no Cancel, whenever it is pumped after.
TEST_F(ProgressDialog, DestroyIsNoCancel)
{
    // Destroy ends the window just as the loss of the owner does, so the object has to tell the
    // two apart: only the latter sets the flag.
    CProgressDlg dlg;
    dlg.Create(nullptr, 0, "t");
    dlg.Destroy();
    EXPECT_FALSE(dlg.m_bCancel);
    EXPECT_FALSE(CProgressDlg::PumpMessages(&dlg, nullptr, nullptr, FALSE));
}

// Counts the WM_APP messages in the int whose address is in the window's user data. That address
// must be set before this procedure is installed and stay valid until the window is gone.
LRESULT CALLBACK CountingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_APP)
        (*(int *)GetWindowLongPtrA(h, GWLP_USERDATA))++;
    return DefWindowProcA(h, msg, wp, lp);
}

// No template in the module: no window, but the queue is still served.
TEST_F(ProgressDialog, WithoutADialogTheQueueIsStillServedAndNothingCancels)
{
    ghModule = GetModuleHandleA("kernel32.dll");
    CProgressDlg dlg;
    dlg.Create(nullptr, 3, "t");
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    int seen = 0;
    HWND h = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(h, GWLP_USERDATA, (LONG_PTR)&seen);
    SetWindowLongPtrA(h, GWLP_WNDPROC, (LONG_PTR)CountingProc);
    PostMessageA(h, WM_APP, 0, 0);
    dlg.SetTitle("x");
    dlg.SetStatus("a", "b");
    dlg.StepIt();
    dlg.SetRange(5);
    // A dialog that never had a window reports no Cancel, unlike one that lost its window with the
    // owner.
    EXPECT_FALSE(CProgressDlg::PumpMessages(&dlg, "a", "b", TRUE));
    EXPECT_EQ(seen, 1);
    dlg.Destroy();
    DestroyWindow(h);
}

// ---- _WidenText and _CountFiles ----------------------------------------------

struct Widen {
    const char *src;
    DWORD cch;
    std::wstring expected;
    int fits;
};

TEST(WidenText, LineFeedsCapacityAndTheAnsiCodePage)
{
    // A line feed becomes two characters, so "a\nb" needs five places: a, CR, LF, b and the
    // terminator. With four the b is lost, and with three the pair itself is cut after the CR. A
    // capacity of 1 holds the terminator alone, enough only for the empty text.
    const Widen cases[] = {
        {"a\nb", 4, L"a\r\n", 0},
        {"a\nb", 3, L"a\r", 0},
        {"a\nb", 5, L"a\r\nb", 1},
        {"abc", 1, L"", 0},
        {"", 1, L"", 1},
        {"\\Temp\\", 260, L"\\Temp\\", 1},
        {"caf\xE9 \x80", 260, L"caf\u00e9 \u20ac", 1},          // code page 1252
    };
    for (const Widen &c : cases) {
        SCOPED_TRACE(std::string(c.src) + " in " + std::to_string(c.cch));
        // Only the row with the byte E9 depends on the code page; the others run on every system.
        if (GetACP() != 1252 && strchr(c.src, '\xE9'))
            continue;
        WCHAR wsz[300];
        // The filler shows a write past the capacity: the largest capacity is 260, so the place
        // checked lies inside the 300.
        wmemset(wsz, L'#', 300);
        EXPECT_EQ(_WidenText(c.src, wsz, c.cch), c.fits);
        EXPECT_EQ(std::wstring(wsz), c.expected);
        EXPECT_EQ(wsz[c.cch], L'#');                   // nothing past the capacity
    }
}

// The count decides between one-file and several-file progress; the files
// among the matches decide whether there is anything to send.
TEST(CountFiles, CountsEveryMatchDirectoriesIncludedAndTheFilesAmongThem)
{
    dh::ScratchDir dir("ppc-count");
    dh::WriteFileBytes(dir / "a.cab", "a");
    dh::WriteFileBytes(dir / "b.cab", "b");
    dh::MakeDirs(dir / "sub.cab");
    struct {
        std::string pattern;
        // sub.cab alone is one match but no file: a count above zero does not mean there is
        // something to send.
        int count, files;
    } cases[] = {{"*.cab", 3, 2}, {"a.cab", 1, 1}, {"sub.cab", 1, 0}, {"*.none", 0, 0}, {"missing\\*", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string path = dir / c.pattern;
        // Starts at -1 so that a zero can only have been written by the call, also where nothing
        // matches or the directory does not exist.
        int nFiles = -1;
        // The path is widened byte by byte, which is right only for plain ASCII paths.
        EXPECT_EQ(_CountFiles(std::wstring(path.begin(), path.end()).c_str(), &nFiles), c.count);
        EXPECT_EQ(nFiles, c.files);
    }
}

}  // namespace
