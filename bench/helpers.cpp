// The small helpers of dockhand_bench: failing, the clock, the staging
// folder, and files made, compared, read and removed.
#include "bench.h"

// Where the files are staged: DOCKHAND_BENCH_ROOT (scripts/bench names a
// folder in memory, so that the PC's disk, whose write-back comes and goes,
// moves neither side), else C:\Temp\dh-bench.
std::string Root()
{
    char sz[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("DOCKHAND_BENCH_ROOT", sz, sizeof(sz));
    return n && n < sizeof(sz) ? sz : "C:\\Temp\\dh-bench";
}

[[noreturn]] void Fail(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    fputs("dockhand_bench: ", stdout);
    vprintf(pszFormat, args);
    va_end(args);
    fputs("\n", stdout);
    fflush(stdout);
    exit(1);
}

double Now()
{
    static LARGE_INTEGER s_freq;
    if (!s_freq.QuadPart)
        QueryPerformanceFrequency(&s_freq);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)s_freq.QuadPart;
}

std::string In(const std::string &rel) { return Root() + "\\" + rel; }

std::string BinDir()
{
    char sz[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, sz, MAX_PATH);
    std::string s(sz, n);
    return s.substr(0, s.find_last_of('\\'));
}

void WriteText(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        Fail("cannot write %s", path.c_str());
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

void MakeDirs(const std::string &path)
{
    for (size_t i = 3; i <= path.size(); i++)
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

void RemoveFiles(const std::string &dir, bool bSelf)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName, full = dir + "\\" + name;
            if (name == "." || name == "..")
                continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (bSelf)
                    RemoveFiles(full, true);
            } else {
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    if (bSelf)
        RemoveDirectoryA(dir.c_str());
}

void CopyOrFail(const std::string &from, const std::string &to)
{
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
        Fail("cannot copy %s to %s (error %lu)", from.c_str(), to.c_str(), GetLastError());
}

static unsigned char Pattern(size_t i, unsigned salt) { return (unsigned char)((i * 131 + salt * 7 + (i >> 9)) & 0xFF); }

// Written a MiB at a time: the big file does not fit a 32-bit host's memory
// twice.
void MakeFile(const std::string &path, size_t size, unsigned salt)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail("cannot write %s", path.c_str());
    std::vector<unsigned char> data;
    for (size_t at = 0; at < size; at += data.size()) {
        data.resize(std::min(size - at, (size_t)1 << 20));
        for (size_t i = 0; i < data.size(); i++)
            data[i] = Pattern(at + i, salt);
        DWORD cb = 0;
        if (!WriteFile(h, data.data(), (DWORD)data.size(), &cb, nullptr) || cb != data.size())
            Fail("cannot write %s", path.c_str());
    }
    CloseHandle(h);
}

LONGLONG FileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA fa;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &fa))
        return -1;
    return ((LONGLONG)fa.nFileSizeHigh << 32) | fa.nFileSizeLow;
}

// Whether two files hold the same bytes, read a MiB at a time.
bool SameBytes(const std::string &a, const std::string &b)
{
    FILE *fa = fopen(a.c_str(), "rb"), *fb = fopen(b.c_str(), "rb");
    bool bSame = fa && fb;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (bSame) {
        size_t na = fread(ba.data(), 1, ba.size(), fa), nb = fread(bb.data(), 1, bb.size(), fb);
        bSame = na == nb && memcmp(ba.data(), bb.data(), na) == 0;
        if (na < ba.size())
            break;
    }
    if (fa)
        fclose(fa);
    if (fb)
        fclose(fb);
    return bSame;
}

std::string ReadAll(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::vector<char> buf(1 << 20);
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), f)) > 0)
        out.append(buf.data(), n);
    fclose(f);
    return out;
}

std::wstring Widen(const char *psz)
{
    std::wstring w;
    for (; *psz; psz++)
        w += (wchar_t)(unsigned char)*psz;
    return w;
}

// A bare name is looked for as Dockhand.dll looks for it: in the system
// folder and the folders added with AddDllDirectory.
HMODULE LoadOrFail(const std::string &path)
{
    HMODULE h = path.find('\\') == std::string::npos
                    ? LoadLibraryExA(path.c_str(), nullptr,
                                     LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS)
                    : LoadLibraryA(path.c_str());
    if (!h)
        Fail("cannot load %s (error %lu)", path.c_str(), GetLastError());
    return h;
}

