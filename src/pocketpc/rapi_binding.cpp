#include <string.h>
#include "core/library.h"
#include "core/module.h"
#include "core/trace.h"
#include "pocketpc/rapi_binding.h"

// The export names, in the order of the entries of RAPIFUNCS.
static const char *const s_rgpszRapiNames[] = {
    "CeRapiInitEx",      "CeRapiUninit",      "CeGetFileAttributes",
    "CeCreateFile",      "CeWriteFile",       "CeSetEndOfFile",
    "CeDeleteFile",      "CeMoveFile",        "CeCloseHandle",
    "CeCreateDirectory", "CeRegOpenKeyEx",    "CeRegQueryValueEx",
    "CeRegCloseKey",     "CeGetLastError",    "CeRapiGetError",
};

static const int s_cRapiEntries = sizeof(s_rgpszRapiNames) / sizeof(s_rgpszRapiNames[0]);
static_assert(sizeof(RAPIFUNCS) == sizeof(s_rgpszRapiNames) / sizeof(char *) * sizeof(FARPROC),
              "one table entry per export name");

static FARPROC _RapiEntry(int i)
{
    FARPROC pfn;
    memcpy(&pfn, (const char *)&gRapi + i * sizeof(FARPROC), sizeof(pfn));
    return pfn;
}

// The name of the first entry point that rapi.dll lacks, NULL when none.
static const char *_RapiMissing(void)
{
    for (int i = 0; i < s_cRapiEntries; i++)
        if (!_RapiEntry(i))
            return s_rgpszRapiNames[i];
    return NULL;
}

// Loads rapi.dll and looks every name up before any entry is tested.
// Returns 0 when the library cannot be loaded.
static int _BindRapi(void)
{
    ghRapi = _LoadSystemLibrary("rapi.dll");
    if (!ghRapi) {
        DWORD dwError = GetLastError();
        _Trace(2, "could not load rapi.dll\n");
        _Trace(2, "Failed - no Remote API: loading rapi.dll gave error %d\n", (int)dwError);
        return 0;
    }
    _Trace(2, "Loaded rapi.dll using system path\n");
    for (int i = 0; i < s_cRapiEntries; i++) {
        FARPROC pfn = GetProcAddress(ghRapi, s_rgpszRapiNames[i]);
        memcpy((char *)&gRapi + i * sizeof(FARPROC), &pfn, sizeof(pfn));
    }
    return 1;
}

int _LoadRAPI(void)
{
    _Trace(1, "_LoadRAPI()\n");
    if (ghRapi)
        _Trace(2, "rapi.dll already loaded\n");
    else if (!_BindRapi())
        return 0;
    const char *pszMissing = _RapiMissing();
    if (!pszMissing)
        return 1;
    _Trace(2, "could not get function pointers\n");     // at every call, so each says why
    _Trace(2, "Failed - rapi.dll lacks %s\n", pszMissing);
    return 0;
}
