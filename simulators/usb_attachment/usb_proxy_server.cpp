/*
 * Plays the user-mode end of the proxy driver: one thread owns a named pipe, reads each request
 * the driver forwards, has the printer model answer it under the lock, and writes the reply back.
 * Connections are served one after another, each on a fresh pipe instance, so the driver can go
 * away and return while the server keeps running. The stop event interrupts every pipe wait, which
 * lets StopUsbProxyServer join the thread and then free the shared state.
 */
#include "usb_proxy_server.h"

#include <string>
#include <vector>

#include "unique_owners.h"
#include "usb_proxy_answer.h"

// The printer, and a lock passed in by the caller, are borrowed and must outlive the server.
// Without such a lock, lock points at ownLock inside this object, so the object must not be moved
// or copied.
struct UsbProxyServer {
    std::string pipePath;
    SimPrinter* printer = nullptr;
    CRITICAL_SECTION* lock = nullptr;
    CRITICAL_SECTION ownLock;
    bool ownsLock = false;
    UniqueHandle stopEvent;
    UniqueHandle thread;
    volatile LONG requests = 0;
    UsbProxyAnswerFilter filter = nullptr;  // guarded by `lock`
    void* filterContext = nullptr;
};

namespace {

// Waits for an overlapped pipe operation; gives up (and cancels it) when the
// server is told to stop. `started` is what the starting call returned.
bool FinishIo(UsbProxyServer* server, HANDLE pipe, BOOL started, OVERLAPPED* overlapped, DWORD* count)
{
    if (!started) {
        DWORD error = GetLastError();
        // The driver connected between the creation of the pipe and the connect call. No operation
        // is pending and the event will not be signalled, so waiting would hang.
        if (error == ERROR_PIPE_CONNECTED)
            return true;
        if (error != ERROR_IO_PENDING)
            return false;
    }
    HANDLE waits[2] = {overlapped->hEvent, server->stopEvent.get()};
    // If both are signalled, the lower index wins, so a finished transfer is still used when the
    // server is stopping.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        // The OVERLAPPED and the buffer belong to the callers' stack frames, so the cancelled
        // operation must be completely over before returning.
        GetOverlappedResult(pipe, overlapped, count, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, overlapped, count, FALSE) != FALSE;
}

// A byte pipe may deliver less than was asked for, so this loops until the whole length is
// through. With full transfers, 70000 bytes go as 65536 and then 4464. A length of 0 succeeds at
// once; a failure may leave part of the data moved.
bool PipeTransfer(UsbProxyServer* server, HANDLE pipe, bool reading, uint8_t* data, size_t length)
{
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        return false;
    while (length > 0) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = event.get();
        DWORD count = 0;
        DWORD chunk = length > 65536 ? 65536 : static_cast<DWORD>(length);
        BOOL started = reading ? ReadFile(pipe, data, chunk, &count, &overlapped)
                               : WriteFile(pipe, data, chunk, &count, &overlapped);
        if (!FinishIo(server, pipe, started, &overlapped, &count) || count == 0)
            return false;
        data += count;
        length -= count;
    }
    return true;
}

