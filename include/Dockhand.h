/* Dockhand.dll: puts a handheld application onto the user's Palm OS or
   Pocket PC device. Every export uses the Windows standard calling
   convention; ordinals are fixed. The ten exports at 2 to 11 take 8-bit
   (ANSI) texts; the three at 12 to 14 are their Unicode twins, for paths
   that the ANSI code page cannot hold; 15 sets the unattended mode. */
#ifndef DOCKHAND_H
#define DOCKHAND_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Palm Desktop. szLocalPath: folder of the setup program's own copy of
   CondMgr.dll, or NULL / "" for the one given to SetLocalPath. */
LPSTR WINAPI GetCorePath(LPCSTR szLocalPath);                         /* @2 */
LPSTR WINAPI GetUserList(LPCSTR szLocalPath);                         /* @3 */
int   WINAPI InstallConduit(LPCSTR szLocalPath, LPCSTR szCreatorID,
                            LPCSTR szTitle, LPCSTR szDirectory, LPCSTR szFile,
                            LPCSTR szRemote, LPCSTR szName, int nPriority); /* @4 */
int   WINAPI InstallFile(LPCSTR szLocalPath, LPCSTR lpszUser,
                         LPCSTR lpszFile);                            /* @5 */
int   WINAPI SetLocalPath(LPCSTR szLocalPath);                        /* @6 */
int   WINAPI StartHotSync(LPCSTR szLocalPath, int bStart, LPCSTR szAppName,
                          LPCSTR szMessage, LPCSTR szWindowClass);    /* @7 */
int   WINAPI UnInstallConduit(LPCSTR szLocalPath, LPCSTR szCreatorID); /* @8 */
int   WINAPI InstallCondRegStr(LPCSTR szLocalPath, LPCSTR szCreatorID,
                               LPCSTR szRegValue, LPCSTR szRegData);  /* @9 */

/* Pocket PC. Results mix Win32 error numbers and HRESULTs: 0, 3, 1201,
   1223, E_FAIL or the failure of CeRapiInitEx. */
int   WINAPI PPCAppPresent(void);                                     /* @10 */
int   WINAPI PPCInstallFile(LPCSTR lpszLocalFile, LPCSTR lpszCEPath,
                            int bRetry);                              /* @11 */

/* Unicode twins: the same results and trace lines as the 8-bit exports. */
int   WINAPI PPCInstallFileW(LPCWSTR lpszLocalFile, LPCWSTR lpszCEPath,
                             int bRetry);                             /* @12 */
int   WINAPI InstallFileW(LPCWSTR szLocalPath, LPCWSTR lpszUser,
                          LPCWSTR lpszFile);                          /* @13 */
int   WINAPI SetLocalPathW(LPCWSTR szLocalPath);                      /* @14 */

/* The unattended mode, for silent installs; call it before the others.
   0: attended (the default). A positive number of seconds: no window is
   shown (no progress dialog, no message box) and a wait for the device
   ends after that long with 1201. 0 done, -1 a negative number (the mode
   stays as it was). */
int   WINAPI SetUnattended(int nDeviceWaitSeconds);                   /* @15 */

#ifdef __cplusplus
}
#endif

#endif /* DOCKHAND_H */
