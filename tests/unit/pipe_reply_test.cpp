/*
 * Tests how a device result and its byte count become a pipe reply, and how a client reads the
 * reply's code. Each table case runs through both builders, the one that reads kept bytes and the
 * one that may clear its source, and both must give the same code and data. Two further tests pin
 * down when the source buffer is cleared, and the last one checks the meaning of the codes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pipe_reply.h"

namespace {

// Result 1 is split by the count: none gives ReplyNoData, one or more gives ReplyData. Result 2
// gives ReplyData even with a count of 0.
struct ReplyCase {
    DeviceResult result;
    uint32_t count;
    int32_t code;
    uint32_t copied;  // how many buffer bytes the data area carries
};

// The values run from 1 to 251 and are never zero, so a byte that was cleared or not copied
// differs from the pattern.
void FillPattern(uint8_t* buffer)
{
    for (size_t i = 0; i < PipeDataSize; i++)
        buffer[i] = static_cast<uint8_t>(i % 251 + 1);
}

}  // namespace

TEST(BuildPipeReply, MapsEveryResultAndCount)
{
    const ReplyCase cases[] = {
        {-1, 0, ReplyBusy, 0},      {-1, 5, ReplyBusy, 5},
        {0, 0, ReplyFailed, 0},     {0, 100, ReplyFailed, 0},
        {1, 0, ReplyNoData, 0},     {1, 1, ReplyData, 1},
        {1, 4096, ReplyData, 4096}, {3, 0, ReplyGranted, 0},
        {3, 7, ReplyGranted, 7},    {4, 9, ReplyRefused, 9},
        {2, 10, ReplyData, 10},     {57, 3, ReplyData, 3},
        {-2, 4, ReplyData, 4},      {2, 0, ReplyData, 0},
        {1, 5000, ReplyData, 4096},  // count past the area: never overrun
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << " count " << c.count);
        uint8_t buffer[PipeDataSize];
        FillPattern(buffer);
        // Zero beyond the copied bytes: the whole data area is compared, so the builders must
        // clear the rest of it.
        uint8_t expected[PipeDataSize] = {};
        memcpy(expected, buffer, c.copied);

        // From kept bytes: the same reply, the bytes left as they are.
        uint8_t kept[PipeDataSize];
        memcpy(kept, buffer, sizeof(kept));
        PipeReply fromKept;
        // Bytes of 0xEE left in the reply would show a part that the builder did not write.
        memset(&fromKept, 0xEE, sizeof(fromKept));
        BuildPipeReplyFrom(c.result, c.count, kept, &fromKept);
        EXPECT_EQ(c.code, fromKept.code);
        EXPECT_EQ(0, memcmp(expected, fromKept.data, PipeDataSize));
        EXPECT_EQ(0, memcmp(buffer, kept, PipeDataSize));

        PipeReply reply;
        memset(&reply, 0xEE, sizeof(reply));
        // Runs last because a failed result clears buffer, which the checks above still need.
        BuildPipeReply(c.result, c.count, buffer, &reply);

        EXPECT_EQ(c.code, reply.code);
        EXPECT_EQ(0, memcmp(expected, reply.data, PipeDataSize));
    }
}

TEST(BuildPipeReply, FailedResultClearsTheSourceBuffer)
{
    uint8_t buffer[PipeDataSize];
    FillPattern(buffer);
    PipeReply reply;
    // The count is only 200, yet the whole buffer must be zero afterwards.
    BuildPipeReply(DeviceFailed, 200, buffer, &reply);
    EXPECT_EQ(std::vector<uint8_t>(PipeDataSize, 0), std::vector<uint8_t>(buffer, buffer + PipeDataSize));
}

TEST(BuildPipeReply, OtherResultsLeaveTheSourceBuffer)
{
    uint8_t buffer[PipeDataSize];
    FillPattern(buffer);
    uint8_t before[PipeDataSize];
    memcpy(before, buffer, sizeof(before));
    PipeReply reply;
    for (DeviceResult result : {-1, 1, 2, 3, 4}) {
        BuildPipeReply(result, 16, buffer, &reply);
        EXPECT_EQ(0, memcmp(before, buffer, sizeof(before))) << result;
    }
}

TEST(ClassifyReplyCode, ClientMeaningOfEachCode)
{
    EXPECT_EQ(MeaningBusy, ClassifyReplyCode(ReplyBusy));
    EXPECT_EQ(MeaningNoData, ClassifyReplyCode(ReplyNoData));
    EXPECT_EQ(MeaningFailed, ClassifyReplyCode(ReplyFailed));
    for (int32_t code : {2, 3, 4, 5, -2, 0x7FFFFFFF})
        EXPECT_EQ(MeaningData, ClassifyReplyCode(code)) << code;
}
