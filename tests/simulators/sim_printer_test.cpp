/*
 * Checks the printer simulator by handing its calls explicit times, so delays of seconds are
 * tested without waiting for them. A test first sets the printer's behaviour with script steps,
 * either a timed script laid out from the start or single steps taking effect at a given time,
 * then sends requests and compares answers, status fields or log entries. Settings and unread data
 * stay in the shared printer between calls, so the order of steps within a test matters. The data
 * query tests add a clock of their own that moves on with each poll.
 */
#include <algorithm>
#include <cstring>

#include "sim_test_helpers.h"

// ---- Device ID and presence ----

TEST_F(PrinterTest, DeviceIdNamesTheModelAndFitsTheCapacity)
{
    SimAnswer whole = SimQueryDeviceId(printer, Start, 256);
    ASSERT_EQ(whole.outcome, SimSucceeded);
    std::string id(reinterpret_cast<const char*>(whole.bytes.data()));
    EXPECT_NE(id.find("MDL:KR905 LP;"), std::string::npos);
    EXPECT_EQ(id, SimDeviceId(printer));

    // A capacity smaller than the ID cuts the answer to exactly that many bytes.
    SimAnswer cut = SimQueryDeviceId(printer, Start, 10);
    EXPECT_EQ(cut.bytes.size(), 10u);

    SimSetModel(printer, "KR905 XT");
    EXPECT_NE(SimDeviceId(printer).find("MDL:KR905 XT;"), std::string::npos);
}

TEST_F(PrinterTest, UnpluggedPrinterFailsEveryRequestUntilReplugged)
{
    Script("wait 1s; unplug; wait 2s; replug");
    // The script unplugs at Start + 1000 and replugs 2 s later, at Start + 3000, so 1500 lies
    // inside the gap.
    const uint64_t t = Start + 1500;
    uint8_t data[16] = {};
    EXPECT_FALSE(SimIsPresent(printer, t));
    EXPECT_EQ(SimQueryDeviceId(printer, t, 256).outcome, SimFailed);
    EXPECT_EQ(SimVendorCommand(printer, t, SimViaUsb, StatusRequestBlock, 8).outcome, SimFailed);
    EXPECT_EQ(SimRead(printer, t, SimViaUsb, PassSize).outcome, SimFailed);
    EXPECT_EQ(SimWrite(printer, t, SimViaUsb, data, sizeof(data)).outcome, SimFailed);
    EXPECT_EQ(SimCancel(printer, t, 0).outcome, SimFailed);
    EXPECT_FALSE(SimLanOpen(printer, t, 2, 0));
    // Requests to an absent printer are logged too, marked as refused. This loop has to run before
    // the successful status read below, whose entries would not be refused.
    for (const SimLogEntry& entry : SimLog(printer))
        EXPECT_TRUE(entry.refused);

    // The replug counts from its very millisecond: 1 s + 2 s = 3000.
    EXPECT_TRUE(SimIsPresent(printer, Start + 3000));
    EXPECT_TRUE(UsbStatus(Start + 3000).ok);
}

// ---- Status replies read in passes ----

struct PassCase {
    // The text put after "reply size " in the script step, so it may be a number or a word such as
    // "normal".
    const char* size;
    // Bytes expected from each read in turn. A pass shorter than 4096 ends the reply, so a length
    // that is an exact multiple needs a final 0.
    std::vector<size_t> passes;
};

class ReplyPasses : public PrinterTest,
                    public ::testing::WithParamInterface<std::tuple<SimAttachment, PassCase>> {};

