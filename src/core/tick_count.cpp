#include "core/tick_count.h"

ULONGLONG _CarryTicks(ULONGLONG ullSeen, DWORD dwNow)
{
    DWORD dwSince = dwNow - (DWORD)ullSeen;
    if ((LONG)dwSince < 0)
        return ullSeen;
    return ullSeen + dwSince;
}
