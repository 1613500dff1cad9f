/*
 * Tests the path of a data query from its bytes to the gathered frames. MakeDataQuery and
 * QuerySetForCommand give what is asked, FindDataFrame locates the matching frame in an answer,
 * AppendDataFrame copies it with a closing zero byte into one shared area, and NextGatheredFrame
 * walks that area again. A match belongs to the answer it was found in, so both go to
 * AppendDataFrame together, and the running count links one append to the next. Frame and Join
 * build the answers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "data_query.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a frame with an 8-byte head: tag, lead, record byte and a big-endian 16-bit payload
// length. A payload of 300 bytes gives 0x01, 0x2C. The casts keep 16 bits of the size, so a
// payload must stay below 65536 bytes for the length to be true.
Bytes Frame(uint8_t recordByte, const Bytes& payload)
{
    Bytes frame = {'D', 'A', 'T', ':', DataQueryLead, recordByte,
                   static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// Takes its first argument by value, so appending leaves the caller's bytes unchanged.
Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The answer lives in a heap block of exactly its size, so that a read past the
// bytes received shows under AddressSanitizer.
FrameScan Scan(const Bytes& answer, uint8_t recordByte, DataFrameMatch* match)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[answer.size() ? answer.size() : 1]);
    // The data pointer of an empty vector may be null, which memcpy does not accept even for zero
    // bytes.
    if (!answer.empty())
        memcpy(exact.get(), answer.data(), answer.size());
    return FindDataFrame(exact.get(), answer.size(), recordByte, match);
}

}  // namespace

TEST(DataQuery, QueryBytesAndSets)
{
    const uint8_t header[] = {0x1B, 0x4B, 0x04, 0, 0, 0, 0, 0, 0x1B, 0x6D, 0x01, 0};
    EXPECT_EQ(0, memcmp(header, DataQueryHeader, sizeof(header)));

    uint8_t query[DataQuerySize];
    MakeDataQuery(0x47, query);
    // The record byte goes second in the four-byte query, behind the 0x72 lead.
    EXPECT_EQ(Bytes({0x72, 0x47, 0, 0}), Bytes(query, query + DataQuerySize));

    QuerySet shortSet = QuerySetForCommand(ReadDataShort);
    EXPECT_EQ(Bytes({0x12, 0x06}), Bytes(shortSet.records, shortSet.records + shortSet.count));
    QuerySet fullSet = QuerySetForCommand(ReadDataFull);
    // Comparing whole vectors fixes the order of the records as well as their presence.
    EXPECT_EQ(Bytes({0x04, 0x12, 0x06, 0x47, 0x48, 0x1B, 0x1D, 0x01, 0x09}),
              Bytes(fullSet.records, fullSet.records + fullSet.count));
    // A command that reads no data gets an empty set, not an error.
    EXPECT_EQ(0u, QuerySetForCommand(QueryStatus).count);
}

TEST(FindDataFrame, ScanCases)
{
    // The offset is where the tag starts, so a one-byte frame of 8 + 1 = 9 bytes in front puts the
    // next at 9. Six bytes end before the length and count as no frame, but a seventh makes it an
    // overrun, because tag, lead and record already match. An overrun also ends the search: a
    // declared 0xFFFF is reported even though a whole frame follows.
    struct Case {
        const char* what;
        Bytes answer;
        uint8_t record;
        FrameScan scan;
        size_t offset;
        uint16_t length;
    };
    const Bytes payload3 = {1, 2, 3};
    const Case cases[] = {
        {"frame at the start", Frame(0x12, payload3), 0x12, FrameFound, 0, 3},
        {"frame after leading bytes", Join({9, 9, 'D', 'A', 0}, Frame(0x12, payload3)), 0x12,
         FrameFound, 5, 3},
        {"frame for another query only", Frame(0x06, payload3), 0x12, FrameNotFound, 0, 0},
        {"another query's frame first", Join(Frame(0x06, {7}), Frame(0x12, payload3)), 0x12,
         FrameFound, 9, 3},
        {"empty payload", Frame(0x04, {}), 0x04, FrameFound, 0, 0},
        {"big-endian length 01 02 is 258", Frame(0x48, Bytes(258, 0xAB)), 0x48, FrameFound, 0, 258},
        {"six bytes hold no frame", {'D', 'A', 'T', ':', 0x72, 0x12}, 0x12, FrameNotFound, 0, 0},
        {"empty answer", {}, 0x12, FrameNotFound, 0, 0},
        {"length byte missing at the end", {'D', 'A', 'T', ':', 0x72, 0x12, 0x00}, 0x12,
         FrameOverrun, 0, 0},
        {"payload cut by the end", {'D', 'A', 'T', ':', 0x72, 0x12, 0x00, 0x05, 1, 2}, 0x12,
         FrameOverrun, 0, 5},
        {"first match decides", Join({'D', 'A', 'T', ':', 0x72, 0x12, 0xFF, 0xFF}, Frame(0x12, {1})),
         0x12, FrameOverrun, 0, 0xFFFF},
        {"tag without the 72 lead", {'D', 'A', 'T', ':', 0x73, 0x12, 0, 0, 0}, 0x12, FrameNotFound,
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFrameMatch match = {};
        ASSERT_EQ(c.scan, Scan(c.answer, c.record, &match));
        // An overrun fills in the match as well, so its offset and declared length are checked
        // like those of a found frame.
        if (c.scan != FrameNotFound) {
            EXPECT_EQ(c.offset, match.offset);
            EXPECT_EQ(c.length, match.payloadLength);
        }
    }
}

TEST(AppendDataFrame, TwoFramesGatherTwentySixBytes)
{
    uint8_t gathered[PipeDataSize] = {};
    // The nonzero fill makes sure that the zero bytes found at 11 and 25 were written by the
    // append.
    memset(gathered, 0xCC, sizeof(gathered));
    uint32_t count = 0;
    // The leading 0x55 puts the frame at offset 1, so the copy has to start at the match and not
    // at the start of the answer.
    const Bytes first = Join({0x55}, Frame(0x12, {1, 2, 3}));
    const Bytes second = Frame(0x06, {4, 5, 6, 7, 8});

    DataFrameMatch match;
    ASSERT_EQ(FrameFound, FindDataFrame(first.data(), first.size(), 0x12, &match));
    ASSERT_TRUE(AppendDataFrame(gathered, &count, first.data(), first.size(), match));
    ASSERT_EQ(FrameFound, FindDataFrame(second.data(), second.size(), 0x06, &match));
    ASSERT_TRUE(AppendDataFrame(gathered, &count, second.data(), second.size(), match));

    // Each frame takes its 8-byte head, its payload and one zero byte: 8 + 3 + 1 = 12, then 8 + 5
    // + 1 = 14, together 26.
    ASSERT_EQ(26u, count);
    EXPECT_EQ(0, gathered[11]);
    EXPECT_EQ(0, gathered[25]);
    EXPECT_EQ(Join(Join(Frame(0x12, {1, 2, 3}), {0}), Join(second, {0})), Bytes(gathered, gathered + 26));

    // The position must start at 0 and be passed on unchanged between calls. Each success moves it
    // past the frame and its zero byte, and at 26 nothing is left, so the third call returns
    // false.
    size_t position = 0;
    GatheredFrame frame;
    ASSERT_TRUE(NextGatheredFrame(gathered, count, &position, &frame));
    EXPECT_EQ(0x12, frame.recordByte);
    EXPECT_EQ(Bytes({1, 2, 3}), Bytes(frame.payload, frame.payload + frame.payloadLength));
    ASSERT_TRUE(NextGatheredFrame(gathered, count, &position, &frame));
    EXPECT_EQ(0x06, frame.recordByte);
    EXPECT_EQ(5, frame.payloadLength);
    EXPECT_FALSE(NextGatheredFrame(gathered, count, &position, &frame));
}

TEST(AppendDataFrame, NeverPastTheDataArea)
{
    uint8_t gathered[PipeDataSize] = {};
    const Bytes big = Frame(0x01, Bytes(4000, 0x11));
    DataFrameMatch match;
    ASSERT_EQ(FrameFound, FindDataFrame(big.data(), big.size(), 0x01, &match));
    uint32_t count = 0;
    ASSERT_TRUE(AppendDataFrame(gathered, &count, big.data(), big.size(), match));
    // 8 + 4000 + 1 bytes, the zero byte included.
    ASSERT_EQ(4009u, count);

    // 87 bytes are left: a frame of 8 + 78 with its zero byte fits exactly, one more does not.
    const Bytes tooBig = Frame(0x09, Bytes(79, 0x22));
    ASSERT_EQ(FrameFound, FindDataFrame(tooBig.data(), tooBig.size(), 0x09, &match));
    // This frame needs 8 + 79 + 1 = 88 bytes. A refusal leaves the count as it was, so a smaller
    // frame can still be added afterwards.
    EXPECT_FALSE(AppendDataFrame(gathered, &count, tooBig.data(), tooBig.size(), match));
    EXPECT_EQ(4009u, count);

    const Bytes fits = Frame(0x09, Bytes(78, 0x22));
    ASSERT_EQ(FrameFound, FindDataFrame(fits.data(), fits.size(), 0x09, &match));
    EXPECT_TRUE(AppendDataFrame(gathered, &count, fits.data(), fits.size(), match));
    EXPECT_EQ(4096u, count);
    EXPECT_EQ(0, gathered[4095]);

    // A whole 4096-byte answer that is one frame cannot carry its zero byte as well.
    const Bytes whole = Frame(0x04, Bytes(4088, 0x33));
    // The append position comes from the count alone, so a count of 0 starts the same area over.
    // The frame then needs 4096 + 1 bytes.
    uint32_t fresh = 0;
    ASSERT_EQ(FrameFound, FindDataFrame(whole.data(), whole.size(), 0x04, &match));
    EXPECT_FALSE(AppendDataFrame(gathered, &fresh, whole.data(), whole.size(), match));
    EXPECT_EQ(0u, fresh);
}

TEST(AppendDataFrame, RefusesAFrameCutByTheEnd)
{
    uint8_t gathered[PipeDataSize] = {};
    uint32_t count = 0;
    const Bytes answer = Frame(0x12, {1, 2, 3});
    // The match is made by hand because FindDataFrame would report an overrun here. The frame
    // would end at 8 + 10 = 18 in an answer of 11 bytes, so AppendDataFrame has to check the match
    // against the answer size itself.
    DataFrameMatch match = {0, 10};  // declares more than the answer holds
    EXPECT_FALSE(AppendDataFrame(gathered, &count, answer.data(), answer.size(), match));
    EXPECT_EQ(0u, count);
}

TEST(NextGatheredFrame, StopsAtBytesThatAreNotAWholeFrame)
{
    // The head declares 9 payload bytes but only 2 follow, so the walk must stop before handing
    // out a frame that runs past the end.
    const Bytes cut = {'D', 'A', 'T', ':', 0x72, 0x12, 0x00, 0x09, 1, 2};
    size_t position = 0;
    GatheredFrame frame;
    EXPECT_FALSE(NextGatheredFrame(cut.data(), cut.size(), &position, &frame));
    // Nine bytes are enough for a head, so it is the missing tag that stops the walk here.
    const Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(NextGatheredFrame(junk.data(), junk.size(), &position, &frame));
    // Neither failed call moved the position.
    EXPECT_EQ(0u, position);
}
