// What a client of the status pipe (the monitor, kr905pipe) writes and how it reads
// the service's answer: the pipe name, the full request, the command of the next
// request, how long one exchange may take and the meaning of a reply. Plain C++:
// no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pipe_records.h"

// "\\.\pipe\KR905\StatusMonitor" for a printer of this computer (empty server
// name); the server name ("\\SRV") + "\pipe\KR905\StatusMonitor" otherwise. A
// server named without its leading backslashes ("SRV") gets them.
std::u16string BuildPipeName(std::u16string_view serverName);

// True for the name of this computer's pipe: only there can the client tell which
// process serves the name and insist that it is the status service.
bool IsLocalPipeName(std::u16string_view pipeName);

// The longest one exchange with the service may take, request and reply together.
// A service that accepts and never answers would otherwise hold the worker for
// good: the last status stays on screen, the mailslot is not read and no job end
// is seen. A real service answers the commands the monitor sends, each one device
// transaction, within its own device bounds (at most 10 s for a status read).
constexpr uint32_t ExchangeTimeLimitMs = 20000;

// The longest exchange for a command. The data queries poll the printer for up to
// 6 s per record (9 records for the full set), so they get more time; every other
// command is one device transaction or none.
constexpr uint32_t DataQueryExchangeLimitMs = 90000;
uint32_t ExchangeLimitFor(uint16_t command);

// The command of the next request. cancelTaken: the cancel the user confirmed was
// taken for this request (ResetPort); pendingTaken: the value taken from
// pendingCommand, of which 10..13 take the place of everything else.
uint16_t ChooseRequestCommand(bool cancelTaken, long pendingTaken);

// "COMPUTER\user" into the 128-byte requester field. A user name that does not fit
// is cut so that the field always ends with its zero; the computer name (at most
// 15 characters) is kept whole.
void StoreRequester(char (&field)[RequesterFieldSize], std::string_view computer,
                    std::string_view user);

// Fills a full request (all 1016 bytes). For a printer shared from another computer
// the name sent is the part of printerName after its last '\'. False when that part
// is missing or a name does not fit its field: such a request cannot be served.
bool FillPipeRequest(PipeRequest* request, uint16_t command, uint16_t parameter,
                     std::string_view printerName, bool sharedFromServer,
                     std::string_view portName, std::string_view computer,
                     std::string_view user);

// What one read of the reply tells the main window.
struct ReplyOutcome {
    bool statusBytes;   // true: the data area goes to the window as status bytes
    unsigned linkState;  // otherwise: a LinkReport (link_state.h)
    size_t dataCount;   // status bytes: bytes read minus the 4-byte code, at most 4096
    bool keepPipe;      // false: the answer was not a reply; close the pipe
};
ReplyOutcome InterpretReply(const uint8_t* bytes, size_t bytesRead);
