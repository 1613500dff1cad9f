// Request building and reply reading of the status pipe's clients.
#include "status_pipe_request.h"

#include <algorithm>
#include <cstring>

#include "pipe_reply.h"

std::u16string BuildPipeName(std::u16string_view serverName)
{
    while (!serverName.empty() && serverName.front() == u'\\')
        serverName.remove_prefix(1);
    // Chosen after the leading backslashes are gone: "HOST" and "\\HOST" both give
    // "\\HOST\pipe\...", and a name of backslashes alone gives the local pipe.
    const char* suffix = serverName.empty() ? KR905_PIPE_LOCAL_NAME : KR905_PIPE_REMOTE_SUFFIX;
    std::u16string name = serverName.empty() ? std::u16string() : u"\\\\" + std::u16string(serverName);
    for (const char* c = suffix; *c != '\0'; ++c)
        name.push_back(static_cast<char16_t>(*c));
    return name;
}

bool IsLocalPipeName(std::u16string_view pipeName)
{
    const char* local = KR905_PIPE_LOCAL_NAME;
    size_t i = 0;
    for (; local[i] != '\0'; ++i) {
        if (i >= pipeName.size())
            return false;
        char16_t a = pipeName[i], b = static_cast<char16_t>(local[i]);
        // Pipe names are compared without regard to case.
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z')
            b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b)
            return false;
    }
    // The loop shows only that the local name is a prefix; the length check rules out longer
    // names.
    return i == pipeName.size();
}

uint32_t ExchangeLimitFor(uint16_t command)
{
    return command == ReadDataShort || command == ReadDataFull ? DataQueryExchangeLimitMs : ExchangeTimeLimitMs;
}

uint16_t ChooseRequestCommand(bool cancelTaken, long pendingTaken)
{
    uint16_t command = cancelTaken ? uint16_t(ResetPort) : uint16_t(QueryStatus);
    // A control command in range wins over a cancel: 11 gives 11 either way, while 14 leaves
    // ResetPort or QueryStatus. The range is tested before the cast, so 65546 cannot wrap to 10.
    if (pendingTaken >= ControlCommandFirst && pendingTaken <= ControlCommandLast)
        command = static_cast<uint16_t>(pendingTaken);
    return command;
}

void StoreRequester(char (&field)[RequesterFieldSize], std::string_view computer,
                    std::string_view user)
{
    std::memset(field, 0, sizeof field);
    // Room for the computer, the backslash and the terminating zero comes first.
    size_t computerBytes = std::min(computer.size(), sizeof field - 2);
    std::memcpy(field, computer.data(), computerBytes);
    field[computerBytes] = '\\';
    // A 15-byte computer name leaves 128 - 15 - 2 = 111 bytes for the user, and a longer user name
    // is cut, not refused. The final zero comes from the memset.
    size_t room = sizeof field - computerBytes - 2;
    std::memcpy(field + computerBytes + 1, user.data(), std::min(user.size(), room));
}

bool FillPipeRequest(PipeRequest* request, uint16_t command, uint16_t parameter,
                     std::string_view printerName, bool sharedFromServer,
                     std::string_view portName, std::string_view computer,
                     std::string_view user)
{
    std::memset(request, 0, sizeof *request);
    request->command = command;
    request->parameter = parameter;

    if (sharedFromServer) {
        // The service knows a shared printer by its queue name on that computer.
        size_t slash = printerName.rfind('\\');
        // "\\HOST\Queue" becomes "Queue"; without a backslash there is no queue name to take out.
        if (slash == std::string_view::npos)
            return false;
        printerName = printerName.substr(slash + 1);
    }
    // The fields are C strings: a name counts up to its first zero byte.
    std::string printer(printerName), port(portName);
    // An empty printer name is refused because IsShortRequest would read the result as a short
    // request. On false the request may be partly filled and must not be sent.
    if (printer.c_str()[0] == '\0' ||
        !StoreRequestField(request->printerName, sizeof request->printerName, printer.c_str()) ||
        !StoreRequestField(request->portName, sizeof request->portName, port.c_str()))
        return false;
    StoreRequester(request->requester, computer, user);
    return true;
}

ReplyOutcome InterpretReply(const uint8_t* bytes, size_t bytesRead)
{
    ReplyOutcome outcome{};
    if (bytesRead < sizeof(int32_t)) {
        outcome.linkState = ReportLinkFailed;
        return outcome;
    }
    // Built byte by byte as unsigned, so neither alignment nor the sign bit matters: FF FF FF FF
    // gives -1, ReplyBusy.
    int32_t code = static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                                        uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
    outcome.keepPipe = true;
    ReplyMeaning meaning = ClassifyReplyCode(code);
    if (meaning != MeaningData) {
        // The meanings other than MeaningData are defined from the LinkReport values, so no
        // mapping is needed.
        outcome.linkState = meaning;
        return outcome;
    }
    outcome.statusBytes = true;
    // The code's four bytes are not data: a 4100-byte reply gives 4096, and a bare code gives 0
    // with statusBytes still set.
    outcome.dataCount = std::min(bytesRead - sizeof(int32_t), PipeDataSize);
    return outcome;
}
