#include "fuzz_device_layer.h"

#include <cstdio>
#include <cstring>

#include "connection_device.h"
#include "connection_script.h"
#include "data_query.h"

FuzzDevice fuzzDevice;

// An open port: which kind it was opened as, and a mark that tells a live record
// from a closed or foreign pointer.
struct DevicePort {
    uint32_t mark;
    bool usb;
};
static constexpr uint32_t OpenMark = 0x4F50454E;

// The most reads a data query makes between two query writes: 60 polls, then the
// read of the next query that drops a stale answer.
static constexpr int MaxPollsPerQuery = 60;

void ResetFuzzDevice(FuzzInput* input)
{
    fuzzDevice = FuzzDevice{};
    fuzzDevice.input = input;
}

namespace {

void CheckOpen(DevicePort* port, PortKind kind)
{
    FUZZ_CHECK(port != nullptr);
    FUZZ_CHECK(port->mark == OpenMark);
    FUZZ_CHECK(port->usb == (kind == PortKindUsb));
}

uint32_t TakeCount(uint32_t capacity)
{
    uint32_t count = TakeU16(fuzzDevice.input);
    return count < capacity ? count : capacity;  // the real ports never count more than asked
}

// `count` bytes into buffer: what the input still has, then 2E lead bytes.
void FillFromInput(uint8_t* buffer, uint32_t count)
{
    size_t got = TakeBytes(fuzzDevice.input, buffer, count);
    memset(buffer + got, 0x2E, count - got);
}

// A frame answering a data query, after some lead bytes, cut at the capacity.
uint32_t WriteFrame(uint8_t* buffer, uint32_t capacity)
{
    FuzzInput* input = fuzzDevice.input;
    uint32_t lead = TakeByte(input);
    uint8_t record = TakeByte(input);
    if (record == 0)
        record = fuzzDevice.lastRecord;
    uint16_t payloadLength = TakeU16(input);

    uint8_t head[DataFrameHeadSize] = {'D', 'A', 'T', ':', DataQueryLead, record,
                                       static_cast<uint8_t>(payloadLength >> 8),
                                       static_cast<uint8_t>(payloadLength)};
    uint32_t count = 0;
    while (count < lead && count < capacity)
        buffer[count++] = 0x2E;
    for (size_t i = 0; i < sizeof(head) && count < capacity; i++)
        buffer[count++] = head[i];
    uint32_t payloadRoom = capacity - count;
    uint32_t payload = payloadLength < payloadRoom ? payloadLength : payloadRoom;
    for (uint32_t i = 0; i < payload; i++)
        buffer[count++] = static_cast<uint8_t>(record + i);
    return count;
}

// Answers of a control or vendor transaction: result and bytes in the reply buffer.
int32_t TakeTransactionAnswer(uint8_t* reply, uint32_t* count)
{
    FuzzInput* input = fuzzDevice.input;
    int32_t result = 1;
    *count = 0;
    switch (TakeByte(input) % 4) {
    case TransactionFails:
        return 0;
    case TransactionBytes:
        *count = TakeCount(4096);
        break;
    case TransactionNothing:
        return 1;
    case TransactionAnyResult:
        result = TakeI32(input);
        *count = TakeCount(4096);
        break;
    }
    FillFromInput(reply, *count);
    return result;
}

int32_t TakeOpenResult()
{
    FuzzInput* input = fuzzDevice.input;
    switch (TakeByte(input) % 4) {
    case OpenFails:
        return 0;
    case OpenOne:
        return 1;
    case OpenTwo:
        return 2;
    default:
        return TakeI32(input);
    }
}

DevicePort* NewPort(bool usb)
{
    fuzzDevice.openPorts++;
    fuzzDevice.opens++;
    fuzzDevice.pollsSinceQuery = 0;
    return new DevicePort{OpenMark, usb};
}

}  // namespace

PortKind DeviceResolvePortKind(const char* portName)
{
    fuzzDevice.calls++;
    FuzzInput* input = fuzzDevice.input;
    switch (TakeByte(input) % 4) {
    case KindUsb:
        return PortKindUsb;
    case KindLan:
    case KindLanToo:
        return PortKindLan;
    default:
        return TakeI32(input);
    }
}

bool DeviceOpen(const char* printerName, const char* portName, PortKind kind, DevicePort** port)
{
    fuzzDevice.calls++;
    int32_t result = TakeOpenResult();
    // As the device operations answer: only 1 opens a USB port, any nonzero value a
    // LAN port; a failed open leaves nothing to close.
    bool usb = kind == PortKindUsb;
    bool opened = usb ? result == 1 : result != 0;
    *port = opened ? NewPort(usb) : nullptr;
    return opened;
}

