// StatusCache: the latest status of each port, stored by the connection that read
// the device and handed to every other connection of that port. Entries are
// created on first store and live until the service stops; the service stores
// only ports of this computer's printers, and never more than StatusCacheLimit.
#pragma once

#include <cstdint>

#include "pipe_records.h"
#include "port_hold_table.h"
#include "table_lock.h"

struct StatusCacheEntry {
    char portName[HoldPortNameSize];
    DeviceResult result;
    uint32_t length;
    uint8_t data[PipeDataSize];  // bytes beyond length are zero
    StatusCacheEntry* next;
};

constexpr size_t StatusCacheLimit = 256;

struct StatusCache {
    TableLock lock;
    StatusCacheEntry* first;
    size_t count;
};

void InitStatusCache(StatusCache* cache);
// Releases every entry and deletes the lock; no connection may use the cache after it.
void FreeStatusCache(StatusCache* cache);

// Inserts or updates the port's entry (a length above 4096 stores 4096 bytes).
// When the cache is full or memory runs out for a new entry nothing is stored.
void StoreStatus(StatusCache* cache, const char* portName, DeviceResult result, uint32_t length,
                 const uint8_t* data);
// 1 and the entry's fields copied out when the port has an entry, else 0.
int LookupStatus(StatusCache* cache, const char* portName, DeviceResult* result, uint32_t* length,
                 uint8_t data[PipeDataSize]);
// The reply to a QueryStatus, built straight from the port's entry under the lock
// (its bytes copied once, into the reply): 1 with the entry's result and length
// told, or 0 and nothing written when the port has no entry.
int LookupStatusReply(StatusCache* cache, const char* portName, DeviceResult* result, uint32_t* length,
                      PipeReply* reply);
