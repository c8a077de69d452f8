// The channel to the 32-bit helper, Dockhand32.exe beside this library's
// own file: started at the first request, ended at the last detach, and
// given up at the first fault (traced once), until a load by name starts a
// new helper. Synchronous: each request waits on the calling thread for
// its answer. A helper that ends cleanly breaks the pipe at once; one that
// crashes breaks it only once the system's crash handling lets its process
// go, and one that hangs does not break it at all.
#pragma once
#include <windows.h>

// Sends request dwOp with its body and reads an answer body of exactly
// cbAnswer bytes into pAnswer. bRestart lets the request start a new helper
// after a fault. 1 when answered; else 0, with the fault traced when it
// happened now and the last error set.
int _HelperRequest(DWORD dwOp, const void *pBody, DWORD cbBody, void *pAnswer, DWORD cbAnswer,
                   BOOL bRestart);

// Counts the helpers started: the handles that one gave are its alone.
DWORD _HelperGeneration(void);

// Ends the helper, when one runs.
void _EndHelper(void);
