// Decisions of the poll worker that need no window: what a direct port open or
// read tells the main window, and which mailslot messages are passed on and how
// many in one cycle.
// Plain C++: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link_state.h"

constexpr size_t StatusBufferSize = 4096;     // one direct read
constexpr size_t NotificationMaxSize = 1024;  // the largest language-monitor notification

// The MsgLinkState wParam for a failed WRQOpenPort (result 0 or below): the
// absolute value of the result.
unsigned OpenFailureLinkState(int result);

// What to tell the main window after a direct read returned `result` with `count`
// bytes, and how lastReadFailed changes.
struct DirectReadOutcome {
    enum Kind { Nothing, StatusBytes, LinkState } kind;
    unsigned linkState;  // a LinkReport: the MsgLinkState wParam
    size_t count;        // StatusBytes: bytes to hand over (at most 4096)
    bool exchanged;      // the read ended normally (FetchStatus then returns 1)
};
DirectReadOutcome DecideDirectRead(int result, uint32_t count, bool* lastReadFailed);

// A notification longer than NotificationMaxSize is not one the analyzer can take:
// it is read (so the mailslot moves on) and dropped.
constexpr bool NotificationFits(uint32_t size)
{
    return size <= NotificationMaxSize;
}

// How many mailslot messages one poll cycle reads: a flood of notifications is
// spread over later cycles (the mailslot keeps them, in order) and never takes the
// room the cycle's status needs on its way to the window.
constexpr size_t NotificationsPerCycle = 16;
// The listener reads no further once this many blocks wait for the window; the
// window's backlog holds 64, so the status always finds room.
constexpr size_t NotificationBacklogLimit = 32;

// Whether the listener may read one more message in this cycle, `readThisCycle`
// messages read so far and `blocksWaiting` blocks not yet handled by the window.
constexpr bool MayReadNotification(size_t readThisCycle, size_t blocksWaiting)
{
    return readThisCycle < NotificationsPerCycle && blocksWaiting < NotificationBacklogLimit;
}

// The notification's own 32-bit length field (little-endian, at byte offset 12),
// which the analyzer is given. `block` is a notification block of at least
// NotificationMaxSize bytes, zero past the message, so the field can always be read.
uint32_t NotificationLengthField(const uint8_t* block);
