// The status reply of a KR905 label printer, byte by byte (see
// status-reply-format.md beside this file). Portable C++: the printer model builds
// replies with these constants and the decoder reads them back for tests, the demo
// and the analyzer stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status_kind.h"

// Fixed head. Multi-byte numbers are big-endian, like the data frames.
constexpr size_t ReplyMagicOffset = 0;       // 2 bytes "KS"
constexpr size_t ReplyLengthOffset = 2;      // u16: whole reply size (0xFFFF when larger)
constexpr size_t ReplyKindOffset = 4;        // u8: StatusKind
constexpr size_t ReplyPhaseOffset = 5;       // u8: PrinterPhase
constexpr size_t ReplyErrorsOffset = 6;      // u16: ReplyError bits
constexpr size_t ReplyWarningsOffset = 8;    // u16: ReplyWarning bits
constexpr size_t ReplyPagesDoneOffset = 10;  // u16
constexpr size_t ReplyPagesTotalOffset = 12; // u16
constexpr size_t ReplyCounterOffset = 14;    // u32: labels printed since power-on of the model
constexpr size_t ReplyLevelOffset = 18;      // u8: remaining level in percent, 0xFF unknown
constexpr size_t ReplyPictureOffset = 19;    // u8: PictureState
constexpr size_t ReplyJobIdOffset = 20;      // u16: current or last job, 0 none
constexpr size_t ReplySequenceOffset = 22;   // u8: counts replies, wraps
constexpr size_t ReplyVersionOffset = 23;    // u8: ReplyFormatVersion
constexpr size_t ReplyLockOffset = 24;       // u8: command lock, 0 = commands allowed
constexpr size_t ReplyHeadSize = 28;         // bytes 25..27 are zero
constexpr uint8_t ReplyFormatVersion = 1;
constexpr uint8_t ReplyMagic[2] = {'K', 'S'};
constexpr uint8_t ReplyDocTag[4] = {'D', 'O', 'C', ':'};
constexpr uint8_t ReplyDscTag[4] = {'D', 'S', 'C', ':'};
constexpr uint8_t ReplyModelTag[4] = {'M', 'D', 'L', ':'};
constexpr uint8_t ReplyEndTag[4] = {'E', 'N', 'D', ':'};
constexpr uint8_t ReplyLevelUnknown = 0xFF;

// Byte 5: the model's own state, finer than the kind.
enum PrinterPhase : uint8_t {
    PhaseIdle = 0,
    PhaseReceiving = 1,
    PhasePrinting = 2,
    PhaseJobDone = 3,
    PhaseLabelsOut = 4,
    PhaseCoverOpen = 5,
    PhaseOffline = 6,
    PhasePaused = 7,
    PhaseCancelling = 8,
    PhaseMaintenance = 9,
};

// Byte 19: which picture a status display shows. The phase values, plus one.
constexpr uint8_t PictureLevelLow = 10;  // ready, but the level is low

enum ReplyError : uint16_t {
    ErrorLabelsOut = 0x0001,
    ErrorCoverOpen = 0x0002,
    ErrorOffline = 0x0004,
};

enum ReplyWarning : uint16_t {
    WarningLowLevel = 0x0001,      // level at or below LowLevelPercent
    WarningLevelUnknown = 0x0002,
};
constexpr uint8_t LowLevelPercent = 10;

// "DOC:" item codes (first byte of each 2-byte item; the second is a value).
enum DocCode : uint8_t {
    DocFiller = 0x00,
    DocLabelsLoaded = 0x40,   // value: media type, 1 = labels
    DocLabelsOut = 0x41,
    DocCoverOpen = 0x42,
    DocLevel = 0x43,          // value: level percent, 0xFF unknown
    DocOffline = 0x44,
    DocReceiving = 0x71,
    DocPrinting = 0x72,       // value: pages done, low byte
    DocJobDone = 0x73,
    DocPaused = 0x90,
    DocCancelling = 0x91,
    DocLowLevel = 0x92,       // value: level percent
};

struct StatusReplyFields {
    uint16_t declaredLength = 0;
    uint8_t kind = 0;
    uint8_t phase = 0;
    uint16_t errors = 0;
    uint16_t warnings = 0;
    uint16_t pagesDone = 0;
    uint16_t pagesTotal = 0;
    uint32_t counter = 0;
    uint8_t level = ReplyLevelUnknown;
    uint8_t picture = 0;
    uint16_t jobId = 0;
    uint8_t sequence = 0;
    uint8_t lock = 0;
    std::vector<uint8_t> docItems;  // 2 bytes per item, code then value
    bool hasDsc = false;
    uint8_t dsc = 0;
    std::string model;
    bool hasEnd = false;            // "END:" closes the reply in its last 4 bytes
};

constexpr size_t ReplyDefaultSize = 256;

// The reply bytes for `fields` (declaredLength and hasEnd are worked out here).
// `size` 0 gives an empty reply; a size shorter than the sections cuts them off; a
// longer one pads with zero bytes and ends with "END:".
std::vector<uint8_t> EncodeStatusReply(const StatusReplyFields& fields, size_t size);

// Reads a reply (or the first `length` bytes of one). False when the head is
// missing or not of this format; the sections after the head are optional.
bool DecodeStatusReply(const uint8_t* reply, size_t length, StatusReplyFields* fields);
