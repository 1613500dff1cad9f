// Opening and closing the printer's port through the port library, guarded
// against faults inside it.
#include "acquisition_rules.h"
#include "fault_guard.h"
#include "status_sources.h"

PortHandle OpenMonitorPort(unsigned* failureLinkState)
{
    PortHandle port = nullptr;
    int result = 0;
    if (!RunGuardedCall([&] {
            result = gMonitor.portEntries.WRQOpenPort(gMonitor.printerNameA.c_str(), gMonitor.portNameA.c_str(), 2, 1,
                                                      &port);
        })) {
        // Whatever the handle holds after a fault is not a port.
        *failureLinkState = 0;
        return nullptr;
    }
    if (result > 0 && port != nullptr)
        return port;
    *failureLinkState = result > 0 ? 0 : OpenFailureLinkState(result);
    return nullptr;
}

bool CloseMonitorPort(PortHandle* port)
{
    int closed = 1;
    RunGuardedCall([&] { closed = gMonitor.portEntries.WRQClosePort(port); });
    *port = nullptr;
    return closed != 0;
}
