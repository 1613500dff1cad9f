// The analyzer's summary for each state the printer bench can produce: the
// replies come from the printer model itself, driven by scenario steps, so the
// table follows what the bench really sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "job_notification.h"
#include "picture_frame_table.h"
#include "sim_printer.h"
#include "status_analysis.h"
#include "status_reply_format.h"
#include "status_summary.h"

namespace {

// Each row is one scenario and the summary expected for it. ReplyOf uses only name, steps, atMs
// and cutTo to play the scenario into a fresh simulated printer and take its reply; the
// parameterised test analyzes those bytes and compares the result with the remaining fields. The
// later tests build rows by hand just to obtain a reply, then check job data, text, counters or
// progress themselves. The notification tests add the spooler's side: a message is written, read
// back and applied to a JobInfo, which the analyzer then combines with the reply.
struct BenchState {
    const char* name;
    const char* steps;          // scenario text, loaded at 0 ms
    uint64_t atMs;              // when the reply is taken
    int cutTo;                  // keep only this many bytes of the reply; -1 whole
    std::vector<uint32_t> codes;  // the status lines' codes, in order
    uint16_t levelCode;
    bool error;                 // a line carries an error icon (118 or 32513)
    bool popUp;                 // the first line carries mark 114
};

const uint8_t kMaintenanceBlock[8] = {0x20, 0, 0, 0, 0, 0, 0, 0};

// Builds a new printer for every call, so no state carries over between rows. The scenario check
// is an EXPECT because gtest's ASSERT macros return void and cannot be used in a function that
// returns a value.
std::vector<uint8_t> ReplyOf(const BenchState& state)
{
    SimPrinter* printer = SimCreatePrinter("analyzer", 0);
    std::string error;
    EXPECT_TRUE(SimLoadScenario(printer, state.steps, 0, &error)) << error;
    // The row's name selects this step: its scenario text is empty, so the vendor command alone
    // brings about the state. Renaming the row without changing this string would leave the
    // printer idle.
    if (std::string(state.name) == "maintenance")
        SimVendorCommand(printer, 10, SimViaUsb, kMaintenanceBlock, sizeof(kMaintenanceBlock));
    // Step the model's clock up to the moment, as the bench's polling would.
    for (uint64_t t = 0; t < state.atMs; t += 100)
        SimPeekStatusReply(printer, t);
    // With atMs at 1500 the loop peeks at 0, 100 and so on up to 1400, and this call takes the
    // reply at 1500. With atMs at 0 the loop does not run and this is the only peek. The vector
    // owns its bytes, so it outlives the printer destroyed next.
    std::vector<uint8_t> reply = SimPeekStatusReply(printer, state.atMs);
    SimDestroyPrinter(printer);
    // The sign test comes first because -1 cast to size_t would be a huge number. A reply already
    // shorter than cutTo is left alone, not padded. In the table a cut at 20 bytes yields 1303 and
    // an unknown level, while cuts at 28 and 40 still yield the printer's state and level.
    if (state.cutTo >= 0 && reply.size() > static_cast<size_t>(state.cutTo))
        reply.resize(static_cast<size_t>(state.cutTo));
    return reply;
}

// Value-initialised, so active is false and the analyzer has only the reply to go on.
const JobInfo kNoJob = {};

// Makes UTF-16 text printable and comparable with plain literals. Each unit from 0x80 up becomes
// one '?', so typographic quotes show as '?' in the expected strings below. The text must be
// non-null and zero-terminated.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text; text++)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

class BenchStates : public testing::TestWithParam<BenchState> {};

TEST_P(BenchStates, SummaryFitsTheState)
{
    const BenchState& state = GetParam();
    std::vector<uint8_t> reply = ReplyOf(state);
    StatusAnalysis analysis;
    AnalyzeStatusReply(reply.data(), reply.size(), kNoJob, 77, &analysis);

    // Codes and the error flag are gathered over all lines and compared after the loop, so a
    // mismatch shows the whole list at once.
    std::vector<uint32_t> codes;
    bool error = false;
    for (size_t i = 0; i < analysis.lineCount; i++) {
        const StatusLine& line = analysis.lines[i];
        codes.push_back(line.code);
        EXPECT_NE(FindPictureFrames(line.code), nullptr) << state.name << ": code " << line.code;
        bool errorIcon = line.iconId == ErrorIconId || line.iconId == ErrorIconAltId;
        error = error || errorIcon;
        // Errors and operator conditions pop the window up; notices do not.
        if (errorIcon)
            EXPECT_EQ(line.mark, MarkAttention) << state.name;
        else
            EXPECT_TRUE(line.iconId == 117 || line.iconId == 120) << state.name << ": icon " << line.iconId;
        size_t length = std::char_traits<char16_t>::length(line.text);
        EXPECT_GT(length, 10u) << state.name;
        EXPECT_LE(length, StatusEntryTextMax) << state.name;
    }
    // Order counts: "cover open; offline; low level" must give 100, 220, 2000, although the cover
    // was opened before the printer went offline. The message looks at lineCount first, since it
    // is built even when there is no line to quote.
    EXPECT_EQ(codes, state.codes) << state.name << ": " << (analysis.lineCount ? Narrow(analysis.lines[0].text) : "");
    EXPECT_EQ(analysis.levelCode, state.levelCode) << state.name;
    EXPECT_EQ(error, state.error) << state.name;
    // Must be an ASSERT: the checks after it read lines[0], which means nothing when the count is
    // zero.
    ASSERT_GT(analysis.lineCount, 0u);
    // Separate from the error flag, because a paused printer pops the window up without an error
    // icon.
    EXPECT_EQ(analysis.lines[0].mark == MarkAttention, state.popUp) << state.name;
    const PictureFrameRow* row = FindPictureFrames(analysis.lines[0].code);
    // The picture follows the first line only; further lines, such as a low level notice, do not
    // change it.
    EXPECT_EQ(analysis.pictureId, row ? row->frames[0] : 0) << state.name;
    EXPECT_TRUE(LevelPercent(analysis.levelCode) >= 0 || analysis.levelCode == LevelCodeUnknown);
}

// Level 100 % gives 167; 8 % rounds to 10 % (110).
const BenchState kStates[] = {
    {"ready", "", 0, -1, {1201}, 167, false, false},
    {"receiving", "receive 2s", 500, -1, {1100}, 167, false, false},
    {"printing", "start 3 pages at 1 page/s", 1500, -1, {1104}, 167, false, false},
    {"job_done", "print 1 page at 1 page/s", 1500, -1, {1102}, 167, false, false},
    {"labels_out", "labels out", 100, -1, {120}, 167, true, true},
    {"labels_out_while_printing", "start 3 pages; wait 1.5s; labels out", 2000, -1, {120, 1107}, 167, true,
     true},
    {"cover_open", "cover open", 100, -1, {220}, 167, true, true},
    {"offline", "offline", 100, -1, {100}, 167, true, true},
    {"paused", "pause", 100, -1, {10}, 167, false, true},
    {"cancelling", "start 3 pages; wait 1s; cancel", 1200, -1, {2}, 167, false, false},
    {"maintenance", "", 500, -1, {1105}, 167, false, false},
    {"low_level", "low level", 100, -1, {1201, 2000}, 110, false, false},
    {"unknown_level", "level unknown", 100, -1, {1201, 11}, LevelCodeUnknown, false, false},
    {"offline_and_cover_open_low", "cover open; offline; low level", 100, -1, {100, 220, 2000}, 110, true, true},
    {"empty_reply", "reply size 0", 100, -1, {1303}, LevelCodeUnknown, false, false},
    {"cut_in_head", "", 100, 20, {1303}, LevelCodeUnknown, false, false},
    {"cut_labels_out", "labels out", 100, 40, {120}, 167, true, true},
    {"without_doc_dsc", "cover open", 100, 28, {220}, 167, true, true},
};

// The row names become part of the test names, so they must be unique and consist of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Analyzer, BenchStates, testing::ValuesIn(kStates),
                         [](const testing::TestParamInfo<BenchState>& info) { return std::string(info.param.name); });

