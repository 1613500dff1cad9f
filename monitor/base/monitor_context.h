// MonitorContext: the process-wide state of one status monitor (one printer and
// port), with the entry points of the driver libraries it binds by name at launch.
// One instance, gMonitor, lives for the whole process; the launch code clears it
// before anything else.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include "status_summary.h"

// Private messages of the main window (WM_APP is 0x8000). The worker's messages
// (1, 2, 7, 11) arrive in the order they were sent.
constexpr UINT MsgJobNotification = WM_APP + 1;  // wParam: notification bytes, lParam: count
constexpr UINT MsgStatusReply = WM_APP + 2;      // wParam: StatusReply bytes, lParam: count
constexpr UINT MsgCancelButton = WM_APP + 3;     // wParam 0 off, 1 on
constexpr UINT MsgShutdown = WM_APP + 4;
constexpr UINT MsgSecondStart = WM_APP + 5;  // wParam: that start's startedByUser
constexpr UINT MsgTrayNotify = WM_APP + 6;
constexpr UINT MsgLinkState = WM_APP + 7;  // wParam: 0 failed, 1 no data, 2 busy
constexpr UINT MsgJobId = WM_APP + 8;      // wParam: spooler job id, lParam: lmolMode
constexpr UINT MsgDisplayMode = WM_APP + 9;
constexpr UINT MsgRebuildColumn = WM_APP + 10;
constexpr UINT MsgSlowRead = WM_APP + 11;  // a direct read runs longer than 2000 ms
constexpr UINT MsgLateStartFailure = WM_APP + 14;

// The bytes of MsgJobNotification and MsgStatusReply stay valid and unchanged until
// the window procedure has returned from that message; the window only reads them
// and never frees them. A notification's block is at least 1024 bytes, zero past
// the message, so its 32-bit length field at offset 12 can always be read.
constexpr size_t NotificationBlockSize = 1024;
constexpr size_t StatusBlockSize = 4096;

// The three settings stored per printer through the analyzer, each the id of the
// menu command that stands for it.
struct WakeUpMode {
    DWORD startupChoice;  // 40008 start at logon off, 40009 on
    DWORD topmost;        // 0 or 2013 (always on top)
    DWORD displayMode;    // 40010 window, 40011 taskbar, 40012 tray
};
static_assert(sizeof(WakeUpMode) == 12, "WakeUpMode is stored as a 12-byte record");

// cancelState values.
enum CancelState : LONG {
    Idle = 0,
    CancelRequested = 1,  // the user confirmed the cancel prompt
    UserAnswered = 2,     // the user declined it, or command 40021 is about to prompt
    CancelSent = 3,       // the pipe client has sent the cancel to the service
};

// LinkState byte handed to the analyzer (GetCommandData kind 2) when no status came.
enum LinkState : BYTE { LinkFailed = 0, LinkNoData = 1, LinkWaiting = 2, LinkBusy = 3 };

// The port library's handle of an open port.
typedef void* PortHandle;

// KR905AN.dll, the analyzer (all eight must be present).
typedef int(WINAPI* GetCommandDataFn)(HMODULE resourceLibrary, int kind, const void* data, DWORD length,
                                      StatusSummary* summary);
typedef int(WINAPI* GetDriverFilePathFn)(const wchar_t* printerName, wchar_t* buffer, DWORD capacityBytes,
                                         DWORD* sizeBytes);
typedef int(WINAPI* SetWindowHandleFn)(HWND window);
typedef int(WINAPI* GetWindowPointFn)(const wchar_t* printerName, RECT* rect, DWORD size);
typedef int(WINAPI* SetWindowPointFn)(const wchar_t* printerName, DWORD kind, const RECT* rect, DWORD size);
typedef int(WINAPI* CheckAccessFn)(void);
typedef int(WINAPI* GetWakeUpModeRegistratopFn)(const wchar_t* printerName, WakeUpMode* mode);
typedef int(WINAPI* SetWakeUpModeRegistratopFn)(const wchar_t* printerName, const WakeUpMode* mode);

