/*
 * Fills tables of function pointers from an already loaded driver library. Bind looks up one name,
 * and the public binders chain it over their required names, so the first one missing ends the
 * lookup. Results gather in a local table, and the caller's table is written once, complete or
 * empty.
 */
#include "driver_kit_binding.h"

#include "entry_point.h"

namespace {

// Function is deduced from the table's field, so the pointer takes the type declared there. A null
// library stores null without a lookup, which makes a binder fail at its first name.
template <typename Function>
bool Bind(HMODULE library, const char* name, Function* entry)
{
    *entry = library ? BindEntryPoint<Function>(library, name) : nullptr;
    return *entry != nullptr;
}

}  // namespace

bool BindAnalyzerEntryPoints(HMODULE library, AnalyzerEntryPoints* entries)
{
    AnalyzerEntryPoints bound{};
    if (!Bind(library, "GetCommandData", &bound.GetCommandData) ||
        !Bind(library, "GetDriverFilePath", &bound.GetDriverFilePath) ||
        !Bind(library, "SetWindowHandle", &bound.SetWindowHandle) ||
        !Bind(library, "SetWindowPoint", &bound.SetWindowPoint) ||
        !Bind(library, "GetWindowPoint", &bound.GetWindowPoint) || !Bind(library, "CheckAccess", &bound.CheckAccess) ||
        !Bind(library, "SetWakeUpModeRegistratop", &bound.SetWakeUpModeRegistratop) ||
        !Bind(library, "GetWakeUpModeRegistratop", &bound.GetWakeUpModeRegistratop)) {
        *entries = AnalyzerEntryPoints{};
        return false;
    }
    *entries = bound;
    return true;
}

bool BindPortLibraryEntryPoints(HMODULE library, PortLibraryEntryPoints* entries)
{
    PortLibraryEntryPoints bound{};
    if (!Bind(library, "WRQOpenPort", &bound.WRQOpenPort) || !Bind(library, "WRQReadPort", &bound.WRQReadPort) ||
        !Bind(library, "WRQClosePort", &bound.WRQClosePort) || !Bind(library, "WRQResetPort", &bound.WRQResetPort)) {
        *entries = PortLibraryEntryPoints{};
        return false;
    }
    // The result is dropped on purpose: without this export the field stays null and binding still
    // succeeds, so callers must test it before use.
    Bind(library, "WRQVenderReqest", &bound.WRQVenderReqest);  // optional
    *entries = bound;
    return true;
}

bool BindCatalogueEntryPoints(HMODULE library, CatalogueEntryPoints* entries)
{
    CatalogueEntryPoints bound{};
    if (!Bind(library, "DifmMapper", &bound.DifmMapper) ||
        !Bind(library, "DifmGetRealDataStr", &bound.DifmGetRealDataStr) ||
        !Bind(library, "DifmUnMapper", &bound.DifmUnMapper)) {
        *entries = CatalogueEntryPoints{};
        return false;
    }
    *entries = bound;
    return true;
}
