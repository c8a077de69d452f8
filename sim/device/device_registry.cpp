// The device registry: keys under HKEY_LOCAL_MACHINE with string values,
// read from a text file of "[key path]" sections and "Name=Value" lines.
#include "rapi_sim.h"

// Holds the registry in memory and answers the calls that open, query and close keys.
// SimLoadRegistry turns the file's sections into SimKey records; opening a key stores its
// normalised path in a table and hands out a number for it, and a query looks that path up among
// the records again. Comparisons ignore case. The handle table belongs to the connection and is
// emptied when the link drops or the connection ends, while the records stay until the next load.
struct SimKey {
    std::wstring path;
    std::vector<std::pair<std::wstring, std::wstring>> values;
};

static std::vector<SimKey> s_keys;
static std::vector<std::wstring> s_open;   // open keys: handle 0x1000 + index; empty when free

static const DWORD s_dwFirstKey = 0x1000;

// A key path without its root name and with single, inner backslashes.
static std::wstring _KeyPath(const std::wstring &text)
{
    std::wstring path;
    for (size_t pos = 0; pos <= text.size();) {
        size_t end = text.find(L'\\', pos);
        std::wstring part = text.substr(pos, end == std::wstring::npos ? end : end - pos);
        if (!part.empty() && !(path.empty() && (!_wcsicmp(part.c_str(), L"HKEY_LOCAL_MACHINE") ||
                                                !_wcsicmp(part.c_str(), L"HKLM"))))
            path += (path.empty() ? L"" : L"\\") + part;
        pos = end == std::wstring::npos ? text.size() + 1 : end + 1;
    }
    return path;
}

void SimLoadRegistry(const std::wstring &file)
{
    // Clearing first means that a missing file leaves an empty registry, not the last one.
    s_keys.clear();
    std::vector<std::wstring> lines;
    SimReadLines(file, &lines);
    for (std::wstring line : lines) {
        line = SimTrim(line);
        size_t eq = line.find(L'=');
        // Text after the first '=' keeps its leading blanks and any further '='. Values before the
        // first section are dropped, and a name left empty is the key's default value.
        if (line.size() > 1 && line[0] == L'[' && line.back() == L']')
            s_keys.push_back({_KeyPath(line.substr(1, line.size() - 2)), {}});
        else if (!s_keys.empty() && eq != std::wstring::npos && line[0] != L'#' && line[0] != L';')
            s_keys.back().values.push_back({SimTrim(line.substr(0, eq)), line.substr(eq + 1)});
    }
}

// A key exists when it is written in the file or lies above one that is.
static bool _KeyExists(const std::wstring &path)
{
    // With Software\Apps in the file, Software exists but Soft does not, because the next
    // character there is no backslash. The root exists once the file has any section.
    for (const SimKey &key : s_keys)
        if (!_wcsnicmp(key.path.c_str(), path.c_str(), path.size()) &&
            (key.path.size() == path.size() || path.empty() || key.path[path.size()] == L'\\'))
            return true;
    return false;
}

// Gives the path behind an open key, or null for a value outside the table or a closed slot.
// HKEY_LOCAL_MACHINE gives null too, so _OpenKey has to test for it.
static const std::wstring *_OpenPath(HKEY hKey)
{
    size_t i = (size_t)(ULONG_PTR)hKey - s_dwFirstKey;
    return (ULONG_PTR)hKey >= s_dwFirstKey && i < s_open.size() && !s_open[i].empty()
               ? &s_open[i] : nullptr;
}

int SimCountOpenKeys()
{
    int n = 0;
    for (const std::wstring &path : s_open)
        n += !path.empty();
    return n;
}

void SimCloseKeys()
{
    s_open.clear();
}

static LONG _OpenKey(SimCall &call, HKEY hKey, LPCWSTR pwszSubKey, PHKEY phkResult)
{
    if (!call.Connected())
        return ERROR_DEVICE_NOT_CONNECTED;
    const std::wstring *pBase = _OpenPath(hKey);
    if (!phkResult || (!pBase && hKey != HKEY_LOCAL_MACHINE))
        return ERROR_INVALID_PARAMETER;
    std::wstring path = _KeyPath((pBase ? *pBase + L"\\" : L"") + (pwszSubKey ? pwszSubKey : L""));
    LONG lRefused;
    if (SimHostileOpenKey(call, &lRefused))
        return lRefused;
    if (!_KeyExists(path))
        return ERROR_FILE_NOT_FOUND;
    size_t i = 0;
    while (i < s_open.size() && !s_open[i].empty())
        i++;
    if (i == s_open.size())
        s_open.push_back(L"");
    // An empty string marks a free slot, so the root, whose path is empty, is stored as a
    // backslash; _KeyPath removes it again when a subkey is added.
    s_open[i] = path.empty() ? L"\\" : path;
    *phkResult = (HKEY)(ULONG_PTR)(s_dwFirstKey + i);
    return ERROR_SUCCESS;
}

