// Data queries (ReadDataShort, ReadDataFull): the bytes written to the printer,
// the DataFrame found in its answer, and the gathered data of the reply.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipe_records.h"

constexpr size_t DataQueryHeaderSize = 12;
extern const uint8_t DataQueryHeader[DataQueryHeaderSize];  // 1B 4B 04 00 00 00 00 00 1B 6D 01 00

constexpr size_t DataQuerySize = 4;
constexpr uint8_t DataQueryLead = 0x72;
// DataQuery: 72, the record byte, 00, 00.
void MakeDataQuery(uint8_t recordByte, uint8_t query[DataQuerySize]);

struct QuerySet {
    const uint8_t* records;
    size_t count;
};
// ShortQuerySet for ReadDataShort, FullQuerySet for ReadDataFull, empty otherwise.
QuerySet QuerySetForCommand(uint16_t command);

// DataFrame: "DAT:", 72, record byte, big-endian 16-bit payload length, payload.
constexpr size_t DataFrameHeadSize = 8;
constexpr uint8_t DataFrameTag[4] = {'D', 'A', 'T', ':'};

enum FrameScan {
    FrameNotFound,  // no frame for this query in the bytes received
    FrameFound,     // a whole frame lies within the bytes received
    FrameOverrun,   // the first frame for this query is cut off by the end of the answer
};

struct DataFrameMatch {
    size_t offset;           // where "DAT:" starts in the answer
    uint16_t payloadLength;  // as declared
};

// Scans the first `received` bytes of a printer answer for the first frame that
// answers the query for `recordByte`. An answer of 6 bytes or fewer holds no frame.
// Never reads at or past answer[received].
FrameScan FindDataFrame(const uint8_t* answer, size_t received, uint8_t recordByte,
                        DataFrameMatch* match);

// Appends a found frame (head and payload) and one zero byte to the gathered data.
// A frame that would end past the bytes received, or that would not fit with its
// zero byte into the 4096-byte area, is not appended (returns false).
bool AppendDataFrame(uint8_t gathered[PipeDataSize], uint32_t* gatheredCount,
                     const uint8_t* answer, size_t received, const DataFrameMatch& match);

// Walks the gathered data of a reply, frame by frame, for clients that show it.
struct GatheredFrame {
    uint8_t recordByte;
    uint16_t payloadLength;
    const uint8_t* payload;
};
// Reads the frame at *position (advanced past its zero byte). False at the end of
// the data or where the bytes there are not a whole frame.
bool NextGatheredFrame(const uint8_t* data, size_t count, size_t* position, GatheredFrame* frame);