TEST_P(ReplyPasses, EndWithAShortPassAndLeaveNothingBehind)
{
    SimAttachment via = std::get<0>(GetParam());
    const PassCase& c = std::get<1>(GetParam());
    Now((std::string("reply size ") + c.size).c_str(), Start);
    StatusRead read = Status(Start, via);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.passes, c.passes);
    // The reply of size 0 has no trailer, and looking for one would read before the start of its
    // buffer.
    if (read.bytes.size() >= 4) {
        EXPECT_EQ(memcmp(read.bytes.data() + read.bytes.size() - 4, "END:", 4), 0);
    }

    // The answer is over: USB has nothing left, and LAN starts a new reply.
    SimAnswer next = SimRead(printer, Start, via, PassSize);
    ASSERT_EQ(next.outcome, SimSucceeded);
    if (via == SimViaUsb) {
        EXPECT_TRUE(next.bytes.empty());
        EXPECT_TRUE(next.completeAtOnce);
    } else {
        // A LAN read needs no status request to begin a reply, so the first pass repeats. For size
        // 0 that is another empty pass.
        EXPECT_EQ(next.bytes.size(), c.passes[0]);
    }
}

// Two attachments times five sizes give ten tests. 5000 splits into 4096 + 904 and ends on the
// short pass, while 8192 fills two passes and needs a third, empty one.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReplyPasses,
    ::testing::Combine(::testing::Values(SimViaUsb, SimViaLanRead),
                       ::testing::Values(PassCase{"0", {0}}, PassCase{"normal", {256}},
                                         PassCase{"4096", {4096, 0}},
                                         PassCase{"5000", {4096, 904}},
                                         PassCase{"8192", {4096, 4096, 0}})));