extern "C" LONG WINAPI CeRegOpenKeyEx(HKEY hKey, LPCWSTR pwszSubKey, DWORD dwOptions,
                                      REGSAM samDesired, PHKEY phkResult)
{
    SimCall call(SIM_CeRegOpenKeyEx);
    LONG lResult = _OpenKey(call, hKey, pwszSubKey, phkResult);
    if (lResult != ERROR_SUCCESS)
        call.Fail(lResult);
    call.Text("(0x%lX, \"%s\", %lu, %lu) = %ld", (DWORD)(ULONG_PTR)hKey,
              SimUtf8(pwszSubKey).c_str(), dwOptions, (DWORD)samDesired, lResult);
    if (lResult == ERROR_SUCCESS)
        call.Text(", key 0x%lX", (DWORD)(ULONG_PTR)*phkResult);
    return lResult;
}

// Searches each section with the key's path, so a section written twice gives the values of both;
// the first match wins. A null name asks for the default value.
static const std::wstring *_FindValue(HKEY hKey, LPCWSTR pwszName)
{
    const std::wstring *pPath = _OpenPath(hKey);
    for (const SimKey &key : s_keys)
        if (pPath && !_wcsicmp(key.path.c_str(), pPath->c_str()))
            for (const auto &value : key.values)
                if (!_wcsicmp(value.first.c_str(), pwszName ? pwszName : L""))
                    return &value.second;
    return nullptr;
}

// Win32 rules: the data is the text and its terminator; a buffer too small
// gets ERROR_MORE_DATA and the size needed.
static LONG _QueryValue(SimCall &call, HKEY hKey, LPCWSTR pwszName, LPDWORD pType,
                        LPBYTE pData, LPDWORD pcbData)
{
    if (!call.Connected())
        return ERROR_DEVICE_NOT_CONNECTED;
    if (!_OpenPath(hKey))
        return ERROR_INVALID_HANDLE;
    const std::wstring *pValue = _FindValue(hKey, pwszName);
    LONG lHostile;
    // Comes before the test for a missing value, because a hostile answer may invent one.
    if (SimHostileQuery(call, pValue, pType, pData, pcbData, &lHostile))
        return lHostile;
    if (!pValue)
        return ERROR_FILE_NOT_FOUND;
    if (pType)
        *pType = REG_SZ;
    // The text abc needs 8 bytes: with room for 6 the caller gets ERROR_MORE_DATA, 8 in *pcbData
    // and an untouched buffer.
    DWORD cbNeeded = (DWORD)(pValue->size() + 1) * sizeof(WCHAR);
    if (!pcbData)
        return pData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD cbRoom = *pcbData;
    *pcbData = cbNeeded;
    if (!pData)
        return ERROR_SUCCESS;
    if (cbRoom < cbNeeded)
        return ERROR_MORE_DATA;
    if (!gCfg.queryWritesNothing)
        memcpy(pData, pValue->c_str(), cbNeeded);
    if (gCfg.queryBytes >= 0)       // a device that reports another count
        *pcbData = (DWORD)gCfg.queryBytes;
    return ERROR_SUCCESS;
}

extern "C" LONG WINAPI CeRegQueryValueEx(HKEY hKey, LPCWSTR pwszValueName, LPDWORD pReserved,
                                         LPDWORD pType, LPBYTE pData, LPDWORD pcbData)
{
    SimCall call(SIM_CeRegQueryValueEx);
    DWORD cbRoom = pcbData ? *pcbData : 0;
    LONG lResult = _QueryValue(call, hKey, pwszValueName, pType, pData, pcbData);
    if (lResult != ERROR_SUCCESS)
        call.Fail(lResult);
    call.Text("(0x%lX, \"%s\", %lu, %s, %lu) = %ld", (DWORD)(ULONG_PTR)hKey,
              SimUtf8(pwszValueName).c_str(), (DWORD)(ULONG_PTR)pReserved,
              pType ? "type" : "0", cbRoom, lResult);
    // Hostile data may lack its terminator, so it is not read as text here. A success with pData
    // implies that pcbData is not null.
    if (lResult == ERROR_SUCCESS && pData && !call.Noted("hostile"))
        call.Text(", %lu bytes \"%s\"", *pcbData, SimUtf8((LPCWSTR)pData).c_str());
    return lResult;
}

extern "C" LONG WINAPI CeRegCloseKey(HKEY hKey)
{
    SimCall call(SIM_CeRegCloseKey);
    LONG lResult = ERROR_DEVICE_NOT_CONNECTED;
    if (call.Connected()) {
        size_t i = (size_t)(ULONG_PTR)hKey - s_dwFirstKey;
        // Clearing the path frees the slot. The hostile code below changes only the answer: the
        // key is closed by then.
        lResult = _OpenPath(hKey) ? (s_open[i].clear(), ERROR_SUCCESS) : ERROR_INVALID_HANDLE;
    }
    lResult = (LONG)SimHostileCode(SIM_CeRegCloseKey, (DWORD)lResult);
    if (lResult != ERROR_SUCCESS)
        call.Fail(lResult);
    call.Text("(0x%lX) = %ld", (DWORD)(ULONG_PTR)hKey, lResult);
    return lResult;
}