// KR905PC.dll, the port library (WRQVenderReqest may be missing).
typedef int(WINAPI* WRQOpenPortFn)(const char* printerName, const char* portName, int mode, int flags,
                                   PortHandle* port);
typedef int(WINAPI* WRQReadPortFn)(PortHandle port, void* buffer, DWORD size, DWORD* count);
typedef int(WINAPI* WRQClosePortFn)(PortHandle* port);
typedef int(WINAPI* WRQResetPortFn)(PortHandle port, int code);
typedef int(WINAPI* WRQVenderReqestFn)(PortHandle port, int direction, const void* input, DWORD inputLength,
                                       void* output, DWORD outputLength, DWORD* transferred);

// KR905DI.dll, the message catalogue (loaded for each lookup).
typedef HANDLE(WINAPI* DifmMapperFn)(int catalogue, const wchar_t* product);
typedef int(WINAPI* DifmGetRealDataStrFn)(HANDLE mapping, DWORD textId, void* buffer, DWORD* sizeBytes);
typedef int(WINAPI* DifmUnMapperFn)(int catalogue, HANDLE mapping);

struct MonitorContext {
    // Libraries and bound entry points.
    HMODULE analyzerLibrary;  // KR905AN.dll, until the shutdown
    GetCommandDataFn GetCommandData;
    GetDriverFilePathFn GetDriverFilePath;
    SetWindowHandleFn SetWindowHandle;
    SetWindowPointFn SetWindowPoint;
    GetWindowPointFn GetWindowPoint;
    CheckAccessFn CheckAccess;
    SetWakeUpModeRegistratopFn SetWakeUpModeRegistratop;
    GetWakeUpModeRegistratopFn GetWakeUpModeRegistratop;
    HMODULE resourceLibrary;  // KR905RS.dll from the driver directory, until the shutdown
    HMODULE portLibrary;      // KR905PC.dll, until the main dialog ends
    WRQOpenPortFn WRQOpenPort;
    WRQReadPortFn WRQReadPort;
    WRQClosePortFn WRQClosePort;
    WRQResetPortFn WRQResetPort;
    WRQVenderReqestFn WRQVenderReqest;  // may be null

    // Identity, from the command line. LocalAlloc blocks, released with LocalFree
    // by the shutdown (after the poll worker has stopped).
    wchar_t* printerName;
    char* printerNameA;  // system code page, exactly as on the command line
    wchar_t* portName;
    char* portNameA;
    LONG osKind;  // Windows version class; 0 not recognised

    WakeUpMode wakeUpMode;

    // Window and presentation.
    HWND mainWindow;
    StatusSummary summary;       // filled by the analyzer
    StatusSummary shownSummary;  // the copy of the one-second change check
    HIMAGELIST listImages;
    NOTIFYICONDATAW trayIconData;
    WORD shownPicture;
    LONG selectedEntry;
    DWORD lowestCounter;  // 0xFFFFFFFF: none yet
    int dpiX;
    int dpiY;

    // Job and command state. The fields the poll worker also reads or takes are
    // 32-bit and volatile; the worker takes them with interlocked operations.
    BYTE startedByUser;  // 0: a language-monitor start, which closes after the job
    LONG lmolMode;
    DWORD currentJobId;
    BYTE jobEndSeen;  // the job id went back to 0 (its end reported); cleared when the job ends
    BYTE lastStatusKind;
    volatile LONG cancelState;  // CancelState
    BYTE promptOpen;
    // Set once the window's start-up has run to its end: only then do the display
    // choices and the window's place hold the user's own, to be saved at the end.
    BYTE startCompleted;
    LONG cancelEnabled;
    LONG errorShown;
    volatile LONG pendingCommand;    // 10..13 still to be sent through the service; 0 none
    volatile LONG commandParameter;  // parameter of pending command 12

    // Worker and channels.
    volatile LONG workerRunning;
    volatile LONG workerAlive;
    HANDLE workerThread;
    HANDLE mailslot;        // closed by the poll worker when it ends
    HANDLE servicePipe;     // 0 none; closed by the shutdown after the worker stopped
    PortHandle directPort;  // port the worker holds open; 0 none
};

extern MonitorContext gMonitor;
