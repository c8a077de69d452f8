// The Palm Desktop side: loading the Conduit Manager and the install aide,
// and the entry points of both as this library calls them.
#pragma once
#include <windows.h>
#include "palm/palm_library.h"

extern char    gszCorePath[MAX_PATH];   // HotSync Manager's folder, once known
extern HMODULE ghCondMgr;
extern HMODULE ghInstAid;
extern char   *gpszUserList;           // the HotSync user names, once read

// Result of CmGetHotSyncExecPath when the buffer is too small; the size
// then holds the size needed.
#define ERR_BUFFER_TOO_SMALL (-1010)

// Room for a HotSync user name in the list, as handed to PltGetUser.
#define USER_NAME_SIZE 21

typedef int (WINAPI *CMGETHOTSYNCEXECPATH)(char *pszPath, int *pcbPath);
typedef int (WINAPI *CMINSTALLCREATOR)(const char *szCreatorID, int nType);
typedef int (WINAPI *CMSETCREATORTEXT)(const char *szCreatorID, const char *pszValue);
typedef int (WINAPI *CMSETCREATORPRIORITY)(const char *szCreatorID, int nPriority);
typedef int (WINAPI *CMSETCREATORVALUESTRING)(const char *szCreatorID, const char *szRegValue,
                                              const char *szRegData);
typedef int (WINAPI *CMREMOVECONDUITBYCREATORID)(const char *szCreatorID);
typedef int (WINAPI *PLTGETUSERCOUNT)(void);
typedef int (WINAPI *PLTGETUSER)(UINT nUser, char *pszUser, short *psSize);
typedef int (WINAPI *PLTINSTALLFILE)(const char *pszUser, const char *pszFile);

// Looks up an entry point of a Palm library by name (never cached).
template <typename F> F _Proc(HMODULE hModule, const char *pszName)
{
    return reinterpret_cast<F>(_PalmProcAddress(hModule, pszName));
}

// Makes sure ghCondMgr holds a loaded Conduit Manager: by name, else through
// the private copy in the local path, which tells where Palm Desktop is.
// Returns 1 when loaded, 0 when not.
int _LoadCondMgr(const char *szLocalPath);
// The same for a wide export's local path.
int _LoadCondMgrW(const WCHAR *pwszLocalPath);

// _LoadCondMgr for an export: traces the failure as the exports report it.
int _NeedCondMgr(const char *szLocalPath);

// Asks hCondMgr for the HotSync Manager program and leaves its folder, without
// a trailing backslash, in pszPath. Returns 1 for a non-empty folder, else 0
// with pszPath as it was.
int _GetCorePath(HMODULE hCondMgr, char *pszPath, int cbPath);

// The process of HotSync Manager's window, opened to be waited for; NULL
// when there is none or this user may not open it.
HANDLE _OpenHotSyncProcess(HWND hwndHotSync);

// Sends HotSync Manager's window its shutdown message and waits at most
// msLimit for the answer; a window whose thread has stopped taking messages
// is given up at once. When the send fails, the process hProcess (NULL:
// none) is waited for a moment, or without it the window. Returns 1 when
// the message was handled, or when HotSync Manager ended although no answer
// came (during the send, or before it when the window had already gone);
// else 0 (traced).
int _SendShutdown(HWND hwndHotSync, HANDLE hProcess, UINT msLimit);

// Makes sure ghInstAid holds InstAide.dll from the Palm core folder.
// Returns 1 when loaded, 0 when not.
int _LoadInstAid(const char *szLocalPath);
// The same for a wide export's local path.
int _LoadInstAidW(const WCHAR *pwszLocalPath);
