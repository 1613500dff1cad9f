// The status kind, byte 4 of a printer's status reply: the printer's state as far
// as the monitor acts on it (cancel button, printer commands, job end, texts).
// Plain C++: the monitor reads it, the printer model writes it.
#pragma once

#include <cstdint>

enum StatusKind : uint8_t {
    KindReady = 0,  // idle or job done
    KindBusy = 1,   // receiving data, or a maintenance run
    KindPrinting = 2,
    KindStopped = 3,     // needs the operator: labels out, cover open, paused
    KindCancelling = 4,  // a cancel or reset is ending the job
    KindOffline = 5,     // switched offline at the printer
};
