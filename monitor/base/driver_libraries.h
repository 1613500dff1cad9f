// Binding of the printer driver's libraries (analyzer, port library, resource
// library). Plain file names are looked up only in the program's own directory and
// the system directory (LoadDriverLibrary), never in the current one or PATH.
#pragma once

#include <windows.h>

#include "library_loading.h"

// KR905AN.dll with its eight entry points into gMonitor; false (nothing kept) when
// the library or one entry point is missing.
bool BindAnalyzer();

// KR905RS.dll from the printer's driver directory (asked of the analyzer), mapped
// as data, into gMonitor.resourceLibrary; false when the directory or the library
// is missing.
bool LoadResourceLibrary();

// KR905PC.dll with WRQOpenPort, WRQReadPort, WRQClosePort and WRQResetPort (and
// WRQVenderReqest when present) into gMonitor; false (nothing kept) when one of the
// four is missing.
bool BindPortLibrary();
