// The poll worker's sources of news for the main window: the language monitor's
// mailslot, the status service's pipe and the printer's port. Worker thread only,
// except the port operations, which the direct commands also use.
#pragma once

#include <windows.h>
#include <winspool.h>

#include "monitor_context.h"

// Passes waiting notifications to the window as MsgJobNotification, in the order
// written: a bounded number per cycle, and none while the window is far behind, so
// that the status always finds room; the rest wait in the mailslot for the next
// cycles. 1 when the mailslot had a message to report, 0 when the query failed or
// it was empty.
int DrainMailslot(HANDLE mailslot, HWND window);

// One status exchange: through the service when the printer is shared from another
// computer or the service runs, else directly through the port. 1 when an exchange
// took place. lastReadFailed: whether the last direct read gave nothing.
int FetchStatus(bool* lastReadFailed);

// One request to the status service and its reply, turned into a message to the
// window. 1 when a reply was read and a message sent.
int QueryService(const PRINTER_INFO_2W* printer);

// Opens the printer's port through the port library. Null on failure, with
// *failureLinkState set to the MsgLinkState wParam the failure stands for.
PortHandle OpenMonitorPort(unsigned* failureLinkState);

// Closes a port opened by OpenMonitorPort and sets *port to 0; true when the port
// library reported success (a fault inside it counts as success).
bool CloseMonitorPort(PortHandle* port);

// Signalled when the worker is asked to stop; waits of the worker end on it.
HANDLE WorkerStopEvent();
