// Where libraries come from. A program first narrows the process's search to its
// own folder and the system folder (never the current folder or PATH); system
// libraries then come from the system folder only, the printer driver's libraries
// from the folder of the program (or of the library asking) or the system folder,
// and a library of resources is mapped as data, none of its code run.
#pragma once

#include <windows.h>

// The process's library search: the program's folder and the system folder only.
// Called first thing in each program.
void RestrictLibrarySearch();

// A library of the system (hhctrl.ocx, user32.dll), from the system folder only.
HMODULE LoadSystemLibrary(const wchar_t* fileName);

// A driver library by file name from the folder of `besideModule` (null: the
// program's) or the system folder. Null when neither holds it.
HMODULE LoadDriverLibrary(const wchar_t* fileName, HMODULE besideModule = nullptr);

// A library that holds only resources, from its full path, mapped as data: its
// resources can be loaded, none of its code runs. Null when it cannot be mapped.
HMODULE LoadResourceOnlyLibrary(const wchar_t* path);
