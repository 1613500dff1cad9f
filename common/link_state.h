// Why no status came, in the two forms the system passes it on:
// - LinkReport: the poll worker's report to the monitor's window (the wParam of
//   its link-state message, and what a status-pipe reply without status means);
//   the port library's own failure reasons 0..2 are reports as they stand;
// - LinkState: the byte the analyzer is given (GetCommandData kind 2), which adds
//   "waiting", shown while a direct read runs long.
// LinkStateOfReport is the one mapping from the first to the second.
#pragma once

#include <cstdint>

enum LinkState : uint8_t { LinkFailed = 0, LinkNoData = 1, LinkWaiting = 2, LinkBusy = 3 };

enum LinkReport : unsigned { ReportLinkFailed = 0, ReportNoData = 1, ReportPortBusy = 2 };

// The analyzer's byte for a report; false for a value that is no report (the
// window then analyses nothing).
inline bool LinkStateOfReport(unsigned report, LinkState* state)
{
    switch (report) {
    case ReportLinkFailed:
        *state = LinkFailed;
        return true;
    case ReportNoData:
        *state = LinkNoData;
        return true;
    case ReportPortBusy:
        *state = LinkBusy;
        return true;
    default:
        return false;
    }
}
