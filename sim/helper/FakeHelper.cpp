// A stand-in for Dockhand32.exe that fails as a broken helper would, for
// the tests of the x64 library's faults. It answers loads and look-ups with
// made-up handles, and then, as DOCKHAND_FAKE_HELPER says:
//   die-at-call    ends when asked to call an entry point
//   garbage        answers a call with bytes that are no answer
//   wrong-size     answers a call with a header of another body size
//   die-at-start   ends before it reads anything
// Each start appends "start" to the file DOCKHAND_FAKE_HELPER_LOG names.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "helper/channel.h"

static HANDLE ghIn, ghOut;

static void _Write(const void *pv, DWORD cb) { _WritePipe(ghOut, pv, cb); }
static void _Answer(DWORD dwOp, const void *pv, DWORD cb) { _SendOnPipe(ghOut, dwOp, pv, cb); }

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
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
    ghIn = GetStdHandle(STD_INPUT_HANDLE);
    ghOut = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD dwNext = 0x10000000;
    for (;;) {
        CHANNEL_HEADER hdr;
        static BYTE rgb[CHANNEL_BODY_MAX];
        if (!_ReadPipe(ghIn, &hdr, sizeof(hdr)) || hdr.cbBody > sizeof(rgb) ||
            !_ReadPipe(ghIn, rgb, hdr.cbBody))
            return 0;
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
