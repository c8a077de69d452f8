// The install aide: InstAide.dll loaded from the Palm core folder, and the
// list of HotSync users that it knows.
#include <stdlib.h>
#include <string.h>
#include "core/module.h"
#include "core/text.h"
#include "core/trace.h"
#include "palm/palm.h"
#include "Dockhand.h"

#define USER_SLOT_SIZE (USER_NAME_SIZE + 2)     // a name and its CR LF
#define USER_LIST_CAP  813                      // longest list text with a name's separator not yet counted

// More users than any HotSync installation holds: each is a handheld that
// synchronises with this PC and has a folder of its own in the Palm core
// folder, and the list shows at most 271 of them (a name of one character
// and its CR LF take 3 of its 813 characters). A larger count is a broken
// install aide, and asking it for every name would take minutes and write
// a trace line for each.
#define USER_COUNT_MAX 1000

static const char kInstAide[] = "\\InstAide.dll";   // appended to the core folder

// The install aide from the core folder that the loaded Conduit Manager
// names; bCondMgr says whether it is loaded.
static int _LoadInstAidFrom(int bCondMgr)
{
    if (!bCondMgr || !_GetCorePath(ghCondMgr, gszCorePath, sizeof(gszCorePath)) ||
        !gszCorePath[0])
        return 0;

    _Trace(2, "Loading InstAid...\n");
    char szPath[MAX_PATH];
    if (!_CopyText(szPath, sizeof(szPath), gszCorePath) ||
        !_AppendText(szPath, sizeof(szPath), kInstAide)) {
        _Trace(1, "Failed - Palm core path longer than %d characters\n",
               MAX_PATH - (int)sizeof(kInstAide));
        return 0;
    }
    _Trace(2, "Loading InstAid from %s\n", szPath);
    HMODULE hInstAid = _LoadPalmLibraryAt(szPath);
    if (!hInstAid) {
        DWORD dwError = GetLastError();
        _Trace(2, "Failed - could not load InstAide.dll\n");
        _Trace(2, "Failed - loading %s gave error %lu\n", szPath, dwError);
        return 0;
    }
    _Trace(2, "Succeeded in loading InstAide.dll\n");
    ghInstAid = hInstAid;
    return 1;
}

int _LoadInstAid(const char *szLocalPath)
{
    _Trace(1, "_LoadInstAid()\n");
    return ghInstAid ? 1 : _LoadInstAidFrom(_LoadCondMgr(szLocalPath));
}

int _LoadInstAidW(const WCHAR *pwszLocalPath)
{
    _Trace(1, "_LoadInstAid()\n");
    return ghInstAid ? 1 : _LoadInstAidFrom(_LoadCondMgrW(pwszLocalPath));
}

// Takes the answer of PltGetUser for user nUser, whose name is at pszPos,
// which has room for a whole slot. Returns the name's length, ended at
// pszPos plus that length, or -1 when the user has no name; the text never
// reaches past the slot.
static int _TakeUserName(int nUser, int nResult, short sSize, char *pszPos)
{
    pszPos[USER_NAME_SIZE] = '\0';      // a name without its end is read no further
    _Trace(1, "PltGetUser returned result = %d, user:%d, name:%s, size:%d\n",
           nResult, nUser, pszPos, (int)sSize);
    if (nResult < 0) {
        pszPos[0] = '\0';               // the list keeps its end, whatever was written
        return -1;
    }
    if (nResult > USER_NAME_SIZE) {
        _Trace(1, "Failed - name of user %d longer than %d characters, cut\n", nUser, USER_NAME_SIZE);
        nResult = USER_NAME_SIZE;
    }
    pszPos[nResult] = '\0';
    return nResult;
}

// Users asked for in one series, when the list holds cchList characters:
// no more than cannot fill it before the last of them (each name takes at
// most USER_SLOT_SIZE characters of it), so that a series never asks for a
// user whom one call after the other would not have asked for.
static int _UserSeries(size_t cchList, int nLeft)
{
    int n = 1;
    if (cchList + USER_NAME_SIZE <= USER_LIST_CAP)
        n = (int)((USER_LIST_CAP - USER_NAME_SIZE - cchList) / USER_SLOT_SIZE) + 2;
    if (n > nLeft)
        n = nLeft;
    return n < USER_SERIES_MAX ? n : USER_SERIES_MAX;
}

