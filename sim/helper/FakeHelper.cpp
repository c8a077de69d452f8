// A stand-in for Dockhand32.exe that fails as a broken helper would, for
// the tests of the x64 library's faults. It answers loads and look-ups with
// made-up handles, and then, as DOCKHAND_FAKE_HELPER says:
//   die-at-call    ends when asked to call an entry point
//   garbage        answers a call with bytes that are no answer
//   wrong-size     answers a call with a header of another body size
//   die-at-start   ends before it reads anything
//   hang-at-lookup answers no look-up, its pipe kept open
//   refuse-call    answers a call as a request that it does not take
//   no-hello       opens the pipe and answers the first request without
//                  setting the event that it names, as a process that is
//                  not the helper would
// Each start appends "start" to the file DOCKHAND_FAKE_HELPER_LOG names.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "helper/channel.h"

static HANDLE ghPipe;

static void _Write(const void *pv, DWORD cb) { _WritePipe(_PlainTransfer, ghPipe, pv, cb); }
static void _Answer(DWORD dwOp, const void *pv, DWORD cb)
{
    _SendOnPipe(_PlainTransfer, ghPipe, dwOp, pv, cb);
}

// The pipe, opened as a process that only learnt its name would.
static HANDLE _OpenWithoutHello(const char *pszCmdLine)
{
    HANDLE hPipe = CreateFileA(pszCmdLine, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                               0, NULL);
    return hPipe == INVALID_HANDLE_VALUE ? NULL : hPipe;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR pszCmdLine, int)
{
    char szMode[64] = "", szLog[MAX_PATH] = "";
    GetEnvironmentVariableA("DOCKHAND_FAKE_HELPER", szMode, sizeof(szMode));
    if (GetEnvironmentVariableA("DOCKHAND_FAKE_HELPER_LOG", szLog, sizeof(szLog))) {
        FILE *pf = fopen(szLog, "a");
        if (pf) {
            fprintf(pf, "start\n");
            fclose(pf);
        }
    }
    if (!strcmp(szMode, "die-at-start"))
        return 1;
    bool bNoHello = !strcmp(szMode, "no-hello");
    ghPipe = bNoHello ? _OpenWithoutHello(pszCmdLine + strspn(pszCmdLine, " ")) : _OpenChannel(pszCmdLine);
    if (!ghPipe)
        return 1;
    DWORD dwNext = 0x10000000;
    for (;;) {
        CHANNEL_HEADER hdr;
        static BYTE rgb[CHANNEL_BODY_MAX];
        if (!_ReadPipe(_PlainTransfer, ghPipe, &hdr, sizeof(hdr)) || hdr.cbBody > sizeof(rgb) ||
            !_ReadPipe(_PlainTransfer, ghPipe, rgb, hdr.cbBody))
            return 0;
        if (bNoHello && hdr.dwOp == OP_HELLO) {
            _Answer(hdr.dwOp, NULL, 0);
            continue;
        }
        if (hdr.dwOp == OP_PROC && !strcmp(szMode, "hang-at-lookup")) {
            Sleep(INFINITE);
        }
        if (hdr.dwOp == OP_CALL && !strcmp(szMode, "refuse-call")) {
            DWORD dwError = ERROR_BAD_ARGUMENTS;
            _Answer(OP_REFUSED, &dwError, sizeof(dwError));
            continue;
        }
        if (hdr.dwOp == OP_CALL) {
            if (!strcmp(szMode, "die-at-call"))
                return 2;
            if (!strcmp(szMode, "garbage")) {
                _Write("no answer at all, just bytes", 28);
                continue;
            }
            CHANNEL_HEADER bad = { CHANNEL_MAGIC, OP_CALL, 7 };
            _Write(&bad, sizeof(bad));
            continue;
        }
        if (hdr.dwOp == OP_FREE) {
            _Answer(hdr.dwOp, NULL, 0);
            continue;
        }
        ANSWER_LOAD ans = { dwNext += 0x1000, 0 };
        _Answer(hdr.dwOp, &ans, sizeof(ans));
    }
}
