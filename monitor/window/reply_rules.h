// What the main window reads in a printer's status reply itself (the rest is the
// analyzer's): the status kind, the command lock byte and the DOC:/DSC: sections
// that decide which printer commands the menu offers, and the job-end decision
// that closes a monitor started by the language monitor. Plain C++: no Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cancel_state.h"
#include "status_kind.h"

// Status kind of a reply (byte 4); NoStatusKind when the reply is too short to
// carry one. Kinds above KindOffline change nothing.
constexpr int NoStatusKind = -1;
int ReplyStatusKind(const uint8_t* reply, size_t length);

// Which printer commands a reply allows.
struct ReplyMenuState {
    bool targetCommandsAllowed;  // 40018 and 40020: KindStopped and the lock byte 0
    bool maintenanceAllowed;     // 40021: the DOC:/DSC: test
};

// Reads the menu state of a reply of `length` bytes; never reads past them. A reply
// without "DOC:", without "DSC:" after it, or without the byte after "DSC:" allows
// no maintenance command; so does a reply too short for the lock byte.
ReplyMenuState ReadReplyMenuState(const uint8_t* reply, size_t length);

// The job and cancel state the decision reads, as it stands when a reply arrives.
struct JobState {
    uint8_t lastStatusKind;  // kind of the previous reply
    uint32_t currentJobId;   // 0: no job known
    bool errorShown;         // the summary before the previous analysis held an error entry
    bool promptOpen;         // a printer-command prompt is open
    bool lmolMode;
    bool cancelEnabled;      // the cancel button is enabled
    CancelState cancelState;
    bool startedByUser;
    bool jobEndSeen;         // the job id went back to 0 and no job end has followed yet
};

// Whether a job's end stands reported once WM_APP+8 moves the job id from
// `oldJobId` to `newJobId`: a known job whose id goes back to 0 has ended (until a
// job end clears it); a new id starts another job.
bool JobEndReportedAfter(uint32_t oldJobId, uint32_t newJobId, bool reported);

// What the window does for one reply before it analyses it. Messages are posted in
// the order of the fields: enable the cancel button, disable it, close.
struct JobEndActions {
    bool enableCancel;   // post WM_APP+3 with 1
    bool disableCancel;  // post WM_APP+3 with 0
    bool jobFinished;    // the job display ends: cancelState Idle, the button off
    bool closeMonitor;   // post WM_APP+4: a language-monitor start whose job ended cleanly
};

// The job-end decision for a reply of `statusKind`. `summaryHasError` tells whether
// the summary (still from before this reply's analysis) holds an error entry.
// Every test reads the state as it was when the reply arrived. A job counts as
// ended when the previous kind was neither ready nor offline, when an error entry was shown,
// or when the job's end was reported (jobEndSeen): a job whose end is reported
// after the printer went back to ready ends with the next ready or offline reply.
JobEndActions DecideJobEnd(const JobState& state, int statusKind, bool summaryHasError);
