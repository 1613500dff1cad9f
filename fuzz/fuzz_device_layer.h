// The connection target's device layer: every answer (port kind, open result,
// read result, byte count and bytes, transaction answer) comes from the fuzz
// input, and every call is checked against what the connection core promises its
// device layer: only open ports are read, written and closed, each open port is
// closed once and with its own kind, a data query polls at most 60 times, and
// the control and vendor blocks are the ones a request may send.
#pragma once

#include <cstdint>

#include "fuzz_input.h"

struct FuzzDevice {
    FuzzInput* input;
    int openPorts;       // opened and not yet closed
    uint32_t calls;      // device calls of any kind
    uint32_t opens;      // ports opened
    uint8_t lastRecord;  // record byte of the last DataQuery written
    int pollsSinceQuery;
};

extern FuzzDevice fuzzDevice;

// Starts an input: nothing open, no query written.
void ResetFuzzDevice(FuzzInput* input);
