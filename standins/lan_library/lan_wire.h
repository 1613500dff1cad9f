// The small framed protocol between the LAN library and a simulated network
// printer on loopback TCP, and the port setting text. Portable C++: no Windows
// headers, so both ends share one encoding.
//
// Every request is a 20-byte header {op, sequence, arg0, arg1, length} followed
// by `length` payload bytes; every answer is a 16-byte header {sequence, result,
// count, length} followed by `length` data bytes. All fields are 32-bit
// little-endian. The printer answers each request at most once, with the
// request's sequence number; a request it does not answer is given up by the
// library after the channel's time-out, and a late answer is recognised by its
// old sequence number and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum LanOp : uint32_t {
    LanOpOpen = 1,         // arg0 mode (1 write, 2 read), arg1 async flag, payload port name (UTF-8)
    LanOpClose = 2,        // no payload; the printer answers, then the connection ends
    LanOpRead = 3,         // arg0 capacity; the answer carries up to capacity bytes
    LanOpWrite = 4,        // payload the data; answer count = bytes accepted
    LanOpSetTimeouts = 5,  // payload five 32-bit values, laid out as COMMTIMEOUTS
    LanOpVendor = 6,       // payload the command bytes; answer count = bytes accepted
    LanOpCancel = 7,       // arg0 the caller's code
};

const size_t LanRequestHeaderSize = 20;
const size_t LanAnswerHeaderSize = 16;
// Larger than the biggest write piece the service sends (0x80000) with room to spare.
const uint32_t LanMaxPayload = 16u * 1024u * 1024u;

struct LanRequestHeader {
    uint32_t op = 0;
    uint32_t sequence = 0;
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    uint32_t length = 0;
};

struct LanAnswerHeader {
    uint32_t sequence = 0;
    uint32_t result = 0;
    uint32_t count = 0;
    uint32_t length = 0;
};

// Read and write time-outs of a channel, in the field order of COMMTIMEOUTS.
struct LanTimeouts {
    uint32_t readInterval = 0;
    uint32_t readMultiplier = 0;
    uint32_t readConstant = 0;
    uint32_t writeMultiplier = 0;
    uint32_t writeConstant = 0;
};

// One whole request (header and payload) ready to send.
std::vector<uint8_t> LanEncodeRequest(const LanRequestHeader& header, const uint8_t* payload,
                                      size_t length);
// One whole answer ready to send.
std::vector<uint8_t> LanEncodeAnswer(const LanAnswerHeader& header, const uint8_t* data,
                                     size_t length);
// Headers from their first bytes; false when `length` is too large to be genuine.
bool LanDecodeRequestHeader(const uint8_t* bytes, LanRequestHeader* header);
bool LanDecodeAnswerHeader(const uint8_t* bytes, LanAnswerHeader* header);

std::vector<uint8_t> LanEncodeTimeouts(const LanTimeouts& timeouts);
bool LanDecodeTimeouts(const uint8_t* bytes, size_t length, LanTimeouts* timeouts);

// How long a requester waits for the answer, in ms; 0 means without limit (all
// fields 0, as with COMMTIMEOUTS). Reads wait multiplier * capacity + constant,
// writes, vendor commands and cancels multiplier * length + constant.
uint32_t LanReadWaitMs(const LanTimeouts& timeouts, size_t capacity);
uint32_t LanWriteWaitMs(const LanTimeouts& timeouts, size_t length);

// A port's setting: "127.0.0.1:<tcp port>", optionally followed by options
// separated by commas. The only option is "refuse-async" (an open with the
// asynchronous flag fails). Only loopback hosts ("127.0.0.1", "localhost") are
// accepted. False with nothing changed on any other text.
struct LanPortSetting {
    uint16_t tcpPort = 0;
    bool refuseAsync = false;
};
bool LanParsePortSetting(const std::string& text, LanPortSetting* setting);
std::string LanFormatPortSetting(const LanPortSetting& setting);

// Where the port settings live: one REG_SZ value per port under this key of
// HKEY_LOCAL_MACHINE (64-bit view), named by the port name, holding the setting text.
const wchar_t LanPortsKeyPath[] = L"Software\\KR905 Bench\\LanPorts";
