// SetUnattended: the mode for silent installs. A setup run by a management
// tool has nobody to close a box or to cradle a device, so a box would
// hang it and a wait for the device would never end.
#include "core/module.h"
#include "core/tick_count.h"
#include "core/trace.h"
#include "core/unattended.h"
#include "Dockhand.h"

BOOL _Unattended(void)
{
    return gnDeviceWaitSeconds > 0;
}

int _MessageBox(HWND hOwner, LPCSTR pszText, LPCSTR pszCaption, UINT uType)
{
    if (!_Unattended())
        return MessageBoxA(hOwner, pszText, pszCaption, uType);
    _Trace(1, "Unattended: message box not shown: %s\n", pszCaption ? pszCaption : "(no caption)");
    return IDOK;
}

void _StartDeviceWait(DEVICE_WAIT *pWait)
{
    pWait->ullNow = GetTickCount();
    pWait->ullEnd = _Unattended() ? pWait->ullNow + (ULONGLONG)gnDeviceWaitSeconds * 1000 : 0;
}

ULONGLONG _DeviceWaitLeft(DEVICE_WAIT *pWait, DWORD dwNow)
{
    pWait->ullNow = _CarryTicks(pWait->ullNow, dwNow);
    return pWait->ullNow < pWait->ullEnd ? pWait->ullEnd - pWait->ullNow : 0;
}

extern "C" int WINAPI SetUnattended(int nDeviceWaitSeconds)
{
    _Trace(0, "SetUnattended(%d)\n", nDeviceWaitSeconds);
    if (nDeviceWaitSeconds < 0) {
        _Trace(1, "Failed - a wait of %d seconds, keeping %d\n", nDeviceWaitSeconds,
               gnDeviceWaitSeconds);
        return -1;
    }
    gnDeviceWaitSeconds = nDeviceWaitSeconds;
    if (nDeviceWaitSeconds > 0)
        _Trace(1, "unattended: no window is shown, the device is waited for %d seconds\n",
               nDeviceWaitSeconds);
    else
        _Trace(1, "attended\n");
    return 0;
}
