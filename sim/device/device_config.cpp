// rapi.ini of the simulated Pocket PC: where it is found, its "Key=Value"
// lines applied to the configuration, the paths that it names, and the
// mapping of a device path into the device's folder.
#include <stdlib.h>
#include <wctype.h>
#include "rapi_sim.h"

SimConfig gCfg;

std::wstring SimTrim(const std::wstring &s)
{
    size_t b = s.find_first_not_of(L" \t\r\n"), e = s.find_last_not_of(L" \t\r\n");
    return b == std::wstring::npos ? std::wstring() : s.substr(b, e - b + 1);
}

std::wstring SimLower(std::wstring s)
{
    for (wchar_t &c : s)
        c = towlower(c);
    return s;
}

static long _Number(const std::wstring &s)
{
    return s[0] == L'-' ? wcstol(s.c_str(), nullptr, 0) : (long)wcstoul(s.c_str(), nullptr, 0);
}

static std::wstring _ConfigPath()
{
    WCHAR wsz[MAX_PATH * 2];
    DWORD cch = GetEnvironmentVariableW(L"DOCKHAND_RAPI_INI", wsz, MAX_PATH * 2);
    if (cch && cch < MAX_PATH * 2)
        return wsz;
    GetModuleFileNameW(ghSimModule, wsz, MAX_PATH * 2);
    std::wstring path = wsz;
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"rapi.ini";
}

static std::wstring _BaseDir()
{
    std::wstring ini = _ConfigPath();
    size_t cut = ini.find_last_of(L"\\/");
    return cut == std::wstring::npos ? L"." : ini.substr(0, cut);
}

// A configured path: relative ones are taken from the configuration's folder.
static std::wstring _Resolve(const std::wstring &value)
{
    bool bAbsolute = value.size() > 1 && (value[1] == L':' || value[0] == L'\\' || value[0] == L'/');
    std::wstring path = bAbsolute ? value : _BaseDir() + L"\\" + value;
    WCHAR wsz[4096];
    DWORD cch = GetFullPathNameW(path.c_str(), 4096, wsz, nullptr);
    return cch && cch < 4096 ? std::wstring(wsz) : path;
}

bool SimReadLines(const std::wstring &path, std::vector<std::wstring> *pLines)
{
    FILE *f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return false;
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    UINT cp = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), (int)bytes.size(),
                                  nullptr, 0) || bytes.empty() ? CP_UTF8 : CP_ACP;
    int cch = MultiByteToWideChar(cp, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
    std::wstring text(cch, L'\0');
    MultiByteToWideChar(cp, 0, bytes.data(), (int)bytes.size(), &text[0], cch);
    pLines->clear();
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find(L'\n', pos);
        std::wstring line = text.substr(pos, end == std::wstring::npos ? end : end - pos);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        pLines->push_back(line);
        pos = end == std::wstring::npos ? text.size() : end + 1;
    }
    return true;
}

