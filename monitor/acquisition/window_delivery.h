// How the poll worker hands its results to the main window. Every message is
// posted: the window takes them from its queue one after another, so one result
// is never handled inside the handling of another (a message sent across threads
// would be, inside any cross-thread send the window makes while it handles one).
// Bytes travel in a block of their own, listed while it waits for the window; the
// window takes a block off the list, reads it and frees it. A message whose wParam
// is not a listed block (a stray or forged one from another program) is dropped.
#pragma once

#include <windows.h>

#include <cstddef>

#include "unique_owners.h"

// Posts message (wParam, lParam) to window. False when it could not be posted.
bool DeliverToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Copies count bytes into a zero-filled block of at least blockSize bytes, lists it
// and posts message (block, count). False when there is no memory, too many blocks
// wait for the window already, or the message could not be posted; nothing is then
// owed.
bool DeliverBytesToWindow(HWND window, UINT message, const void* bytes, size_t count,
                          size_t blockSize);

// True when so many blocks wait for the window that the next one would be refused:
// the mailslot listener then leaves its messages where they are.
bool DeliveryBacklogFull();

// The number of blocks posted and not yet taken by the window.
size_t WaitingDeliveries();

// The window's side: the block that wParam of message names, taken off the list,
// with the byte count it was posted with; empty (and *count 0) when wParam is not a
// block listed for that message. The owner frees the block.
UniqueLocal TakeDelivery(UINT message, WPARAM wParam, size_t* count);
