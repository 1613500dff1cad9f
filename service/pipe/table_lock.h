// The lock that guards the service's process-wide tables: a critical section on
// Windows, a mutex elsewhere (the tables are also built natively for tests).
#pragma once

#include "unique_owners.h"

#if defined(_WIN32)
#include <windows.h>
struct TableLock {
    CRITICAL_SECTION section;
};
inline void InitTableLock(TableLock* lock) { InitializeCriticalSection(&lock->section); }
inline void DeleteTableLock(TableLock* lock) { DeleteCriticalSection(&lock->section); }
inline void EnterTableLock(TableLock* lock) { EnterCriticalSection(&lock->section); }
inline void LeaveTableLock(TableLock* lock) { LeaveCriticalSection(&lock->section); }
#else
#include <pthread.h>
struct TableLock {
    pthread_mutex_t mutex;
};
inline void InitTableLock(TableLock* lock) { pthread_mutex_init(&lock->mutex, nullptr); }
inline void DeleteTableLock(TableLock* lock) { pthread_mutex_destroy(&lock->mutex); }
inline void EnterTableLock(TableLock* lock) { pthread_mutex_lock(&lock->mutex); }
inline void LeaveTableLock(TableLock* lock) { pthread_mutex_unlock(&lock->mutex); }
#endif

// Enters the lock and gives a guard that leaves it at the end of the scope:
//   auto held = HoldTableLock(&table->lock);
[[nodiscard]] inline auto HoldTableLock(TableLock* lock)
{
    EnterTableLock(lock);
    return ScopeExit([lock] { LeaveTableLock(lock); });
}
