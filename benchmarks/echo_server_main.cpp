// The floor of the round-trip benchmark: a bare server of the status pipe's
// framing on a pipe of its own. Same instance parameters as the service (message
// type, byte reads, 100 instances, 1024-byte buffers, one thread per connected
// instance); each request of up to 4096 bytes is answered at once with a
// 4100-byte reply whose code is ReplyData. No tables, no device, no identity.
//   kr905_echo <pipe name> <stop event name> [--overlapped]
// --overlapped: each transfer is overlapped and, unless it is done at once,
// waited for together with a stop event, as the service's connections do, to tell
// Wine's cost of overlapped pipe I/O from the service's own work. Ends when the
// named event is set.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipe_records.h"
#include "unique_owners.h"

namespace {

HANDLE stopEvent = nullptr;
bool overlappedIo = false;

// One transfer: blocking, or overlapped and waited for with the stop event.
bool Transfer(HANDLE pipe, HANDLE event, bool write, void* bytes, DWORD size, DWORD* count)
{
    if (!overlappedIo)
        return write ? WriteFile(pipe, bytes, size, count, nullptr) : ReadFile(pipe, bytes, size, count, nullptr);
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event;
    BOOL started = write ? WriteFile(pipe, bytes, size, nullptr, &overlapped)
                         : ReadFile(pipe, bytes, size, nullptr, &overlapped);
    if (started)
        return GetOverlappedResult(pipe, &overlapped, count, FALSE) != 0;  // done at once: no wait
    if (GetLastError() != ERROR_IO_PENDING)
        return false;
    HANDLE waits[2] = {event, stopEvent};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
        return false;
    return GetOverlappedResult(pipe, &overlapped, count, FALSE) != 0;
}

// Waits for a client on a fresh instance (an overlapped instance needs an overlapped wait).
bool Connect(HANDLE pipe)
{
    if (!overlappedIo)
        return ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event;
    ResetEvent(event);
    if (ConnectNamedPipe(pipe, &overlapped) || GetLastError() == ERROR_PIPE_CONNECTED)
        return true;
    DWORD unused = 0;
    return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(pipe, &overlapped, &unused, TRUE);
}

DWORD WINAPI ServeEcho(void* parameter)
{
    UniqueHandle pipe(static_cast<HANDLE>(parameter));
    auto disconnect = ScopeExit([&pipe] { DisconnectNamedPipe(pipe.get()); });
    static_assert(RequestReadBufferSize == 4096, "request buffer");
    UniqueLocal requestBlock = AllocateZeroed(RequestReadBufferSize);
    UniqueLocal replyBlock = AllocateZeroed(sizeof(PipeReply));
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    uint8_t* request = LocalAs<uint8_t>(requestBlock);
    PipeReply* reply = LocalAs<PipeReply>(replyBlock);
    while (request && reply && event) {
        memset(request, 0, RequestReadBufferSize);
        DWORD count = 0;
        if (!Transfer(pipe.get(), event.get(), false, request, RequestReadBufferSize, &count))
            break;
        memset(reply, 0, sizeof(*reply));
        reply->code = ReplyData;
        memcpy(reply->data, request, 4);  // command and parameter back, as a token of work
        DWORD written = 0;
        if (!Transfer(pipe.get(), event.get(), true, reply, sizeof(*reply), &written) || written != sizeof(*reply))
            break;
    }
    return 0;
}

DWORD WINAPI WatchStop(void*)
{
    WaitForSingleObject(stopEvent, INFINITE);
    ExitProcess(0);
}

}  // namespace

int main(int argc, char** argv)
{
    overlappedIo = argc == 4 && strcmp(argv[3], "--overlapped") == 0;
    if (argc != 3 && !overlappedIo) {
        fprintf(stderr, "usage: kr905_echo <pipe name> <stop event name> [--overlapped]\n");
        return 2;
    }
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, argv[2]);
    UniqueHandle watcher(stopEvent ? CreateThread(nullptr, 0, WatchStop, nullptr, 0, nullptr) : nullptr);
    if (!watcher) {
        fprintf(stderr, "kr905_echo: no stop event: error %lu\n", GetLastError());
        return 1;
    }
    watcher.reset();
    for (;;) {
        DWORD access = PIPE_ACCESS_DUPLEX | (overlappedIo ? FILE_FLAG_OVERLAPPED : 0);
        UniqueHandle pipe(CreateNamedPipeA(argv[1], access, PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                           100, 1024, 1024, 10000, nullptr));
        if (!pipe) {
            Sleep(50);  // all instances in use
            continue;
        }
        if (!Connect(pipe.get()))
            continue;
        // The thread owns the connected instance once it runs.
        UniqueHandle thread(CreateThread(nullptr, 0, ServeEcho, pipe.get(), 0, nullptr));
        if (thread)
            (void)pipe.release();
    }
}
