// The monitor's end of the status pipe: one request per poll cycle on a pipe that
// stays open between cycles (a full request first, then 4-byte short requests),
// the reply turned into a message to the main window. Reads and writes are
// overlapped so that a stop of the worker or the exchange's time limit cancels them.
// The pipe is opened through the clients' shared end: the service may identify the
// user but never act as the user, and this computer's pipe is used only when the
// status service itself serves it.
#include <string>

#include "status_pipe_connection.h"
#include "status_pipe_request.h"
#include "status_sources.h"
#include "unique_owners.h"
#include "window_delivery.h"

namespace {

// One read of the reply: a 4100-byte reply and one byte more, so that an
// oversized message shows as such.
constexpr DWORD ReplyReadSize = PipeReplySize + 1;

// Fails the exchange: the pipe is closed and the window hears of a link failure.
int FailExchange()
{
    gMonitor.servicePipe.reset();
    DeliverToWindow(gMonitor.mainWindow, MsgLinkState, ReportLinkFailed, 0);
    return 0;
}

bool OpenServicePipe(const PRINTER_INFO_2W* printer)
{
    std::u16string server;
    if (printer->pServerName != nullptr)
        server.assign(reinterpret_cast<const char16_t*>(printer->pServerName));
    // No waiting for a busy pipe: the next cycle tries again.
    PipeOpenResult opened = OpenStatusPipe(server, 0);
    if (opened.refusal != PipeOpenRefusal::None)
        return false;
    gMonitor.servicePipe.reset(opened.pipe);
    return true;
}

}  // namespace

int QueryService(const PRINTER_INFO_2W* printer)
{
    // Take the cancel and the pending command in one step each: a value the window
    // sets meanwhile is either taken now or left for the next cycle.
    bool cancelTaken = gMonitor.cancelState.ExchangeIf(CancelRequested, CancelSent);
    long pending = gMonitor.pendingCommand.Exchange(0);
    uint16_t command = ChooseRequestCommand(cancelTaken, pending);
    uint16_t parameter = 0;
    if (command == ControlCommandWithParameter)
        parameter = static_cast<uint8_t>(gMonitor.commandParameter.Exchange(0));

    PipeRequest request;
    bool filled =
        FillPipeRequest(&request, command, parameter, gMonitor.printerNameA.c_str(), printer->pServerName != nullptr,
                        gMonitor.portNameA.c_str(), LocalComputerName(), LocalUserName());

    // A full request on a new pipe, a short one on the pipe kept open.
    DWORD requestSize = static_cast<DWORD>(ShortRequestSize);
    if (!gMonitor.servicePipe) {
        if (!filled || !OpenServicePipe(printer))
            return FailExchange();
        requestSize = static_cast<DWORD>(PipeRequestSize);
    }

    UniqueLocal reply = AllocateZeroed(ReplyReadSize);
    if (!reply)
        return FailExchange();
    // A service that does not answer in time counts as a failed link; the worker's
    // stop ends the exchange at once. An oversized message is not a reply.
    ULONGLONG deadline = GetTickCount64() + ExchangeTimeLimitMs;
    DWORD transferred = 0, error = 0;
    if (!ExchangeOnStatusPipe(gMonitor.servicePipe.get(), &request, requestSize, reply.get(), ReplyReadSize,
                              &transferred, deadline, WorkerStopEvent(), &error))
        return FailExchange();

    ReplyOutcome outcome = InterpretReply(LocalAs<uint8_t>(reply), transferred);
    if (!outcome.keepPipe)
        return FailExchange();
    if (outcome.statusBytes)
        DeliverBytesToWindow(gMonitor.mainWindow, MsgStatusReply, LocalAs<uint8_t>(reply) + 4,
                             outcome.dataCount, StatusBlockSize);
    else
        DeliverToWindow(gMonitor.mainWindow, MsgLinkState, outcome.linkState, 0);
    return 1;
}
