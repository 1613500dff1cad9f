// Which connected clients the pipe server serves. At most PipeServedLimit at a
// time, so that of the pipe's PipeInstanceLimit instances one is always left to
// listen (and to refuse), and the pipe's name never goes free; and at most
// PipeClientsPerComputer from one other client computer, so that one remote
// computer cannot take every connection. This computer's clients (the monitors of
// all its users, a terminal server's too) count only against the served limit;
// an idle one ends at the request time limit. Plain C++.
#pragma once

#include <cstddef>

#include "table_lock.h"

constexpr int PipeInstanceLimit = 100;
constexpr int PipeServedLimit = PipeInstanceLimit - 1;
constexpr int PipeClientsPerComputer = 32;
constexpr size_t ClientComputerNameSize = 256;

struct ClientComputer {
    char name[ClientComputerNameSize];  // "" stands for this computer
    int connections;
};

struct ClientAdmission {
    TableLock lock;
    int served;
    int computerCount;
    ClientComputer computers[PipeServedLimit];  // one per computer with a connection
};

enum AdmissionAnswer {
    ClientAdmitted,
    ClientRefusedFull,      // PipeServedLimit connections are served
    ClientRefusedComputer,  // its (other) computer has PipeClientsPerComputer connections
};

void InitClientAdmission(ClientAdmission* admission);
// A client of `computer` (its name, compared without regard to case; names
// longer than the table's field count by their first 255 bytes). An admitted
// client is counted until ReleaseClient.
AdmissionAnswer AdmitClient(ClientAdmission* admission, const char* computer);
void ReleaseClient(ClientAdmission* admission, const char* computer);
