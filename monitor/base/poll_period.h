// The monitor's pace: the poll worker's cycle and the main window's change check
// both run once a second. The length is defined in poll_period.cpp, which each
// program compiles itself: a benchmark-only build compiles it with
// KR905MON_TEST_CYCLE_MS to run both faster (the shipping program never does), so
// that an hour's worth of cycles fits into minutes.
#pragma once

#include <windows.h>

extern const DWORD MonitorCycleMs;
