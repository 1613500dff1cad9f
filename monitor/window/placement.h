// The main window's geometry: scaling to the screen's DPI from a 96-DPI layout,
// the icons of icon controls, the saved window rectangle, and always on top with
// its translucency.
#pragma once

#include <windows.h>

#include "window_tables.h"

// Reads the screen's DPI into gMonitor (96 without a screen context), then lays
// out the main window and sets its icons.
void InitDpiScaling(HWND window);

// Sizes the window to the layout's client size and moves its controls, scaled;
// nothing moves at 96 x 96 DPI. False at the first failure.
bool ApplyLayout(int dpiX, int dpiY, HWND window, const LayoutTable& layout);

// Gives each icon control of the layout its icon, at half the natural size scaled
// (the natural size when that reaches 100 pixels). False at the first failure.
bool SetLayoutIcons(int dpiX, int dpiY, HMODULE library, HWND window, const LayoutTable& layout);

// Destroys the icons SetLayoutIcons gave the layout's icon controls.
bool FreeLayoutIcons(HWND window, const LayoutTable& layout);

// Moves the main window to the rectangle saved for the printer when it has the
// window's width or height, else centres it on the desktop.
void PlaceWindow(HWND window);

// Stores the window's rectangle for the printer; nothing while it is minimised.
bool SaveWindowPlacement(const wchar_t* printerName, HWND window);

bool SetLayeredAlpha(HWND window, BYTE alpha);
bool SetTranslucent(HWND window, BYTE percent);
bool ClearTranslucent(HWND window);
// Topmost, and translucent at 80 % on the Windows classes that show it.
bool SetTopmost(HWND window);
bool ClearTopmost(HWND window);

// Menu command 2013: toggles always on top; the menu mark follows only a switch
// that succeeded.
void ToggleTopmost(HWND window);

// Sets or clears the check mark of menu entry 2013.
bool MarkTopmostEntry(HWND window, bool checked);
