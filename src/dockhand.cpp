// The module on top of both sides: DllMain, the definition of the module
// state that core and the two sides declare, and the last detach's teardown
// of what either side loaded.
#include "core/module.h"
#include "core/trace.h"
#include "palm/palm.h"
#include "pocketpc/rapi_binding.h"

FILE     *gpTrace;
WCHAR     gwszLocalPath[MAX_PATH];
char      gszCorePath[MAX_PATH];
HINSTANCE ghModule;
HMODULE   ghCondMgr;
HMODULE   ghInstAid;
HMODULE   ghRapi;
char     *gpszUserList;
RAPIFUNCS gRapi;
int       gnDeviceWaitSeconds;

static int gnAttachCount;

static void _ProcessAttach(HINSTANCE hinstDLL)
{
    if (gnAttachCount == 0) {
        gwszLocalPath[0] = L'\0';
        gszCorePath[0] = '\0';
        ghModule = hinstDLL;
        _OpenTrace(TRACE_FILE_NAME);
        _Trace(0, "Dockhand DLL_PROCESS_ATTACH\n");
    }
    gnAttachCount++;
}

// Releases a library that was loaded, and forgets it.
static void _Release(HMODULE *phModule)
{
    if (*phModule) {
        FreeLibrary(*phModule);
        *phModule = NULL;
    }
}

// The same for a Palm library, which may live in the helper.
static void _ReleasePalm(HMODULE *phModule)
{
    if (*phModule) {
        _FreePalmLibrary(*phModule);
        *phModule = NULL;
    }
}

static void _ProcessDetach(LPVOID lpReserved)
{
    _Trace(0, "Dockhand DLL_PROCESS_DETACH: %s\n",
           lpReserved ? "process terminated" : "FreeLibrary called");
    if (--gnAttachCount != 0)
        return;

    _Trace(1, "Freeing libraries...\n");
    _ReleasePalm(&ghInstAid);
    _ReleasePalm(&ghCondMgr);
    _EndPalmLibraries();
    if (gpTrace) {
        _Trace(0, "Closing log\n\n");
        fclose(gpTrace);
        gpTrace = NULL;
    }
    if (gpszUserList) {
        free(gpszUserList);
        gpszUserList = NULL;
    }
    _Release(&ghRapi);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpReserved)
{
    switch (fdwReason) {
    case DLL_PROCESS_ATTACH:
        _ProcessAttach(hinstDLL);
        break;
    case DLL_THREAD_ATTACH:
        _Trace(0, "Dockhand DLL_THREAD_ATTACH\n");
        break;
    case DLL_THREAD_DETACH:
        _Trace(0, "Dockhand DLL_THREAD_DETACH\n");
        break;
    case DLL_PROCESS_DETACH:
        _ProcessDetach(lpReserved);
        break;
    }
    return TRUE;
}
