// How the poll worker hands its results to the main window. Every message goes
// out with SendMessageCallbackW: it arrives in the order sent, and the worker
// learns when the window procedure has returned from it. Bytes travel in a block
// of their own that is freed only then, so several messages read in one cycle
// never share or overwrite a buffer.
#pragma once

#include <windows.h>

#include <cstddef>

// Sends message (wParam, lParam) to window without waiting. False when it could
// not be sent.
bool DeliverToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Copies count bytes into a zero-filled block of at least blockSize bytes and sends
// message (block, count). False when there is no memory, too many blocks wait for
// the window already, or the message could not be sent; nothing is then owed.
bool DeliverBytesToWindow(HWND window, UINT message, const void* bytes, size_t count,
                          size_t blockSize);

// True when so many blocks wait for the window that the next one would be refused:
// the mailslot listener then leaves its messages where they are.
bool DeliveryBacklogFull();

// Frees the blocks of messages the window has handled; the worker calls it while
// it waits. Returns the number of blocks still waiting for the window.
size_t CollectDeliveries();