TEST(Analyzer, ProgressPairAndHeadlineFollowTheJob)
{
    // At 1 page/s, 2500 ms gives two finished pages of four. The empty codes and the zero level
    // are placeholders that ReplyOf does not read.
    BenchState printing = {"printing", "start 4 pages at 1 page/s", 2500, -1, {}, 0, false, false};
    std::vector<uint8_t> reply = ReplyOf(printing);
    StatusAnalysis analysis;
    AnalyzeStatusReply(reply.data(), reply.size(), kNoJob, 0, &analysis);
    EXPECT_EQ(analysis.progressDone, 2);
    EXPECT_EQ(analysis.progressTotal, 4);
    EXPECT_EQ(analysis.pairFirst, 2);
    EXPECT_EQ(analysis.pairSecond, 4);
    EXPECT_EQ(analysis.headlineValue, 1);  // the printer's first job
    // The last counter passed in was 0, so a nonzero value has to come from the reply.
    EXPECT_NE(analysis.counter, 0u);
    EXPECT_EQ(analysis.labelChoice, 1);
    EXPECT_EQ(analysis.labelValue, 1);
}

TEST(Analyzer, UnreadableReplyKeepsTheLastCounter)
{
    StatusAnalysis analysis;
    // The bytes after the two letters are zero. Forty bytes is more than the 28 that suffice in
    // the table, so it is the content that makes this reply unreadable, not its length.
    const uint8_t garbage[40] = {'X', 'Y'};
    AnalyzeStatusReply(garbage, sizeof(garbage), kNoJob, 1234, &analysis);
    EXPECT_EQ(analysis.counter, 1234u);
    ASSERT_EQ(analysis.lineCount, 1u);
    EXPECT_EQ(analysis.lines[0].message, MsgReplyUnreadable);
    // No data at all gets a message of its own, distinct from data that cannot be read. The same
    // analysis object is reused, so the call must replace the earlier line.
    AnalyzeStatusReply(nullptr, 0, kNoJob, 1234, &analysis);
    EXPECT_EQ(analysis.lines[0].message, MsgNoData);
}

