// kr905pipe's requests through the shared status pipe client.
#include "pipe_tool_exchange.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "status_pipe_connection.h"
#include "status_pipe_request.h"

std::string DefaultRequester()
{
    return LocalComputerName() + "\\" + LocalUserName();
}

HANDLE OpenToolPipe(const std::string& server, bool report)
{
    std::u16string wide;
    if (!server.empty()) {
        // The length -1 makes the count include the terminator, so "SRV" gives 4; 0 means the
        // conversion failed and 1 that nothing stands before the terminator.
        int count = MultiByteToWideChar(CP_ACP, 0, server.c_str(), -1, nullptr, 0);
        if (count <= 1)
            return INVALID_HANDLE_VALUE;
        std::vector<wchar_t> text(static_cast<size_t>(count));
        MultiByteToWideChar(CP_ACP, 0, server.c_str(), -1, text.data(), count);
        // wchar_t has 16 bits on Windows, so the cast keeps the code units as they are; the
        // assignment stops at the terminator, which stays out of the name.
        wide.assign(reinterpret_cast<const char16_t*>(text.data()));
    }
    PipeOpenResult opened = OpenStatusPipe(wide, 5000);
    // The caller owns the handle from here on and has to close it.
    if (opened.refusal == PipeOpenRefusal::None)
        return opened.pipe;
    if (report && opened.refusal == PipeOpenRefusal::NotTheService)
        fprintf(stderr, "kr905pipe: the status pipe is served by a process other than the status service; "
                        "nothing was sent\n");
    else if (report)
        fprintf(stderr, "kr905pipe: cannot open the status pipe%s%s (error %lu)\n", server.empty() ? "" : " of ",
                server.c_str(), opened.error);
    return INVALID_HANDLE_VALUE;
}

bool ExchangeRequest(HANDLE pipe, const PipeRequest& request, bool full, PipeReply* reply, bool report)
{
    // A short request sends the front of the same record, so the names in `request` are not sent
    // with it; main therefore makes the first exchange on a connection a full one.
    DWORD size = full ? static_cast<DWORD>(PipeRequestSize) : static_cast<DWORD>(ShortRequestSize);
    // One byte more than a reply, so that an oversized message shows as such.
    std::vector<uint8_t> bytes(PipeReplySize + 1, 0);
    DWORD received = 0, error = 0;
    uint32_t limit = ExchangeLimitFor(request.command);
    // The deadline is an absolute tick count, taken afresh for each exchange from the limit of its
    // command.
    if (!ExchangeOnStatusPipe(pipe, &request, size, bytes.data(), static_cast<DWORD>(bytes.size()), &received,
                              GetTickCount64() + limit, nullptr, &error)) {
        if (report && error == ERROR_TIMEOUT)
            fprintf(stderr, "kr905pipe: no reply within %u s\n", limit / 1000);
        else if (report && error == ERROR_MORE_DATA)
            fprintf(stderr, "kr905pipe: the answer is longer than a reply\n");
        else if (report)
            fprintf(stderr, "kr905pipe: no reply (error %lu): the service ended the connection\n", error);
        return false;
    }
    // The answer is judged by its received length before anything is copied, so a failed exchange
    // leaves *reply as the caller set it.
    if (!InterpretReply(bytes.data(), received).keepPipe) {
        if (report)
            fprintf(stderr, "kr905pipe: the answer of %lu bytes is not a reply\n", received);
        return false;
    }
    // Clearing first leaves zeros behind the end of a shorter reply.
    memset(reply, 0, sizeof *reply);
    memcpy(reply, bytes.data(), received < PipeReplySize ? received : PipeReplySize);
    return true;
}
