#include "usb_request.h"

UsbRequest::UsbRequest(bool overlappedMode) : overlapped(), inUse(overlappedMode)
{
    if (inUse) {
        event.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        overlapped.hEvent = event.get();
    }
}

UsbCompletion FinishUsbRequest(HANDLE device, UsbRequest* request, BOOL started, DWORD reported,
                               DWORD* transferred)
{
    *transferred = 0;
    if (started) {
        *transferred = reported;
        return UsbCompletedAtOnce;
    }
    OVERLAPPED* record = request->Record();
    if (!record || GetLastError() != ERROR_IO_PENDING)
        return UsbRequestFailed;

    DWORD bytes = 0;
    if (WaitForSingleObject(record->hEvent, UsbWaitLimitMs) != WAIT_OBJECT_0) {
        // The record and the caller's buffer must outlive the request, so the
        // cancellation is waited for before anything is released. A request that
        // completed just before the cancel still counts as completed.
        CancelIoEx(device, record);
        if (!GetOverlappedResult(device, record, &bytes, TRUE))
            return UsbRequestFailed;
        *transferred = bytes;
        return UsbCompletedPending;
    }
    if (!GetOverlappedResult(device, record, &bytes, FALSE))
        return UsbRequestFailed;
    *transferred = bytes;
    return UsbCompletedPending;
}
