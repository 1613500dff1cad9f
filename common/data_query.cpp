#include "data_query.h"

#include <cstring>

const uint8_t DataQueryHeader[DataQueryHeaderSize] = {0x1B, 0x4B, 0x04, 0x00, 0x00, 0x00,
                                                      0x00, 0x00, 0x1B, 0x6D, 0x01, 0x00};

static const uint8_t ShortQuerySet[] = {0x12, 0x06};
static const uint8_t FullQuerySet[] = {0x04, 0x12, 0x06, 0x47, 0x48, 0x1B, 0x1D, 0x01, 0x09};

void MakeDataQuery(uint8_t recordByte, uint8_t query[DataQuerySize])
{
    query[0] = DataQueryLead;
    query[1] = recordByte;
    query[2] = 0;
    query[3] = 0;
}

QuerySet QuerySetForCommand(uint16_t command)
{
    if (command == ReadDataShort)
        return {ShortQuerySet, sizeof(ShortQuerySet)};
    if (command == ReadDataFull)
        return {FullQuerySet, sizeof(FullQuerySet)};
    return {nullptr, 0};
}

static uint16_t ReadBigEndian16(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

FrameScan FindDataFrame(const uint8_t* answer, size_t received, uint8_t recordByte,
                        DataFrameMatch* match)
{
    // A frame may start at any position p < received - 6 (its first six bytes are then
    // inside the answer). A frame whose head or payload is cut off by the end of the
    // answer is an overrun: its missing bytes are never read.
    if (received <= 6)
        return FrameNotFound;
    for (size_t p = 0; p < received - 6; p++) {
        // The first byte alone rules out almost every position, without a call.
        if (answer[p] != DataFrameTag[0] || memcmp(answer + p, DataFrameTag, sizeof(DataFrameTag)) != 0 ||
            answer[p + 4] != DataQueryLead || answer[p + 5] != recordByte)
            continue;
        match->offset = p;
        size_t available = received - p;
        if (available < DataFrameHeadSize) {
            match->payloadLength = 0;
            return FrameOverrun;
        }
        match->payloadLength = ReadBigEndian16(answer + p + 6);
        return DataFrameHeadSize + match->payloadLength <= available ? FrameFound : FrameOverrun;
    }
    return FrameNotFound;
}

bool AppendDataFrame(uint8_t gathered[PipeDataSize], uint32_t* gatheredCount,
                     const uint8_t* answer, size_t received, const DataFrameMatch& match)
{
    size_t frameSize = DataFrameHeadSize + match.payloadLength;
    if (match.offset > received || frameSize > received - match.offset)
        return false;
    if (*gatheredCount > PipeDataSize || frameSize + 1 > PipeDataSize - *gatheredCount)
        return false;
    memcpy(gathered + *gatheredCount, answer + match.offset, frameSize);
    gathered[*gatheredCount + frameSize] = 0;
    *gatheredCount += static_cast<uint32_t>(frameSize + 1);
    return true;
}

bool NextGatheredFrame(const uint8_t* data, size_t count, size_t* position, GatheredFrame* frame)
{
    size_t p = *position;
    if (p >= count || count - p < DataFrameHeadSize)
        return false;
    if (memcmp(data + p, DataFrameTag, sizeof(DataFrameTag)) != 0 || data[p + 4] != DataQueryLead)
        return false;
    uint16_t length = ReadBigEndian16(data + p + 6);
    if (DataFrameHeadSize + length > count - p)
        return false;
    frame->recordByte = data[p + 5];
    frame->payloadLength = length;
    frame->payload = data + p + DataFrameHeadSize;
    // The zero byte after a frame may be missing only at the very end of the data.
    *position = p + DataFrameHeadSize + length + 1;
    return true;
}
