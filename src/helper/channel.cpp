// The channel's pipe operations, shared by the x64 library and its helper.
#include <string.h>
#include "helper/channel.h"

BOOL _ReadPipe(HANDLE hPipe, void *pv, DWORD cb)
{
    BYTE *pb = (BYTE *)pv;
    while (cb) {
        DWORD cbDone = 0;
        if (!ReadFile(hPipe, pb, cb, &cbDone, NULL) || cbDone == 0)
            return FALSE;
        pb += cbDone;
        cb -= cbDone;
    }
    return TRUE;
}

BOOL _WritePipe(HANDLE hPipe, const void *pv, DWORD cb)
{
    const BYTE *pb = (const BYTE *)pv;
    while (cb) {
        DWORD cbDone = 0;
        if (!WriteFile(hPipe, pb, cb, &cbDone, NULL) || cbDone == 0)
            return FALSE;
        pb += cbDone;
        cb -= cbDone;
    }
    return TRUE;
}

BOOL _SendOnPipe(HANDLE hPipe, DWORD dwOp, const void *pBody, DWORD cbBody)
{
    CHANNEL_HEADER hdr = { CHANNEL_MAGIC, dwOp, cbBody };
    if (cbBody > CHANNEL_SMALL - sizeof(hdr))
        return _WritePipe(hPipe, &hdr, sizeof(hdr)) && _WritePipe(hPipe, pBody, cbBody);
    BYTE rgb[CHANNEL_SMALL];
    memcpy(rgb, &hdr, sizeof(hdr));
    if (cbBody)
        memcpy(rgb + sizeof(hdr), pBody, cbBody);
    return _WritePipe(hPipe, rgb, sizeof(hdr) + cbBody);
}

int _ReceiveOnPipe(HANDLE hPipe, CHANNEL_HEADER *pHdr, void *pBody, DWORD cbMost)
{
    BYTE rgb[CHANNEL_SMALL];
    DWORD cbWant = sizeof(*pHdr) + (cbMost < CHANNEL_SMALL - sizeof(*pHdr) ? cbMost
                                                                          : CHANNEL_SMALL - sizeof(*pHdr));
    DWORD cbHave = 0;
    while (cbHave < sizeof(*pHdr)) {
        DWORD cbDone = 0;
        if (!ReadFile(hPipe, rgb + cbHave, cbWant - cbHave, &cbDone, NULL) || cbDone == 0)
            return -1;
        cbHave += cbDone;
    }
    memcpy(pHdr, rgb, sizeof(*pHdr));
    memcpy(pBody, rgb + sizeof(*pHdr), cbHave - sizeof(*pHdr));
    return (int)(cbHave - sizeof(*pHdr));
}