// Adds the name at pszPos (nName characters, -1 for none) to the list that
// ends there; FALSE when the list is full, the name left out.
static BOOL _AddUserName(const char *pszList, char **ppszPos, int nName, int nUser)
{
    char *pszPos = *ppszPos;
    if (nName < 0)
        return TRUE;
    size_t cchName = _TextLen(pszPos, USER_NAME_SIZE + 1);
    if ((size_t)(pszPos - pszList) + cchName > USER_LIST_CAP) {
        _Trace(1, "Failed - user list full at %d characters, users from %d on left out\n",
               (int)(pszPos - pszList), nUser);
        pszPos[0] = '\0';
        return FALSE;
    }
    if (cchName == 0)
        return TRUE;
    pszPos += cchName;
    pszPos[0] = '\r';
    pszPos[1] = '\n';
    pszPos[2] = '\0';
    *ppszPos = pszPos + 2;
    return TRUE;
}

// Builds a new list of nCount users into gpszUserList; the earlier list
// stays where it is, since the host may still read it.
static void _BuildUserList(PLTGETUSER pfnGetUser, int nCount)
{
    size_t cbList = (size_t)nCount * USER_SLOT_SIZE + 1;
    char *pszList = (char *)malloc(cbList);
    if (!pszList) {
        _Trace(1, "Failed - no memory for a list of %d users\n", nCount);
        return;
    }
    pszList[0] = '\0';
    char *pszPos = pszList;
    BOOL bRoom = TRUE;
    for (int nUser = 0; nUser < nCount && bRoom;) {
        // Each name's room starts cleared, so that a name written without
        // its end and answered as longer ends where the writing did.
        char rgName[USER_SERIES_MAX][USER_NAME_SIZE + 1];
        short rgSize[USER_SERIES_MAX];
        int rgnAnswer[USER_SERIES_MAX];
        int cSeries = _UserSeries((size_t)(pszPos - pszList), nCount - nUser);
        memset(rgName, 0, sizeof(rgName[0]) * cSeries);
        for (int i = 0; i < cSeries; i++)
            rgSize[i] = USER_NAME_SIZE;
        _CallUserSeries(pfnGetUser, (UINT)nUser, cSeries, rgName[0], USER_NAME_SIZE + 1, rgSize,
                        rgnAnswer);
        if (_PalmLibraryLost(ghInstAid)) {
            _Trace(1, "Failed - InstAide.dll was lost, no new user list\n");
            free(pszList);
            return;
        }
        for (int i = 0; i < cSeries && bRoom; i++, nUser++) {
            memcpy(pszPos, rgName[i], USER_NAME_SIZE + 1);
            int nName = _TakeUserName(nUser, rgnAnswer[i], rgSize[i], pszPos);
            bRoom = _AddUserName(pszList, &pszPos, nName, nUser);
        }
    }
    gpszUserList = pszList;
}

static void _ListUsers(void)
{
    PLTGETUSER pfnGetUser = _Proc<PLTGETUSER>(ghInstAid, "PltGetUser");
    PLTGETUSERCOUNT pfnGetUserCount = _Proc<PLTGETUSERCOUNT>(ghInstAid, "PltGetUserCount");
    _Trace(1, "PltGetUser() = %I64d, PltGetUserCount() = %I64d\n",
           _TracePtr((const void *)pfnGetUser), _TracePtr((const void *)pfnGetUserCount));
    if (!pfnGetUser || !pfnGetUserCount) {
        _Trace(1, "Failed - could not get entry points\n");
        return;
    }
    int nCount = _CallCountEntry(pfnGetUserCount);
    if (_PalmLibraryLost(ghInstAid)) {
        _Trace(1, "Failed - InstAide.dll was lost, no new user list\n");
        return;
    }
    if (nCount < 1) {
        _Trace(1, "User list is empty\n");
        return;
    }
    _Trace(1, "User count = %d\n", nCount);
    if (nCount > USER_COUNT_MAX) {
        _Trace(1, "Failed - user count over %d, more than any HotSync installation holds; no list\n",
               USER_COUNT_MAX);
        return;
    }
    _BuildUserList(pfnGetUser, nCount);
}

// The current list, or a new empty one; never none.
static char *_UserListText(void)
{
    static char s_szNoList[1];
    if (gpszUserList)
        return gpszUserList;
    gpszUserList = (char *)malloc(1);
    if (!gpszUserList) {
        _Trace(1, "Failed - no memory for the user list\n");
        return s_szNoList;
    }
    gpszUserList[0] = '\0';
    return gpszUserList;
}

extern "C" LPSTR WINAPI GetUserList(LPCSTR szLocalPath)
{
    _Trace(0, "GetUserList()\n");
    if (_LoadInstAid(szLocalPath))
        _ListUsers();
    else
        _Trace(1, "Failed - InstAide.dll not loaded, no new user list\n");
    return _UserListText();
}
