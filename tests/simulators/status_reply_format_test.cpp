/*
 * Checks the byte layout of the status reply from both sides. SampleFields supplies one set of
 * values, which the tests encode and then compare with fixed offsets, decode again field by field,
 * or encode at sizes that cut or pad the reply.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "status_reply_format.h"

static StatusReplyFields SampleFields()
{
    StatusReplyFields fields;
    fields.kind = KindStopped;
    fields.phase = PhaseLabelsOut;
    fields.errors = ErrorLabelsOut;
    // 258 is 0x0102, so its two bytes differ and a swapped byte order would show. The counter
    // below has four different bytes for the same reason.
    fields.pagesDone = 258;
    fields.pagesTotal = 300;
    fields.counter = 0x01020304;
    fields.level = 42;
    fields.jobId = 7;
    fields.lock = 1;
    // Pairs of a code and its value, stored flat. The level item repeats the 42 set above.
    fields.docItems = {DocLabelsOut, 0, DocLevel, 42};
    fields.dsc = 1;
    fields.model = "KR905 LP";
    return fields;
}

TEST(StatusReplyFormat, FixedBytesSitWhereTheMonitorReadsThem)
{
    std::vector<uint8_t> reply = EncodeStatusReply(SampleFields(), ReplyDefaultSize);
    ASSERT_EQ(reply.size(), ReplyDefaultSize);
    EXPECT_EQ(reply[4], KindStopped);
    EXPECT_EQ(reply[24], 1);
    EXPECT_EQ(reply[10], 0x01);  // pages done, big-endian
    EXPECT_EQ(reply[11], 0x02);
    // The DOC items follow the head directly, and the DSC tag follows the last item with no length
    // or separator between them.
    const uint8_t doc[] = {'D', 'O', 'C', ':', DocLabelsOut, 0, DocLevel, 42, 'D', 'S', 'C', ':', 1};
    EXPECT_EQ(memcmp(reply.data() + ReplyHeadSize, doc, sizeof(doc)), 0);
    // The end tag takes the last four bytes of the requested size, not the place right after the
    // DSC byte.
    EXPECT_EQ(memcmp(reply.data() + reply.size() - 4, "END:", 4), 0);
}

TEST(StatusReplyFormat, DecodeReadsBackWhatWasEncoded)
{
    StatusReplyFields in = SampleFields();
    // 300 needs both bytes of a 16-bit length, and the decoder must report it as the declared
    // length.
    std::vector<uint8_t> reply = EncodeStatusReply(in, 300);
    StatusReplyFields out;
    ASSERT_TRUE(DecodeStatusReply(reply.data(), reply.size(), &out));
    EXPECT_EQ(out.declaredLength, 300);
    EXPECT_EQ(out.kind, in.kind);
    EXPECT_EQ(out.phase, in.phase);
    EXPECT_EQ(out.errors, in.errors);
    EXPECT_EQ(out.pagesDone, in.pagesDone);
    EXPECT_EQ(out.pagesTotal, in.pagesTotal);
    EXPECT_EQ(out.counter, in.counter);
    EXPECT_EQ(out.level, in.level);
    EXPECT_EQ(out.jobId, in.jobId);
    EXPECT_EQ(out.lock, in.lock);
    EXPECT_EQ(out.docItems, in.docItems);
    EXPECT_TRUE(out.hasDsc);
    EXPECT_EQ(out.dsc, in.dsc);
    EXPECT_EQ(out.model, in.model);
    EXPECT_TRUE(out.hasEnd);
}

TEST(StatusReplyFormat, SizeCutsOrPads)
{
    struct Case {
        size_t size;
        bool decodes;
        bool hasDsc;
        bool hasEnd;
    } cases[] = {
        {0, false, false, false},
        {20, false, false, false},      // head cut off
        {40, true, false, false},       // "DSC:" cut off
        {4096, true, true, true},
        {5000, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // At 40 bytes the head is whole, so decoding succeeds and the lost parts show only in
        // hasDsc and hasEnd. At size 0 the data pointer may be null, and decoding must still just
        // return false.
        std::vector<uint8_t> reply = EncodeStatusReply(SampleFields(), c.size);
        ASSERT_EQ(reply.size(), c.size);
        StatusReplyFields out;
        ASSERT_EQ(DecodeStatusReply(reply.data(), reply.size(), &out), c.decodes);
        // After a failed decode the output fields are not looked at.
        if (!c.decodes)
            continue;
        EXPECT_EQ(out.hasDsc, c.hasDsc);
        EXPECT_EQ(out.hasEnd, c.hasEnd);
    }
}
