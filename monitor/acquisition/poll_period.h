// The monitor's pace: the poll worker's cycle and the main window's change check
// both run once a second. A benchmark-only build may define
// KR905MON_TEST_CYCLE_MS to run both faster (the shipping program never does), so
// that an hour's worth of cycles fits into minutes.
#pragma once

#include <windows.h>

#ifdef KR905MON_TEST_CYCLE_MS
constexpr DWORD MonitorCycleMs = KR905MON_TEST_CYCLE_MS;
#else
constexpr DWORD MonitorCycleMs = 1000;
#endif
