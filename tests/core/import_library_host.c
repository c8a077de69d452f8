/* A C host linked against Dockhand.lib, as a setup author builds one: it
   includes Dockhand.h, calls every export by name through the import
   library, and checks that each import resolves to the DLL's export of that
   name and ordinal. It runs where no Palm Desktop or Remote API can be
   found, so every call gives its "nothing there" result. The Unicode twins
   get paths that no ANSI code page holds whole (Cyrillic and Greek) and
   write the same first trace line as the 8-bit export.
   Prints one line per export; exit code 0 when every check held. */
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "Dockhand.h"

/* The import address table entries that the calls go through, named as the
   import library defines them: on x86 with the decoration of a WINAPI
   function (__imp__Name@4), on x64 plain (__imp_Name). */
#ifdef _WIN64
#define IMPORT_SLOT(name, bytes) extern void *pImp##name __asm__("__imp_" #name)
#else
#define IMPORT_SLOT(name, bytes) extern void *pImp##name __asm__("__imp__" #name "@" #bytes)
#endif
IMPORT_SLOT(GetCorePath, 4);
IMPORT_SLOT(GetUserList, 4);
IMPORT_SLOT(InstallConduit, 32);
IMPORT_SLOT(InstallFile, 12);
IMPORT_SLOT(SetLocalPath, 4);
IMPORT_SLOT(StartHotSync, 20);
IMPORT_SLOT(UnInstallConduit, 8);
IMPORT_SLOT(InstallCondRegStr, 16);
IMPORT_SLOT(PPCAppPresent, 0);
IMPORT_SLOT(PPCInstallFile, 12);
IMPORT_SLOT(PPCInstallFileW, 12);
IMPORT_SLOT(InstallFileW, 12);
IMPORT_SLOT(SetLocalPathW, 4);
IMPORT_SLOT(SetUnattended, 4);

static int gnFailures;
static HMODULE ghDll;
static char gszTrace[65536];

/* pszFirstLine: the name that the export's first trace line begins with
   (its 8-bit twin's for a Unicode export); gszTrace holds what the calls
   under test wrote. */
static void _CheckAs(const char *pszName, const char *pszFirstLine, int nOrdinal,
                     void *pImported, int nGot, int nExpected)
{
    FARPROC pByName = GetProcAddress(ghDll, pszName);
    FARPROC pByOrdinal = GetProcAddress(ghDll, MAKEINTRESOURCEA(nOrdinal));
    char szFirstLine[64];
    int bOk = pImported && pImported == (void *)pByName && pImported == (void *)pByOrdinal &&
              nGot == nExpected;
    /* The export's own first trace line shows that the call arrived. */
    sprintf(szFirstLine, "\n%s(", pszFirstLine);
    if (!strstr(gszTrace, szFirstLine))
        bOk = 0;
    printf("%-18s @%-2d %s result %d (expected %d)\n", pszName, nOrdinal,
           bOk ? "ok  " : "FAIL", nGot, nExpected);
    if (!bOk)
        gnFailures++;
}

static void _Check(const char *pszName, int nOrdinal, void *pImported, int nGot, int nExpected)
{
    _CheckAs(pszName, pszName, nOrdinal, pImported, nGot, nExpected);
}

static long _TraceSize(void)
{
    WIN32_FILE_ATTRIBUTE_DATA fa;
    return GetFileAttributesExA("C:\\Temp\\InsTrace.txt", GetFileExInfoStandard, &fa)
               ? (long)fa.nFileSizeLow : -1;
}

static void _ReadTraceFrom(long nOffset)
{
    FILE *f = fopen("C:\\Temp\\InsTrace.txt", "rb");
    size_t n;
    gszTrace[0] = '\n';
    if (!f || nOffset < 0) {
        gszTrace[0] = '\0';
        if (f)
            fclose(f);
        return;
    }
    fseek(f, nOffset, SEEK_SET);
    n = fread(gszTrace + 1, 1, sizeof(gszTrace) - 2, f);
    gszTrace[n + 1] = '\0';
    fclose(f);
}

