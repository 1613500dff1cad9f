// The monitor's end of the status pipe: one request per poll cycle on a pipe that
// stays open between cycles (a full request first, then 4-byte short requests),
// the reply turned into a message to the main window. Reads and writes are
// overlapped so that a stop of the worker or the exchange's time limit cancels them.
#include <string>

#include "fault_guard.h"
#include "pipe_request.h"
#include "status_sources.h"
#include "unique_owners.h"
#include "window_delivery.h"

namespace {

// One read of the reply: a 4100-byte reply and one byte more, so that an
// oversized message shows as such.
constexpr DWORD ReplyReadSize = PipeReplySize + 1;

std::string NarrowAnsi(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], size, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(size) - 1);
    return narrow;
}

std::string ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &length) ? NarrowAnsi(name) : std::string();
}

std::string UserName()
{
    DWORD length = 0;
    GetUserNameW(nullptr, &length);
    if (length == 0 || length > 32768)
        return std::string();
    std::wstring name(length, L'\0');
    if (!GetUserNameW(&name[0], &length))
        return std::string();
    return NarrowAnsi(name.c_str());
}

void ClosePipe()
{
    if (gMonitor.servicePipe != nullptr)
        CloseHandle(gMonitor.servicePipe);
    gMonitor.servicePipe = nullptr;
}

// Runs one overlapped transfer on the pipe to its end; a stop of the worker, or
// the exchange's time running out at `deadline` (GetTickCount64), cancels it. True
// when it completed; *transferred the byte count.
bool Transfer(bool write, void* buffer, DWORD size, ULONGLONG deadline, DWORD* transferred,
              DWORD* error)
{
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) {
        *error = GetLastError();
        return false;
    }
    OVERLAPPED overlapped = {};
    overlapped.hEvent = done.get();
    HANDLE pipe = gMonitor.servicePipe;
    BOOL started = write ? WriteFile(pipe, buffer, size, nullptr, &overlapped)
                         : ReadFile(pipe, buffer, size, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        *error = GetLastError();
        return false;
    }
    HANDLE events[2] = {done.get(), WorkerStopEvent()};
    ULONGLONG now = GetTickCount64();
    DWORD left = deadline > now ? static_cast<DWORD>(deadline - now) : 0;
    if (WaitForMultipleObjects(2, events, FALSE, left) != WAIT_OBJECT_0)
        CancelIo(pipe);
    // After a cancel this waits for the transfer to end, so the buffer is free again.
    BOOL finished = GetOverlappedResult(pipe, &overlapped, transferred, TRUE);
    *error = finished ? ERROR_SUCCESS : GetLastError();
    return finished != 0;
}

// Fails the exchange: the pipe is closed and the window hears of a link failure.
int FailExchange()
{
    ClosePipe();
    DeliverToWindow(gMonitor.mainWindow, MsgLinkState, 0, 0);
    return 0;
}

bool OpenServicePipe(const PRINTER_INFO_2W* printer)
{
    std::u16string server;
    if (printer->pServerName != nullptr)
        server.assign(reinterpret_cast<const char16_t*>(printer->pServerName));
    std::u16string name = BuildPipeName(server);
    // Read and write data only: the service grants no more to everyone, and the right
    // to create pipe instances is not needed. Identification level only, so that
    // whoever serves this name cannot act as the user.
    HANDLE pipe = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()),
                              GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT |
                                  SECURITY_IDENTIFICATION,
                              nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    // One read takes one whole reply.
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    gMonitor.servicePipe = pipe;
    return true;
}

}  // namespace

int QueryService(const PRINTER_INFO_2W* printer)
{
    // Take the cancel and the pending command in one step each: a value the window
    // sets meanwhile is either taken now or left for the next cycle.
    bool cancelTaken = InterlockedCompareExchange(&gMonitor.cancelState, CancelSent,
                                                  CancelRequested) == CancelRequested;
    long pending = InterlockedExchange(&gMonitor.pendingCommand, 0);
    uint16_t command = ChooseRequestCommand(cancelTaken, pending);
    uint16_t parameter = 0;
    if (command == ControlCommandWithParameter)
        parameter = static_cast<uint8_t>(InterlockedExchange(&gMonitor.commandParameter, 0));

    PipeRequest request;
    bool filled = FillPipeRequest(&request, command, parameter, gMonitor.printerNameA,
                                  printer->pServerName != nullptr, gMonitor.portNameA,
                                  ComputerName(), UserName());

    // A service that does not answer in time counts as a failed link.
    ULONGLONG deadline = GetTickCount64() + ExchangeTimeLimitMs;
    DWORD transferred = 0, error = 0;
    if (gMonitor.servicePipe != nullptr) {
        if (!Transfer(true, &request, ShortRequestSize, deadline, &transferred, &error) ||
            transferred != ShortRequestSize)
            return FailExchange();
    } else {
        if (!filled || !OpenServicePipe(printer))
            return FailExchange();
        if (!Transfer(true, &request, PipeRequestSize, deadline, &transferred, &error) ||
            transferred != PipeRequestSize)
            return FailExchange();
    }

    UniqueLocal reply = AllocateZeroed(ReplyReadSize);
    if (!reply)
        return FailExchange();
    if (!Transfer(false, reply.get(), ReplyReadSize, deadline, &transferred, &error))
        return FailExchange();  // ERROR_MORE_DATA included: not a reply of this protocol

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
