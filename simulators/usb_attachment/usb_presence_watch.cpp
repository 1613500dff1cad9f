/*
 * Runs one thread that asks the model at a fixed period whether the printer is present, compares
 * that with the attachment it last achieved, and unplugs or replugs on a difference.
 */
#include "usb_presence_watch.h"

#include <string>

#include "unique_owners.h"
#include "usb_fixture.h"

// The device is copied; the printer and the lock are borrowed and must outlive the watch.
struct UsbPresenceWatch {
    UsbSimDevice device;
    SimPrinter* printer = nullptr;
    CRITICAL_SECTION* lock = nullptr;
    DWORD periodMs = 50;
    UniqueHandle stopEvent;
    UniqueHandle thread;
};

namespace {

DWORD WINAPI WatchMain(void* parameter)
{
    UsbPresenceWatch* watch = static_cast<UsbPresenceWatch*>(parameter);
    // The printer is taken as attached at the start, so AttachUsbPrinter has to come first.
    bool attached = true;
    while (WaitForSingleObject(watch->stopEvent.get(), watch->periodMs) == WAIT_TIMEOUT) {
        EnterCriticalSection(watch->lock);
        bool present = SimIsPresent(watch->printer, GetTickCount64());
        LeaveCriticalSection(watch->lock);
        // The driver is stopped and started outside the lock: a request in
        // flight needs the lock to be answered before the driver can unload.
        std::string error;
        // A failed change leaves attached as it was, so the next period tries again.
        if (attached && !present)
            attached = !UnplugUsbPrinter(watch->device, &error);
        else if (!attached && present)
            attached = ReplugUsbPrinter(watch->device, &error);
    }
    return 0;
}

}  // namespace

UsbPresenceWatch* StartUsbPresenceWatch(const UsbSimDevice& device, SimPrinter* printer,
                                        CRITICAL_SECTION* lock, DWORD periodMs)
{
    UsbPresenceWatch* watch = new UsbPresenceWatch;
    watch->device = device;
    watch->printer = printer;
    watch->lock = lock;
    // A period of 0 would make the loop spin without pause.
    watch->periodMs = periodMs ? periodMs : 50;
    watch->stopEvent.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (watch->stopEvent)
        watch->thread.reset(CreateThread(nullptr, 0, WatchMain, watch, 0, nullptr));
    if (!watch->thread) {
        StopUsbPresenceWatch(watch);
        return nullptr;
    }
    return watch;
}

void StopUsbPresenceWatch(UsbPresenceWatch* watch)
{
    if (!watch)
        return;
    if (watch->thread) {
        SetEvent(watch->stopEvent.get());
        // The caller must not hold the lock here: the thread may need it to finish its round.
        WaitForSingleObject(watch->thread.get(), INFINITE);
    }
    delete watch;
}
