// kr905pipe's use of the shared status pipe client: who is asking, opening the
// pipe and one request with its reply, with the tool's messages on stderr.
#pragma once

#include <windows.h>

#include <string>

#include "pipe_records.h"

// "COMPUTER\user" of this computer and the user running the program.
std::string DefaultRequester();

// Opens the status pipe of this computer (server empty) or of the computer named
// (ANSI, with or without its leading backslashes), waiting a few seconds while all
// its instances are busy. INVALID_HANDLE_VALUE on failure, with a message on
// stderr when `report` is set.
HANDLE OpenToolPipe(const std::string& server, bool report);

// One request (full, or its first four bytes) and its reply, within the time the
// command may take. False on failure (no reply in time, the service ended the
// connection, a message that is not a reply), with a message on stderr when
// `report` is set.
bool ExchangeRequest(HANDLE pipe, const PipeRequest& request, bool full, PipeReply* reply, bool report);
