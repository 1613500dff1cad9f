// The analyzer's test switch that writes the monitor's menu items to a file: built
// into the test variant of the library only (menu_state_dump.cpp); the shipped
// library links menu_state_no_dump.cpp, which writes nothing.
#pragma once

#include <windows.h>

// Rewrites the file named by KR905_TEST_MENU_DUMP with the menus of `window`
// (or of the calling thread's window that has a menu bar); nothing without it.
void DumpMenuStatesForTest(HWND window);