TEST_F(PrinterTest, EmptyReadsDoWhatTheScriptSays)
{
    struct Case {
        const char* step;
        SimOutcome outcome;
        // Compared only when the read succeeds; in the failing and never-answering cases the value
        // is a filler.
        bool atOnce;
    } cases[] = {
        {"empty reads at once", SimSucceeded, true},
        {"empty reads pending", SimSucceeded, false},
        {"empty reads fail", SimFailed, false},
        {"empty reads never", SimNeverAnswers, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        Now(c.step, Start);
        // No status request came before this read, so USB has nothing to deliver and the
        // empty-read setting decides the result.
        SimAnswer nothing = SimRead(printer, Start, SimViaUsb, PassSize);
        EXPECT_EQ(nothing.outcome, c.outcome);
        EXPECT_TRUE(nothing.bytes.empty());
        if (c.outcome == SimSucceeded) {
            EXPECT_EQ(nothing.completeAtOnce, c.atOnce);
        }

        // The empty pass after an exact 4096-byte reply follows the same setting.
        Now("reply size 4096", Start);
        SimVendorCommand(printer, Start, SimViaUsb, StatusRequestBlock, 8);
        EXPECT_EQ(SimRead(printer, Start, SimViaUsb, PassSize).bytes.size(), PassSize);
        EXPECT_EQ(SimRead(printer, Start, SimViaUsb, PassSize).outcome, c.outcome);
        Now("reply normal", Start);
    }
}

TEST_F(PrinterTest, SlowNeverAndFailingReplies)
{
    Now("reply delay 2.5s", Start);
    SimVendorCommand(printer, Start, SimViaUsb, StatusRequestBlock, 8);
    SimAnswer slow = SimRead(printer, Start, SimViaUsb, PassSize);
    EXPECT_EQ(slow.outcome, SimSucceeded);
    // The delay comes back as a figure in the answer, 2.5 s as 2500 ms, and the test goes on at
    // the same time stamp.
    EXPECT_EQ(slow.delayMs, 2500u);
    EXPECT_EQ(SimRead(printer, Start, SimViaLanRead, PassSize).delayMs, 2500u);

    Now("reply never", Start);
    EXPECT_EQ(SimRead(printer, Start, SimViaLanRead, PassSize).outcome, SimNeverAnswers);
    Now("reply fails", Start);
    EXPECT_EQ(SimRead(printer, Start, SimViaLanRead, PassSize).outcome, SimFailed);
    Now("reply normal", Start);
    // One "reply normal" has to undo the failure and also leave nothing of the 2.5 s delay set
    // earlier.
    SimAnswer normal = SimRead(printer, Start, SimViaLanRead, PassSize);
    EXPECT_EQ(normal.outcome, SimSucceeded);
    EXPECT_EQ(normal.delayMs, 0u);

    // An endless reply: full passes, on and on, until the knob is taken back.
    Now("reply endless", Start);
    SimVendorCommand(printer, Start, SimViaUsb, StatusRequestBlock, 8);
    for (int pass = 0; pass < 5; pass++)
        EXPECT_EQ(SimRead(printer, Start, SimViaUsb, PassSize).bytes.size(), PassSize);
    Now("reply normal", Start);
    SimVendorCommand(printer, Start, SimViaUsb, StatusRequestBlock, 8);
    // Only a pass below the full size ends a reply, so a short one here proves that the endless
    // reply is over.
    EXPECT_LT(SimRead(printer, Start, SimViaUsb, PassSize).bytes.size(), PassSize);
}

TEST_F(PrinterTest, LanReadClosedMidReplyStartsAfreshOnTheNextConnection)
{
    Now("reply size 5000", Start);
    EXPECT_TRUE(SimLanOpen(printer, Start, 2, 0));
    // This pass leaves 904 of the 5000 bytes unread, and the close must drop them. Were the old
    // reply continued, the next read would return 904 bytes instead of a full pass.
    EXPECT_EQ(SimRead(printer, Start, SimViaLanRead, PassSize).bytes.size(), PassSize);
    SimLanClose(printer, Start, 2);
    SimAnswer fresh = SimRead(printer, Start, SimViaLanRead, PassSize);
    ASSERT_EQ(fresh.bytes.size(), PassSize);
    EXPECT_EQ(fresh.bytes[0], 'K');
}

TEST_F(PrinterTest, LanRefusesAsynchronousOpensWhenScripted)
{
    EXPECT_TRUE(SimLanOpen(printer, Start, 2, 1));
    Now("lan async refused", Start);
    EXPECT_TRUE(SimLanRefusesAsync(printer, Start));
    EXPECT_FALSE(SimLanOpen(printer, Start, 2, 1));
    EXPECT_TRUE(SimLanOpen(printer, Start, 2, 0));
    // The asynchronous setting is not what refuses this open: the same call with 2 has just
    // succeeded, so the 3 alone makes the difference.
    EXPECT_FALSE(SimLanOpen(printer, Start, 3, 0));
}

// ---- Data queries, driven as the service drives them ----

struct QueryOutcome {
    // Result of the last poll that could be read. When a status read fails, the scan and the
    // answer keep their earlier values, so a printer unplugged from the start ends as
    // FrameNotFound after one poll.
    FrameScan scan = FrameNotFound;
    DataFrameMatch match = {0, 0};
    int polls = 0;
    std::vector<uint8_t> answer;
};

class DataQueryTest : public PrinterTest {
protected:
    // Runs on from one query to the next, so that a test with many queries never sends the
    // simulator back in time.
    uint64_t clock = Start;

    // One query: a discarding read, header and query (joined or split at `split`),
    // then up to 60 polls 100 ms apart, each scanning the first 4096 bytes read.
    QueryOutcome RunQuery(SimAttachment via, uint8_t record, size_t split = 0)
    {
        // LAN writes and reads go through separate channels, while USB uses one for both.
        SimAttachment writeVia = via == SimViaUsb ? SimViaUsb : SimViaLanWrite;
        Status(clock, via);
        std::vector<uint8_t> bytes(DataQueryHeader, DataQueryHeader + DataQueryHeaderSize);
        uint8_t query[DataQuerySize];
        MakeDataQuery(record, query);
        bytes.insert(bytes.end(), query, query + DataQuerySize);
        // Zero means a cut between header and query, so there are two writes in every case. The
        // split counts from the header's first byte and must not exceed the joined length, or the
        // second write's size would wrap around.
        if (split == 0)
            split = DataQueryHeaderSize;
        SimWrite(printer, clock, writeVia, bytes.data(), split);
        SimWrite(printer, clock, writeVia, bytes.data() + split, bytes.size() - split);

        QueryOutcome outcome;
        while (outcome.polls < 60) {
            outcome.polls++;
            // Time moves before the read, so poll n happens n * 100 ms after the write. A delay of
            // 200 ms is met at poll 2, and 60 polls cover 6 s.
            clock += 100;
            StatusRead read = Status(clock, via);
            if (!read.ok)
                break;
            // Anything past the first 4096 bytes is ignored, even though the status read collected
            // the whole reply.
            size_t n = std::min(read.bytes.size(), PassSize);
            outcome.answer.assign(read.bytes.begin(), read.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            outcome.scan = FindDataFrame(outcome.answer.data(), n, record, &outcome.match);
            // An overrun ends the query just as a found frame does; only FrameNotFound leads to
            // another poll.
            if (outcome.scan != FrameNotFound)
                break;
        }
        return outcome;
    }
};

TEST_F(DataQueryTest, FrameFollowsTheStatusReplyAfterItsDelay)
{
    for (SimAttachment via : {SimViaUsb, SimViaLanRead}) {
        for (size_t split : {1u, 5u, 12u, 14u, 15u}) {
            SCOPED_TRACE(testing::Message() << "via " << via << " split " << split);
            QueryOutcome q = RunQuery(via, 0x12, split);
            ASSERT_EQ(q.scan, FrameFound);
            EXPECT_EQ(q.polls, 2);  // default delay 200 ms
            // The frame begins directly behind the status reply, so its offset is that reply's
            // length.
            EXPECT_EQ(q.match.offset, ReplyDefaultSize);
            EXPECT_EQ(q.match.payloadLength, 8);
            EXPECT_EQ(q.answer[q.match.offset + DataFrameHeadSize], 0x12);  // payload starts with the record
        }
    }
    std::vector<uint8_t> queries;
    for (const SimLogEntry& entry : SimLog(printer))
        if (entry.kind == SimLogDataQuery)
            queries.push_back(static_cast<uint8_t>(entry.code));
    // Two attachments times five splits: each query is logged once, however its bytes were divided
    // between the two writes.
    EXPECT_EQ(queries.size(), 10u);
}

TEST_F(DataQueryTest, FailureModes)
{
    struct Case {
        const char* knobs;
        FrameScan scan;
        // Polls follow from the delay: 3 s at 100 ms each is 30, the default 200 ms is 2, and a
        // frame never recognised uses up all 60. With a reply of 4088 bytes only 8 bytes of the
        // frame fit into the pass, which gives the overrun.
        int polls;
    } cases[] = {
        {"frame delay 3s", FrameFound, 30},
        {"frame withheld", FrameNotFound, 60},
        {"frame record 06", FrameNotFound, 60},
        {"frame overlong 10", FrameOverrun, 2},
        {"frame lead 100", FrameFound, 2},
        {"frame payload 0", FrameFound, 2},
        {"reply size 4088", FrameOverrun, 2},   // the frame straddles the 4096-byte pass
        {"reply size 5000", FrameNotFound, 60}, // the frame lies past what the service keeps
        {"unplug", FrameNotFound, 1},
    };
    for (SimAttachment via : {SimViaUsb, SimViaLanRead}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "via " << via << ": " << c.knobs);
            // Settings outlast a case, so each one first returns to normal and plugs the printer
            // in again before its own step is applied.
            Now("frame normal; reply normal; replug", clock);
            Now(c.knobs, clock);
            QueryOutcome q = RunQuery(via, 0x12);
            EXPECT_EQ(q.scan, c.scan);
            EXPECT_EQ(q.polls, c.polls);
        }
    }
}

