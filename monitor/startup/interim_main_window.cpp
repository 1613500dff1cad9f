// Stand-in for the main window procedure until the window code joins the program:
// title, poll worker, status analysis and an orderly end, nothing shown.
#include "interim_main_window.h"

#include "fault_guard.h"
#include "main_title.h"
#include "monitor_context.h"
#include "poll_worker.h"

namespace {

// kind tells the analyzer what data holds: 0 a status reply, 1 a job notification, 2 a single
// link-state byte. Each result lands in gMonitor.summary.
void Analyse(int kind, const void* data, DWORD length)
{
    RunGuardedCall([&] {
        gMonitor.GetCommandData(gMonitor.resourceLibrary, kind, data, length, &gMonitor.summary);
    });
}

void EndMonitor(HWND window)
{
    // The worker stops first, while the window it reports to still exists.
    StopPollWorker();
    EndDialog(window, 1);
}

}  // namespace

INT_PTR CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        gMonitor.mainWindow = window;
        if (!SetMainTitle(window)) {
            EndDialog(window, 1);
            return FALSE;
        }
        BYTE waiting = LinkWaiting;
        // The summary gets its waiting state before the worker starts, so this cannot overwrite a
        // state the worker reported.
        Analyse(2, &waiting, 1);
        if (!StartPollWorker())
            EndDialog(window, 1);
        return FALSE;
    }
    case MsgJobNotification: {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(wParam);
        // Little-endian length at offset 12: bytes 10 02 00 00 (hex) give 0x210, or 528. The top
        // byte is widened first because shifting it as a signed int could overflow.
        DWORD length = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | DWORD(bytes[15]) << 24;
        Analyse(1, bytes, length);
        return FALSE;
    }
    case MsgStatusReply:
        Analyse(0, reinterpret_cast<const void*>(wParam), static_cast<DWORD>(lParam));
        return FALSE;
    case MsgLinkState:
        // wParam indexes the table, 0 to 2; other values are ignored and leave the summary as it
        // was.
        if (wParam <= 2) {
            static const BYTE states[3] = {LinkFailed, LinkNoData, LinkBusy};
            Analyse(2, &states[wParam], 1);
        }
        return FALSE;
    case MsgSlowRead: {
        BYTE waiting = LinkWaiting;
        Analyse(2, &waiting, 1);
        return FALSE;
    }
    case MsgSecondStart:
        // The flag is only ever raised here: a later start that passes 0 does not take it back.
        if (wParam == 1)
            gMonitor.startedByUser = 1;
        return FALSE;
    case MsgShutdown:
        EndMonitor(window);
        return FALSE;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of wParam itself, so they are masked off: 0xF063 still
        // matches SC_CLOSE (0xF060).
        if ((wParam & 0xFFF0) == SC_CLOSE)
            PostMessageW(window, MsgShutdown, 0, 0);
        return FALSE;
    }
    return FALSE;
}
