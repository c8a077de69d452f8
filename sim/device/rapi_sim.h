// The simulated Pocket PC behind rapi.dll: its configuration, its state and
// the bookkeeping that every entry point shares.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// The record that the caller hands to CeRapiInitEx.
struct RAPIINIT {
    DWORD   cbSize;
    HANDLE  heRapiInit;
    HRESULT hrRapiInit;
};

// Test and demonstration hook: called after every entry point with its log line.
typedef void(WINAPI *SIMHOOK)(void *pContext, LPCSTR pszLine);

struct SimConfig {
    std::wstring root;              // the device's "\" (a \\?\ path)
    std::wstring registryFile;
    std::wstring logFile;           // empty: no log
    HRESULT initResult = 0;         // what CeRapiInitEx returns
    long    connectMs = 0;          // when the event is signalled; -1 never
    HRESULT hrRapiInit = 0;         // the outcome left in the record
    double  linkSpeed = 0;          // bytes per second; 0 no delay
    double  linkLatencyUs = 0;      // microseconds that every call takes at least
    int     failWriteAt = 0;        // Nth CeWriteFile of a connection fails
    int     shortWriteAt = 0;       // Nth CeWriteFile writes half
    int     failSetEndAt = 0;       // Nth CeSetEndOfFile fails and does nothing
    int     failCloseAt = 0;        // Nth CeCloseHandle fails, the file cut to half
    bool    failMove = false;       // every CeMoveFile fails
    int     failMoveAt = 0;         // Nth CeMoveFile fails
    int     failDeleteAt = 0;       // Nth CeDeleteFile fails and deletes nothing
    bool    failCreateDirectory = false;
    std::vector<std::wstring> failCreate;   // CeCreateFile fails for these names
    int     failCreateAt = 0;       // Nth CeCreateFile of a connection fails
    // Device paths and what CeGetFileAttributes answers for each while it exists.
    std::vector<std::pair<std::wstring, DWORD>> attributes;
    int     dropAfter = 0;          // calls after CeRapiInitEx before the link drops
    long    queryBytes = -1;        // the byte count CeRegQueryValueEx reports; -1 the true one
    bool    queryWritesNothing = false;     // CeRegQueryValueEx succeeds, writing no data
    std::string cancelAt;           // entry point whose Nth call posts Cancel
    int     cancelAtCall = 0;
    std::string cancelBy = "command";       // command, click, esc or enter
    unsigned long hostile = 0;      // the seed of hostile answers; 0 none
    // Connection attempts (counted from the load) and a link that drops at one call.
    int     failAttempts = 0;       // the first N attempts end with failedAttempt
    HRESULT failedAttempt = E_FAIL; // the outcome (hrRapiInit) of such an attempt
    int     initResultAt = 0;       // the Nth CeRapiInitEx since the load returns
    HRESULT initResultAtCode = 0;   // ... this code
    std::string dropAt;             // entry point whose Nth call finds the link down
    int     dropAtCall = 0;
};

enum SimEntry {
    SIM_CeRapiInitEx, SIM_CeRapiUninit, SIM_CeGetFileAttributes, SIM_CeCreateFile,
    SIM_CeWriteFile, SIM_CeSetEndOfFile, SIM_CeDeleteFile, SIM_CeMoveFile,
    SIM_CeCloseHandle, SIM_CeCreateDirectory, SIM_CeRegOpenKeyEx, SIM_CeRegQueryValueEx,
    SIM_CeRegCloseKey, SIM_CeGetLastError, SIM_CeRapiGetError, SIM_ENTRIES
};

extern SimConfig gCfg;
extern HMODULE   ghSimModule;           // this rapi.dll, from its load

// Lower case of a key or a word of a value; the folders of a path made.
std::wstring SimLower(std::wstring s);
void SimCreateDirs(const std::wstring &path);

// Reads the configuration and the device registry (at load and at every
// CeRapiInitEx); applies one "Key=Value" line.
void SimLoadConfig();
bool SimApplyLine(const std::wstring &line);

// The device's file and registry handles, closed when the link ends.
void SimCloseFiles();
void SimCloseKeys();
int  SimCountOpenFiles();
int  SimCountOpenKeys();
void SimLoadRegistry(const std::wstring &path);


// One entry point call: takes the lock, counts the call, notices a dropped
// link; on leaving writes the log line, posts a due Cancel, releases the
// lock and calls the hook.
class SimCall {
public:
    explicit SimCall(SimEntry entry);
    ~SimCall();
    bool Connected();                   // false (and traced) without a live link
    int  Nth() const { return m_nth; }  // this entry's count in the connection
    void Text(const char *pszFormat, ...);
    void Note(const char *pszNote);
    bool Noted(const char *pszText) const { return m_notes.find(pszText) != std::string::npos; }
    void Fail(DWORD dwError);           // the error that CeGetLastError reports
    void Moves(DWORD cb) { m_cbMoved += cb; }   // data carried over the link
private:
    SimEntry    m_entry;
    int         m_nth;
    LONGLONG    m_llStart;              // when the call began, for the link
    DWORD       m_cbMoved = 0;
    std::string m_line;     // the name, then the arguments and result
    std::string m_notes;    // " [...]" remarks, written after them
};

// The link drops at this call: it and every later one fail, and
// CeRapiGetError reports it.
void SimDropLink(SimCall &call);

// The lines of a text file (UTF-8, with or without BOM, else the ANSI code
// page), without their line ends. False when it cannot be read.
bool SimReadLines(const std::wstring &path, std::vector<std::wstring> *pLines);

// The link (link_pacing.cpp): a connection's start; the counter now; when a
// call that began at llStart and moved cbMoved bytes, its work done, may
// return (under the lock); and the wait until then.
void SimLinkStart();
LONGLONG SimLinkNow();
LONGLONG SimLinkDue(LONGLONG llStart, DWORD cbMoved);
void SimLinkWait(LONGLONG llDue);

// Device paths ("\dir\name") as paths under the device root; false for a
// path that would leave it.
bool SimMapPath(LPCWSTR pwszDevice, std::wstring *pPath);
std::string SimUtf8(LPCWSTR pwsz);
std::wstring SimTrim(const std::wstring &s);   // without white space at either end

// Hostile answers (hostile_rapi.cpp), drawn from the seed Hostile=: each
// returns false, or the value given, when this answer is a sane one.
void  SimHostileLoad(HMODULE hModule);          // at the load: may hide an entry point
void  SimHostileConnect(SimCall &call);         // CeRapiInitEx: outcome, timing, a drop
bool  SimHostileAttributes(SimCall &call, DWORD dwReal, DWORD *pdwAttr);
bool  SimHostileRefuse(SimCall &call, SimEntry entry);     // fails and does nothing
DWORD SimHostileSuccess(SimEntry entry, DWORD dwResult);   // a success as another non-zero
DWORD SimHostileCode(SimEntry entry, DWORD dwResult);      // any code
bool  SimHostileCloseFails(SimCall &call);      // CeCloseHandle loses the file's end
bool  SimHostileWrite(SimCall &call, DWORD cb, DWORD *pcbWrite, DWORD *pcbReport, BOOL *pbResult);
bool  SimHostileOpenKey(SimCall &call, LONG *plResult);
bool  SimHostileQuery(SimCall &call, const std::wstring *pValue, LPDWORD pType, LPBYTE pData,
                      LPDWORD pcbData, LONG *plResult);
