// The client's end of one status pipe connection: who is asking, opening the
// pipe, one request and its reply.
#include "status_pipe_exchange.h"

#include <algorithm>
#include <cstdio>

// Neither lookup is checked: the zero-filled buffers turn a name that can't be read into empty
// text, so the backslash separator is present in every result.
std::string DefaultRequester()
{
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD computerSize = sizeof(computer);
    char user[256] = {};
    DWORD userSize = sizeof(user);
    GetComputerNameA(computer, &computerSize);
    GetUserNameA(user, &userSize);
    return std::string(computer) + "\\" + user;
}

HANDLE OpenStatusPipe(const std::string& server, bool report)
{
    // An empty or all-backslash name makes the search return npos; clamping it to the size yields
    // an empty string, where substr would otherwise throw. "\\PC1" gives "PC1".
    std::string computer = server.substr(std::min(server.find_first_not_of('\\'), server.size()));
    std::string name = computer.empty() ? KR905_PIPE_LOCAL_NAME : "\\\\" + computer + KR905_PIPE_REMOTE_SUFFIX;
    // At most 50 waits of 100 ms, about 5 seconds. A wait reserves no instance, so another client
    // can take it first and the open must be tried again.
    for (int attempt = 0; attempt < 50; attempt++) {
        // Read access and write-data access only: the pipe grants no more to everyone.
        HANDLE pipe = CreateFileA(name.c_str(), GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        // The caller owns this handle and must close it; Exchange leaves it open too.
        if (pipe != INVALID_HANDLE_VALUE)
            return pipe;
        // Only a busy pipe is worth waiting for; any other error ends the attempts at once.
        if (GetLastError() != ERROR_PIPE_BUSY)
            break;
        WaitNamedPipeA(name.c_str(), 100);
    }
    if (report)
        fprintf(stderr, "kr905pipe: cannot open %s (error %lu)\n", name.c_str(), GetLastError());
    return INVALID_HANDLE_VALUE;
}

bool Exchange(HANDLE pipe, const PipeRequest& request, bool full, PipeReply* reply, bool report)
{
    // Both sizes start at the same record, so the short form is simply its leading bytes.
    DWORD size = full ? static_cast<DWORD>(PipeRequestSize) : static_cast<DWORD>(ShortRequestSize);
    DWORD written = 0;
    if (!WriteFile(pipe, &request, size, &written, nullptr) || written != size) {
        if (report)
            fprintf(stderr, "kr905pipe: writing the request failed (error %lu)\n", GetLastError());
        return false;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(reply);
    DWORD received = 0;
    // Each read asks only for the bytes still lacking, so the reply can't be overrun.
    // ERROR_MORE_DATA still delivers bytes and counts as progress. On failure, the reply may be
    // partly filled.
    while (received < PipeReplySize) {
        DWORD count = 0;
        if (!ReadFile(pipe, bytes + received, PipeReplySize - received, &count, nullptr) &&
            GetLastError() != ERROR_MORE_DATA) {
            if (report)
                fprintf(stderr, "kr905pipe: no reply (error %lu): the service ended the connection\n", GetLastError());
            return false;
        }
        // A successful read of zero bytes would otherwise repeat this loop without progress.
        if (count == 0)
            return false;
        received += count;
    }
    return true;
}
