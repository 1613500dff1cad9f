// Message delivery from the poll worker to the main window with owned blocks.
#include "window_delivery.h"

#include <cstring>

namespace {

// Blocks sent and not yet handled. The window handling status once a second, a
// backlog this deep means it is stuck; further status is dropped until it moves.
constexpr size_t MaxWaitingBlocks = 64;
size_t gWaitingBlocks = 0;  // touched by the worker thread only

void CALLBACK OnHandled(HWND, UINT, ULONG_PTR block, LRESULT)
{
    if (block != 0) {
        LocalFree(reinterpret_cast<HLOCAL>(block));
        --gWaitingBlocks;
    }
}

}  // namespace

bool DeliverToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageCallbackW(window, message, wParam, lParam, OnHandled, 0) != 0;
}

bool DeliveryBacklogFull()
{
    return gWaitingBlocks >= MaxWaitingBlocks;
}

bool DeliverBytesToWindow(HWND window, UINT message, const void* bytes, size_t count,
                          size_t blockSize)
{
    if (DeliveryBacklogFull())
        return false;
    size_t size = count > blockSize ? count : blockSize;
    void* block = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size == 0 ? 1 : size);
    if (block == nullptr)
        return false;
    if (count != 0)
        std::memcpy(block, bytes, count);
    ULONG_PTR owner = reinterpret_cast<ULONG_PTR>(block);
    if (!SendMessageCallbackW(window, message, reinterpret_cast<WPARAM>(block),
                              static_cast<LPARAM>(count), OnHandled, owner)) {
        LocalFree(block);
        return false;
    }
    ++gWaitingBlocks;
    return true;
}

size_t CollectDeliveries()
{
    // Callbacks of handled messages run inside PeekMessage; the worker has no windows.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    return gWaitingBlocks;
}
