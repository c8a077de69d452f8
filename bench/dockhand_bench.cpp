// dockhand_bench: how long Dockhand.dll takes for a job, against the least
// work that the same job needs through the same stand-in (the limit that
// the device link or the install aide sets). The two sides of a benchmark
// run in turn, several rounds; the ratio is that of their medians.
//
//   dockhand_bench [--rounds N] [--slow-rounds N] [--only TEXT] [--runs]
//
// It stages its files in C:\Temp\dh-bench and removes them at the end. The
// stand-ins keep no logs (Log=off). The progress dialog is shown as a
// setup program shows it: this host registers the progress bar class.
#include <windows.h>
#include <commctrl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- The stand-ins' entry points, as this host calls them ----------------

struct RAPIINIT {
    DWORD   cbSize;
    HANDLE  heRapiInit;
    HRESULT hrRapiInit;
};

struct Rapi {
    HRESULT (WINAPI *CeRapiInitEx)(RAPIINIT *);
    HRESULT (WINAPI *CeRapiUninit)(void);
    DWORD   (WINAPI *CeGetFileAttributes)(LPCWSTR);
    BOOL    (WINAPI *CeCreateDirectory)(LPCWSTR, LPSECURITY_ATTRIBUTES);
    HANDLE  (WINAPI *CeCreateFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                   HANDLE);
    BOOL    (WINAPI *CeWriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL    (WINAPI *CeSetEndOfFile)(HANDLE);
    BOOL    (WINAPI *CeCloseHandle)(HANDLE);
    BOOL    (WINAPI *CeDeleteFile)(LPCWSTR);
    BOOL    (WINAPI *CeMoveFile)(LPCWSTR, LPCWSTR);
};

typedef int (WINAPI *PLTINSTALLFILE)(const char *pszUser, const char *pszFile);
typedef int (WINAPI *PPCINSTALLFILE)(LPCSTR lpszLocalFile, LPCSTR lpszCEPath, int bRetry);
typedef int (WINAPI *INSTALLFILE)(LPCSTR szLocalPath, LPCSTR lpszUser, LPCSTR lpszFile);

const DWORD kChunk = 2048;
const char kTrace[] = "C:\\Temp\\InsTrace.txt";
const char kRoot[] = "C:\\Temp\\dh-bench";
const char kDeviceDir[] = "\\Bench";        // on the device
const wchar_t kDeviceDirW[] = L"\\Bench";

// ---- Small helpers ---------------------------------------------------------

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

std::string In(const std::string &rel) { return std::string(kRoot) + "\\" + rel; }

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

// Removes the files of a folder (and, with bSelf, the folder and all below).
void RemoveFiles(const std::string &dir, bool bSelf = false)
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

unsigned char Pattern(size_t i, unsigned seed) { return (unsigned char)((i * 131 + seed * 7 + (i >> 9)) & 0xFF); }

void MakeFile(const std::string &path, size_t size, unsigned seed)
{
    std::vector<unsigned char> data(size);
    for (size_t i = 0; i < size; i++)
        data[i] = Pattern(i, seed);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD cb = 0;
    if (h == INVALID_HANDLE_VALUE || !WriteFile(h, data.data(), (DWORD)size, &cb, nullptr) ||
        cb != size)
        Fail("cannot write %s", path.c_str());
    CloseHandle(h);
}

LONGLONG FileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA fa;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &fa))
        return -1;
    return ((LONGLONG)fa.nFileSizeHigh << 32) | fa.nFileSizeLow;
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

HMODULE LoadOrFail(const std::string &path)
{
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h)
        Fail("cannot load %s (error %lu)", path.c_str(), GetLastError());
    return h;
}

template <typename F> void Resolve(HMODULE h, const char *pszName, F *pf)
{
    *pf = reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(GetProcAddress(h, pszName)));
    if (!*pf)
        Fail("no %s", pszName);
}

}  // namespace
