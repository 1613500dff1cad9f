// The main window of the monitor: the dialog procedure of template 101, which the
// launch code runs with DialogBoxParamW for the whole life of the monitor.
#pragma once

#include <windows.h>

INT_PTR CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
