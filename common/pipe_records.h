// Wire records and value sets of the status pipe between KR905MON and KR905HOST.
// Every record has a fixed size; integers are little-endian, strings are 8-bit
// ANSI, zero-terminated inside their fields. Plain C++: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

// "\\.\pipe\" + "KR905" + "\StatusMonitor"; a remote client puts "\\SERVER" before "\pipe\".
#define KR905_PIPE_PRODUCT "KR905"
#define KR905_PIPE_LOCAL_NAME "\\\\.\\pipe\\" KR905_PIPE_PRODUCT "\\StatusMonitor"
#define KR905_PIPE_REMOTE_SUFFIX "\\pipe\\" KR905_PIPE_PRODUCT "\\StatusMonitor"

constexpr size_t PipeRequestSize = 1016;
constexpr size_t ShortRequestSize = 4;
constexpr size_t RequestReadBufferSize = 4096;  // the server reads every request into this much
constexpr size_t PipeDataSize = 4096;
constexpr size_t PipeReplySize = 4 + PipeDataSize;

constexpr size_t RequesterFieldSize = 128;
constexpr size_t PrinterNameFieldSize = 441;
constexpr size_t PortNameFieldSize = 443;

// PipeCommand: the unsigned 16-bit `command` of a request.
enum PipeCommand : uint16_t {
    QueryStatus = 0,
    ReservePort = 1,
    ReleasePort = 2,
    ResetPort = 3,
    ReadDataShort = 5,
    ReadDataFull = 6,
    // ControlCommand is the range 10..13; the value is also the ControlCode sent.
    ControlCommandFirst = 10,
    ControlCommandLast = 13,
};

// The control command whose nonzero parameter becomes the vendor block 06 00 p 00 00 00 00 00.
constexpr uint16_t ControlCommandWithParameter = 12;

constexpr bool IsControlCommand(uint16_t command)
{
    return command >= ControlCommandFirst && command <= ControlCommandLast;
}

// ReplyCode: the signed 32-bit `code` of a reply.
enum ReplyCode : int32_t {
    ReplyBusy = -1,
    ReplyNoData = 0,
    ReplyFailed = 1,
    ReplyData = 2,
    ReplyGranted = 3,
    ReplyRefused = 4,
};

// DeviceResult: the integer every command of the service ends with. Device
// operations give 1 or 0; a LAN read may pass on another nonzero success value.
using DeviceResult = int32_t;
constexpr DeviceResult DeviceBusy = -1;
constexpr DeviceResult DeviceFailed = 0;
constexpr DeviceResult DeviceSucceeded = 1;
constexpr DeviceResult DeviceGranted = 3;
constexpr DeviceResult DeviceRefused = 4;

#pragma pack(push, 1)

struct PipeRequest {
    uint16_t command;    // PipeCommand
    uint16_t parameter;  // only ControlCommand 12 uses it (its low byte)
    char requester[RequesterFieldSize];      // "COMPUTER\user"
    char printerName[PrinterNameFieldSize];  // empty: a short request
    char portName[PortNameFieldSize];
};

struct PipeReply {
    int32_t code;  // ReplyCode
    uint8_t data[PipeDataSize];
};

#pragma pack(pop)

static_assert(sizeof(PipeRequest) == PipeRequestSize, "PipeRequest is 1016 bytes");
static_assert(offsetof(PipeRequest, command) == 0, "command at 0");
static_assert(offsetof(PipeRequest, parameter) == 2, "parameter at 2");
static_assert(offsetof(PipeRequest, requester) == 4, "requester at 4");
static_assert(offsetof(PipeRequest, printerName) == 132, "printerName at 132");
static_assert(offsetof(PipeRequest, portName) == 573, "portName at 573");
static_assert(sizeof(PipeReply) == PipeReplySize, "PipeReply is 4100 bytes");
static_assert(offsetof(PipeReply, code) == 0, "code at 0");
static_assert(offsetof(PipeReply, data) == 4, "data at 4");
static_assert(PipeRequestSize <= RequestReadBufferSize, "a full request fits the read buffer");

// A request whose printerName is empty is a short request, whatever its length.
inline bool IsShortRequest(const PipeRequest& request)
{
    return request.printerName[0] == '\0';
}

// Length of a string field that may lack its terminating zero: never reads past the field.
size_t RequestFieldLength(const char* field, size_t fieldSize);

// Copies text into a fixed field, zero-filling the rest. Text that does not fit
// with its terminating zero is refused (returns false, field left empty) rather
// than cut, so that a long name never turns into another, shorter name.
bool StoreRequestField(char* field, size_t fieldSize, const char* text);
