// How far a cancel of the printing job has come (MonitorContext.cancelState, which
// both threads change with interlocked operations). Plain C++.
#pragma once

#include <cstdint>

enum CancelState : int32_t {
    Idle = 0,
    CancelRequested = 1,  // the user confirmed the cancel prompt
    UserAnswered = 2,     // the user declined it, or command 40021 is about to prompt
    CancelSent = 3,       // the pipe client has sent the cancel to the service
};
