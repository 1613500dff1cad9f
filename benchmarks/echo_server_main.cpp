// The floor of the round-trip benchmark: a bare server of the status pipe's
// framing on a pipe of its own. Same instance parameters as the service (message
// type, byte reads, 100 instances, 1024-byte buffers, one thread per connected
// instance); each request of up to 4096 bytes is answered at once with a
// 4100-byte reply whose code is ReplyData. No tables, no device, no identity.
//   kr905_echo <pipe name> <stop event name>
// Ends when the named event is set.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipe_records.h"

namespace {

HANDLE stopEvent = nullptr;

DWORD WINAPI ServeEcho(void* parameter)
{
    HANDLE pipe = static_cast<HANDLE>(parameter);
    static_assert(RequestReadBufferSize == 4096, "request buffer");
    uint8_t* request = static_cast<uint8_t*>(calloc(1, RequestReadBufferSize));
    PipeReply* reply = static_cast<PipeReply*>(calloc(1, sizeof(PipeReply)));
    while (request && reply) {
        memset(request, 0, RequestReadBufferSize);
        DWORD count = 0;
        if (!ReadFile(pipe, request, RequestReadBufferSize, &count, nullptr))
            break;
        memset(reply, 0, sizeof(*reply));
        reply->code = ReplyData;
        memcpy(reply->data, request, 4);  // command and parameter back, as a token of work
        DWORD written = 0;
        if (!WriteFile(pipe, reply, sizeof(*reply), &written, nullptr) || written != sizeof(*reply))
            break;
    }
    free(request);
    free(reply);
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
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
    if (argc != 3) {
        fprintf(stderr, "usage: kr905_echo <pipe name> <stop event name>\n");
        return 2;
    }
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, argv[2]);
    HANDLE watcher = stopEvent ? CreateThread(nullptr, 0, WatchStop, nullptr, 0, nullptr) : nullptr;
    if (!watcher) {
        fprintf(stderr, "kr905_echo: no stop event: error %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(watcher);
    for (;;) {
        HANDLE pipe = CreateNamedPipeA(argv[1], PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                       100, 1024, 1024, 10000, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            Sleep(50);  // all instances in use
            continue;
        }
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            continue;
        }
        HANDLE thread = CreateThread(nullptr, 0, ServeEcho, pipe, 0, nullptr);
        if (thread)
            CloseHandle(thread);
        else
            CloseHandle(pipe);
    }
}