int main(void)
{
    long nTraceStart = _TraceSize();
    int r[14];
    ghDll = GetModuleHandleA("Dockhand.dll");
    if (!ghDll) {
        printf("Dockhand.dll is not loaded\n");
        return 2;
    }
    r[4] = SetLocalPath("C:\\No Such Setup\\");
    r[0] = *GetCorePath(NULL);
    r[1] = *GetUserList(NULL);
    r[2] = InstallConduit(NULL, "DHIL", "Title", "Dir", "Cond.dll", NULL, "Name", 2);
    r[3] = InstallFile(NULL, "Home", "C:\\No Such Setup\\*.prc");
    r[5] = StartHotSync(NULL, 0, NULL, NULL, "DockhandImportLibraryTest");
    r[6] = UnInstallConduit(NULL, "DHIL");
    r[7] = InstallCondRegStr(NULL, "DHIL", "Server", "example");
    r[8] = PPCAppPresent();
    r[9] = PPCInstallFile("C:\\No Such Setup\\*.cab", "\\Temp", 0);
    fflush(stdout);
    _ReadTraceFrom(nTraceStart);

    _Check("GetCorePath", 2, pImpGetCorePath, r[0], 0);       /* "" */
    _Check("GetUserList", 3, pImpGetUserList, r[1], 0);       /* "" */
    _Check("InstallConduit", 4, pImpInstallConduit, r[2], -1);
    _Check("InstallFile", 5, pImpInstallFile, r[3], -1);
    _Check("SetLocalPath", 6, pImpSetLocalPath, r[4], 0);
    _Check("StartHotSync", 7, pImpStartHotSync, r[5], -1);
    _Check("UnInstallConduit", 8, pImpUnInstallConduit, r[6], -1);
    _Check("InstallCondRegStr", 9, pImpInstallCondRegStr, r[7], -1);
    _Check("PPCAppPresent", 10, pImpPPCAppPresent, r[8], (int)E_FAIL);
    _Check("PPCInstallFile", 11, pImpPPCInstallFile, r[9], (int)E_FAIL);

    /* The twins, each alone in its part of the trace. Ирина, Ελένη. */
    nTraceStart = _TraceSize();
    r[10] = PPCInstallFileW(L"C:\\\x0418\x0440\x0438\x043D\x0430\\*.cab", L"\\Temp", 0);
    _ReadTraceFrom(nTraceStart);
    _CheckAs("PPCInstallFileW", "PPCInstallFile", 12, pImpPPCInstallFileW, r[10], (int)E_FAIL);
    nTraceStart = _TraceSize();
    r[11] = InstallFileW(NULL, L"\x0395\x03BB\x03AD\x03BD\x03B7",
                         L"C:\\\x0418\x0440\x0438\x043D\x0430\\*.prc");
    _ReadTraceFrom(nTraceStart);
    _CheckAs("InstallFileW", "InstallFile", 13, pImpInstallFileW, r[11], -1);
    nTraceStart = _TraceSize();
    r[12] = SetLocalPathW(L"C:\\\x0418\x0440\x0438\x043D\x0430\\Setup\\");
    _ReadTraceFrom(nTraceStart);
    _CheckAs("SetLocalPathW", "SetLocalPath", 14, pImpSetLocalPathW, r[12], 0);
    nTraceStart = _TraceSize();
    r[13] = SetUnattended(0);
    _ReadTraceFrom(nTraceStart);
    _Check("SetUnattended", 15, pImpSetUnattended, r[13], 0);
    if (!gszTrace[0])
        printf("(no trace to check: C:\\Temp\\InsTrace.txt cannot be read)\n");
    fflush(stdout);
    return gnFailures ? 1 : 0;
}
