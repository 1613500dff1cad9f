// The poll worker thread: once a second the mailslot, then the status; stopped by
// the main window's shutdown within a bounded time.
#include "poll_worker.h"

#include "fault_guard.h"
#include "poll_period.h"
#include "status_sources.h"
#include "unique_owners.h"

namespace {

constexpr DWORD StopWaitMs = 5000;

// True once the worker is asked to stop.
bool StopRequested()
{
    return WaitForSingleObject(gMonitor.workerStop.get(), 0) == WAIT_OBJECT_0;
}

// Sleeps until the next cycle or a stop.
void WaitForNextCycle()
{
    WaitForSingleObject(gMonitor.workerStop.get(), MonitorCycleMs);
}

// Between two rounds: waits while the worker is held (system suspend).
void WaitWhileHeld()
{
    HANDLE events[2] = {gMonitor.workerStop.get(), gMonitor.workerResume.get()};
    WaitForMultipleObjects(2, events, FALSE, INFINITE);
}

DWORD WINAPI PollWorker(void*)
{
    bool lastReadFailed = false;
    while (!StopRequested()) {
        WaitWhileHeld();
        if (StopRequested())
            break;
        // A fault inside an outside library that escaped the guards of the single
        // calls ends the loop.
        if (!RunGuardedCall([&] { DrainMailslot(gMonitor.mailslot.get(), gMonitor.mainWindow); }))
            break;
        if (StopRequested())
            break;
        if (!RunGuardedCall([&] { FetchStatus(&lastReadFailed); }))
            break;
        WaitForNextCycle();
    }
    gMonitor.mailslot.reset();
    gMonitor.servicePipe.reset();
    gMonitor.directPort = nullptr;
    return 1;
}

}  // namespace

HANDLE WorkerStopEvent()
{
    // Made before the worker starts (or by a caller on the worker's behalf).
    if (!gMonitor.workerStop)
        gMonitor.workerStop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return gMonitor.workerStop.get();
}

bool StartPollWorker()
{
    if (WorkerStopEvent() == nullptr || !ResetEvent(gMonitor.workerStop.get()))
        return false;
    gMonitor.workerResume.reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    if (!gMonitor.workerResume)
        return false;
    gMonitor.workerThread.reset(CreateThread(nullptr, 0, PollWorker, &gMonitor, 0, nullptr));
    return gMonitor.workerThread.IsValid();
}

bool StopPollWorker()
{
    if (!gMonitor.workerThread)
        return true;
    SetEvent(gMonitor.workerStop.get());
    SetEvent(gMonitor.workerResume.get());
    if (WaitForSingleObject(gMonitor.workerThread.get(), StopWaitMs) != WAIT_OBJECT_0)
        return false;
    if (gMonitor.directPort != nullptr && gMonitor.portEntries.WRQClosePort != nullptr) {
        PortHandle port = gMonitor.directPort;
        CloseMonitorPort(&port);
        gMonitor.directPort = nullptr;
    }
    return true;
}

bool PollWorkerStillRuns()
{
    return gMonitor.workerThread && WaitForSingleObject(gMonitor.workerThread.get(), 0) == WAIT_TIMEOUT;
}

void HoldPollWorker(bool hold)
{
    if (!gMonitor.workerResume)
        return;
    if (hold)
        ResetEvent(gMonitor.workerResume.get());
    else
        SetEvent(gMonitor.workerResume.get());
}