TEST(Analyzer, LinkStates)
{
    // The last case, 9, is none of the named states and must be reported like LinkFailed.
    // LinkWaiting is the one case here without a mark.
    struct Case {
        uint8_t state;
        uint32_t code;
        uint16_t mark;
    } cases[] = {{LinkFailed, 1301, MarkAttention}, {LinkNoData, 1303, MarkNotice},
                 {LinkWaiting, 1302, 0}, {LinkBusy, 1202, MarkNotice}, {9, 1301, MarkAttention}};
    for (const Case& c : cases) {
        StatusAnalysis analysis;
        AnalyzeLinkState(c.state, 5, &analysis);
        ASSERT_EQ(analysis.lineCount, 1u);
        // The state is a uint8_t, which a stream would print as a character; the cast makes the
        // failure message show its number.
        EXPECT_EQ(analysis.lines[0].code, c.code) << int(c.state);
        EXPECT_EQ(analysis.lines[0].mark, c.mark) << int(c.state);
        EXPECT_NE(FindPictureFrames(c.code), nullptr);
        EXPECT_EQ(analysis.levelCode, LevelCodeUnknown);
        // A link state brings no reply and thus no new counter, so the 5 passed in must come back.
        EXPECT_EQ(analysis.counter, 5u);
    }
}

// The page count is fixed at 3, which the test below expects again as progressTotal.
JobNotification Notification(JobEvent event, uint32_t jobId, const std::u16string& document)
{
    return MakeJobNotification(event, jobId, 3, document.data(), document.size());
}

