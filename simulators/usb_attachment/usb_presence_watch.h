// Keeps a simulated USB printer's attachment in step with the model: when a
// scenario unplugs the printer, the device goes away (off the present list, its
// path no longer opens); when it is plugged in again, the device comes back.
#pragma once

#include <windows.h>

#include "../printer/sim_printer.h"
#include "usb_device_names.h"

struct UsbPresenceWatch;

// Looks at the model every `periodMs` under `lock`. Null when the thread could not start.
UsbPresenceWatch* StartUsbPresenceWatch(const UsbSimDevice& device, SimPrinter* printer,
                                        CRITICAL_SECTION* lock, DWORD periodMs);
void StopUsbPresenceWatch(UsbPresenceWatch* watch);
