// Input and output on an opened USB printer through the USB printer class
// driver: status request and reply reads, data writes, control and vendor
// command blocks, and closing.
#include <windows.h>

#include <cstring>

#include "control_block.h"
#include "port_records.h"
#include "unique_owners.h"
#include "usb_port.h"
#include "usb_request.h"

namespace {

const uint8_t kStatusRequestBlock[VendorCommandBlockSize] = {0x40, 0, 0, 0, 0, 0, 0, 0};

// One device control request, waited for in overlapped mode. 1 when it succeeded.
int32_t RunDeviceControl(UsbPort* port, DWORD code, const void* input, DWORD inputLength, void* output,
                         DWORD outputLength, DWORD* transferred)
{
    *transferred = 0;
    UsbRequest request(port->overlapped != 0);
    if (!request.Ready())
        return 0;
    DWORD bytes = 0;
    BOOL started = DeviceIoControl(port->device, code, const_cast<void*>(input), inputLength, output, outputLength,
                                   &bytes, request.Record());
    return FinishUsbRequest(port->device, &request, started, bytes, transferred) != UsbRequestFailed ? 1 : 0;
}

// One write request from `data`. 1 when it succeeded; `transferred` gets its count.
int32_t WriteOneRequest(UsbPort* port, const uint8_t* data, DWORD length, DWORD* transferred)
{
    *transferred = 0;
    UsbRequest request(port->overlapped != 0);
    if (!request.Ready())
        return 0;
    DWORD bytes = 0;
    BOOL started = WriteFile(port->device, data, length, &bytes, request.Record());
    UsbCompletion completion = FinishUsbRequest(port->device, &request, started, bytes, transferred);
    if (completion == UsbRequestFailed)
        return 0;
    if (*transferred > length)
        *transferred = length;
    // A pending write must complete in full.
    if (completion == UsbCompletedPending && *transferred < length)
        return 0;
    // A non-empty write that moved nothing would leave the chunk loop where it
    // was for ever.
    if (length > 0 && *transferred == 0)
        return 0;
    return 1;
}

}  // namespace

int32_t CloseUsbPort(UsbPort** port)
{
    if (!port || !*port)
        return 0;
    UniqueLocal record(*port);
    *port = nullptr;
    HANDLE device = LocalAs<UsbPort>(record)->device;
    int32_t result = device ? (CloseHandle(device) ? 1 : 0) : 0;
    return result;
}

int32_t ReadUsbPort(UsbPort* port, void* buffer, uint32_t capacity, uint32_t* count)
{
    if (!port || !port->device || !buffer || !count)
        return 0;
    // Asks the printer for its status; the reply is what the reads below collect.
    // Its outcome is not looked at: a printer that refused it fails the reads.
    DWORD ignored = 0;
    RunDeviceControl(port, IoctlUsbprintVendorSetCommand, kStatusRequestBlock, sizeof(kStatusRequestBlock), nullptr,
                     0, &ignored);

    UsbRequest request(port->overlapped != 0);
    UniqueLocal work = AllocateZeroed(UsbReadPassSize);
    if (!request.Ready() || !work) {
        *count = 0;
        return 0;
    }
    uint8_t* stored = static_cast<uint8_t*>(buffer);
    uint32_t storedCount = 0, room = capacity;
    int32_t result = 1;
    DWORD start = GetTickCount();
    for (;;) {
        memset(work.get(), 0, UsbReadPassSize);
        DWORD bytes = 0;
        BOOL started = ReadFile(port->device, work.get(), UsbReadPassSize, &bytes, request.Record());
        UsbCompletion completion = FinishUsbRequest(port->device, &request, started, bytes, &bytes);
        // A read that went pending and brought nothing is a failure; one that
        // completed at once with nothing is an empty reply.
        if (completion == UsbRequestFailed || (completion == UsbCompletedPending && bytes == 0)) {
            result = 0;
            break;
        }
        // Bytes beyond the caller's room are read and dropped.
        uint32_t copied = bytes < room ? bytes : room;
        memcpy(stored + storedCount, work.get(), copied);
        storedCount += copied;
        room -= copied;
        if (bytes != UsbReadPassSize)
            break;
        if (GetTickCount() - start >= DeviceReadLimitMs) {
            result = 0;  // a reply that does not end
            break;
        }
    }
    *count = storedCount;
    return result;
}

int32_t WriteUsbPort(UsbPort* port, const void* data, uint32_t length, uint32_t* written)
{
    if (!port || !port->device || !data || !written)
        return 0;
    const uint8_t* position = static_cast<const uint8_t*>(data);
    uint32_t remaining = length;
    DWORD last = 0;
    while (remaining >= UsbWriteChunkSize) {
        int32_t ok = WriteOneRequest(port, position, UsbWriteChunkSize, &last);
        *written = last;
        if (!ok)
            return 0;
        position += last;
        remaining -= last;
    }
    // The rest in one request; data of no bytes at all is one empty request.
    if (remaining > 0 || length == 0) {
        int32_t ok = WriteOneRequest(port, position, remaining, &last);
        *written = last;
        if (!ok)
            return 0;
    }
    return 1;
}

int32_t SendUsbControl(UsbPort* port, uint32_t code)
{
    if (!port || !port->device)
        return 0;
    uint8_t block[VendorCommandBlockSize];
    BuildControlBlock(code, block);
    DWORD transferred = 0;
    return RunDeviceControl(port, IoctlUsbprintVendorSetCommand, block, sizeof(block), nullptr, 0, &transferred);
}

int32_t UsbVendorRequest(UsbPort* port, uint32_t direction, const void* command, uint32_t commandLength,
                         void* reply, uint32_t replySize, uint32_t* transferred)
{
    if (!port || !port->device || (!command && !reply) || !transferred)
        return 0;
    DWORD bytes = 0;
    int32_t result = 0;
    if (direction == 0) {
        if (command)
            result = RunDeviceControl(port, IoctlUsbprintVendorSetCommand, command, commandLength, nullptr, 0, &bytes);
    } else if (reply) {
        result = RunDeviceControl(port, IoctlUsbprintVendorGetCommand, nullptr, 0, reply, replySize, &bytes);
    }
    *transferred = bytes;
    return result;
}