TEST(Analyzer, JobNotificationNamesTheDocumentUntilTheJobEnds)
{
    uint8_t bytes[JobNotificationMaxSize];
    size_t size = WriteJobNotification(Notification(JobStarted, 42, u"Shipping labels"), bytes, sizeof(bytes));
    // "Shipping labels" has 15 characters of two bytes each, hence 30 bytes after the head.
    ASSERT_EQ(size, JobNotificationHeadSize + 30);
    EXPECT_EQ(bytes[12], size);  // its own length at offset 12
    JobNotification flagged = MakeJobNotification(JobSent, 42, 3, u"x", 1, JobFlagLmol);
    uint8_t other[JobNotificationMaxSize];
    JobNotification back;
    // The inner write runs before the read is entered, so other is filled by then and the returned
    // size is the length to read.
    ASSERT_TRUE(ReadJobNotification(other, WriteJobNotification(flagged, other, sizeof(other)), &back));
    EXPECT_EQ(back.flags, JobFlagLmol);
    EXPECT_EQ(back.event, JobSent);

    JobNotification read;
    ASSERT_TRUE(ReadJobNotification(bytes, size, &read));
    JobInfo job = {};
    ApplyJobNotification(read, &job);
    EXPECT_TRUE(job.active);
    EXPECT_EQ(job.jobId, 42u);

    BenchState printing = {"printing", "start 3 pages", 1500, -1, {}, 0, false, false};
    std::vector<uint8_t> reply = ReplyOf(printing);
    StatusAnalysis analysis;
    AnalyzeStatusReply(reply.data(), reply.size(), job, 0, &analysis);
    // The '?' on either side are the quotation marks as Narrow renders them.
    EXPECT_EQ(Narrow(analysis.lines[0].text), "Printing ?Shipping labels?.");
    EXPECT_EQ(analysis.headlineValue, 42);  // the spooler's number of the job

    // Announced but not yet started by the printer: the job's number and size.
    StatusAnalysis ready;
    std::vector<uint8_t> idle = ReplyOf(BenchState{"ready", "", 0, -1, {}, 0, false, false});
    AnalyzeStatusReply(idle.data(), idle.size(), job, 0, &ready);
    // The same idle reply without a job gives 1201; the active job alone turns it into 1101.
    EXPECT_EQ(ready.lines[0].code, 1101u);
    EXPECT_EQ(ready.headlineValue, 42);
    EXPECT_EQ(ready.progressTotal, 3);

    // The end message carries the same job number as the start. The reply analyzed next is the old
    // one, still printing, so the change to the general sentence comes from the job alone.
    ApplyJobNotification(Notification(JobEnded, 42, u""), &job);
    EXPECT_FALSE(job.active);
    AnalyzeStatusReply(reply.data(), reply.size(), job, 0, &analysis);
    EXPECT_EQ(Narrow(analysis.lines[0].text), "The printer is printing.");
}

TEST(Analyzer, LongDocumentNameIsShortenedToFitTheLine)
{
    JobInfo job = {};
    ApplyJobNotification(Notification(JobStarted, 1, std::u16string(400, u'x')), &job);
    BenchState printing = {"printing", "start 3 pages", 1500, -1, {}, 0, false, false};
    std::vector<uint8_t> reply = ReplyOf(printing);
    StatusAnalysis analysis;
    AnalyzeStatusReply(reply.data(), reply.size(), job, 0, &analysis);
    std::u16string text = analysis.lines[0].text;
    // The shortened text fills the line exactly, so no room is given away.
    EXPECT_EQ(text.size(), StatusEntryTextMax);
    EXPECT_NE(text.find(u'\u2026'), std::u16string::npos);
    // The closing quotation mark and the full stop survive, which means the name is cut and not
    // the end of the sentence.
    EXPECT_EQ(text.substr(text.size() - 2), u"\u201D.");
}

TEST(Analyzer, MalformedNotificationsAreRefused)
{
    uint8_t bytes[JobNotificationMaxSize];
    size_t size = WriteJobNotification(Notification(JobStarted, 7, u"doc"), bytes, sizeof(bytes));
    JobNotification read;
    EXPECT_FALSE(ReadJobNotification(bytes, size - 1, &read));    // length disagrees with the field
    EXPECT_FALSE(ReadJobNotification(bytes, 10, &read));          // shorter than the head
    EXPECT_FALSE(ReadJobNotification(bytes, 2000, &read));        // longer than a mailslot message
    // Only the event byte is changed and the true size is passed again, so the length check cannot
    // be what refuses the message.
    bytes[6] = 9;                                                 // no such event
    EXPECT_FALSE(ReadJobNotification(bytes, size, &read));
}

