// The channel to the 32-bit helper, Dockhand32.exe beside this library's
// own file: started at the first load, ended at the last detach, and given
// up at the first fault (traced once), until a load by name starts a new
// helper. One request at a time, from any thread: each waits on the
// calling thread for its answer, serves the messages sent to that thread
// meanwhile, and sees at once a helper that ends. A call into a Palm
// library may take as long as it takes; the start, loads, look-ups and
// releases are bounded, and a helper that does not answer in time is ended.
#pragma once
#include <windows.h>

#define HELPER_START_LIMIT  30000   // ms from the start to the helper's first answer
#define HELPER_ANSWER_LIMIT 5000    // ms for a load, look-up or release

// Sends request dwOp with its body and reads an answer body of exactly
// cbAnswer bytes into pAnswer. Only a load starts a helper; bRestart lets
// it start a new one after a fault. pszDoing says what the request does,
// for the trace ("calling PltGetUser"). 1 when answered; else 0, with the
// fault traced when it happened now and the last error set.
int _HelperRequest(DWORD dwOp, const void *pBody, DWORD cbBody, void *pAnswer, DWORD cbAnswer,
                   BOOL bRestart, const char *pszDoing);

// Whether the channel failed and no helper was started since.
BOOL _HelperFaulted(void);

// Counts the helpers started: the handles that one gave are its alone.
DWORD _HelperGeneration(void);

// At the last detach: the requests that follow wait without serving
// messages, as nothing may run under the loader lock.
void _HelperDetaching(void);

// Ends the helper, when one runs. bProcessEnds: only lets go of it (its
// pipe and its job end it), for nothing may wait while the process ends.
void _EndHelper(BOOL bProcessEnds);
