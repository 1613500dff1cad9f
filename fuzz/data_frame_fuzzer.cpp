// Fuzz target "data_frame": the data-frame scanner, the gathering of frames into
// a reply's data area and the walk over gathered data. Input: the record byte to
// look for, a start count for the gathered data, then the printer's answer, held
// in an exact-size heap copy so a read past `received` is caught; the gathered
// area is an exact 4096-byte heap block.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "data_query.h"
#include "fuzz_input.h"

namespace {

// The first position where a frame for the record starts, by a plain search.
size_t FirstFrameStart(const uint8_t* answer, size_t received, uint8_t record)
{
    const uint8_t head[6] = {'D', 'A', 'T', ':', DataQueryLead, record};
    for (size_t p = 0; p + 6 < received; p++)
        if (memcmp(answer + p, head, sizeof(head)) == 0)
            return p;
    return received;
}

void CheckScan(const uint8_t* answer, size_t received, uint8_t record, FrameScan scan,
               const DataFrameMatch& match)
{
    size_t first = FirstFrameStart(answer, received, record);
    if (scan == FrameNotFound) {
        FUZZ_CHECK(first == received);
        return;
    }
    FUZZ_CHECK(match.offset == first);
    size_t available = received - match.offset;
    size_t frameSize = DataFrameHeadSize + match.payloadLength;
    if (scan == FrameFound) {
        FUZZ_CHECK(frameSize <= available);
        FUZZ_CHECK(match.payloadLength ==
                   (answer[match.offset + 6] << 8 | answer[match.offset + 7]));
    } else {
        FUZZ_CHECK(scan == FrameOverrun);
        FUZZ_CHECK(available < DataFrameHeadSize || frameSize > available);
    }
}

struct Appended {
    size_t offset;  // in the gathered area
    size_t frameSize;
    uint8_t record;
};

// Walks the gathered area from `start` and expects exactly the frames appended.
void CheckWalk(const uint8_t* gathered, uint32_t count, size_t start,
               const std::vector<Appended>& appended)
{
    size_t position = start;
    GatheredFrame frame;
    for (const Appended& expected : appended) {
        FUZZ_CHECK(position == expected.offset);
        FUZZ_CHECK(NextGatheredFrame(gathered, count, &position, &frame));
        FUZZ_CHECK(frame.recordByte == expected.record);
        FUZZ_CHECK(DataFrameHeadSize + frame.payloadLength == expected.frameSize);
        FUZZ_CHECK(frame.payload == gathered + expected.offset + DataFrameHeadSize);
    }
    FUZZ_CHECK(position == count);
    FUZZ_CHECK(!NextGatheredFrame(gathered, count, &position, &frame));
}

// NextGatheredFrame over any bytes: every frame lies inside them, each step moves
// forward, and the walk ends.
void WalkAnyBytes(const uint8_t* bytes, size_t count)
{
    size_t position = 0;
    GatheredFrame frame;
    size_t steps = 0;
    while (NextGatheredFrame(bytes, count, &position, &frame)) {
        FUZZ_CHECK(++steps <= count / DataFrameHeadSize);
        FUZZ_CHECK(frame.payload >= bytes + DataFrameHeadSize);
        FUZZ_CHECK(frame.payload + frame.payloadLength <= bytes + count);
        FUZZ_CHECK(position <= count + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input{data, size, 0};
    uint8_t record = TakeByte(&input);
    uint32_t start = TakeU16(&input) % (PipeDataSize + 2);  // 4097: a count already past the area
    size_t received = size - input.position;
    std::unique_ptr<uint8_t[]> answer(new uint8_t[received]);
    TakeBytes(&input, answer.get(), received);

    DataFrameMatch match{};
    FrameScan scan = FindDataFrame(answer.get(), received, record, &match);
    CheckScan(answer.get(), received, record, scan, match);

    // Gather this record's frame and then the first frame of every other record in
    // the answer, in the order they first appear, as a data query does.
    std::vector<uint8_t> records = {record};
    for (size_t p = 0; p + 6 < received; p++) {
        const uint8_t* at = answer.get() + p;
        if (memcmp(at, DataFrameTag, sizeof(DataFrameTag)) == 0 && at[4] == DataQueryLead &&
            std::find(records.begin(), records.end(), at[5]) == records.end())
            records.push_back(at[5]);
    }
    std::unique_ptr<uint8_t[]> gathered(new uint8_t[PipeDataSize]());
    uint32_t count = start;
    std::vector<Appended> appended;
    for (uint8_t next : records) {
        if (FindDataFrame(answer.get(), received, next, &match) != FrameFound)
            continue;
        uint32_t before = count;
        size_t frameSize = DataFrameHeadSize + match.payloadLength;
        bool fits = before <= PipeDataSize && frameSize + 1 <= PipeDataSize - before;
        FUZZ_CHECK(AppendDataFrame(gathered.get(), &count, answer.get(), received, match) == fits);
        if (!fits) {
            FUZZ_CHECK(count == before);
            continue;
        }
        FUZZ_CHECK(count == before + frameSize + 1 && count <= PipeDataSize);
        FUZZ_CHECK(memcmp(gathered.get() + before, answer.get() + match.offset, frameSize) == 0);
        FUZZ_CHECK(gathered[before + frameSize] == 0);
        appended.push_back({before, frameSize, next});
    }
    if (start <= PipeDataSize)
        CheckWalk(gathered.get(), count, start, appended);

    // A match that does not come from the scanner must not make it read or write
    // out of bounds either.
    DataFrameMatch odd{static_cast<size_t>(start), static_cast<uint16_t>(received * 7)};
    uint32_t oddCount = static_cast<uint32_t>(received % (PipeDataSize + 1));
    AppendDataFrame(gathered.get(), &oddCount, answer.get(), received, odd);
    FUZZ_CHECK(oddCount <= PipeDataSize);

    WalkAnyBytes(answer.get(), received);
    return 0;
}