// Document names up to the format's limit are read; a 1024-byte message has room
// for two characters more, which must be refused rather than read past the record.
TEST(Analyzer, DocumentNamesLongerThanTheLimitAreRefused)
{
    const struct {
        size_t chars;
        bool read;
    } cases[] = {{0, true}, {JobDocumentMaxChars, true}, {497, false}, {498, false}};
    for (const auto& c : cases) {
        size_t length = JobNotificationHeadSize + 2 * c.chars;
        // The vector is exactly as long as the message, and the nonzero filler stands in for the
        // name.
        std::vector<uint8_t> bytes(length, 'y');
        uint8_t head[JobNotificationMaxSize];
        // MakeJobNotification shortens long names, so an overlong message has to be made by hand:
        // a valid head is written for an empty name, then its length and character count are
        // patched.
        ASSERT_EQ(WriteJobNotification(Notification(JobStarted, 9, u""), head, sizeof(head)),
                  JobNotificationHeadSize);
        std::copy(head, head + JobNotificationHeadSize, bytes.begin());
        // Both fields are stored low byte first: a length of 1000 (0x03E8) becomes E8 03. They
        // must agree with each other, or the message could be refused for the mismatch instead of
        // the long name.
        bytes[12] = static_cast<uint8_t>(length);
        bytes[13] = static_cast<uint8_t>(length >> 8);
        bytes[24] = static_cast<uint8_t>(c.chars);
        bytes[25] = static_cast<uint8_t>(c.chars >> 8);
        // Keeps the overlong cases meaningful: they still fit a message, so the total size is no
        // ground for refusing them.
        ASSERT_LE(length, JobNotificationMaxSize) << c.chars;
        auto read = std::make_unique<JobNotification>();
        EXPECT_EQ(ReadJobNotification(bytes.data(), length, read.get()), c.read) << c.chars << " characters";
        if (c.read) {
            EXPECT_EQ(read->documentChars, c.chars);
            auto job = std::make_unique<JobInfo>();
            ApplyJobNotification(*read, job.get());
            EXPECT_EQ(job->documentChars, c.chars);
            // At the limit this index is JobDocumentMaxChars itself, so the array needs one
            // element beyond the limit for the terminator.
            EXPECT_EQ(job->document[c.chars], 0);
        }
    }
    // The writer keeps to the same limit.
    std::u16string longest(JobDocumentMaxChars + 2, u'z');
    JobNotification tooLong = Notification(JobStarted, 9, longest);
    EXPECT_EQ(tooLong.documentChars, JobDocumentMaxChars);
}

TEST(Analyzer, EveryMessageHasATopicAndFittingTextsInEachLanguage)
{
    for (int m = 0; m < StatusMessageCount; m++) {
        const StatusMessageInfo& info = MessageInfo(static_cast<StatusMessage>(m));
        EXPECT_NE(FindPictureFrames(info.code), nullptr) << m;
        EXPECT_EQ(info.topic[0], '/') << m;
        for (int l = 0; l < CatalogLanguageCount; l++) {
            size_t length = std::char_traits<char16_t>::length(info.text[l]);
            // The value text of the catalogue follows codes of 2000 and more.
            size_t room = StatusEntryTextMax - (CodeShowsValue(info.code) ? 16 : 0);
            EXPECT_LE(length, room) << m << " language " << l;
            // Language 0 is the reference: a message has a document text in every language or in
            // none.
            EXPECT_EQ(info.documentText[0] == nullptr, info.documentText[l] == nullptr) << m;
            if (info.documentText[l]) {
                std::u16string named = info.documentText[l];
                EXPECT_NE(named.find(u"%s"), std::u16string::npos) << m;
                // The two characters of "%s" give way to the name, for which at least 10 must
                // remain. A template of 14 characters thus counts as 14 - 2 + 10 = 22.
                EXPECT_LE(named.size() - 2 + 10, StatusEntryTextMax) << m << ": room for a short name";
            }
        }
    }
}

TEST(Analyzer, LinesFollowTheLanguage)
{
    StatusAnalysis analysis;
    AnalyzeLinkState(LinkFailed, 0, &analysis, CatalogGerman);
    // Both expected sentences are 28 characters long; only this opening is compared, so the text
    // may go on after it.
    EXPECT_EQ(Narrow(analysis.lines[0].text).substr(0, 28), "Der Drucker antwortet nicht.");
    AnalyzeLinkState(LinkFailed, 0, &analysis, CatalogEnglish);
    EXPECT_EQ(Narrow(analysis.lines[0].text).substr(0, 28), "The printer does not answer.");
}

TEST(Analyzer, LevelCodes)
{
    EXPECT_EQ(LevelCodeForPercent(100), 167);
    EXPECT_EQ(LevelCodeForPercent(94), 166);
    EXPECT_EQ(LevelCodeForPercent(8), 110);
    EXPECT_EQ(LevelCodeForPercent(4), 109);
    // An empty supply shares the lowest code with 4 %, so the two cannot be told apart from the
    // code.
    EXPECT_EQ(LevelCodeForPercent(0), 109);
    EXPECT_EQ(LevelCodeForPercent(200), 167);
    // 0xFF is also above 100, so it must be recognised as unknown before larger values are limited
    // to 100 %, as 200 is.
    EXPECT_EQ(LevelCodeForPercent(0xFF), LevelCodeUnknown);
}

}  // namespace
