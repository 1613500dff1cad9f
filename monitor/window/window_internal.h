// Operations the main window's files share among themselves.
#pragma once

#include <windows.h>

#include "unique_owners.h"

// Ends the monitor in order (settings saved, worker stopped, everything released,
// dialog ended). False, with nothing changed, while a prompt or a dialog of the
// window is open.
bool ShutdownMonitor();


// Command handlers of the main window (printer commands and their prompts).
void CommandCancel(HWND window);
void CommandPrinter10(HWND window);
void CommandTargetDialog(HWND window);
void CommandPrinter13(HWND window);

// Marks the display mode in the menu and remembers it.
void SetDisplayMode(DWORD mode);

// Shows a message box and counts it as open while it is.
int ModalMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

// Opens the monitor's printer for use and reads its PRINTER_INFO_2W into `info`.
bool ReadPrinterData(UniquePrinter& printer, UniqueLocal& info);

// Selects and focuses the first item of the status list and makes it the
// selection mark.
void SelectFirstListItem(HWND list);