void SimCreateDirs(const std::wstring &path)
{
    for (size_t i = path.find(L'\\', 7); i != std::wstring::npos; i = path.find(L'\\', i + 1))
        CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

static void _SetRoot(const std::wstring &value)
{
    std::wstring path = _Resolve(value);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    // Long device paths: the root is used in its \\?\ form.
    gCfg.root = path.compare(0, 2, L"\\\\") == 0 ? path : L"\\\\?\\" + path;
}

// "\\Storage Card:0x110": the path, then the attributes after its last colon.
static void _AddAttributes(const std::wstring &value)
{
    size_t colon = value.find_last_of(L':');
    if (colon != std::wstring::npos)
        gCfg.attributes.emplace_back(SimTrim(value.substr(0, colon)),
                                     (DWORD)_Number(SimTrim(value.substr(colon + 1))));
}

// "Name:N": a name and a number after its colon (1 when there is none).
static void _NameAndNumber(const std::wstring &value, std::string *pName, long *pn)
{
    size_t colon = value.find(L':');
    *pName = SimUtf8(SimTrim(value.substr(0, colon)).c_str());
    *pn = colon == std::wstring::npos ? 1 : _Number(SimTrim(value.substr(colon + 1)));
}

static void _SetCancelAt(const std::wstring &value)
{
    long n;
    _NameAndNumber(value, &gCfg.cancelAt, &n);
    gCfg.cancelAtCall = (int)n;
}

// Connection attempts and dropped links: the settings of a device that a
// user cradles late, of an attempt refused by the desktop, of a link lost
// in mid-call. Attempts are counted from the load, across connections.
static bool _ApplyAttemptLine(const std::wstring &key, const std::wstring &value, long n)
{
    std::string name;
    long nAt;
    if (key == L"failattempts") gCfg.failAttempts = n;
    else if (key == L"failedattempt") gCfg.failedAttempt = n;
    else if (key == L"initresultat") {
        _NameAndNumber(value, &name, &nAt);         // "N:code"
        gCfg.initResultAt = atoi(name.c_str());
        gCfg.initResultAtCode = nAt;
    } else if (key == L"dropat") {
        _NameAndNumber(value, &gCfg.dropAt, &nAt);  // "Entry:N"
        gCfg.dropAtCall = nAt;
    } else return false;
    return true;
}

bool SimApplyLine(const std::wstring &line)
{
    std::wstring text = SimTrim(line);
    size_t eq = text.find(L'=');
    if (text.empty() || text[0] == L'#' || text[0] == L';' || eq == std::wstring::npos)
        return false;
    std::wstring key = SimLower(SimTrim(text.substr(0, eq))), value = SimTrim(text.substr(eq + 1));
    // A comment may follow a value after white space.
    size_t hash = value.find(L" #");
    if (hash != std::wstring::npos)
        value = SimTrim(value.substr(0, hash));
    long n = value.empty() ? 0 : _Number(value);
    if (key == L"deviceroot") _SetRoot(value);
    else if (key == L"registry") gCfg.registryFile = _Resolve(value);
    else if (key == L"log") gCfg.logFile = SimLower(value) == L"off" ? L"" : _Resolve(value);
    else if (key == L"initresult") gCfg.initResult = n;
    else if (key == L"connect") gCfg.connectMs = SimLower(value) == L"never" ? -1 : n;
    else if (key == L"hrrapiinit") gCfg.hrRapiInit = n;
    else if (key == L"linkspeed") gCfg.linkSpeed = _wtof(value.c_str());
    else if (key == L"linklatency") gCfg.linkLatencyUs = _wtof(value.c_str());
    else if (key == L"failwriteat") gCfg.failWriteAt = n;
    else if (key == L"shortwriteat") gCfg.shortWriteAt = n;
    else if (key == L"failsetendat") gCfg.failSetEndAt = n;
    else if (key == L"failcloseat") gCfg.failCloseAt = n;
    else if (key == L"attributes") _AddAttributes(value);
    else if (key == L"failmove") gCfg.failMove = n != 0;
    else if (key == L"failmoveat") gCfg.failMoveAt = n;
    else if (key == L"faildeleteat") gCfg.failDeleteAt = n;
    else if (key == L"failcreatedirectory") gCfg.failCreateDirectory = n != 0;
    else if (key == L"failcreate") gCfg.failCreate.push_back(value);
    else if (key == L"failcreateat") gCfg.failCreateAt = n;
    else if (key == L"dropafter") gCfg.dropAfter = n;
    else if (key == L"querybytes") gCfg.queryBytes = n;
    else if (key == L"querywritesnothing") gCfg.queryWritesNothing = n != 0;
    else if (key == L"cancelat") _SetCancelAt(value);
    else if (key == L"cancelby") gCfg.cancelBy = SimUtf8(SimLower(value).c_str());
    else if (key == L"hostile") gCfg.hostile = (unsigned long)n;
    else return _ApplyAttemptLine(key, value, n);
    return true;
}

void SimLoadConfig()
{
    gCfg = SimConfig();
    _SetRoot(L"Device");
    gCfg.registryFile = _Resolve(L"registry.txt");
    gCfg.logFile = _Resolve(L"rapi.log");
    std::vector<std::wstring> lines;
    if (SimReadLines(_ConfigPath(), &lines))
        for (const std::wstring &line : lines)
            SimApplyLine(line);
    SimLoadRegistry(gCfg.registryFile);
}

// ---- Helpers -------------------------------------------------------------

std::string SimUtf8(LPCWSTR pwsz)
{
    if (!pwsz)
        return "(null)";
    int cb = WideCharToMultiByte(CP_UTF8, 0, pwsz, -1, nullptr, 0, nullptr, nullptr);
    std::string s(cb > 0 ? cb - 1 : 0, '\0');
    if (cb > 1)
        WideCharToMultiByte(CP_UTF8, 0, pwsz, -1, &s[0], cb, nullptr, nullptr);
    return s;
}

bool SimMapPath(LPCWSTR pwszDevice, std::wstring *pPath)
{
    if (!pwszDevice)
        return false;
    *pPath = gCfg.root;
    std::wstring device = pwszDevice;
    for (size_t pos = 0; pos <= device.size();) {
        size_t end = device.find_first_of(L"\\/", pos);
        std::wstring part = device.substr(pos, end == std::wstring::npos ? end : end - pos);
        if (part == L"..")
            return false;
        if (!part.empty() && part != L".")
            *pPath += L"\\" + part;
        pos = end == std::wstring::npos ? device.size() + 1 : end + 1;
    }
    return true;
}