TEST_F(DataQueryTest, FrameForAnotherRecordCarriesThatRecord)
{
    Now("frame record 47", Start);
    uint8_t bytes[DataQueryHeaderSize + DataQuerySize];
    memcpy(bytes, DataQueryHeader, DataQueryHeaderSize);
    MakeDataQuery(0x12, bytes + DataQueryHeaderSize);
    SimWrite(printer, Start, SimViaLanWrite, bytes, sizeof(bytes));
    StatusRead read = LanStatus(Start + 200);
    DataFrameMatch match;
    // A complete frame is present, as the next scan shows, but the scan accepts only the record it
    // is asked for. The script's 47 is read as hexadecimal.
    EXPECT_EQ(FindDataFrame(read.bytes.data(), read.bytes.size(), 0x12, &match), FrameNotFound);
    EXPECT_EQ(FindDataFrame(read.bytes.data(), read.bytes.size(), 0x47, &match), FrameFound);
}

TEST_F(DataQueryTest, UsbReadWithoutStatusRequestGivesTheFrameAlone)
{
    uint8_t bytes[DataQueryHeaderSize + DataQuerySize];
    memcpy(bytes, DataQueryHeader, DataQueryHeaderSize);
    MakeDataQuery(0x04, bytes + DataQueryHeaderSize);
    SimWrite(printer, Start, SimViaUsb, bytes, sizeof(bytes));
    // Without a status request no status reply precedes the frame, so the read is empty until the
    // 200 ms are over and the frame then starts at offset 0.
    EXPECT_TRUE(SimRead(printer, Start + 100, SimViaUsb, PassSize).bytes.empty());
    SimAnswer frame = SimRead(printer, Start + 200, SimViaUsb, PassSize);
    DataFrameMatch match;
    ASSERT_EQ(FindDataFrame(frame.bytes.data(), frame.bytes.size(), 0x04, &match), FrameFound);
    EXPECT_EQ(match.offset, 0u);
    EXPECT_EQ(frame.bytes.size(), DataFrameHeadSize + 8);
}

