/*
 * Keeps a singly linked list of holds, keyed by port name, behind one lock. The exported functions
 * take that lock and leave the work to helpers that expect it to be held already, so a query and
 * the add that depends on it can run as one step. Requests are compared through the copy stored in
 * each hold. Reservations outlive their connection: its end stamps them with a deadline, and a
 * later expiry pass with the same clock removes them.
 */
#include "port_hold_table.h"

#include <cstdlib>
#include <cstring>

namespace {

// Port names and requesters compare as exact byte strings, each read only within
// its field even when the client left out the terminating zero.
bool SameField(const char* a, const char* b, size_t fieldSize)
{
    size_t length = RequestFieldLength(a, fieldSize);
    return length == RequestFieldLength(b, fieldSize) && memcmp(a, b, length) == 0;
}

const PipeRequest* HoldRequest(const PortHold* hold)
{
    return reinterpret_cast<const PipeRequest*>(hold->request);
}

// The first match is the only one, because AddLocked refuses a port that already has a hold.
// *previous is written only on a match and is null when the hold is first in the list, which is
// what UnlinkHold expects.
PortHold* FindHold(PortHoldTable* table, const PipeRequest* request, PortHold** previous)
{
    PortHold* before = nullptr;
    for (PortHold* hold = table->first; hold; before = hold, hold = hold->next) {
        if (SameField(HoldRequest(hold)->portName, request->portName, PortNameFieldSize)) {
            if (previous)
                *previous = before;
            return hold;
        }
    }
    return nullptr;
}

uint32_t QueryLocked(PortHoldTable* table, const PipeRequest* request)
{
    // An empty table answers 0x1 alone, while a used table without this port answers 0x1001. A
    // reservation of the same requester gives 0x1000 + 0x10 + 0x10000 = 0x11010.
    if (!table->first)
        return HoldNone;
    uint32_t state = HoldTableUsed;
    PortHold* hold = FindHold(table, request, nullptr);
    if (!hold)
        return state | HoldNone;
    state |= SameField(HoldRequest(hold)->requester, request->requester, RequesterFieldSize) ? HoldMine
                                                                                          : HoldOther;
    if (IsReservationRequest(hold->request))
        state |= HoldReserved;
    return state;
}

int AddLocked(PortHoldTable* table, const PipeRequest* request, uint64_t owner)
{
    if (FindHold(table, request, nullptr) || table->count >= PortHoldLimit)
        return 0;
    PortHold* hold = static_cast<PortHold*>(calloc(1, sizeof(PortHold)));
    if (!hold)
        return 0;
    memcpy(hold->portName, request->portName, RequestFieldLength(request->portName, PortNameFieldSize));
    memcpy(hold->request, request, PipeRequestSize);
    hold->owner = owner;
    // Walking the links rather than the nodes lets an empty list and a non-empty one be extended
    // by the same assignment.
    PortHold** end = &table->first;
    while (*end)
        end = &(*end)->next;
    *end = hold;
    table->count++;
    return 1;
}

// Frees the hold, so a caller that walks the list must read hold->next first and keep its previous
// pointer unchanged afterwards.
void UnlinkHold(PortHoldTable* table, PortHold* previous, PortHold* hold)
{
    (previous ? previous->next : table->first) = hold->next;
    free(hold);
    table->count--;
}

// True once `nowMs` has reached `deadlineMs` on the wrapping 32-bit clock.
bool Reached(uint32_t nowMs, uint32_t deadlineMs)
{
    // The signed difference survives the wrap: now 0x10 against deadline 0xFFFFFFF0 gives 32, so
    // it is reached. This holds while the two times lie less than 2^31 ms (about 24.8 days) apart.
    return static_cast<int32_t>(nowMs - deadlineMs) >= 0;
}

}  // namespace

bool IsReservationRequest(const uint8_t request[PipeRequestSize])
{
    // Assembled low byte first, so the bytes 01 00 00 00 make a reservation.
    uint32_t head = static_cast<uint32_t>(request[0]) | static_cast<uint32_t>(request[1]) << 8 |
                    static_cast<uint32_t>(request[2]) << 16 | static_cast<uint32_t>(request[3]) << 24;
    return head == 1;
}

void InitPortHoldTable(PortHoldTable* table)
{
    InitTableLock(&table->lock);
    table->first = nullptr;
    table->count = 0;
}

void FreePortHoldTable(PortHoldTable* table)
{
    while (table->first) {
        PortHold* next = table->first->next;
        free(table->first);
        table->first = next;
    }
    table->count = 0;
    DeleteTableLock(&table->lock);
}

uint32_t QueryPortHold(PortHoldTable* table, const PipeRequest* request)
{
    if (!request)
        return HoldNoRequest;
    auto held = HoldTableLock(&table->lock);
    return QueryLocked(table, request);
}

int AddPortHold(PortHoldTable* table, const PipeRequest* request, uint64_t owner)
{
    if (!request)
        return 0;
    auto held = HoldTableLock(&table->lock);
    return AddLocked(table, request, owner);
}

uint32_t QueryAndAddPortHold(PortHoldTable* table, const PipeRequest* request, uint64_t owner,
                             bool* added)
{
    *added = false;
    if (!request)
        return HoldNoRequest;
    auto held = HoldTableLock(&table->lock);
    // The state is taken before the add, so a caller whose hold was just added still sees
    // HoldNone; *added tells that apart from a full table or failed allocation.
    uint32_t state = QueryLocked(table, request);
    if (state & HoldNone)
        *added = AddLocked(table, request, owner) == 1;
    return state;
}

int RemovePortHold(PortHoldTable* table, const PipeRequest* request)
{
    if (!request)
        return 0;
    auto held = HoldTableLock(&table->lock);
    PortHold* previous = nullptr;
    PortHold* hold = FindHold(table, request, &previous);
    if (hold)
        UnlinkHold(table, previous, hold);
    return 1;
}

int RemoveOwnPortHold(PortHoldTable* table, const PipeRequest* request, uint64_t owner)
{
    if (!request)
        return 0;
    auto held = HoldTableLock(&table->lock);
    PortHold* previous = nullptr;
    PortHold* hold = FindHold(table, request, &previous);
    if (hold && hold->owner == owner)
        UnlinkHold(table, previous, hold);
    return 1;
}

void RemoveOwnerHolds(PortHoldTable* table, uint64_t owner, uint32_t nowMs)
{
    auto held = HoldTableLock(&table->lock);
    PortHold* previous = nullptr;
    PortHold* hold = table->first;
    while (hold) {
        PortHold* next = hold->next;
        if (hold->owner == owner && !IsReservationRequest(hold->request)) {
            UnlinkHold(table, previous, hold);
        } else {
            // ownerEnded keeps a repeated call from pushing the deadline further out.
            if (hold->owner == owner && !hold->ownerEnded) {
                hold->ownerEnded = true;
                hold->expiresAtMs = nowMs + ReservationExpiryMs;
            }
            previous = hold;
        }
        hold = next;
    }
}

void ExpireReservations(PortHoldTable* table, uint32_t nowMs)
{
    auto held = HoldTableLock(&table->lock);
    PortHold* previous = nullptr;
    PortHold* hold = table->first;
    while (hold) {
        PortHold* next = hold->next;
        // Only RemoveOwnerHolds sets ownerEnded, and only on reservations, so temporary holds and
        // those of live connections stay.
        if (hold->ownerEnded && Reached(nowMs, hold->expiresAtMs))
            UnlinkHold(table, previous, hold);
        else
            previous = hold;
        hold = next;
    }
}
