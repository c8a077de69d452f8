// The cradle link: every Remote API call is a round trip. The desktop sends
// the request and its data and waits for the device's answer, so a call
// returns no earlier than its own start plus the link's latency plus the
// bytes it moves at the link's speed. Time that the caller spends between
// two calls is never credited to the link.
#include "rapi_sim.h"

static LONGLONG _Frequency()
{
    static LONGLONG s_llFrequency;
    if (!s_llFrequency) {
        LARGE_INTEGER li;
        QueryPerformanceFrequency(&li);
        s_llFrequency = li.QuadPart;
    }
    return s_llFrequency;
}

LONGLONG SimLinkNow()
{
    LARGE_INTEGER li;
    QueryPerformanceCounter(&li);
    return li.QuadPart;
}

LONGLONG SimLinkDue(LONGLONG llStart, DWORD cbMoved)
{
    double dSeconds = gCfg.linkLatencyUs / 1e6;
    if (gCfg.linkSpeed > 0)
        dSeconds += cbMoved / gCfg.linkSpeed;
    return llStart + (LONGLONG)(dSeconds * (double)_Frequency());
}

// Sleeps for the whole milliseconds that are left, then waits on the
// counter for the rest: Sleep alone would round every call up to a
// millisecond or more.
void SimLinkWait(LONGLONG llDue)
{
    LONGLONG llLeft = llDue - SimLinkNow();
    if (llLeft <= 0)
        return;
    DWORD ms = (DWORD)(llLeft * 1000 / _Frequency());
    if (ms)
        Sleep(ms);
    while (SimLinkNow() < llDue)
        YieldProcessor();
}