DeviceResult DeviceRead(DevicePort* port, PortKind kind, uint8_t* buffer, uint32_t capacity, uint32_t* count)
{
    fuzzDevice.calls++;
    CheckOpen(port, kind);
    FUZZ_CHECK(capacity <= PipeDataSize);
    FUZZ_CHECK(++fuzzDevice.pollsSinceQuery <= MaxPollsPerQuery + 1);

    FuzzInput* input = fuzzDevice.input;
    int32_t result = 1;
    *count = 0;
    switch (TakeByte(input) % 8) {
    case ReadFails:
        return 0;
    case ReadBytes:
        *count = TakeCount(capacity);
        FillFromInput(buffer, *count);
        break;
    case ReadNothing:
        break;
    case ReadFull:
        *count = capacity;
        memset(buffer, TakeByte(input), capacity);
        break;
    case ReadAnyResult:
        result = TakeI32(input);
        *count = TakeCount(capacity);
        FillFromInput(buffer, *count);
        break;
    case ReadFrame:
        *count = WriteFrame(buffer, capacity);
        break;
    case ReadFailsWithBytes:
        result = 0;
        *count = TakeCount(capacity);
        FillFromInput(buffer, *count);
        break;
    case ReadStale:
        *count = TakeCount(capacity);
        break;
    }
    return result;
}

DeviceResult DeviceWrite(DevicePort* port, PortKind kind, const uint8_t* data, uint32_t length,
                    uint32_t* written)
{
    fuzzDevice.calls++;
    CheckOpen(port, kind);
    // A data query writes its header, then the 4-byte query; nothing else is written.
    if (length == DataQueryHeaderSize) {
        FUZZ_CHECK(memcmp(data, DataQueryHeader, DataQueryHeaderSize) == 0);
    } else {
        FUZZ_CHECK(length == DataQuerySize);
        FUZZ_CHECK(data[0] == DataQueryLead && data[2] == 0 && data[3] == 0);
        fuzzDevice.lastRecord = data[1];
        fuzzDevice.pollsSinceQuery = 0;
    }
    *written = length;
    return 1;
}

void DeviceClose(DevicePort** port, PortKind kind)
{
    fuzzDevice.calls++;
    CheckOpen(*port, kind);
    (*port)->mark = 0;
    delete *port;
    *port = nullptr;
    fuzzDevice.openPorts--;
}

DeviceResult DeviceControlTransaction(const char* printerName, const char* portName, uint8_t* reply,
                                 uint32_t* count, uint32_t code)
{
    fuzzDevice.calls++;
    FUZZ_CHECK(code == 0 || (code >= 10 && code <= 13));
    return TakeTransactionAnswer(reply, count);
}

DeviceResult DeviceVendorTransaction(const char* printerName, const char* portName, uint8_t* reply,
                                uint32_t* count, const uint8_t* command, uint32_t commandLength)
{
    fuzzDevice.calls++;
    // Only control command 12 with a parameter: 06 00 p 00 00 00 00 00, p its low byte.
    static const uint8_t zeros[5] = {};
    FUZZ_CHECK(commandLength == 8);
    FUZZ_CHECK(command[0] == 0x06 && command[1] == 0x00);
    FUZZ_CHECK(memcmp(command + 3, zeros, sizeof(zeros)) == 0);
    return TakeTransactionAnswer(reply, count);
}

void DevicePollDelay()
{
    // No pause here: the fuzzer would spend its time asleep.
}

bool DeviceLookUpPrinter(void* client, const char* printerName, PrinterFacts* facts)
{
    // Every name is a printer of the family that may be used, on every port the
    // inputs name but the empty one, so that the connection's work is what the
    // input drives.
    (void)client;
    (void)printerName;
    *facts = PrinterFacts();
    facts->found = true;
    facts->shared = true;
    snprintf(facts->driverName, sizeof(facts->driverName), "KR905 LP Driver");
    size_t used = 0;
    for (int index = 0; index < PortCount; index++) {
        size_t length = 0;
        const char* name = PortName(index, &length);
        if (length == 0 || length > PortNameFieldSize || used + length + 2 > sizeof(facts->portNames))
            continue;
        memcpy(facts->portNames + used, name, length);
        used += length;
        facts->portNames[used++] = ',';
    }
    facts->portNames[used ? used - 1 : 0] = '\0';
    return true;
}

uint32_t DeviceTickMs()
{
    // A clock that stands still: the polls' own limit ends every query.
    return 0;
}
