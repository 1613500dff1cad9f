// MonitorContext: the process-wide state of one status monitor (one printer and
// port), with the entry points of the driver libraries it binds by name at launch.
// One instance, gMonitor, lives for the whole process; the launch code clears it
// before anything else.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <string>

#include "cancel_state.h"
#include "driver_kit_binding.h"
#include "private_messages.h"
#include "status_summary.h"
#include "unique_owners.h"

// Blocks posted by the poll worker to the window and not yet taken. The window
// handling status once a second, a backlog this deep means it is stuck; further
// status is dropped until it moves.
constexpr size_t MaxWaitingBlocks = 64;

struct WaitingBlock {
    void* block;  // null: a free slot
    UINT message;
    size_t count;
};

// Written by the worker (adding) and the window (taking), under the lock.
struct WaitingBlocks {
    SRWLOCK lock;  // SRWLOCK_INIT is all zero
    WaitingBlock slots[MaxWaitingBlocks];
    size_t count;
};

// A 32-bit field that both threads use: atomic, yet copied and reset with the
// record like any other field (a copy takes the value as it is then).
struct SharedLong {
    std::atomic<LONG> value{0};

    SharedLong() = default;
    ~SharedLong() = default;
    SharedLong(const SharedLong& other) : value(other.value.load()) {}
    SharedLong(SharedLong&& other) noexcept : value(other.value.load()) {}
    SharedLong& operator=(const SharedLong& other)
    {
        value.store(other.value.load());
        return *this;
    }
    SharedLong& operator=(SharedLong&& other) noexcept
    {
        value.store(other.value.load());
        return *this;
    }
    SharedLong& operator=(LONG v)
    {
        value.store(v);
        return *this;
    }
    operator LONG() const { return value.load(); }
    // The value before, `v` now.
    LONG Exchange(LONG v) { return value.exchange(v); }
    // `desired` now when the value was `expected`; whether it was.
    bool ExchangeIf(LONG expected, LONG desired) { return value.compare_exchange_strong(expected, desired); }
};

// osKind values: classes of the Windows version (GetVersionExW on the NT platform).
enum OsKind : LONG {
    OsKindUnknown = 0,
    OsKindNt5 = 1,   // 5.1 and any later 5.x
    OsKindNt50 = 2,  // 5.0
    OsKindNt60 = 4,  // 6.0
    OsKindNt6 = 5,   // 6.1 and any later 6.x (later releases report 6.2)
};

// Every resource of the record has an owner, so a reset (`gMonitor = {}`, or one
// field's reset()) gives it back; the shutdown resets them in a fixed order.
// Owners never run at the process exit while a worker may still use them: a
// monitor whose worker did not stop ends without its teardown (see the launch).
struct MonitorContext {
    // Libraries and bound entry points.
    UniqueModule analyzerLibrary;  // KR905AN.dll, until the shutdown
    AnalyzerEntryPoints analyzerEntries;
    UniqueModule resourceLibrary;  // KR905RS.dll from the driver directory, until the shutdown
    UniqueModule portLibrary;      // KR905PC.dll, until the main dialog ends
    PortLibraryEntryPoints portEntries;

    // Identity, from the command line; released by the shutdown after the poll
    // worker has stopped.
    std::wstring printerName;
    std::string printerNameA;  // system code page, exactly as on the command line
    std::wstring portName;
    std::string portNameA;
    OsKind osKind;

    WakeUpMode wakeUpMode;

    // Window and presentation.
    HWND mainWindow;
    StatusSummary summary;       // filled by the analyzer
    StatusSummary shownSummary;  // the copy of the one-second change check
    UniqueImageList listImages;  // the status list's icons
    NOTIFYICONDATAW trayIconData;
    WORD shownPicture;
    LONG selectedEntry;
    DWORD lowestCounter;  // 0xFFFFFFFF: none yet
    int dpiX;
    int dpiY;

    // Job and command state. The fields the poll worker also reads or takes are
    // SharedLong: the window sets them, the worker takes them in one step each.
    BYTE startedByUser;  // 0: a language-monitor start, which closes after the job
    LONG lmolMode;
    DWORD currentJobId;
    BYTE jobEndSeen;  // the job id went back to 0 (its end reported); cleared when the job ends
    BYTE lastStatusKind;
    SharedLong cancelState;  // CancelState
    BYTE promptOpen;
    // Set once the window's start-up has run to its end: only then do the display
    // choices and the window's place hold the user's own, to be saved at the end.
    BYTE startCompleted;
    LONG cancelEnabled;
    LONG errorShown;
    // Prompts and dialogs of the window open now (their modal loops); a shutdown
    // asked for meanwhile waits for the last to close (shutdownWaiting).
    LONG modalDepth;
    BYTE shutdownWaiting;
    BYTE shutdownDone;  // ShutdownMonitor has run to its end
    // A taskbar or tray start: the dialog manager's first show must not restore
    // the window; ended by the first message that may restore it.
    BYTE minimisedStart;
    SharedLong pendingCommand;    // 10..13 still to be sent through the service; 0 none
    SharedLong commandParameter;  // parameter of pending command 12

    // Worker and channels.
    UniqueHandle workerThread;  // the poll worker; its stop event says whether it should run
    UniqueHandle workerStop;    // manual reset: set when the worker is asked to stop
    UniqueHandle workerResume;  // manual reset: reset while the worker is held
    WaitingBlocks waitingBlocks;
    UniqueHandle mailslot;     // closed by the poll worker when it ends
    UniqueHandle servicePipe;  // none, or the pipe kept open between cycles
    PortHandle directPort;     // port the worker holds open (closed through the port library); 0 none
    // 1: a direct read thread that never returned still runs inside the port library.
    SharedLong readerLeftBehind;
};

extern MonitorContext gMonitor;
