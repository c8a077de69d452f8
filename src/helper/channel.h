// The channel between the x64 library and its 32-bit helper, which loads
// the 32-bit Palm Desktop libraries and calls them on the library's behalf.
// Each request is a header and a body; the helper answers each with one
// header and one body before it reads the next. Values are 32-bit words.
//
// The channel is one named pipe that the library makes, with a name of its
// own for each helper and no inheritable handle: the helper opens it by the
// name on its command line. The first request, OP_HELLO, names an event
// that the library put into the helper's own handle table; the helper sets
// it, so that the library knows that the other end is the helper it
// started and no other process that found the name.
#pragma once
#include <windows.h>

#define HELPER_FILE_NAME   "Dockhand32.exe"
#define CHANNEL_MAGIC      0x4B434844u        // "DHCK"
#define CHANNEL_BODY_MAX   (4u << 20)        // no request or answer is longer
#define CHANNEL_ARGS_MAX   4
#define CHANNEL_CALLS_MAX  256               // calls in one series
#define CHANNEL_SLACK      4096              // room past each buffer for a library that overruns it
#define CHANNEL_SMALL      1024              // a message this long crosses in one write and one read

enum {
    OP_LOAD_BY_NAME = 1,    // body: the bare name (8-bit, ended); answer: ANSWER_LOAD
    OP_LOAD_AT      = 2,    // body: the full path (16-bit, ended); answer: ANSWER_LOAD
    OP_FREE         = 3,    // body: the module; answer: nothing
    OP_PROC         = 4,    // body: the module and the name (ended); answer: ANSWER_LOAD
    OP_CALL         = 5,    // body: CALL_HEADER, then each call's arguments; answer: the
                            // count of calls made, then for each made its result and each
                            // buffer argument's bytes as the call left them (zeros follow
                            // in the room of the calls not made)
    OP_HELLO        = 6,    // body: the event's handle value in the helper; answer: nothing
    OP_REFUSED      = 0x7F  // the answer to a request that the helper does not take: its
                            // body the error (ERROR_INVALID_FUNCTION for an unknown request,
                            // ERROR_BAD_ARGUMENTS for a call that does not fit its entry point)
};

// An argument of a call: a value, a text that the helper ends itself, or a
// buffer of cb bytes (its first content sent) whose content comes back.
enum { ARG_VALUE = 1, ARG_TEXT = 2, ARG_BUFFER = 3 };

struct CHANNEL_HEADER {
    DWORD dwMagic;
    DWORD dwOp;
    DWORD cbBody;
};

struct ANSWER_LOAD {
    DWORD dwHandle;     // the module or entry point in the helper, 0 for none
    DWORD dwError;      // the helper's GetLastError when none
};

// Where a series of calls stops: after its last call, or after the first
// call that answered neither nAccept1 nor nAccept2.
enum { STOP_NONE = 0, STOP_UNLESS = 1 };

struct CALL_HEADER {
    DWORD dwEntry;      // an entry point that OP_PROC gave
    DWORD cArgs;        // at most CHANNEL_ARGS_MAX: the arguments of each call
    DWORD cCalls;       // 1 to CHANNEL_CALLS_MAX
    DWORD dwStop;
    int   nAccept1, nAccept2;
};

struct CALL_ARG {
    DWORD dwKind;
    DWORD dwValue;      // ARG_VALUE: the value; else the byte count that follows
};

// Under Wine every pipe operation is a round trip to the server, so a small
// message goes in one write, and a read takes the header with as much of
// the body as came.

// One read or write of at most cb bytes, *pcbDone the bytes moved; FALSE
// when the pipe broke (or the wait for it ended). The helper's is plain
// ReadFile and WriteFile (_PlainTransfer); the library's waits for the
// helper too.
typedef BOOL (*PIPE_TRANSFER)(HANDLE hPipe, BOOL bWrite, void *pv, DWORD cb, DWORD *pcbDone);
BOOL _PlainTransfer(HANDLE hPipe, BOOL bWrite, void *pv, DWORD cb, DWORD *pcbDone);

// Reads or writes exactly cb bytes; FALSE when the pipe broke.
BOOL _ReadPipe(PIPE_TRANSFER pfn, HANDLE hPipe, void *pv, DWORD cb);
BOOL _WritePipe(PIPE_TRANSFER pfn, HANDLE hPipe, const void *pv, DWORD cb);

// Sends one message: its header and its body.
BOOL _SendOnPipe(PIPE_TRANSFER pfn, HANDLE hPipe, DWORD dwOp, const void *pBody, DWORD cbBody);

// Reads a message's header into *pHdr and with it at most cbMost bytes of
// its body into pBody. Returns the body bytes read, or -1 when the pipe
// broke first.
int _ReceiveOnPipe(PIPE_TRANSFER pfn, HANDLE hPipe, CHANNEL_HEADER *pHdr, void *pBody,
                   DWORD cbMost);

// The helper's end: opens the pipe that the command line names and
// answers OP_HELLO. NULL when there is no channel.
HANDLE _OpenChannel(const char *pszCmdLine);
