// The device's file system: a folder on the PC, with real attributes.
// CeMoveFile fails when the target exists, as on the device.
#include "rapi_sim.h"

// Carries out the Remote API's file calls through Win32. An exported call opens a SimCall, checks
// the connection, maps the path or looks up the handle, lets the configured and hostile failures
// step in around the Win32 call, and logs arguments and result. Callers see small numbers as
// handles; the PC's own handles stay in one table, which is emptied when the link drops or the
// connection ends. The table has no lock of its own and relies on the one that a SimCall holds.
static std::vector<HANDLE> s_files;     // handle value 0x100 + index; null when free

static const DWORD s_dwFirstHandle = 0x100;

// Takes the lowest free slot and grows the table only when none is free, so numbers are used
// again: with 0x100 and 0x101 open, closing 0x100 gives that value to the next file.
static HANDLE _NewHandle(HANDLE hFile)
{
    size_t i = 0;
    while (i < s_files.size() && s_files[i])
        i++;
    if (i == s_files.size())
        s_files.push_back(nullptr);
    s_files[i] = hFile;
    return (HANDLE)(ULONG_PTR)(s_dwFirstHandle + i);
}

// Finds the table entry behind a caller's handle, or null for a number that was not given out or
// is closed already. The pointer is good only until _NewHandle next grows the table.
static HANDLE *_Slot(HANDLE h)
{
    size_t i = (size_t)(ULONG_PTR)h - s_dwFirstHandle;
    return (ULONG_PTR)h >= s_dwFirstHandle && i < s_files.size() && s_files[i] ? &s_files[i]
                                                                             : nullptr;
}

int SimCountOpenFiles()
{
    int n = 0;
    for (HANDLE h : s_files)
        n += h != nullptr;
    return n;
}

// Empties the slots but keeps them, so a handle the caller still holds finds no file until its
// number is given out again.
void SimCloseFiles()
{
    for (HANDLE &h : s_files)
        if (h) {
            CloseHandle(h);
            h = nullptr;
        }
}

// The mapped path, or false with the call failed for a path outside the device.
static bool _Map(SimCall &call, LPCWSTR pwszDevice, std::wstring *pPath)
{
    if (SimMapPath(pwszDevice, pPath))
        return true;
    call.Fail(ERROR_PATH_NOT_FOUND);
    call.Note("outside the device");
    return false;
}

// Win32 result of the last file operation, as the device would report it.
static BOOL _Result(SimCall &call, BOOL bOk)
{
    if (!bOk)
        call.Fail(GetLastError());
    return bOk;
}

// Compares just the last part of the path, in any case: \Temp\App.exe matches app.exe. A path
// without a separator is compared whole. The path must not be null; _CreateFile asks only after
// _Map has turned null away.
static bool _NameIs(LPCWSTR pwszPath, const std::wstring &name)
{
    std::wstring path = pwszPath;
    size_t cut = path.find_last_of(L"\\/");
    return _wcsicmp(path.c_str() + (cut == std::wstring::npos ? 0 : cut + 1), name.c_str()) == 0;
}

// The attributes that Attributes= gives the path, or those it has.
static DWORD _Attributes(const std::wstring &path, DWORD dwReal)
{
    // Both sides are compared as mapped paths, so a slash for a backslash or a doubled separator
    // makes no difference. The first entry that matches wins.
    for (const auto &given : gCfg.attributes) {
        std::wstring other;
        if (SimMapPath(given.first.c_str(), &other) && _wcsicmp(other.c_str(), path.c_str()) == 0)
            return given.second;
    }
    return dwReal;
}

extern "C" DWORD WINAPI CeGetFileAttributes(LPCWSTR pwszPath)
{
    SimCall call(SIM_CeGetFileAttributes);
    std::wstring path;
    DWORD dwAttr = INVALID_FILE_ATTRIBUTES;
    if (call.Connected() && _Map(call, pwszPath, &path)) {
        dwAttr = GetFileAttributesW(path.c_str());
        if (dwAttr == INVALID_FILE_ATTRIBUTES)
            call.Fail(GetLastError());
        else
            dwAttr = _Attributes(path, dwAttr);
        // Comes last, so that a hostile answer can replace the real or configured one, for a
        // missing file too.
        SimHostileAttributes(call, dwAttr, &dwAttr);
    }
    call.Text("(\"%s\") = 0x%08lX", SimUtf8(pwszPath).c_str(), dwAttr);
    return dwAttr;
}

