/*
 * Counts served pipe clients in total and per computer under one lock, so no other thread can come
 * between a limit check and its count. Each admission needs one ReleaseClient with the same name;
 * the last one drops the computer's entry.
 */
#include "client_admission.h"

#include <cstring>

namespace {

// ASCII letters only; other bytes must match exactly.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Computer names compare without regard to case, within the table's field.
bool SameComputer(const char* a, const char* b)
{
    // Stops after index 254, the most a stored name holds, so a longer name still finds its cut
    // entry.
    for (size_t i = 0; i + 1 < ClientComputerNameSize; i++) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

// Callers hold the lock while they use the returned pointer, since a release can move entries.
ClientComputer* FindComputer(ClientAdmission* admission, const char* computer)
{
    for (int i = 0; i < admission->computerCount; i++)
        if (SameComputer(admission->computers[i].name, computer))
            return &admission->computers[i];
    return nullptr;
}

}  // namespace

void InitClientAdmission(ClientAdmission* admission)
{
    // Must come before InitTableLock, as it would wipe an initialized lock.
    memset(admission, 0, sizeof(*admission));
    InitTableLock(&admission->lock);
}

AdmissionAnswer AdmitClient(ClientAdmission* admission, const char* computer)
{
    auto held = HoldTableLock(&admission->lock);
    if (admission->served >= PipeServedLimit)
        return ClientRefusedFull;
    ClientComputer* entry = FindComputer(admission, computer);
    bool thisComputer = computer[0] == '\0';
    if (entry && !thisComputer && entry->connections >= PipeClientsPerComputer)
        return ClientRefusedComputer;
    if (!entry) {
        // Every served client has its computer's entry, so there is room.
        entry = &admission->computers[admission->computerCount++];
        // The slot may still hold a removed entry; zeroing also terminates the name copied below.
        memset(entry, 0, sizeof(*entry));
        size_t length = strnlen(computer, ClientComputerNameSize - 1);
        memcpy(entry->name, computer, length);
    }
    entry->connections++;
    admission->served++;
    return ClientAdmitted;
}

void ReleaseClient(ClientAdmission* admission, const char* computer)
{
    auto held = HoldTableLock(&admission->lock);
    ClientComputer* entry = FindComputer(admission, computer);
    if (!entry || entry->connections == 0)
        return;
    entry->connections--;
    admission->served--;
    // The last entry fills the gap, keeping the used ones contiguous.
    if (entry->connections == 0)
        *entry = admission->computers[--admission->computerCount];
}
