// The poll worker: once a second it passes on the language monitor's notifications
// and fetches the printer's status, through the status service or directly through
// the port library, and reports to the main window (MsgJobNotification,
// MsgStatusReply, MsgLinkState, MsgSlowRead).
#pragma once

#include <windows.h>

// Starts the worker on gMonitor (sets workerThread). False when the
// thread cannot be created.
bool StartPollWorker();

// Stops the worker and waits for it: a pending pipe read or write is cancelled and
// the one-second sleep is cut short; a direct port read that does not return is
// left behind. Waits at most a few seconds. Afterwards directPort is closed.
// Returns true when the worker has ended; false when it is still inside an outside
// call: then leave what it reads (names, libraries, servicePipe) to the process exit.
bool StopPollWorker();

// True when the worker was started and has not ended (a stop that gave up on it
// leaves it running inside an outside call).
bool PollWorkerStillRuns();

// Holds the worker between two of its rounds (system suspend) or lets it go on.
void HoldPollWorker(bool hold);

// True when the named service is in the running state.
bool IsServiceRunning(const wchar_t* serviceName);

// The service that serves the monitor's status when it runs.
#define KR905_STATUS_SERVICE_NAME L"KR905 Status Monitor Service"

// True when the port library may still be in use: a direct port read left
// running inside it, or a worker that did not stop (it opens and closes the port
// itself). The library must then stay loaded.
bool PortLibraryInUse();
