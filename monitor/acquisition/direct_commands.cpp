// Printer commands through the port library: a job cancel with a port reset, a
// reset with a code, a vendor request. Each call opens and closes what it uses.
#include "direct_commands.h"

#include "fault_guard.h"
#include "status_sources.h"
#include "unique_owners.h"

namespace {

// The port could not be opened: the window shows the link failure.
void ReportPortFailure(unsigned linkState)
{
    if (gMonitor.mainWindow != nullptr)
        PostMessageW(gMonitor.mainWindow, MsgLinkState, linkState, 0);
}

// Opens the port, runs the command and closes the port. A fault inside the port
// library during the command counts as success; the port is still closed.
template <typename Command>
int RunPortCommand(Command command)
{
    unsigned failure = 0;
    PortHandle port = OpenMonitorPort(&failure);
    if (port == nullptr) {
        ReportPortFailure(failure);
        return 0;
    }
    int result = 1;
    RunGuardedCall([&] { result = command(port); });
    bool closed = CloseMonitorPort(&port);
    return result != 0 && closed ? 1 : 0;
}

int ResetMonitorPort(int code)
{
    return RunPortCommand([code](PortHandle port) { return gMonitor.portEntries.WRQResetPort(port, code); });
}

// Opens the printer through the spooler, which confirms it is there; null when not.
HANDLE OpenMonitoredPrinter()
{
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    return OpenPrinterW(gMonitor.printerName.data(), &printer, &defaults) ? printer : nullptr;
}

}  // namespace

int CancelJobAndReset(HWND)
{
    UniquePrinter printer(OpenMonitoredPrinter());
    if (!printer)
        return 0;
    if (gMonitor.currentJobId != 0)
        SetJobW(printer.get(), gMonitor.currentJobId, 0, nullptr, JOB_CONTROL_CANCEL);
    return ResetMonitorPort(0);
}

int ResetPrinterPort(HWND, int code)
{
    UniquePrinter printer(OpenMonitoredPrinter());
    if (!printer)
        return 0;
    return ResetMonitorPort(code);
}

int SendVendorRequest(int direction, const void* input, DWORD inputLength, void* output,
                      DWORD outputLength, DWORD* transferred)
{
    if ((input == nullptr && output == nullptr) || transferred == nullptr ||
        gMonitor.portEntries.WRQVenderReqest == nullptr)
        return 0;
    return RunPortCommand([&](PortHandle port) {
        return gMonitor.portEntries.WRQVenderReqest(port, direction, input, inputLength, output, outputLength,
                                                    transferred);
    });
}
