// The main window's title: printer name, one space, catalogue text 4805 and the
// port name. A later start finds the running monitor by this exact title.
#pragma once

#include <windows.h>

#include <string>

// Sets the title of the main window; false when the text or memory is missing
// (the dialog then ends its start).
bool SetMainTitle(HWND window);

// The title alone (for the search of a later start); false when text 4805 is missing.
bool FormMainTitle(std::wstring* title);
