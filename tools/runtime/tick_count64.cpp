// The C++ runtime's thread library of this toolchain (winpthreads) calls
// GetTickCount64, which Windows has only from Vista on. A program or DLL
// that links this file takes the address of the import from here instead
// of from KERNEL32, so that it still loads on Windows XP: GetTickCount
// carried on to 64 bits, on every Windows alike.
#include <windows.h>
#include "core/tick_count.h"

// The count at the last look of any thread; 0 before the first.
static ULONGLONG s_ullSeen;

static ULONGLONG WINAPI _TickCount64(void)
{
    ULONGLONG ullSeen = __atomic_load_n(&s_ullSeen, __ATOMIC_SEQ_CST);
    for (;;) {
        DWORD dwNow = GetTickCount();
        ULONGLONG ullNow = ullSeen ? _CarryTicks(ullSeen, dwNow) : dwNow;
        // A look that another thread made meanwhile is taken up again.
        if (ullNow == ullSeen ||
            __atomic_compare_exchange_n(&s_ullSeen, &ullSeen, ullNow, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return ullNow;
    }
}

// The import's address slot, under the name that the linker gives it
// (TICK_COUNT64_IMPORT, from the build: it differs between x86 and x64).
extern "C" ULONGLONG(WINAPI *const g_pfnTickCount64)(void) __asm__(TICK_COUNT64_IMPORT);
extern "C" ULONGLONG(WINAPI *const g_pfnTickCount64)(void) = _TickCount64;
