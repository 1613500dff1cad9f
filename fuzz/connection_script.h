// The byte language of the connection target's input, shared by the target and
// the seed writer. One input is a script read front to back: the target reads a
// step, and while the step's request runs, the fuzzer's device layer reads the
// device's answers from the same bytes, in the order the request asks for them.
//
// Step: one op byte. Bit 0 picks the connection (0 or 1); bits 1..3 the kind:
//   StepFull      u16 command, u16 parameter, requester, printer and port index
//                 into the name tables below: a full request, rest of the 4096 zero
//   StepShort     u16 command, u16 parameter: a 4-byte short request
//   StepRaw       u16 length (taken modulo 4097), then that many request bytes
//   StepFullTail  as StepFull, with the bytes after the 1016-byte record non-zero
//   StepEnd       the connection ends (its hold cleanup runs) and a new one starts
//                 on the same slot; one byte: odd gives the new connection a
//                 verified requester (the table entry byte / 2)
//   StepTiny      u8 command, u8 parameter: a short request of small values
//
// Device answers, each read where the request needs it:
//   port kind     u8: %4 0 USB, 1 and 2 LAN (kind 2), 3 an i32 kind of any value
//   open          u8: %4 0 failure (0), 1 result 1, 2 result 2, 3 an i32 result
//   read          u8 mode (ReadMode below) and the mode's bytes
//   transaction   u8 mode (TransactionMode below) and the mode's bytes
// Writes and the pause between polls read nothing.
#pragma once

#include <cstddef>
#include <cstdint>

enum StepKind : uint8_t {
    StepFull = 0,
    StepShort = 1,
    StepRaw = 2,
    StepFullTail = 3,
    StepEnd = 4,
    StepTiny = 5,
};
constexpr int StepKinds = 6;  // larger kind values wrap (kind % StepKinds)

inline uint8_t StepOp(StepKind kind, int connection)
{
    return static_cast<uint8_t>(kind << 1 | (connection & 1));
}

enum KindAnswer : uint8_t { KindUsb = 0, KindLan = 1, KindLanToo = 2, KindAny = 3 };
enum OpenAnswer : uint8_t { OpenFails = 0, OpenOne = 1, OpenTwo = 2, OpenAny = 3 };

// Read modes (u8 % 8). Counts above the reader's capacity are cut to it, as the
// real ports guarantee; a count with fewer input bytes left is made up with 2E.
enum ReadMode : uint8_t {
    ReadFails = 0,       // result 0, no bytes
    ReadBytes = 1,       // u16 count, the bytes; result 1
    ReadNothing = 2,     // result 1, 0 bytes
    ReadFull = 3,        // u8 fill: result 1, exactly the capacity, filled
    ReadAnyResult = 4,   // i32 result, u16 count, the bytes
    ReadFrame = 5,       // u8 lead bytes, u8 record (0: the query last written),
                         // u16 payload length; result 1 (payload: record, record+1, ...)
    ReadFailsWithBytes = 6,  // u16 count, the bytes; result 0
    ReadStale = 7,       // u16 count; result 1, the buffer left as it was
};

// Transaction modes (u8 % 4).
enum TransactionMode : uint8_t {
    TransactionFails = 0,     // result 0, no bytes
    TransactionBytes = 1,     // u16 count, the bytes; result 1
    TransactionNothing = 2,   // result 1, 0 bytes
    TransactionAnyResult = 3, // i32 result, u16 count, the bytes
};

// Names the requests pick by index (index % count). Ports and requesters repeat
// so that two connections meet on one port; the last entries fill their whole
// field with no terminating zero.
constexpr int RequesterCount = 4;
constexpr int PrinterCount = 3;
constexpr int PortCount = 5;
const char* RequesterName(int index, size_t* length);
const char* PrinterName(int index, size_t* length);
const char* PortName(int index, size_t* length);

// A full request in a zeroed 4096-byte read buffer, names from the tables.
void WriteFullRequest(uint8_t* buffer, uint16_t command, uint16_t parameter, int requester,
                      int printer, int port);
