// The Remote API's hostile answers (Hostile=SEED in rapi.ini): connection
// outcomes and timings, a link that drops under a key's open, a value's
// query or a file's attributes, attributes of any kind, files and folders
// refused or made, writes that report other counts than they wrote, a file's end
// refused, a close that loses the file's end, registry keys refused and
// values of every shape. A refusal does nothing on the device, a failed
// close leaves the file short as a device that cannot flush it does, and a
// success does what it says, so that the device's end state is the truth
// that a caller can be held to; only the numbers around it lie.
#include "hostile.h"
#include "rapi_sim.h"

static const char *const s_rgpszEntries[] = {
    "CeRapiInitEx", "CeRapiUninit", "CeGetFileAttributes", "CeCreateFile", "CeWriteFile",
    "CeSetEndOfFile", "CeDeleteFile", "CeMoveFile", "CeCloseHandle", "CeCreateDirectory",
    "CeRegOpenKeyEx", "CeRegQueryValueEx", "CeRegCloseKey", "CeGetLastError", "CeRapiGetError",
};

// The draw for this call, or false when the answer is to be sane.
static bool _Hostile(SimEntry entry, hostile::Draw *pd)
{
    if (!gCfg.hostile)
        return false;
    *pd = hostile::NextCall(gCfg.hostile, s_rgpszEntries[entry]);
    return hostile::Hostile(gCfg.hostile, *pd);
}

void SimHostileLoad(HMODULE hModule)
{
    hostile::HideDrawn(hModule, gCfg.hostile, s_rgpszEntries, SIM_ENTRIES, 5);
}

void SimHostileConnect(SimCall &call)
{
    hostile::Draw d(0, "", 0);
    if (!_Hostile(SIM_CeRapiInitEx, &d))
        return;
    static const HRESULT rghrInit[] = {0, 0, 0, 0, 0, E_FAIL, E_INVALIDARG, (HRESULT)0x8007048F,
                                       -1, 1, INT_MIN, INT_MAX};
    static const HRESULT rghrOutcome[] = {0, 0, 0, 0, E_FAIL, E_FAIL, (HRESULT)0x80070005, 1,
                                          (HRESULT)0x8007048F};
    gCfg.initResult = d.Chance(5) ? hostile::OddCode(d) : d.Pick(rghrInit);
    // An attempt may end with any failing code; the next attempt draws anew,
    // so a device that connects only at a later attempt is among them.
    gCfg.hrRapiInit = d.Chance(5) ? (HRESULT)(0x80000000u | d.Next()) : d.Pick(rghrOutcome);
    unsigned nTiming = d.Below(100);
    gCfg.connectMs = nTiming < 70 ? 0 : nTiming < 95 ? (long)d.Below(40) + 1 : nTiming < 97 ? 5200 : -1;
    gCfg.dropAfter = d.Chance(15) ? (int)d.Below(40) + 1 : 0;
    call.Note("hostile connection");
}

bool SimHostileAttributes(SimCall &call, DWORD dwReal, DWORD *pdwAttr)
{
    hostile::Draw d(0, "", 0);
    if (!_Hostile(SIM_CeGetFileAttributes, &d))
        return false;
    // A folder that is there, with the bits that real folders carry too: a
    // storage card's mount point (0x110), hidden, system, archive, read-only,
    // not indexed.
    static const DWORD rgdwFolderBits[] = {0x100, 0x02, 0x04, 0x06, 0x20, 0x01, 0x2000, 0x102};
    if (dwReal != INVALID_FILE_ATTRIBUTES && (dwReal & FILE_ATTRIBUTE_DIRECTORY) && d.Chance(40)) {
        *pdwAttr = dwReal | d.Pick(rgdwFolderBits);
        call.Note("hostile: a folder with more bits");
        return true;
    }
    if (d.Chance(10)) {
        SimDropLink(call);
        *pdwAttr = INVALID_FILE_ATTRIBUTES;
        return true;
    }
    static const DWORD rgdw[] = {INVALID_FILE_ATTRIBUTES, 0x10, 0x11, 0x12, 0x14, 0x30, 0x90, 0x20,
                                 0x80, 0x01, 0x00, 0x21, 0x110};
    *pdwAttr = d.Chance(15) ? d.Next() : d.Pick(rgdw);
    call.Note("hostile");
    return true;
}

bool SimHostileRefuse(SimCall &call, SimEntry entry)
{
    hostile::Draw d(0, "", 0);
    if (!_Hostile(entry, &d))
        return false;
    static const DWORD rgdwErrors[] = {ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_DISK_FULL,
                                       ERROR_SHARING_VIOLATION, ERROR_INVALID_PARAMETER};
    call.Fail(d.Pick(rgdwErrors));
    call.Note("hostile: refused");
    return true;
}

bool SimHostileCloseFails(SimCall &call)
{
    hostile::Draw d(0, "", 0);
    if (!_Hostile(SIM_CeCloseHandle, &d) || !d.Chance(50))
        return false;
    call.Note("hostile: failed, the file lost its second half");
    return true;
}

DWORD SimHostileSuccess(SimEntry entry, DWORD dwResult)
{
    hostile::Draw d(0, "", 0);
    if (!dwResult || !_Hostile(entry, &d))
        return dwResult;
    static const DWORD rgdw[] = {2, 0xFFFFFFFF, 0x100, 0x80000000};
    return d.Pick(rgdw);
}

DWORD SimHostileCode(SimEntry entry, DWORD dwResult)
{
    hostile::Draw d(0, "", 0);
    return _Hostile(entry, &d) ? (DWORD)hostile::OddCode(d) : dwResult;
}

