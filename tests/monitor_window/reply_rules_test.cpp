// The status reply tests of the main window: status kind, the printer-command
// menu state (lock byte, DOC:/DSC: walk) and the job-end decision.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "reply_rules.h"

namespace {

// A reply with the head fields the window reads and, unless left out, the DOC:
// items and the DSC: byte at offset 28.
struct ReplyShape {
    // Goes to byte 4 of the reply, right after the four-byte code.
    uint8_t kind;
    // Goes to byte 24; any section starts after the head, at byte 28.
    uint8_t lock;
    std::vector<uint8_t> docItems;  // code, value pairs
    int dscValue;                   // -1: no DSC: tag
    bool withDoc;
};

// Puts the sections directly behind the 28-byte head, then pads with zeros up to size. Padding
// only ever lengthens the reply, so a size of 0 gives one that ends exactly with its last section.
std::vector<uint8_t> MakeReply(const ReplyShape& shape, size_t size = 64)
{
    std::vector<uint8_t> reply(28, 0);
    reply[4] = shape.kind;
    reply[24] = shape.lock;
    if (shape.withDoc) {
        const char doc[] = "DOC:";
        // Four bytes are copied, which leaves out the literal's terminator; a zero here would be
        // taken for the first item.
        reply.insert(reply.end(), doc, doc + 4);
        reply.insert(reply.end(), shape.docItems.begin(), shape.docItems.end());
    }
    if (shape.dscValue >= 0) {
        const char dsc[] = "DSC:";
        reply.insert(reply.end(), dsc, dsc + 4);
        reply.push_back(static_cast<uint8_t>(shape.dscValue));
    }
    if (reply.size() < size)
        reply.resize(size, 0);
    return reply;
}

TEST(ReplyStatusKind, NeedsFiveBytes)
{
    // The kind is the fifth byte, so a reply of four bytes has none and gives NoStatusKind, as an
    // empty one does.
    uint8_t bytes[5] = {0, 0, 0, 0, 3};
    EXPECT_EQ(NoStatusKind, ReplyStatusKind(nullptr, 0));
    EXPECT_EQ(NoStatusKind, ReplyStatusKind(bytes, 4));
    EXPECT_EQ(3, ReplyStatusKind(bytes, 5));
}

struct MenuCase {
    const char* name;
    ReplyShape shape;
    bool targetAllowed;
    bool maintenanceAllowed;
};

class ReplyMenuStateTest : public testing::TestWithParam<MenuCase> {};

TEST_P(ReplyMenuStateTest, FollowsKindLockAndSections)
{
    const MenuCase& c = GetParam();
    std::vector<uint8_t> reply = MakeReply(c.shape);
    ReplyMenuState state = ReadReplyMenuState(reply.data(), reply.size());
    EXPECT_EQ(c.targetAllowed, state.targetCommandsAllowed);
    EXPECT_EQ(c.maintenanceAllowed, state.maintenanceAllowed);
}

// Code and value pairs that leave the maintenance commands allowed. The cases below change one
// thing at a time around this list.
const std::vector<uint8_t> QuietItems = {0x40, 1, 0x43, 80, 0x71, 0, 0x72, 3, 0x73, 0,
                                         0x90, 0, 0x91, 0, 0x92, 9, 0x00, 0};

// Target commands need kind 3 and an unlocked reply. Maintenance is also allowed for kinds 0, 1
// and 4, but needs both tags, no blocking item and a DSC: value of 0. A missing tag grays the menu
// rather than counting as quiet. An empty item list is quiet, and an item code whose value is
// missing does not stop the DSC: tag behind it from being found. The names become part of the test
// names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyMenuStateTest,
    testing::Values(
        MenuCase{"stopped_unlocked", {3, 0, QuietItems, 0, true}, true, true},
        MenuCase{"stopped_locked", {3, 1, QuietItems, 0, true}, false, false},
        MenuCase{"printing", {2, 0, QuietItems, 0, true}, false, false},
        MenuCase{"busy_quiet", {1, 0, QuietItems, 0, true}, false, true},
        MenuCase{"ready_quiet", {0, 0, QuietItems, 0, true}, false, true},
        MenuCase{"cancelling_quiet", {4, 0, QuietItems, 0, true}, false, true},
        MenuCase{"offline", {5, 0, QuietItems, 0, true}, false, false},
        MenuCase{"labels_out_item", {1, 0, {0x43, 80, 0x41, 0}, 0, true}, false, false},
        MenuCase{"maintenance_running", {1, 0, QuietItems, 1, true}, false, false},
        MenuCase{"no_items", {0, 0, {}, 0, true}, false, true},
        MenuCase{"no_doc_tag", {0, 0, {}, 0, false}, false, false},
        MenuCase{"no_dsc_tag", {0, 0, QuietItems, -1, true}, false, false},
        MenuCase{"odd_item_bytes", {0, 0, {0x40, 1, 0x43}, 0, true}, false, true}),
    [](const testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

TEST(ReplyMenuState, ShortRepliesAllowNothing)
{
    // At its full length this reply allows both kinds of command, so a refusal below comes from
    // the length alone.
    std::vector<uint8_t> reply = MakeReply({3, 0, QuietItems, 0, true});
    // Empty, just long enough for the kind, and one byte short of the lock byte at offset 24.
    for (size_t length : {0u, 5u, 24u}) {
        ReplyMenuState state = ReadReplyMenuState(reply.data(), length);
        EXPECT_FALSE(state.targetCommandsAllowed) << length;
        EXPECT_FALSE(state.maintenanceAllowed) << length;
    }
}

// Each reply sits at the end of its own allocation, so a read past it shows under
// the sanitizer.
bool MaintenanceAllowedExact(const std::vector<uint8_t>& bytes)
{
    // The allocation has exactly the reply's size. A vector may own spare capacity behind its
    // data, where a read past the end could go unnoticed.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return ReadReplyMenuState(copy.get(), bytes.size()).maintenanceAllowed;
}

TEST(ReplyMenuState, SectionsCutAtTheEndAreNotReadPast)
{
    // Size 0 turns the padding off, so the last byte is the DSC: value and each cut removes real
    // content.
    std::vector<uint8_t> whole = MakeReply({0, 0, QuietItems, 0, true}, 0);
    ASSERT_TRUE(MaintenanceAllowedExact(whole));
    // Cut inside the DSC: value, the DSC: tag and the DOC: items: grayed, no overread.
    for (size_t cut = 1; cut <= 4 + 1 + QuietItems.size(); ++cut) {
        std::vector<uint8_t> shorter(whole.begin(), whole.end() - static_cast<long>(cut));
        EXPECT_FALSE(MaintenanceAllowedExact(shorter)) << cut;
    }
}

TEST(ReplyMenuState, FirstDscAfterDocCounts)
{
    // A DSC: before DOC: is ignored; the first one after it decides.
    std::vector<uint8_t> reply(28, 0);
    // The literal is split after \x01 because the D that follows is also a hex digit and would
    // otherwise become part of the escape. It holds 4 + 1 + 4 + 2 + 4 = 15 bytes, and the ignored
    // first section carries a 1, which would gray the menu if it were used.
    const char* tail = "DSC:\x01" "DOC:\x40\x01" "DSC:";
    reply.insert(reply.end(), tail, tail + 15);
    // This 0 is the value of the deciding section; the 1 in the section added after it must have
    // no effect.
    reply.push_back(0);
    reply.insert(reply.end(), {'D', 'S', 'C', ':', 1});
    EXPECT_TRUE(ReadReplyMenuState(reply.data(), reply.size()).maintenanceAllowed);
}

TEST(JobEndReportedAfter, AKnownJobIdBackToZero)
{
    // Only a step from a known id to 0 sets the flag. Once set, it lasts while the id stays 0 and
    // is cleared by any new id that is not 0, so the end of one job is not carried over to the
    // next.
    const struct {
        uint32_t oldJobId, newJobId;
        bool reported, expected;
    } cases[] = {
        {7, 0, false, true},   // the job's end
        {0, 0, false, false},  // no job was known
        {0, 0, true, true},    // a repeated end keeps it
        {7, 5, true, false},   // another job starts
        {0, 7, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, JobEndReportedAfter(c.oldJobId, c.newJobId, c.reported))
            << c.oldJobId << " -> " << c.newJobId << " reported " << c.reported;
}

// The common starting state: the last kind was 2, no cancel is under way, and all other fields are
// zero or false. A reply of kind 0 or 5 is therefore a change of kind and ends the job.
JobState LanguageMonitorStart()
{
    JobState state = {};
    state.lastStatusKind = 2;
    state.cancelState = Idle;
    return state;
}

// The state before a reply, the reply's kind, whether the new summary contains an error, and the
// actions that must result.
struct JobCase {
    const char* name;
    JobState state;
    int kind;
    bool summaryHasError;
    JobEndActions expected;
};

class JobEndTest : public testing::TestWithParam<JobCase> {};

TEST_P(JobEndTest, Decides)
{
    const JobCase& c = GetParam();
    JobEndActions actions = DecideJobEnd(c.state, c.kind, c.summaryHasError);
    EXPECT_EQ(c.expected.enableCancel, actions.enableCancel);
    EXPECT_EQ(c.expected.disableCancel, actions.disableCancel);
    EXPECT_EQ(c.expected.jobFinished, actions.jobFinished);
    EXPECT_EQ(c.expected.closeMonitor, actions.closeMonitor);
}

// Works on a copy, so each case changes only its own state. The lambdas capture nothing, which
// lets them be passed as plain function pointers.
JobState With(JobState state, void (*change)(JobState&))
{
    change(state);
    return state;
}

// These sets are filled by position and so depend on the field order of JobEndActions. Finish and
// FinishAndClose differ in the last flag alone.
const JobEndActions Nothing = {false, false, false, false};
const JobEndActions Finish = {false, true, true, false};
const JobEndActions FinishAndClose = {false, true, true, true};
const JobEndActions Enable = {true, false, false, false};
const JobEndActions Disable = {false, true, false, false};

// A finished job closes the monitor unless the summary has an error or the user started it. Kinds
// 1 and 2 enable cancelling only if it is off, while kind 3 asks for it even when it is on. After
// a cancel was requested or sent, the cases for kinds 1 to 3 do nothing, so the command cannot be
// given twice; a declined one allows it again. Kind 4 disables cancelling if it is on, and an
// unknown or missing kind changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobEndTest,
    testing::Values(
        JobCase{"job_done_closes", LanguageMonitorStart(), 0, false, FinishAndClose},
        JobCase{"offline_after_job_closes", LanguageMonitorStart(), 5, false, FinishAndClose},
        JobCase{"error_entry_keeps_open", LanguageMonitorStart(), 0, true, Finish},
        JobCase{"second_ready_in_a_row", With(LanguageMonitorStart(), [](JobState& s) { s.lastStatusKind = 0; }), 0,
                false, Nothing},
        JobCase{"job_end_reported_after_ready_closes",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         s.lastStatusKind = 0;
                         // Kind 0 after kind 0 does nothing by itself, as the case before shows.
                         // The reported job end takes the place of the missing change of kind.
                         s.jobEndSeen = true;
                     }),
                0, false, FinishAndClose},
        JobCase{"job_end_reported_offline_with_error_stays",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         // The same with kind 5 repeated, but the error in the summary leaves the
                         // monitor open while the job still counts as finished.
                         s.lastStatusKind = 5;
                         s.jobEndSeen = true;
                     }),
                5, true, Finish},
        JobCase{"job_end_reported_waits_for_the_prompt",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         s.lastStatusKind = 0;
                         s.jobEndSeen = true;
                         // An open prompt holds back even a reported job end. The flag stays in
                         // the state, so the end can still be acted on once the prompt is gone.
                         s.promptOpen = true;
                     }),
                0, false, Nothing},
        JobCase{"job_end_reported_printer_still_printing",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         // A reported end does not finish the job while the kind is 2. Cancelling
                         // is already on, so there is nothing to enable either.
                         s.jobEndSeen = true;
                         s.cancelEnabled = true;
                     }),
                2, false, Nothing},
        JobCase{"error_shown_counts_as_ended",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         s.lastStatusKind = 0;
                         // An error that was shown has the same effect as a reported end: kind 0
                         // finishes the job although the kind did not change.
                         s.errorShown = true;
                     }),
                0, false, FinishAndClose},
        JobCase{"user_start_never_closes", With(LanguageMonitorStart(), [](JobState& s) { s.startedByUser = true; }), 0,
                false, Finish},
        JobCase{"lmol_job_enables_cancel",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         // In this mode a job id other than 0 means that the job is still known,
                         // so kind 0 does not end it. Cancelling is switched on instead, as for a
                         // busy printer.
                         s.lmolMode = true;
                         s.currentJobId = 5;
                     }),
                0, false, Enable},
        JobCase{"lmol_job_cancel_already_on",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         s.lmolMode = true;
                         s.currentJobId = 5;
                         // With cancelling already on, the same job needs no action.
                         s.cancelEnabled = true;
                     }),
                0, false, Nothing},
        JobCase{"prompt_open_holds_the_job_end", With(LanguageMonitorStart(), [](JobState& s) { s.promptOpen = true; }),
                0, false, Nothing},
        JobCase{"cancel_sent_finishes_under_prompt",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         s.promptOpen = true;
                         // A cancel that was sent outweighs the open prompt, which would otherwise
                         // hold the job end back. The job id does not hold it either, since
                         // lmolMode is off here.
                         s.cancelState = CancelSent;
                         s.currentJobId = 7;
                     }),
                0, false, FinishAndClose},
        JobCase{"cancel_requested_offline",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         s.lastStatusKind = 5;
                         // A requested cancel finishes the job on a repeated kind 5, with neither
                         // a change of kind nor a reported end.
                         s.cancelState = CancelRequested;
                     }),
                5, false, FinishAndClose},
        JobCase{"declined_then_ready",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         s.lastStatusKind = 0;
                         // After the user has answered the prompt, a repeated kind 0 is enough to
                         // finish and close.
                         s.cancelState = UserAnswered;
                     }),
                0, false, FinishAndClose},
        JobCase{"declined_then_offline_without_error",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         s.lastStatusKind = 5;
                         // With kind 5 the answer alone is not enough: nothing happens until an
                         // error has been shown, as the next case has it.
                         s.cancelState = UserAnswered;
                     }),
                5, false, Nothing},
        JobCase{"declined_then_offline_with_error",
                With(LanguageMonitorStart(),
                     [](JobState& s) {
                         s.lastStatusKind = 5;
                         s.cancelState = UserAnswered;
                         // The shown error lets the job finish, while the error in the current
                         // summary keeps the monitor open, so the result is Finish and not
                         // FinishAndClose.
                         s.errorShown = true;
                     }),
                5, true, Finish},
        JobCase{"busy_enables_cancel", LanguageMonitorStart(), 1, false, Enable},
        JobCase{"printing_cancel_already_on", With(LanguageMonitorStart(), [](JobState& s) { s.cancelEnabled = true; }),
                2, false, Nothing},
        JobCase{"stopped_always_enables", With(LanguageMonitorStart(), [](JobState& s) { s.cancelEnabled = true; }), 3,
                false, Enable},
        JobCase{"printing_after_a_confirmed_cancel",
                With(LanguageMonitorStart(), [](JobState& s) { s.cancelState = CancelRequested; }), 2, false, Nothing},
        JobCase{"busy_after_a_cancel_sent",
                With(LanguageMonitorStart(), [](JobState& s) { s.cancelState = CancelSent; }), 1, false, Nothing},
        JobCase{"stopped_after_a_cancel_sent",
                With(LanguageMonitorStart(), [](JobState& s) { s.cancelState = CancelSent; }), 3, false, Nothing},
        JobCase{"printing_after_a_declined_cancel",
                With(LanguageMonitorStart(), [](JobState& s) { s.cancelState = UserAnswered; }), 2, false, Enable},
        JobCase{"cancelling_disables", With(LanguageMonitorStart(), [](JobState& s) { s.cancelEnabled = true; }), 4,
                false, Disable},
        JobCase{"cancelling_already_off", LanguageMonitorStart(), 4, false, Nothing},
        JobCase{"unknown_kind", LanguageMonitorStart(), 6, false, Nothing},
        JobCase{"no_kind", LanguageMonitorStart(), NoStatusKind, false, Nothing}),
    [](const testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

}  // namespace
