// Not part of the monitor's libraries: each program that links them compiles this
// file itself, so that only a benchmark build can change the pace.
#include "poll_period.h"

#ifdef KR905MON_TEST_CYCLE_MS
extern const DWORD MonitorCycleMs = KR905MON_TEST_CYCLE_MS;
#else
extern const DWORD MonitorCycleMs = 1000;
#endif
