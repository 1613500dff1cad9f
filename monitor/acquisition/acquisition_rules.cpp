// Direct-path decisions of the poll worker.
#include "acquisition_rules.h"

#include <algorithm>

unsigned OpenFailureLinkState(int result)
{
    // Negated as unsigned so that the most negative result cannot overflow.
    return result < 0 ? 0u - static_cast<unsigned>(result) : static_cast<unsigned>(result);
}

DirectReadOutcome DecideDirectRead(int result, uint32_t count, bool* lastReadFailed)
{
    DirectReadOutcome outcome{DirectReadOutcome::Nothing, 0, 0, false};
    if (result == -1) {  // the port is in use elsewhere: busy, the last read's fate stays
        outcome.kind = DirectReadOutcome::LinkState;
        outcome.linkState = ReportPortBusy;
        return outcome;
    }
    if (result == 1 && count == 0) {
        outcome.kind = DirectReadOutcome::LinkState;
        outcome.linkState = ReportLinkFailed;
        *lastReadFailed = true;
        return outcome;
    }
    if (result == 0) {
        outcome.kind = DirectReadOutcome::LinkState;
        outcome.linkState = count;  // the port library's reason is a report as it stands
        *lastReadFailed = true;
        return outcome;
    }
    outcome.exchanged = true;
    if (count != 0) {
        outcome.kind = DirectReadOutcome::StatusBytes;
        outcome.count = std::min<size_t>(count, StatusBufferSize);
        *lastReadFailed = false;
    }
    return outcome;
}

uint32_t NotificationLengthField(const uint8_t* block)
{
    return uint32_t(block[12]) | uint32_t(block[13]) << 8 | uint32_t(block[14]) << 16 |
           uint32_t(block[15]) << 24;
}
