// The launch of KR905MON: decides whether this process becomes the monitor of the
// printer and port on its command line, and runs the main dialog if so.
#pragma once

#include <windows.h>

// Runs the whole launch on the 8-bit command line (the text after the program
// name). 1 when the main dialog ran to its end or a running monitor for the same
// printer and port was found; 0 in every other case.
int RunMonitorLaunch(const char* commandLine);

// Fills gMonitor's names, startedByUser and lmolMode from the command line; the
// names are LocalAlloc blocks. False when the line is invalid.
bool ParseCommandLine(const char* commandLine);

// The printer-data value "APUI_DWSTMONSTARTFLAG": the value read, or 1 when it
// cannot be read. Only 0 lets the monitor start.
DWORD ReadStartFlag(HANDLE printer);

// Sets gMonitor.osKind from the Windows version; false only when it cannot be read.
bool ClassifyWindowsVersion();

// The language monitor's mailslot for this printer and port, or 0; a failure shows
// catalogue text 4847 to the user.
HANDLE CreateNotificationMailslot(HWND owner);
