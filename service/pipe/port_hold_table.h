// PortHoldTable: which requester may talk to a port's device. At most one hold
// per port name; a hold whose recorded request starts with the 32-bit value 1
// (ReservePort, parameter 0) is a reservation, every other hold is temporary.
// Each hold also records the connection that added it: a connection removes only
// temporary holds of its own, so that two connections of one requester never take
// each other's hold away; a reservation is released by its requester only. A
// reservation whose connection has ended expires ReservationExpiryMs later.
// The table holds at most PortHoldLimit holds.
#pragma once

#include <cstdint>

#include "pipe_records.h"
#include "table_lock.h"

// HoldState: bits of QueryPortHold's answer.
constexpr uint32_t HoldNone = 0x1;
constexpr uint32_t HoldMine = 0x10;
constexpr uint32_t HoldOther = 0x100;
constexpr uint32_t HoldTableUsed = 0x1000;
constexpr uint32_t HoldReserved = 0x10000;
constexpr uint32_t HoldNoRequest = 0x10000000;

constexpr size_t HoldPortNameSize = 444;
// Holds exist only for ports of this computer's printers, one per port: far
// fewer than this.
constexpr size_t PortHoldLimit = 256;
// How long a reservation stays after the connection that made it has ended.
constexpr uint32_t ReservationExpiryMs = 60000;

struct PortHold {
    char portName[HoldPortNameSize];
    uint8_t request[PipeRequestSize];  // the savedRequest that made the hold
    uint64_t owner;                    // the connection that added it
    bool ownerEnded;                   // a reservation left behind by its connection...
    uint32_t expiresAtMs;              // ...goes at this time (DeviceTickMs's clock)
    PortHold* next;
};

struct PortHoldTable {
    TableLock lock;  // HoldTableLock
    PortHold* first;
    size_t count;
};

void InitPortHoldTable(PortHoldTable* table);
// Frees every hold and deletes the lock; no connection may use the table after it.
void FreePortHoldTable(PortHoldTable* table);

uint32_t QueryPortHold(PortHoldTable* table, const PipeRequest* request);
// 1 when a hold was added for `owner`; 0 when the request is missing, the port
// already has a hold, the table is full or memory runs out.
int AddPortHold(PortHoldTable* table, const PipeRequest* request, uint64_t owner);
// Query and, when the port has no hold, add one, under one acquisition of the
// lock. *added tells whether this call added the hold. Returns the query's state.
uint32_t QueryAndAddPortHold(PortHoldTable* table, const PipeRequest* request, uint64_t owner,
                             bool* added);
// 1, or 0 when the request is missing. Removes the port's hold, whoever added it,
// if there is one (the release of a reservation).
int RemovePortHold(PortHoldTable* table, const PipeRequest* request);
// 1, or 0 when the request is missing. Removes the port's hold only when `owner`
// added it.
int RemoveOwnPortHold(PortHoldTable* table, const PipeRequest* request, uint64_t owner);
// Removes every temporary hold that `owner` added, on any port (the end of its
// connection); its reservations stay until nowMs + ReservationExpiryMs.
void RemoveOwnerHolds(PortHoldTable* table, uint64_t owner, uint32_t nowMs);
// Removes the reservations whose time has come.
void ExpireReservations(PortHoldTable* table, uint32_t nowMs);

bool IsReservationRequest(const uint8_t request[PipeRequestSize]);