static HANDLE _CreateFile(SimCall &call, LPCWSTR pwszPath, DWORD dwAccess, DWORD dwShare,
                          DWORD dwDisposition, DWORD dwAttributes)
{
    std::wstring path;
    if (!call.Connected() || !_Map(call, pwszPath, &path))
        return INVALID_HANDLE_VALUE;
    // Nth counts this entry's calls from 1 since CeRapiInitEx, those that failed included, so the
    // setting names one exact call.
    bool bFail = call.Nth() == gCfg.failCreateAt;
    for (const std::wstring &name : gCfg.failCreate)
        bFail = bFail || _NameIs(pwszPath, name);
    if (bFail) {
        call.Fail(ERROR_ACCESS_DENIED);
        call.Note("injected");
        return INVALID_HANDLE_VALUE;
    }
    if (SimHostileRefuse(call, SIM_CeCreateFile))
        return INVALID_HANDLE_VALUE;
    HANDLE hFile = CreateFileW(path.c_str(), dwAccess, dwShare, nullptr, dwDisposition,
                               dwAttributes, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        call.Fail(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    return _NewHandle(hFile);
}

extern "C" HANDLE WINAPI CeCreateFile(LPCWSTR pwszPath, DWORD dwAccess, DWORD dwShare,
                                      LPSECURITY_ATTRIBUTES pSec, DWORD dwDisposition,
                                      DWORD dwAttributes, HANDLE hTemplate)
{
    SimCall call(SIM_CeCreateFile);
    HANDLE h = _CreateFile(call, pwszPath, dwAccess, dwShare, dwDisposition, dwAttributes);
    call.Text("(\"%s\", 0x%08lX, %lu, %lu, %lu, 0x%lX, %lu) = ", SimUtf8(pwszPath).c_str(),
              dwAccess, dwShare, (DWORD)(ULONG_PTR)pSec, dwDisposition, dwAttributes,
              (DWORD)(ULONG_PTR)hTemplate);
    call.Text(h == INVALID_HANDLE_VALUE ? "-1" : "0x%lX", (DWORD)(ULONG_PTR)h);
    return h;
}

static BOOL _WriteFile(SimCall &call, HANDLE hFile, LPCVOID pBuffer, DWORD cb, DWORD *pcbDone)
{
    HANDLE *ph = call.Connected() ? _Slot(hFile) : nullptr;
    if (!ph) {
        call.Fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (call.Nth() == gCfg.failWriteAt) {
        call.Fail(ERROR_WRITE_FAULT);
        call.Note("injected");
        return FALSE;
    }
    // On its own this still succeeds and reports the smaller count: 4096 bytes asked, 2048
    // written. Callers have to compare the count, not only the result.
    if (call.Nth() == gCfg.shortWriteAt) {
        cb /= 2;
        call.Note("injected: half written");
    }
    DWORD cbWrite = cb, cbReport = 0;
    BOOL bHostileResult = FALSE;
    bool bHostile = SimHostileWrite(call, cb, &cbWrite, &cbReport, &bHostileResult);
    BOOL bOk = _Result(call, WriteFile(*ph, pBuffer, cbWrite, pcbDone, nullptr));
    // The link is charged for the bytes really written, so this stands before the hostile count
    // replaces them.
    call.Moves(*pcbDone);
    if (bHostile) {
        *pcbDone = cbReport;
        return bHostileResult;
    }
    return bOk;
}

extern "C" BOOL WINAPI CeWriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD cbToWrite,
                                   LPDWORD pcbWritten, LPOVERLAPPED pOverlapped)
{
    SimCall call(SIM_CeWriteFile);
    // A local count lets the caller pass null for pcbWritten and reports 0 when the call fails
    // before any write.
    DWORD cbDone = 0;
    BOOL bOk = _WriteFile(call, hFile, pBuffer, cbToWrite, &cbDone);
    if (pcbWritten)
        *pcbWritten = cbDone;
    call.Text("(0x%lX, %lu, written %lu, %lu) = %d", (DWORD)(ULONG_PTR)hFile, cbToWrite, cbDone,
              (DWORD)(ULONG_PTR)pOverlapped, bOk);
    return bOk;
}

static BOOL _SetEndOfFile(SimCall &call, HANDLE hFile)
{
    HANDLE *ph = call.Connected() ? _Slot(hFile) : nullptr;
    if (!ph) {
        call.Fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (call.Nth() == gCfg.failSetEndAt) {
        call.Fail(ERROR_DISK_FULL);
        call.Note("injected");
        return FALSE;
    }
    if (SimHostileRefuse(call, SIM_CeSetEndOfFile))
        return FALSE;
    // The file is cut at the handle's position first; the hostile code may then change what the
    // caller hears, not what was done.
    return (BOOL)SimHostileCode(SIM_CeSetEndOfFile, _Result(call, SetEndOfFile(*ph)));
}

extern "C" BOOL WINAPI CeSetEndOfFile(HANDLE hFile)
{
    SimCall call(SIM_CeSetEndOfFile);
    BOOL bOk = _SetEndOfFile(call, hFile);
    call.Text("(0x%lX) = %d", (DWORD)(ULONG_PTR)hFile, bOk);
    return bOk;
}

// What a device that cannot flush a file leaves: the handle closed and the
// file short. It keeps the first half of its bytes.
static void _LoseTheEnd(HANDLE hFile)
{
    LARGE_INTEGER li;
    if (GetFileSizeEx(hFile, &li)) {
        // An odd size rounds down: 1001 bytes leave 500. The position has to move first, because
        // SetEndOfFile cuts there.
        li.QuadPart /= 2;
        SetFilePointerEx(hFile, li, nullptr, FILE_BEGIN);
        SetEndOfFile(hFile);
    }
}

static BOOL _CloseHandle(SimCall &call, HANDLE hObject)
{
    HANDLE *ph = call.Connected() ? _Slot(hObject) : nullptr;
    if (!ph) {
        call.Fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool bFail = call.Nth() == gCfg.failCloseAt;
    if (bFail)
        call.Note("injected: the file lost its second half");
    if (bFail || SimHostileCloseFails(call)) {
        // Shortened while the handle is still open, then released for good: the failed close frees
        // the slot, and closing the same handle again gives ERROR_INVALID_HANDLE.
        _LoseTheEnd(*ph);
        CloseHandle(*ph);
        *ph = nullptr;
        call.Fail(ERROR_DISK_FULL);
        return FALSE;
    }
    BOOL bOk = _Result(call, CloseHandle(*ph));
    *ph = nullptr;
    return (BOOL)SimHostileCode(SIM_CeCloseHandle, bOk);
}

extern "C" BOOL WINAPI CeCloseHandle(HANDLE hObject)
{
    SimCall call(SIM_CeCloseHandle);
    BOOL bOk = _CloseHandle(call, hObject);
    call.Text("(0x%lX) = %d", (DWORD)(ULONG_PTR)hObject, bOk);
    return bOk;
}

// Fails the one delete that failDeleteAt names and leaves the file in place, since CeDeleteFile's
// chain stops when this returns true.
static bool _DeleteInjected(SimCall &call)
{
    if (call.Nth() != gCfg.failDeleteAt)
        return false;
    call.Fail(ERROR_SHARING_VIOLATION);     // a file that a device program holds open
    call.Note("injected");
    return true;
}

extern "C" BOOL WINAPI CeDeleteFile(LPCWSTR pwszPath)
{
    SimCall call(SIM_CeDeleteFile);
    std::wstring path;
    // Each step runs only if those before it passed, so DeleteFileW is reached last and an earlier
    // failure keeps its own error.
    BOOL bOk = call.Connected() && _Map(call, pwszPath, &path) && !_DeleteInjected(call) &&
               !SimHostileRefuse(call, SIM_CeDeleteFile) && _Result(call, DeleteFileW(path.c_str()));
    bOk = (BOOL)SimHostileSuccess(SIM_CeDeleteFile, bOk);
    call.Text("(\"%s\") = %d", SimUtf8(pwszPath).c_str(), bOk);
    return bOk;
}

static BOOL _MoveFile(SimCall &call, LPCWSTR pwszExisting, LPCWSTR pwszNew)
{
    std::wstring from, to;
    if (!call.Connected() || !_Map(call, pwszExisting, &from) || !_Map(call, pwszNew, &to))
        return FALSE;
    if (gCfg.failMove || call.Nth() == gCfg.failMoveAt) {
        call.Fail(ERROR_ACCESS_DENIED);
        call.Note("injected");
        return FALSE;
    }
    if (SimHostileRefuse(call, SIM_CeMoveFile))
        return FALSE;
    return (BOOL)SimHostileSuccess(SIM_CeMoveFile, _Result(call, MoveFileW(from.c_str(), to.c_str())));
}

extern "C" BOOL WINAPI CeMoveFile(LPCWSTR pwszExisting, LPCWSTR pwszNew)
{
    SimCall call(SIM_CeMoveFile);
    BOOL bOk = _MoveFile(call, pwszExisting, pwszNew);
    call.Text("(\"%s\", \"%s\") = %d", SimUtf8(pwszExisting).c_str(), SimUtf8(pwszNew).c_str(),
              bOk);
    return bOk;
}

extern "C" BOOL WINAPI CeCreateDirectory(LPCWSTR pwszPath, LPSECURITY_ATTRIBUTES pSec)
{
    SimCall call(SIM_CeCreateDirectory);
    std::wstring path;
    BOOL bOk = FALSE;
    if (call.Connected() && _Map(call, pwszPath, &path)) {
        if (gCfg.failCreateDirectory) {
            call.Fail(ERROR_ACCESS_DENIED);
            call.Note("injected");
        } else if (!SimHostileRefuse(call, SIM_CeCreateDirectory)) {
            // CreateDirectoryW makes the last folder only, so its parent has to exist already;
            // pSec is logged and otherwise ignored.
            bOk = (BOOL)SimHostileSuccess(SIM_CeCreateDirectory,
                                          _Result(call, CreateDirectoryW(path.c_str(), nullptr)));
        }
    }
    call.Text("(\"%s\", %lu) = %d", SimUtf8(pwszPath).c_str(), (DWORD)(ULONG_PTR)pSec, bOk);
    return bOk;
}
