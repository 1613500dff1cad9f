// The change check behind the remembered USB port resolutions: registry change
// notifications on the USB device interface class and on the device instances
// (which hold the parent prefixes and the printer-class children), and on the
// spooler's printers, whose records name their drivers. Device arrival and
// removal change the first two, so one signalled event covers plug, unplug, a
// printer moved to another port and a printer given another driver.
#include "usb_change_watch.h"

#include <windows.h>

#include "unique_owners.h"

#ifndef REG_NOTIFY_THREAD_AGNOSTIC
#define REG_NOTIFY_THREAD_AGNOSTIC 0x10000000L
#endif

namespace {

const char kInterfaceClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
const char kDeviceInstancesKey[] = "SYSTEM\\CurrentControlSet\\Enum";
const char kPrintersKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
const int kWatchedKeys = 3;

struct ChangeWatch {
    UniqueKey keys[kWatchedKeys];
    UniqueHandle event;  // manual-reset, shared by every notification
    bool armed = false;
};

ChangeWatch watch;

// The notification must outlive the connection thread that asks for it; where
// the system does not know the thread-agnostic flag, a thread's end signals
// the event, which only costs one fresh walk.
bool Notify(HKEY key, HANDLE event)
{
    const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
    if (RegNotifyChangeKeyValue(key, TRUE, filter | REG_NOTIFY_THREAD_AGNOSTIC, event, TRUE) == ERROR_SUCCESS)
        return true;
    return RegNotifyChangeKeyValue(key, TRUE, filter, event, TRUE) == ERROR_SUCCESS;
}

bool Arm()
{
    if (!watch.event) {
        watch.event.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        if (!watch.event)
            return false;
    }
    const char* paths[kWatchedKeys] = {kInterfaceClassKey, kDeviceInstancesKey, kPrintersKey};
    // Keys are opened afresh (closing one ends its notification), so that a
    // notification still pending on a key that did not fire is not doubled.
    for (int i = 0; i < kWatchedKeys; i++) {
        watch.keys[i].reset();
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, paths[i], 0, KEY_NOTIFY, watch.keys[i].put()) != ERROR_SUCCESS ||
            !Notify(watch.keys[i].get(), watch.event.get()))
            return false;
    }
    return true;
}

}  // namespace

bool UsbDeviceChangeSeen()
{
    if (watch.armed && WaitForSingleObject(watch.event.get(), 0) == WAIT_TIMEOUT)
        return false;
    // Reset before arming again: a change from here on signals anew.
    if (watch.event)
        ResetEvent(watch.event.get());
    watch.armed = Arm();
    return true;
}
