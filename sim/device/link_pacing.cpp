// The cradle link: every Remote API call is a round trip. The desktop sends
// the request and its data and waits for the device's answer, so a call
// returns at its deadline: its own start plus the link's latency plus the
// bytes it moves at the link's speed. Time that the caller spends between
// two calls is never credited to the link.
//
// The stand-in's own work (its files on the PC's disk) belongs inside that
// time, as a device's work does. A call whose work runs past its deadline
// (a slow create or move on the PC) returns when its work is done, and the
// time past is owed: the next calls of the connection that finish their
// work early return that much before their deadlines, until it is made up.
// So a connection takes the link's time, whatever the PC's disk does.
#include "rapi_sim.h"

static LONGLONG volatile s_llOwed;  // work past deadlines, not yet made up

void SimLinkStart()
{
    InterlockedExchange64(&s_llOwed, 0);
}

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
    if (dSeconds <= 0)
        return llStart;             // no link to pace
    LONGLONG llDue = llStart + (LONGLONG)(dSeconds * (double)_Frequency());
    LONGLONG llNow = SimLinkNow();
    if (llNow > llDue) {
        InterlockedExchangeAdd64(&s_llOwed, llNow - llDue);
        return llNow;
    }
    LONGLONG llOwed = InterlockedCompareExchange64(&s_llOwed, 0, 0);
    LONGLONG llMadeUp = llOwed < llDue - llNow ? llOwed : llDue - llNow;
    InterlockedExchangeAdd64(&s_llOwed, -llMadeUp);
    return llDue - llMadeUp;
}

// Sleeps for the whole milliseconds that are left but one, then waits on
// the counter for the rest: Sleep alone would round every call up to a
// millisecond or more, and it may wake late. A wait that still ends late
// (the machine busy) is owed as the call's own work is.
void SimLinkWait(LONGLONG llDue)
{
    LONGLONG llLeft = llDue - SimLinkNow();
    if (llLeft <= 0)
        return;
    DWORD ms = (DWORD)(llLeft * 1000 / _Frequency());
    if (ms > 1)
        Sleep(ms - 1);
    LONGLONG llNow;
    while ((llNow = SimLinkNow()) < llDue)
        YieldProcessor();
    if (llNow - llDue > _Frequency() / 20000)       // more than the spin's own 50 us
        InterlockedExchangeAdd64(&s_llOwed, llNow - llDue);
}