bool SimHostileWrite(SimCall &call, DWORD cb, DWORD *pcbWrite, DWORD *pcbReport, BOOL *pbResult)
{
    hostile::Draw d(0, "", 0);
    if (!_Hostile(SIM_CeWriteFile, &d))
        return false;
    struct Shape { int nWrite; int nReport; BOOL bResult; const char *pszNote; };
    // In eighths of the bytes asked: 8 all, 4 half, 0 none; -1 one less, 9 one more, -2 all bits.
    static const Shape rg[] = {
        {0, 0, FALSE, "failed"},          {8, 8, FALSE, "wrote all, failed"},
        {8, 4, TRUE, "reports half"},     {8, 0, TRUE, "reports none"},
        {8, -1, TRUE, "reports one less"}, {8, 9, TRUE, "reports one more"},
        {8, -2, TRUE, "reports 0xFFFFFFFF"}, {4, 4, TRUE, "wrote half"},
        {8, 8, 2, "result 2"},            {8, 8, -1, "result -1"},
    };
    const Shape &s = d.Pick(rg);
    *pcbWrite = cb / 8 * s.nWrite + (s.nWrite == 8 ? cb % 8 : 0);
    *pcbReport = s.nReport == -1 ? cb - 1 : s.nReport == 9 ? cb + 1 : s.nReport == -2 ? 0xFFFFFFFF
               : s.nReport == 8 ? cb : cb / 8 * s.nReport;
    *pbResult = s.bResult;
    if (!s.bResult)
        call.Fail(ERROR_WRITE_FAULT);
    call.Note((std::string("hostile: ") + s.pszNote).c_str());
    return true;
}

bool SimHostileOpenKey(SimCall &call, LONG *plResult)
{
    hostile::Draw d(0, "", 0);
    if (!_Hostile(SIM_CeRegOpenKeyEx, &d))
        return false;
    if (d.Chance(15)) {
        SimDropLink(call);          // a refusal of the link, not of the device
        *plResult = ERROR_DEVICE_NOT_CONNECTED;
        return true;
    }
    static const LONG rgl[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                               ERROR_INVALID_PARAMETER, -1, 1, INT_MIN, INT_MAX};
    *plResult = d.Chance(15) ? hostile::OddCode(d) : d.Pick(rgl);
    if (*plResult == 0)
        *plResult = ERROR_FILE_NOT_FOUND;
    call.Note("hostile: refused");
    return true;
}

// The data of a value in one of its shapes, as 16-bit characters.
static std::wstring _ValueData(hostile::Draw &d, const std::wstring &text, DWORD cchRoom,
                               bool *pbTerminated)
{
    static const wchar_t *const rgpwsz[] = {
        L"~", L"~", L"", L"\\", L"\\Program F", L"\\Missing\\App", L"\\Program Files\\%s%n",
        L"\\Program Files\\Caf\x00E9 \x00FC\x4E2D\xFFFD", L"a\0b\0", L"\x0001\x0000",
        L"\\\x041F\x0440\x043E\x0433\x0440\x0430\x043C\x043C\x044B\\Tallyrix",
    };
    size_t iText = d.Below(sizeof(rgpwsz) / sizeof(rgpwsz[0]));
    std::wstring data = rgpwsz[iText];
    if (iText == 8)
        data.assign(L"a\0b\0\0", 5);          // several texts, as a REG_MULTI_SZ value
    if (data == L"~")
        data = text;
    if (d.Chance(10))
        data.assign(cchRoom, L'A');         // the whole buffer
    *pbTerminated = d.Chance(60);
    if (*pbTerminated)
        data += L'\0';
    return data.substr(0, cchRoom);
}

bool SimHostileQuery(SimCall &call, const std::wstring *pValue, LPDWORD pType, LPBYTE pData,
                     LPDWORD pcbData, LONG *plResult)
{
    hostile::Draw d(0, "", 0);
    if (!_Hostile(SIM_CeRegQueryValueEx, &d) || !pcbData)
        return false;
    if (d.Chance(10)) {
        SimDropLink(call);          // lost under the query: nothing written
        *plResult = ERROR_DEVICE_NOT_CONNECTED;
        return true;
    }
    DWORD cbRoom = *pcbData;
    bool bTerminated = false;
    std::wstring data = _ValueData(d, pValue ? *pValue : L"\\Program Files\\Tallyrix",
                                   pData ? cbRoom / 2 : 0, &bTerminated);
    bool bWrite = pData && !d.Chance(10);
    DWORD cbData = bWrite ? (DWORD)data.size() * 2 : 0;
    if (bWrite)
        memcpy(pData, data.data(), cbData);
    static const LONG rgl[] = {0, 0, 0, 0, ERROR_MORE_DATA, ERROR_FILE_NOT_FOUND, -1, 1, INT_MIN};
    *plResult = d.Chance(5) ? hostile::OddCode(d) : d.Pick(rgl);
    const DWORD rgcb[] = {cbData, cbData, cbData + 1, cbData ? cbData - 1 : 1, 0, 3, 20, cbRoom,
                          cbRoom + 2, 0xFFFFFFFF};
    *pcbData = d.Pick(rgcb);
    static const DWORD rgdwTypes[] = {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY,
                                      REG_NONE, 0xFFFFFFFF};
    if (pType)
        *pType = d.Pick(rgdwTypes);
    // What a reader of the text up to its terminator finds in what was written.
    std::wstring text = bWrite ? data.substr(0, data.find(L'\0')) : L"";
    char sz[160];
    wsprintfA(sz, "hostile: %s%lu bytes written, count %lu, text \"", bWrite ? "" : "nothing, ",
              cbData, *pcbData);
    call.Note((sz + SimUtf8(text.c_str()) + "\"").c_str());
    return true;
}
