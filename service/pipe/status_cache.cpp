/*
 * Keeps one entry per port in a linked list, guarded by one lock. Storing finds or appends the
 * port's entry and overwrites it; both lookups walk the same list and copy out while the lock is
 * held, so no pointer to an entry leaves. The cache must be initialised before the first call and
 * freed after the last.
 */
#include "status_cache.h"

#include <cstdlib>
#include <cstring>

#include "pipe_reply.h"

namespace {

// Port names come from a request's portName field: read only within it.
bool SamePort(const char* entryName, const char* portName)
{
    size_t length = RequestFieldLength(portName, PortNameFieldSize);
    // Lengths are compared first, so "USB1" doesn't match "USB10" and memcmp stays within both
    // names.
    return strlen(entryName) == length && memcmp(entryName, portName, length) == 0;
}

}  // namespace

void InitStatusCache(StatusCache* cache)
{
    InitTableLock(&cache->lock);
    cache->first = nullptr;
    cache->count = 0;
}

void FreeStatusCache(StatusCache* cache)
{
    while (cache->first) {
        StatusCacheEntry* next = cache->first->next;
        free(cache->first);
        cache->first = next;
    }
    cache->count = 0;
    DeleteTableLock(&cache->lock);
}

void StoreStatus(StatusCache* cache, const char* portName, DeviceResult result, uint32_t length,
                 const uint8_t* data)
{
    if (length > PipeDataSize)
        length = PipeDataSize;
    auto held = HoldTableLock(&cache->lock);
    // The slot is the link to the entry, not the entry: when the port is not found it is the null
    // link at the list's end, where the new entry is hung.
    StatusCacheEntry** slot = &cache->first;
    while (*slot && !SamePort((*slot)->portName, portName))
        slot = &(*slot)->next;
    StatusCacheEntry* entry = *slot;
    if (!entry) {
        if (cache->count >= StatusCacheLimit)
            return;
        // Zeroed memory makes the new entry's next pointer null, so it ends the list.
        entry = static_cast<StatusCacheEntry*>(calloc(1, sizeof(StatusCacheEntry)));
        if (!entry)
            return;
        memcpy(entry->portName, portName, RequestFieldLength(portName, PortNameFieldSize));
        *slot = entry;
        cache->count++;
    }
    entry->result = result;
    entry->length = length;
    // Clears what a longer earlier status left: after 100 bytes and then 20, bytes 20 to 99 must
    // read as zero, since LookupStatus copies the whole array.
    memset(entry->data, 0, sizeof(entry->data));
    if (length)
        memcpy(entry->data, data, length);
}

int LookupStatus(StatusCache* cache, const char* portName, DeviceResult* result, uint32_t* length,
                 uint8_t data[PipeDataSize])
{
    auto held = HoldTableLock(&cache->lock);
    for (StatusCacheEntry* entry = cache->first; entry; entry = entry->next) {
        if (SamePort(entry->portName, portName)) {
            *result = entry->result;
            *length = entry->length;
            memcpy(data, entry->data, PipeDataSize);
            return 1;
        }
    }
    return 0;
}

int LookupStatusReply(StatusCache* cache, const char* portName, DeviceResult* result, uint32_t* length,
                      PipeReply* reply)
{
    auto held = HoldTableLock(&cache->lock);
    for (StatusCacheEntry* entry = cache->first; entry; entry = entry->next) {
        if (SamePort(entry->portName, portName)) {
            *result = entry->result;
            *length = entry->length;
            BuildPipeReplyFrom(entry->result, entry->length, entry->data, reply);
            return 1;
        }
    }
    return 0;
}
