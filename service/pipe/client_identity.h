// Who is at the other end of a pipe connection: "COMPUTER\user" as the platform
// tells it, so that a client cannot take another requester's identity.
#pragma once

#include <windows.h>

#include "client_admission.h"
#include "pipe_records.h"

enum ClientIdentity {
    IdentityKnown,    // `requester` holds the client's identity
    IdentityUnknown,  // the platform cannot tell: the connection keeps an identity of its own
    IdentityBroken,   // the thread could not return to its own identity: end the connection
};

// Fills `requester` (zero-terminated) when the platform names the client's user
// and computer. Call after the first read from the pipe (impersonation needs it).
ClientIdentity IdentifyPipeClient(HANDLE pipe, char requester[RequesterFieldSize]);

// The computer a connected client runs on: its name (*remote true) for a client
// of another computer, "" for one of this computer or one the pipe cannot place.
void PipeClientComputer(HANDLE pipe, char computer[ClientComputerNameSize], bool* remote);