// Answers requests on one connection until the driver goes away or the server stops.
void ServeConnection(UsbProxyServer* server, HANDLE pipe)
{
    for (;;) {
        UsbProxyRequest request;
        if (!PipeTransfer(server, pipe, true, reinterpret_cast<uint8_t*>(&request), sizeof(request)))
            return;
        // A request is a fixed header followed by exactly inputLength bytes. These must be read
        // even if the model ignores them, or the next header would start in the wrong place.
        std::vector<uint8_t> input(request.inputLength);
        if (!input.empty() && !PipeTransfer(server, pipe, true, input.data(), input.size()))
            return;

        EnterCriticalSection(server->lock);
        UsbProxyAnswer answer =
            AnswerUsbProxyRequest(server->printer, GetTickCount64(), request, input.data());
        if (server->filter)
            server->filter(server->filterContext, request, &answer);
        // The filter may have changed the data, so the limit and dataLength are applied after it:
        // 100 bytes for an outputLength of 64 go out as 64, with dataLength 64.
        if (answer.data.size() > request.outputLength)
            answer.data.resize(request.outputLength);
        answer.reply.dataLength = static_cast<uint32_t>(answer.data.size());
        LeaveCriticalSection(server->lock);
        // Counted before the reply is sent, so whoever has received an answer finds it in the
        // count.
        InterlockedIncrement(&server->requests);

        std::vector<uint8_t> message(sizeof(answer.reply) + answer.data.size());
        memcpy(message.data(), &answer.reply, sizeof(answer.reply));
        if (!answer.data.empty())
            memcpy(message.data() + sizeof(answer.reply), answer.data.data(), answer.data.size());
        if (!PipeTransfer(server, pipe, false, message.data(), message.size()))
            return;
    }
}

DWORD WINAPI ServerMain(void* parameter)
{
    UsbProxyServer* server = static_cast<UsbProxyServer*>(parameter);
    UniqueHandle connected(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    while (WaitForSingleObject(server->stopEvent.get(), 0) == WAIT_TIMEOUT) {
        // One instance at most: a second connection cannot exist beside the current one, and
        // creation fails while an old instance is still open.
        UniqueHandle pipe(CreateNamedPipeA(server->pipePath.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536,
                                       0, nullptr));
        if (!pipe) {
            // The previous instance may not be gone yet.
            WaitForSingleObject(server->stopEvent.get(), 50);
            continue;
        }
        OVERLAPPED overlapped = {};
        overlapped.hEvent = connected.get();
        // The event is manual-reset and would otherwise still carry the signal of the previous
        // connection.
        ResetEvent(connected.get());
        DWORD unused = 0;
        BOOL started = ConnectNamedPipe(pipe.get(), &overlapped);
        if (FinishIo(server, pipe.get(), started, &overlapped, &unused))
            ServeConnection(server, pipe.get());
        DisconnectNamedPipe(pipe.get());
    }
    return 0;
}

}  // namespace

UsbProxyServer* StartUsbProxyServer(const UsbSimDevice& device, SimPrinter* printer,
                                    CRITICAL_SECTION* lock)
{
    UsbProxyServer* server = new UsbProxyServer;
    server->pipePath = UsbProxyPipePath(device);
    server->printer = printer;
    if (lock) {
        server->lock = lock;
    } else {
        InitializeCriticalSection(&server->ownLock);
        server->ownsLock = true;
        server->lock = &server->ownLock;
    }
    server->stopEvent.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (server->stopEvent)
        server->thread.reset(CreateThread(nullptr, 0, ServerMain, server, 0, nullptr));
    if (!server->thread) {
        // Also cleans up a half-built server: with no thread to join it just frees the lock and
        // the object.
        StopUsbProxyServer(server);
        return nullptr;
    }
    return server;
}

void StopUsbProxyServer(UsbProxyServer* server)
{
    if (!server)
        return;
    if (server->thread) {
        SetEvent(server->stopEvent.get());
        // The thread uses the lock and the object until it ends, so both are freed only
        // afterwards. The caller must not hold the lock, or a request waiting for it would block
        // this forever.
        WaitForSingleObject(server->thread.get(), INFINITE);
    }
    if (server->ownsLock)
        DeleteCriticalSection(&server->ownLock);
    delete server;
}

void SetUsbProxyAnswerFilter(UsbProxyServer* server, UsbProxyAnswerFilter filter, void* context)
{
    // Filter and context change together under the lock, so no request sees a mixed pair. Once
    // this returns, the old filter is no longer running on the server thread and its context can
    // be released. A null filter turns filtering off.
    EnterCriticalSection(server->lock);
    server->filter = filter;
    server->filterContext = context;
    LeaveCriticalSection(server->lock);
}

long UsbProxyRequestCount(const UsbProxyServer* server)
{
    return server ? server->requests : 0;
}