// ---- Control blocks and cancels ----

static const uint8_t ResetBlock[8] = {0, 0, 0, 0, 0, 0, 0, 0};
static const uint8_t ResumeBlock[8] = {0x06, 0x02, 0, 0, 0, 0, 0, 0};
static const uint8_t PauseBlock[8] = {0x06, 0x01, 0, 0, 0, 0, 0, 0};
static const uint8_t FeedBlock[8] = {0x06, 0x00, 0, 0, 0, 0, 0, 0};
// The third byte is the number of pages to feed, and zero there still feeds one.
static const uint8_t FeedFourBlock[8] = {0x06, 0x00, 0x04, 0, 0, 0, 0, 0};
static const uint8_t MaintenanceBlock[8] = {0x20, 0, 0, 0, 0, 0, 0, 0};
static const uint8_t OtherBlock[8] = {0x04, 0, 0, 0, 0, 0, 0, 0};

TEST_F(PrinterTest, PauseAndResumeHoldTheJob)
{
    Script("start 3 pages at 1 page/s");
    // Page 1 was done at 1000 and page 2 is half way. The half is not kept: after the resume at
    // 5000 page 2 takes a full second and ends at 6000, not at 5500.
    SimVendorCommand(printer, Start + 1500, SimViaUsb, PauseBlock, 8);
    StatusReplyFields paused = Fields(Start + 5000);
    EXPECT_EQ(paused.kind, KindStopped);
    EXPECT_EQ(paused.pagesDone, 1);
    SimVendorCommand(printer, Start + 5000, SimViaUsb, ResumeBlock, 8);
    EXPECT_EQ(Fields(Start + 5999).pagesDone, 1);
    EXPECT_EQ(Fields(Start + 6000).pagesDone, 2);
    EXPECT_EQ(Fields(Start + 7000).kind, KindReady);
    EXPECT_EQ(Fields(Start + 7000).phase, PhaseJobDone);
}

