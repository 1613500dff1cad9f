// Binding of the printer driver's libraries by name: each binder takes every entry
// point a caller needs from a loaded library, or none. Loading them is
// library_loading's (LoadDriverLibrary: the program's and the system folder only);
// calling them is the caller's, inside RunGuardedCall.
#pragma once

#include <windows.h>

#include "driver_kit_entry_points.h"

struct AnalyzerEntryPoints {
    GetCommandDataFn GetCommandData;
    GetDriverFilePathFn GetDriverFilePath;
    SetWindowHandleFn SetWindowHandle;
    SetWindowPointFn SetWindowPoint;
    GetWindowPointFn GetWindowPoint;
    CheckAccessFn CheckAccess;
    SetWakeUpModeRegistratopFn SetWakeUpModeRegistratop;
    GetWakeUpModeRegistratopFn GetWakeUpModeRegistratop;
};

struct PortLibraryEntryPoints {
    WRQOpenPortFn WRQOpenPort;
    WRQReadPortFn WRQReadPort;
    WRQClosePortFn WRQClosePort;
    WRQResetPortFn WRQResetPort;
    WRQVenderReqestFn WRQVenderReqest;  // may be null
};

struct CatalogueEntryPoints {
    DifmMapperFn DifmMapper;
    DifmGetRealDataStrFn DifmGetRealDataStr;
    DifmUnMapperFn DifmUnMapper;
};

// All eight analyzer entry points; false (entries cleared) when one is missing.
bool BindAnalyzerEntryPoints(HMODULE library, AnalyzerEntryPoints* entries);

// The port library's four, and WRQVenderReqest when present; false (entries
// cleared) when one of the four is missing.
bool BindPortLibraryEntryPoints(HMODULE library, PortLibraryEntryPoints* entries);

// The catalogue's three; false (entries cleared) when one is missing.
bool BindCatalogueEntryPoints(HMODULE library, CatalogueEntryPoints* entries);
