// A top-level window carrying every control of the monitor's main layout (list
// view, progress bar, statics, buttons), for tests of the window's parts without
// the driver kit's dialog template.
#pragma once

#include <windows.h>

// Creates the window with the given window procedure (DefWindowProcW when null).
HWND CreateMainLikeWindow(WNDPROC procedure);

// A control's rectangle in its window's client coordinates.
RECT ClientRectOf(HWND window, int controlId);

void PumpMessages();

// The suites of the program.
void RunPartsTests();
void RunMessageTests();
void RunShortcutTests();
void RunPaintingTests();
