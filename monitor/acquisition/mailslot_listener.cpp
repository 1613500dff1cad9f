// The language monitor's mailslot: the waiting notifications go to the main window
// unread, one block per message, a bounded number per cycle.
#include "acquisition_rules.h"
#include "status_sources.h"
#include "unique_owners.h"
#include "window_delivery.h"

int DrainMailslot(HANDLE mailslot, HWND window)
{
    DWORD nextSize = 0, count = 0;
    if (!GetMailslotInfo(mailslot, nullptr, &nextSize, &count, nullptr) ||
        nextSize == MAILSLOT_NO_MESSAGE)
        return 0;

    // Driven by the next message's size: Wine reports an empty message with a count of 0.
    // What is not read in this cycle waits in the mailslot for the next ones.
    for (size_t reads = 0; nextSize != MAILSLOT_NO_MESSAGE; ++reads) {
        if (!MayReadNotification(reads, WaitingDeliveries()))
            break;
        if (NotificationFits(nextSize)) {
            BYTE message[NotificationMaxSize];
            DWORD read = 0;
            if (ReadFile(mailslot, message, sizeof message, &read, nullptr))
                DeliverBytesToWindow(window, MsgJobNotification, message, read, NotificationBlockSize);
            else if (nextSize != 0)
                break;  // the message waits for the next cycle
            // An empty message that reads as failed (Wine) is gone all the same.
        } else {
            // Too long for a notification: read whole, so the mailslot moves on, and dropped.
            UniqueLocal oversized = AllocateZeroed(nextSize);
            DWORD read = 0;
            if (!oversized || !ReadFile(mailslot, oversized.get(), nextSize, &read, nullptr))
                break;
        }
        if (!GetMailslotInfo(mailslot, nullptr, &nextSize, &count, nullptr))
            break;
    }
    return 1;
}
