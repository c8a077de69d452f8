// The channel's pipe operations, shared by the x64 library and its helper.
#include <string.h>
#include "helper/channel.h"

BOOL _PlainTransfer(HANDLE hPipe, BOOL bWrite, void *pv, DWORD cb, DWORD *pcbDone)
{
    *pcbDone = 0;
    BOOL bOk = bWrite ? WriteFile(hPipe, pv, cb, pcbDone, NULL)
                      : ReadFile(hPipe, pv, cb, pcbDone, NULL);
    return bOk && *pcbDone != 0;
}

static BOOL _Exactly(PIPE_TRANSFER pfn, HANDLE hPipe, BOOL bWrite, BYTE *pb, DWORD cb)
{
    while (cb) {
        DWORD cbDone = 0;
        if (!pfn(hPipe, bWrite, pb, cb, &cbDone))
            return FALSE;
        pb += cbDone;
        cb -= cbDone;
    }
    return TRUE;
}

BOOL _ReadPipe(PIPE_TRANSFER pfn, HANDLE hPipe, void *pv, DWORD cb)
{
    return _Exactly(pfn, hPipe, FALSE, (BYTE *)pv, cb);
}

BOOL _WritePipe(PIPE_TRANSFER pfn, HANDLE hPipe, const void *pv, DWORD cb)
{
    return _Exactly(pfn, hPipe, TRUE, (BYTE *)const_cast<void *>(pv), cb);
}

BOOL _SendOnPipe(PIPE_TRANSFER pfn, HANDLE hPipe, DWORD dwOp, const void *pBody, DWORD cbBody)
{
    CHANNEL_HEADER hdr = { CHANNEL_MAGIC, dwOp, cbBody };
    if (cbBody > CHANNEL_SMALL - sizeof(hdr))
        return _WritePipe(pfn, hPipe, &hdr, sizeof(hdr)) && _WritePipe(pfn, hPipe, pBody, cbBody);
    BYTE rgb[CHANNEL_SMALL];
    memcpy(rgb, &hdr, sizeof(hdr));
    if (cbBody)
        memcpy(rgb + sizeof(hdr), pBody, cbBody);
    return _WritePipe(pfn, hPipe, rgb, sizeof(hdr) + cbBody);
}

int _ReceiveOnPipe(PIPE_TRANSFER pfn, HANDLE hPipe, CHANNEL_HEADER *pHdr, void *pBody,
                   DWORD cbMost)
{
    BYTE rgb[CHANNEL_SMALL];
    DWORD cbWant = sizeof(*pHdr) + (cbMost < CHANNEL_SMALL - sizeof(*pHdr) ? cbMost
                                                                          : CHANNEL_SMALL - sizeof(*pHdr));
    DWORD cbHave = 0;
    while (cbHave < sizeof(*pHdr)) {
        DWORD cbDone = 0;
        if (!pfn(hPipe, FALSE, rgb + cbHave, cbWant - cbHave, &cbDone))
            return -1;
        cbHave += cbDone;
    }
    memcpy(pHdr, rgb, sizeof(*pHdr));
    memcpy(pBody, rgb + sizeof(*pHdr), cbHave - sizeof(*pHdr));
    return (int)(cbHave - sizeof(*pHdr));
}

HANDLE _OpenChannel(const char *pszCmdLine)
{
    char szName[MAX_PATH];
    while (*pszCmdLine == ' ')
        pszCmdLine++;
    size_t cch = strcspn(pszCmdLine, " ");
    if (cch == 0 || cch >= sizeof(szName))
        return NULL;
    memcpy(szName, pszCmdLine, cch);
    szName[cch] = '\0';
    HANDLE hPipe = CreateFileA(szName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (hPipe == INVALID_HANDLE_VALUE)
        return NULL;
    CHANNEL_HEADER hdr;
    DWORD dwEvent = 0;
    if (_ReceiveOnPipe(_PlainTransfer, hPipe, &hdr, &dwEvent, sizeof(dwEvent)) == sizeof(dwEvent) &&
        hdr.dwMagic == CHANNEL_MAGIC && hdr.dwOp == OP_HELLO && hdr.cbBody == sizeof(dwEvent) &&
        SetEvent((HANDLE)(ULONG_PTR)dwEvent) && CloseHandle((HANDLE)(ULONG_PTR)dwEvent) &&
        _SendOnPipe(_PlainTransfer, hPipe, OP_HELLO, NULL, 0))
        return hPipe;
    CloseHandle(hPipe);
    return NULL;
}
