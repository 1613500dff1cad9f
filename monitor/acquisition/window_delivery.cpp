// Message delivery from the poll worker to the main window with listed blocks.
#include "window_delivery.h"

#include <cstring>

#include "monitor_context.h"

namespace {

// Lists a block; false when the list is full.
bool ListBlock(void* block, UINT message, size_t count)
{
    WaitingBlocks& waiting = gMonitor.waitingBlocks;
    AcquireSRWLockExclusive(&waiting.lock);
    bool listed = false;
    for (WaitingBlock& slot : waiting.slots) {
        if (slot.block == nullptr) {
            slot = WaitingBlock{block, message, count};
            ++waiting.count;
            listed = true;
            break;
        }
    }
    ReleaseSRWLockExclusive(&waiting.lock);
    return listed;
}

// Takes a block off the list; false when it was not listed for that message.
bool UnlistBlock(void* block, UINT message, size_t* count)
{
    WaitingBlocks& waiting = gMonitor.waitingBlocks;
    AcquireSRWLockExclusive(&waiting.lock);
    bool found = false;
    for (WaitingBlock& slot : waiting.slots) {
        if (block != nullptr && slot.block == block && slot.message == message) {
            *count = slot.count;
            slot = WaitingBlock{};
            --waiting.count;
            found = true;
            break;
        }
    }
    ReleaseSRWLockExclusive(&waiting.lock);
    return found;
}

}  // namespace

bool DeliverToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageW(window, message, wParam, lParam) != 0;
}

size_t WaitingDeliveries()
{
    WaitingBlocks& waiting = gMonitor.waitingBlocks;
    AcquireSRWLockShared(&waiting.lock);
    size_t count = waiting.count;
    ReleaseSRWLockShared(&waiting.lock);
    return count;
}

bool DeliveryBacklogFull()
{
    return WaitingDeliveries() >= MaxWaitingBlocks;
}

bool DeliverBytesToWindow(HWND window, UINT message, const void* bytes, size_t count,
                          size_t blockSize)
{
    size_t size = count > blockSize ? count : blockSize;
    UniqueLocal block(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size == 0 ? 1 : size));
    if (!block)
        return false;
    if (count != 0)
        std::memcpy(block.get(), bytes, count);
    // Listed before it is posted: the window may take it the moment it is posted.
    if (!ListBlock(block.get(), message, count))
        return false;
    if (!PostMessageW(window, message, reinterpret_cast<WPARAM>(block.get()), static_cast<LPARAM>(count))) {
        size_t listedCount = 0;
        UnlistBlock(block.get(), message, &listedCount);
        return false;
    }
    (void)block.release();  // the window frees it
    return true;
}

UniqueLocal TakeDelivery(UINT message, WPARAM wParam, size_t* count)
{
    *count = 0;
    void* block = reinterpret_cast<void*>(wParam);
    if (!UnlistBlock(block, message, count))
        return UniqueLocal();
    return UniqueLocal(block);
}
