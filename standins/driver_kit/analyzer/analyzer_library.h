// The entry points of KR905AN.dll, exported by plain name with the platform's
// calling convention, and the record types they take.
#pragma once

#include <windows.h>

#include "status_summary.h"

// The monitor's three display choices, each the id of its menu command.
struct WakeUpMode {
    DWORD startupChoice;  // 40008 off, 40009 on
    DWORD topmost;        // 0 off, 2013 on
    DWORD displayMode;    // 40010 window, 40011 taskbar, 40012 tray
};
static_assert(sizeof(WakeUpMode) == 12, "WakeUpMode is 12 bytes");

// Kinds of GetCommandData.
enum CommandDataKind : DWORD {
    CommandStatusReply = 0,
    CommandJobNotification = 1,
    CommandLinkState = 2,
};

extern "C" {
BOOL WINAPI GetCommandData(HMODULE resourceLibrary, DWORD kind, const void* data, DWORD length,
                           StatusSummary* summary);
BOOL WINAPI GetDriverFilePath(const wchar_t* printerName, wchar_t* buffer, DWORD capacity, DWORD* size);
BOOL WINAPI SetWindowHandle(HWND window);
BOOL WINAPI GetWindowPoint(const wchar_t* printerName, RECT* rect, DWORD rectSize);
BOOL WINAPI SetWindowPoint(const wchar_t* printerName, DWORD flags, const RECT* rect, DWORD rectSize);
BOOL WINAPI GetWakeUpModeRegistratop(const wchar_t* printerName, WakeUpMode* mode);
BOOL WINAPI SetWakeUpModeRegistratop(const wchar_t* printerName, const WakeUpMode* mode);
BOOL WINAPI CheckAccess(const wchar_t* printerName);
}
