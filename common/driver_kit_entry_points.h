// The entry points of the printer driver's libraries, declared once: the monitor,
// kr905pipe and the language-monitor simulator bind them by name with these
// types, and the stand-ins and test stubs that export them are checked against
// them (EntryPointMatches), so that a caller and a library never disagree on a
// parameter or a result.
#pragma once

#include <windows.h>

#include <cstdint>

#include "link_state.h"
#include "status_summary.h"

// The monitor's three display choices, stored per printer through the analyzer,
// each the id of the menu command that stands for it.
struct WakeUpMode {
    DWORD startupChoice;  // 40008 start at logon off, 40009 on
    DWORD topmost;        // 0 or 2013 (always on top)
    DWORD displayMode;    // 40010 window, 40011 taskbar, 40012 tray
};
static_assert(sizeof(WakeUpMode) == 12, "WakeUpMode is stored as a 12-byte record");

// Kinds of GetCommandData.
enum CommandDataKind : DWORD {
    CommandStatusReply = 0,      // data: a status reply and its byte count
    CommandJobNotification = 1,  // data: a notification, length its field at offset 12
    CommandLinkState = 2,        // data: one LinkState byte (link_state.h), length 1
};

// KR905AN.dll, the analyzer (all eight must be present).
typedef BOOL(WINAPI* GetCommandDataFn)(HMODULE resourceLibrary, DWORD kind, const void* data, DWORD length,
                                       StatusSummary* summary);
typedef BOOL(WINAPI* GetDriverFilePathFn)(const wchar_t* printerName, wchar_t* buffer, DWORD capacityBytes,
                                          DWORD* sizeBytes);
typedef BOOL(WINAPI* SetWindowHandleFn)(HWND window);
typedef BOOL(WINAPI* GetWindowPointFn)(const wchar_t* printerName, RECT* rect, DWORD rectSize);
typedef BOOL(WINAPI* SetWindowPointFn)(const wchar_t* printerName, DWORD kind, const RECT* rect, DWORD rectSize);
typedef BOOL(WINAPI* CheckAccessFn)(const wchar_t* printerName);
typedef BOOL(WINAPI* GetWakeUpModeRegistratopFn)(const wchar_t* printerName, WakeUpMode* mode);
typedef BOOL(WINAPI* SetWakeUpModeRegistratopFn)(const wchar_t* printerName, const WakeUpMode* mode);

// KR905PC.dll, the port library (WRQVenderReqest may be missing). WRQOpenPort and
// WRQReadPort answer result codes (above 0 success); the others success or failure.
typedef HANDLE PortHandle;
typedef int32_t(WINAPI* WRQOpenPortFn)(const char* printerName, const char* portName, DWORD mode, DWORD flags,
                                       PortHandle* port);
typedef int32_t(WINAPI* WRQReadPortFn)(PortHandle port, void* buffer, DWORD size, DWORD* count);
typedef BOOL(WINAPI* WRQClosePortFn)(PortHandle* port);
typedef BOOL(WINAPI* WRQResetPortFn)(PortHandle port, DWORD code);
typedef BOOL(WINAPI* WRQVenderReqestFn)(PortHandle port, DWORD direction, const void* command, DWORD commandLength,
                                        void* reply, DWORD replyLength, DWORD* transferred);

// KR905DI.dll, the message catalogue.
typedef HANDLE(WINAPI* DifmMapperFn)(int catalogue, const wchar_t* product);
typedef BOOL(WINAPI* DifmGetRealDataStrFn)(HANDLE mapping, DWORD textId, void* buffer, DWORD* sizeBytes);
typedef BOOL(WINAPI* DifmUnMapperFn)(int catalogue, HANDLE mapping);
constexpr int CatalogueId = 127;
constexpr wchar_t CatalogueProduct[] = L"KR905";

// KR905UI.dll, the driver's user interface.
typedef BOOL(WINAPI* CleaningInkPassRefFn)(HWND owner, const wchar_t* printerName);

// A library that exports an entry point checks it at compile time:
//   static_assert(EntryPointMatches<GetCommandDataFn>(GetCommandData), "");
// A function of any other type does not convert, and the build fails.
template <typename Function>
constexpr bool EntryPointMatches(Function)
{
    return true;
}
