// One request to the USB printer class driver: the OVERLAPPED record with its own
// event in overlapped mode, and the bounded wait for its completion.
#pragma once

#include <windows.h>

#include <cstdint>

#include "unique_owners.h"

// The longest the service waits for one request to a USB printer. A printer that
// never answers would otherwise hold a client connection for ever; after this
// the request is cancelled (and the cancellation waited for) and fails.
constexpr DWORD UsbWaitLimitMs = 5000;

// In overlapped mode: a zeroed OVERLAPPED whose event is manual-reset and not
// signalled; the event is closed when the request goes out of scope.
// In plain mode it holds nothing and Record() is null.
struct UsbRequest {
    OVERLAPPED overlapped;
    bool inUse;
    UniqueHandle event;
    explicit UsbRequest(bool overlappedMode);
    // False when overlapped mode was asked for and the event could not be made.
    bool Ready() const { return !inUse || overlapped.hEvent != nullptr; }
    OVERLAPPED* Record() { return inUse ? &overlapped : nullptr; }
};

enum UsbCompletion {
    UsbRequestFailed,     // failed at once, failed while pending, or did not finish in time
    UsbCompletedAtOnce,   // the call itself completed
    UsbCompletedPending,  // the call went pending and completed within the limit
};

// Finishes a ReadFile/WriteFile/DeviceIoControl call made with `request`:
// `started` is the call's result, `reported` the byte count it reported. A
// pending request is waited for at most UsbWaitLimitMs. `transferred` receives
// the byte count of a completed request (0 otherwise).
UsbCompletion FinishUsbRequest(HANDLE device, UsbRequest* request, BOOL started, DWORD reported,
                               DWORD* transferred);
