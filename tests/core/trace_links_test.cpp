// The trace is never written through a link: a second name of another file,
// a symbolic link of the file, or of its folder or a folder above. Under
// Wine a Linux symbolic link stands for the links that Windows has (Wine
// follows it silently, without a reparse-point attribute, but names the
// target as the open file's final path); the test makes them with the Linux
// tools, which a Wine program can start.
#include <functional>
#include "fixture.h"
#include "import_patch.h"
#include "core/module.h"
#include "core/trace.h"

namespace {

typedef char *(CDECL *WINEUNIXNAME)(LPCWSTR);

WINEUNIXNAME UnixNameProc()
{
    return (WINEUNIXNAME)(void (*)(void))GetProcAddress(GetModuleHandleA("kernel32"),
                                                        "wine_get_unix_file_name");
}

// Wine's Linux path of an existing Windows one.
std::string UnixPath(const std::string &path)
{
    std::wstring wide(path.begin(), path.end());
    char *psz = UnixNameProc()(wide.c_str());
    std::string unix = psz ? psz : "";
    HeapFree(GetProcessHeap(), 0, psz);
    return unix;
}

// The Linux path that a Windows name inside an existing folder gets.
std::string UnixName(const std::string &path)
{
    size_t cut = path.find_last_of('\\');
    return UnixPath(path.substr(0, cut)) + "/" + path.substr(cut + 1);
}

// Runs a Linux program and waits until `done` sees its effect (Wine does not
// wait for a Linux program's end).
bool RunLinux(const std::string &cmdLine, const std::function<bool()> &done)
{
    dh::RunProcess(cmdLine, 5000);
    for (int i = 0; i < 250 && !done(); i++)
        Sleep(20);
    return done();
}

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A Linux symbolic link at the Windows name `link`, to `target` (a Linux
// path, or one relative to the link's folder), for the life of the object.
class SymLink {
public:
    SymLink(const std::string &target, const std::string &link) : m_link(link), m_unix(UnixName(link))
    {
        m_made = RunLinux("/bin/ln -s \"" + target + "\" \"" + m_unix + "\"",
                          [&] { return Exists(m_link); });
    }
    ~SymLink()
    {
        if (m_made)
            RunLinux("/bin/rm -f \"" + m_unix + "\"", [&] { return !Exists(m_link); });
    }
    bool Made() const { return m_made; }
private:
    std::string m_link, m_unix;
    bool m_made = false;
};

#define NEEDS_WINE()                                                             \
    if (!UnixNameProc())                                                         \
    GTEST_SKIP() << "makes Linux symbolic links under Wine"

const char kOther[] = "another program's file\r\n";

// _OpenTrace of a name in a scratch folder that is, or lies behind, a link.
class TraceLinks : public ::testing::Test {
protected:
    dh::ScratchDir m_dir{"trace-links"};
    std::string m_other = m_dir / "other.txt";
    void SetUp() override
    {
        dh::WriteFileBytes(m_other, kOther);
        dh::MakeDirs(m_dir / "real\\inner");
    }
    void TearDown() override
    {
        if (gpTrace)
            fclose(gpTrace);
        gpTrace = nullptr;
    }
    // Opening name is refused, and a line traced then reaches no file.
    void ExpectRefused(const std::string &name)
    {
        EXPECT_EQ(_OpenTrace(name.c_str()), nullptr) << name;
        EXPECT_EQ(gpTrace, nullptr);
        _Trace(0, "redirected\n");
        EXPECT_EQ(dh::ReadFileBytes(m_other), kOther);
        TearDown();
    }
};

TEST_F(TraceLinks, ASecondNameOfAnotherFileIsRefused)
{
    std::string name = m_dir / "trace.txt";
    ASSERT_TRUE(CreateHardLinkA(name.c_str(), m_other.c_str(), nullptr));
    ExpectRefused(name);
    EXPECT_EQ(dh::ReadFileBytes(name), kOther);
}

TEST_F(TraceLinks, ASymbolicLinkToAnotherFileIsRefused)
{
    NEEDS_WINE();
    SymLink link("other.txt", m_dir / "trace.txt");
    ASSERT_TRUE(link.Made());
    ExpectRefused(m_dir / "trace.txt");
}

// A missing file is not created in the folder that a link leads to.
TEST_F(TraceLinks, AFolderOrAFolderAboveThatIsALinkIsRefused)
{
    NEEDS_WINE();
    SymLink link("real", m_dir / "linked");
    ASSERT_TRUE(link.Made());
    for (const char *name : {"linked\\trace.txt", "linked\\inner\\trace.txt"}) {
        ExpectRefused(m_dir / name);
        EXPECT_FALSE(dh::FileExists(m_dir / "real\\trace.txt"));
        EXPECT_FALSE(dh::FileExists(m_dir / "real\\inner\\trace.txt"));
    }
}

// Wine makes no junction or mount point, and shows none of its links as a
// reparse point: the system's answer for the open file or folder is made one.
// The patched functions reach the system's own through these.
DWORD g_dwMarkedAttribute;          // FILE_ATTRIBUTE_DIRECTORY: the folder; 0: the file
BOOL(WINAPI *g_pfnFileInfo)(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
FARPROC(WINAPI *g_pfnProc)(HMODULE, LPCSTR);

BOOL WINAPI _ReparsePointInfo(HANDLE h, LPBY_HANDLE_FILE_INFORMATION pInfo)
{
    if (!g_pfnFileInfo(h, pInfo))
        return FALSE;
    if ((pInfo->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == g_dwMarkedAttribute)
        pInfo->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return TRUE;
}

TEST_F(TraceLinks, AFileOrFolderThatIsAReparsePointIsRefused)
{
    for (DWORD dwMarked : {DWORD(0), DWORD(FILE_ATTRIBUTE_DIRECTORY)}) {
        g_dwMarkedAttribute = dwMarked;
        std::string name = m_dir / (dwMarked ? "real\\folder.txt" : "real\\file.txt");
        dh::ImportPatch patch(GetModuleHandleA(nullptr), "GetFileInformationByHandle",
                              (const void *)_ReparsePointInfo);
        ASSERT_TRUE(patch.Patched());
        g_pfnFileInfo = patch.Original<decltype(g_pfnFileInfo)>();
        ExpectRefused(name);
        // Nothing is left: a folder is refused before anything is made in
        // it, a file that the open made is taken away again.
        EXPECT_FALSE(dh::FileExists(name)) << name;
    }
}

// C:\Temp made a junction between the check of the folder and the open of
// the file (on Windows an empty folder can be, while it is open): the file
// is made where the link leads, with the rights of the setup, and then
// refused. It is deleted again through the handle that made it. (It used
// to stay there, empty.) The patched open makes the link just before the
// file is opened.
HANDLE(WINAPI *g_pfnCreateFile)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
std::string g_linkBefore;               // the file whose open makes the link first
std::function<void()> g_makeLink;

HANDLE WINAPI _LinkBeforeOpen(LPCSTR pszName, DWORD dwAccess, DWORD dwShare, LPSECURITY_ATTRIBUTES pSec,
                              DWORD dwDisposition, DWORD dwFlags, HANDLE hTemplate)
{
    if (g_makeLink && !_stricmp(pszName, g_linkBefore.c_str())) {
        std::function<void()> makeLink = g_makeLink;
        g_makeLink = nullptr;
        makeLink();
    }
    return g_pfnCreateFile(pszName, dwAccess, dwShare, pSec, dwDisposition, dwFlags, hTemplate);
}

TEST_F(TraceLinks, AFileMadeWhereAFolderMadeALinkLedIsTakenAwayAgain)
{
    NEEDS_WINE();
    std::string folder = m_dir / "plain", moved = m_dir / "plain.moved";
    dh::MakeDirs(folder);
    std::string name = folder + "\\trace.txt";
    bool bLinked = false;
    g_linkBefore = name;
    g_makeLink = [&] {
        bLinked = RunLinux("/bin/mv \"" + UnixPath(folder) + "\" \"" + UnixName(moved) + "\"",
                           [&] { return Exists(moved); }) &&
                  RunLinux("/bin/ln -s real \"" + UnixName(folder) + "\"",
                           [&] { return Exists(folder + "\\inner"); });
    };
    {
        dh::ImportPatch patch(GetModuleHandleA(nullptr), "CreateFileA", (const void *)_LinkBeforeOpen);
        ASSERT_TRUE(patch.Patched());
        g_pfnCreateFile = patch.Original<decltype(g_pfnCreateFile)>();
        ExpectRefused(name);
    }
    EXPECT_TRUE(bLinked);
    EXPECT_FALSE(dh::FileExists(m_dir / "real\\trace.txt"));
    EXPECT_FALSE(dh::FileExists(moved + "\\trace.txt"));
    if (bLinked)
        RunLinux("/bin/rm -f \"" + UnixName(folder) + "\"", [&] { return !Exists(folder); });
}

// Before Windows Vista the system cannot name an open file's final path:
// that check is left out, the others stand.
FARPROC WINAPI _NoFinalPath(HMODULE hModule, LPCSTR pszName)
{
    if (!IS_INTRESOURCE(pszName) && !strcmp(pszName, "GetFinalPathNameByHandleA"))
        return nullptr;
    return g_pfnProc(hModule, pszName);
}

TEST_F(TraceLinks, WithoutTheFinalPathAPlainFileIsTracedAndASecondNameRefused)
{
    dh::ImportPatch patch(GetModuleHandleA(nullptr), "GetProcAddress", (const void *)_NoFinalPath);
    ASSERT_TRUE(patch.Patched());
    g_pfnProc = patch.Original<decltype(g_pfnProc)>();
    std::string name = m_dir / "real\\trace.txt";
    ASSERT_NE(_OpenTrace(name.c_str()), nullptr);
    _Trace(0, "plain\n");
    EXPECT_EQ(dh::ReadFileBytes(name), "plain\r\n");
    TearDown();

    std::string link = m_dir / "trace.txt";
    ASSERT_TRUE(CreateHardLinkA(link.c_str(), m_other.c_str(), nullptr));
    ExpectRefused(link);
}

// The real trace file of the prefix, taken by a link while a host process
// loads the library: the host works as before and the trace gets nothing.
// Every test program holds the trace lock, so no other one runs meanwhile;
// the folder that stands in for C:\Temp is the real one, reached through the
// link, so that a program without the lock still finds its files.

const char kAside[] = "C:\\Temp\\InsTrace.dh-aside";
const char kRealTemp[] = "C:\\Temp.dh-real";

// The real trace file set aside for the life of the object, so that a link
// can take its name; whatever then has the name goes, and the file is back.
class TraceFileAside {
public:
    TraceFileAside() { m_had = MoveFileA(dh::kTracePath, kAside); }
    ~TraceFileAside()
    {
        DeleteFileA(dh::kTracePath);
        if (m_had)
            MoveFileA(kAside, dh::kTracePath);
    }
private:
    BOOL m_had;
};

// C:\Temp made a link to the real folder, which moves beside it, for the life
// of the object.
class TempFolderLinked {
public:
    TempFolderLinked()
    {
        if (!MoveFileA("C:\\Temp", kRealTemp))
            return;
        m_moved = true;
        m_link = UnixName("C:\\Temp");
        m_made = RunLinux("/bin/ln -s Temp.dh-real \"" + m_link + "\"",
                          [] { return Exists("C:\\Temp"); });
    }
    ~TempFolderLinked()
    {
        if (m_made)
            RunLinux("/bin/rm -f \"" + m_link + "\"", [] { return !Exists("C:\\Temp"); });
        if (m_moved)
            MoveFileA(kRealTemp, "C:\\Temp");
    }
    bool Made() const { return m_made; }
private:
    std::string m_link;
    bool m_moved = false, m_made = false;
};

// Loads the library in a host process that calls SetLocalPath and ends.
void ExpectHostWorks()
{
    dh::ProcessOutput run = dh::RunCaptured("\"" + dh::BinDir() + "\\dh_host.exe\" exit");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "0\r\n");
}

const char kHostTrace[] =
    "Dockhand DLL_PROCESS_ATTACH\r\n"
    "SetLocalPath()\r\n"
    "Dockhand DLL_PROCESS_DETACH: process terminated\r\n"
    "\tFreeing libraries...\r\n"
    "Closing log\r\n\r\n";

// After the link has gone, the trace is written again.
void ExpectTracedAgain()
{
    dh::TraceMark mark;
    ExpectHostWorks();
    EXPECT_EQ(mark.Text(), kHostTrace);
}

// Another program's file beside the trace; afterwards neither it nor the real
// trace file got a line, and the trace is written again.
class TraceFileLinks : public ::testing::Test {
protected:
    dh::ScratchDir m_dir{"trace-link"};
    std::string m_other = m_dir / "other.txt";
    dh::TraceMark m_mark;
    void SetUp() override { dh::WriteFileBytes(m_other, kOther); }
    void ExpectNothingWritten()
    {
        EXPECT_EQ(dh::ReadFileBytes(m_other), kOther);
        EXPECT_EQ(m_mark.Text(), "");
        ExpectTracedAgain();
    }
};

TEST_F(TraceFileLinks, AHardLinkToAnotherFileGetsNothing)
{
    {
        TraceFileAside aside;
        ASSERT_TRUE(CreateHardLinkA(dh::kTracePath, m_other.c_str(), nullptr));
        ExpectHostWorks();
    }
    ExpectNothingWritten();
}

TEST_F(TraceFileLinks, ASymbolicLinkToAnotherFileGetsNothing)
{
    NEEDS_WINE();
    {
        TraceFileAside aside;
        SymLink link(UnixPath(m_other), dh::kTracePath);
        ASSERT_TRUE(link.Made());
        ExpectHostWorks();
    }
    ExpectNothingWritten();
}

TEST_F(TraceFileLinks, ATempFolderThatIsALinkGetsNothing)
{
    NEEDS_WINE();
    {
        TempFolderLinked linked;
        ASSERT_TRUE(linked.Made());
        ExpectHostWorks();
    }
    EXPECT_FALSE(dh::FileExists(kRealTemp));
    ExpectNothingWritten();
}

}  // namespace
