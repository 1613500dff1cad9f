// The client's end of one status pipe connection, shared by kr905pipe's steps and
// its printer listing: who is asking, opening the pipe, one request and its reply.
#pragma once

#include <windows.h>

#include <string>

#include "pipe_records.h"

// "COMPUTER\user" of this computer and the user running the program.
std::string DefaultRequester();

// Opens the status pipe of this computer (server empty) or of the computer named
// (with or without its leading backslashes), waiting a few seconds while all its
// instances are busy. INVALID_HANDLE_VALUE on failure, with a message on stderr
// when `report` is set.
HANDLE OpenStatusPipe(const std::string& server, bool report = true);

// One request (full, or its first four bytes), one reply; a reply that arrives in
// more than one read is completed. False on failure, with a message on stderr
// when `report` is set.
bool Exchange(HANDLE pipe, const PipeRequest& request, bool full, PipeReply* reply, bool report = true);
