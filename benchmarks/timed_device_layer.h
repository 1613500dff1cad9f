// The device layer of the service's pipe connections, timed: every call goes to
// the same device operation as in the service, and the calling thread adds the
// CPU time (GetThreadTimes) and the elapsed time (performance counter) it took
// to the phase it belongs to.
#pragma once

#include <windows.h>

enum DevicePhase { PhaseResolve, PhaseOpen, PhaseIo, PhaseClose, PhaseCount };

struct PhaseTimes {
    double cpuMs[PhaseCount];
    double wallMs[PhaseCount];
    long calls[PhaseCount];
};

// The calling thread's sums so far.
PhaseTimes& ThreadPhaseTimes();

// Timing on (the default) or off for every thread: with it off the calls go
// straight through and add nothing, so a run can be measured without the
// timers' own cost.
void SetDeviceTiming(bool on);
bool DeviceTimingOn();

// CPU time of the calling thread in ms (user + kernel); Wine counts it in 10 ms ticks.
double ThreadCpuMs();
double WallMs();
