// The shipped analyzer's side of the menu dump: it has no test switch and writes
// nothing. The test variant of the library links menu_state_dump.cpp instead.
#include "menu_state_dump.h"

void DumpMenuStatesForTest(HWND) {}
