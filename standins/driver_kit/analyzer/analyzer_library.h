// The entry points of KR905AN.dll, exported by plain name with the platform's
// calling convention, and the record types they take.
#pragma once

#include <windows.h>

#include "driver_kit_entry_points.h"
#include "status_summary.h"

extern "C" {
// AnalyzeStatusReply and AnalyzeLinkState accept their input as pointer and length, and
// StatusSummary is the record their results are meant for.
BOOL WINAPI GetCommandData(HMODULE resourceLibrary, DWORD kind, const void* data, DWORD length,
                           StatusSummary* summary);
BOOL WINAPI GetDriverFilePath(const wchar_t* printerName, wchar_t* buffer, DWORD capacity, DWORD* size);
BOOL WINAPI SetWindowHandle(HWND window);
// Returns FALSE unless rectSize is sizeof(RECT), and also when no usable rectangle is stored under
// the name; *rect is then left untouched.
BOOL WINAPI GetWindowPoint(const wchar_t* printerName, RECT* rect, DWORD rectSize);
BOOL WINAPI SetWindowPoint(const wchar_t* printerName, DWORD flags, const RECT* rect, DWORD rectSize);
// Fills *mode only on TRUE: a stored record whose fields lie outside the accepted choices counts
// as absent.
BOOL WINAPI GetWakeUpModeRegistratop(const wchar_t* printerName, WakeUpMode* mode);
BOOL WINAPI SetWakeUpModeRegistratop(const wchar_t* printerName, const WakeUpMode* mode);
BOOL WINAPI CheckAccess(const wchar_t* printerName);
}

// An extern "C" name does not encode parameter types, so these checks stop the build when a
// declaration and its Fn type drift apart.
static_assert(EntryPointMatches<GetCommandDataFn>(GetCommandData), "GetCommandData");
static_assert(EntryPointMatches<GetDriverFilePathFn>(GetDriverFilePath), "GetDriverFilePath");
static_assert(EntryPointMatches<SetWindowHandleFn>(SetWindowHandle), "SetWindowHandle");
static_assert(EntryPointMatches<GetWindowPointFn>(GetWindowPoint), "GetWindowPoint");
static_assert(EntryPointMatches<SetWindowPointFn>(SetWindowPoint), "SetWindowPoint");
static_assert(EntryPointMatches<GetWakeUpModeRegistratopFn>(GetWakeUpModeRegistratop), "GetWakeUpModeRegistratop");
static_assert(EntryPointMatches<SetWakeUpModeRegistratopFn>(SetWakeUpModeRegistratop), "SetWakeUpModeRegistratop");
static_assert(EntryPointMatches<CheckAccessFn>(CheckAccess), "CheckAccess");