TEST_F(PrinterTest, ResetAndLanCancelEndTheJob)
{
    struct Case {
        const char* how;
        bool lan;
        // Sent only with a LAN cancel; the USB reset has no use for it.
        uint32_t code;
    } cases[] = {{"usb reset", false, 0}, {"lan cancel 0", true, 0}, {"lan cancel 11", true, 11}};
    uint64_t t = Start;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Now("start 5 pages at 1 page/s", t);
        EXPECT_EQ(Fields(t + 2500).kind, KindPrinting);
        if (c.lan)
            SimCancel(printer, t + 2500, c.code);
        else
            SimVendorCommand(printer, t + 2500, SimViaUsb, ResetBlock, 8);
        // Read at the very time of the cancel: the cancelling state shows at once and has given
        // way to ready 500 ms later.
        StatusReplyFields cancelling = Fields(t + 2500);
        EXPECT_EQ(cancelling.kind, KindCancelling);
        EXPECT_NE(cancelling.lock, 0);
        StatusReplyFields after = Fields(t + 3000);
        EXPECT_EQ(after.kind, KindReady);
        EXPECT_EQ(after.pagesTotal, 0);
        // Left alone, five pages would have ended at t + 5000, so a job still running unseen would
        // have raised the counter by now.
        EXPECT_EQ(Fields(t + 10000).counter, after.counter);  // no page after the cancel
        t += 20000;
    }
    // The status fields read since the last cancel added no log entry, so that cancel is still at
    // the end.
    const SimLogEntry& last = SimLog(printer).back();
    EXPECT_EQ(last.kind, SimLogLanCancel);
    EXPECT_EQ(last.code, 11u);
}

TEST_F(PrinterTest, FeedMaintenanceAndUnknownBlocks)
{
    uint32_t counter = Fields(Start).counter;
    SimVendorCommand(printer, Start, SimViaUsb, FeedBlock, 8);
    SimVendorCommand(printer, Start, SimViaLanRead, FeedFourBlock, 8);
    // One page from the first block and four from the second, which arrived over LAN: both
    // attachments take control blocks.
    EXPECT_EQ(Fields(Start).counter, counter + 5);

    SimVendorCommand(printer, Start, SimViaUsb, OtherBlock, 8);
    EXPECT_EQ(Fields(Start).phase, PhaseIdle);

    SimVendorCommand(printer, Start, SimViaUsb, MaintenanceBlock, 8);
    StatusReplyFields busy = Fields(Start + 1000);
    EXPECT_EQ(busy.kind, KindBusy);
    EXPECT_EQ(busy.dsc, 1);
    EXPECT_EQ(busy.lock, 1);
    EXPECT_EQ(Fields(Start + 2000).kind, KindReady);

    std::vector<uint32_t> codes;
    for (const SimLogEntry& entry : SimLog(printer))
        if (entry.kind == SimLogControl)
            codes.push_back(entry.code);
    // Both feeds are logged as 12 whatever their page count, and the block that changed nothing is
    // logged as well, in the order sent.
    EXPECT_EQ(codes, (std::vector<uint32_t>{12, 12, 4, 13}));
}

// ---- The log ----

TEST_F(PrinterTest, LogKeepsEveryRequestInOrderWithTimes)
{
    SimVendorCommand(printer, Start + 5, SimViaUsb, ResumeBlock, 8);
    SimVendorCommand(printer, Start + 7, SimViaUsb, StatusRequestBlock, 8);
    SimRead(printer, Start + 9, SimViaUsb, PassSize);
    SimLanOpen(printer, Start + 11, 1, 0);
    const uint8_t data[3] = {1, 2, 3};
    SimWrite(printer, Start + 12, SimViaLanWrite, data, 3);
    std::vector<std::string> lines = SimFormatLog(printer);
    // Times are relative to Start. A control line gives its code and then the eight bytes of the
    // block, and a read line gives the 256 bytes returned, not the 4096 asked for.
    std::vector<std::string> expected = {
        "5 usb control 10 06 02 00 00 00 00 00 00",
        "7 usb status-request 40 00 00 00 00 00 00 00",
        "9 usb read 256",
        "11 lan-write open 1 00",
        "12 lan-write write 01 02 03",
    };
    EXPECT_EQ(lines, expected);
    SimClearLog(printer);
    EXPECT_TRUE(SimLog(printer).empty());
}
