// The status kind, the printer-command tests and the job-end decision over a
// status reply's bytes.
#include "reply_rules.h"

#include <cstring>

namespace {

constexpr size_t StatusKindOffset = 4;
constexpr size_t CommandLockOffset = 24;
constexpr uint8_t DocTag[4] = {0x44, 0x4F, 0x43, 0x3A};  // "DOC:"
constexpr uint8_t DscTag[4] = {0x44, 0x53, 0x43, 0x3A};  // "DSC:"

// Offset of the first tag at or after `from`, or `length` when there is none.
size_t FindTag(const uint8_t* reply, size_t length, size_t from, const uint8_t (&tag)[4])
{
    for (size_t i = from; i + sizeof(tag) <= length; ++i)
        if (std::memcmp(reply + i, tag, sizeof(tag)) == 0)
            return i;
    return length;
}

// Item codes of the DOC: section that still let the maintenance command run.
bool IsQuietItemCode(uint8_t code)
{
    switch (code) {
    case 0x00: case 0x40: case 0x43: case 0x71: case 0x72: case 0x73:
    case 0x90: case 0x91: case 0x92:
        return true;
    default:
        return false;
    }
}

}  // namespace

int ReplyStatusKind(const uint8_t* reply, size_t length)
{
    if (reply == nullptr || length <= StatusKindOffset)
        return NoStatusKind;
    return reply[StatusKindOffset];
}

ReplyMenuState ReadReplyMenuState(const uint8_t* reply, size_t length)
{
    ReplyMenuState state = {false, false};
    if (reply == nullptr || length <= CommandLockOffset)
        return state;
    int kind = reply[StatusKindOffset];
    bool unlocked = reply[CommandLockOffset] == 0;
    state.targetCommandsAllowed = unlocked && kind == KindStopped;

    bool quiet = unlocked && (kind == KindReady || kind == KindBusy || kind == KindStopped || kind == KindCancelling);
    size_t doc = FindTag(reply, length, 0, DocTag);
    if (doc == length)
        return state;
    size_t items = doc + sizeof(DocTag);
    size_t dsc = FindTag(reply, length, items, DscTag);
    size_t dscValue = dsc + sizeof(DscTag);
    if (dsc == length || dscValue >= length)
        return state;
    for (size_t item = items; quiet && item < dsc; item += 2)
        quiet = IsQuietItemCode(reply[item]);
    state.maintenanceAllowed = quiet && reply[dscValue] == 0;
    return state;
}

bool JobEndReportedAfter(uint32_t oldJobId, uint32_t newJobId, bool reported)
{
    if (newJobId != 0)
        return false;
    return reported || oldJobId != 0;
}

JobEndActions DecideJobEnd(const JobState& state, int statusKind, bool summaryHasError)
{
    JobEndActions actions = {false, false, false, false};
    bool noJob = state.currentJobId == 0;
    bool jobEnded = (state.lastStatusKind != KindReady && state.lastStatusKind != KindOffline) || state.errorShown ||
                    state.jobEndSeen;
    bool cancelGoing = state.cancelState == CancelRequested || state.cancelState == CancelSent;
    switch (statusKind) {
    case KindReady:
        if (!state.promptOpen) {
            if (noJob && jobEnded)
                actions.jobFinished = true;
            if (!noJob && state.lmolMode && !state.cancelEnabled)
                actions.enableCancel = true;
        }
        if (cancelGoing || (state.cancelState == UserAnswered && noJob))
            actions.jobFinished = true;
        break;
    // A cancel the user confirmed keeps the button off until the job ends, even
    // while the printer still reports the job: a second press would send it again.
    case KindBusy:
    case KindPrinting:
        actions.enableCancel = !state.cancelEnabled && !cancelGoing;
        break;
    case KindStopped:
        actions.enableCancel = !cancelGoing;
        break;
    case KindCancelling:
        actions.disableCancel = state.cancelEnabled;
        break;
    case KindOffline:
        if (!state.promptOpen && noJob && jobEnded)
            actions.jobFinished = true;
        if (cancelGoing || (state.cancelState == UserAnswered && state.errorShown && noJob))
            actions.jobFinished = true;
        break;
    default:
        break;
    }
    if (actions.jobFinished) {
        actions.disableCancel = true;
        actions.closeMonitor = !summaryHasError && !state.startedByUser;
    }
    return actions;
}
