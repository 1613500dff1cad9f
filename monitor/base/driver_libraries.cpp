// Driver libraries bound by name at run time.
#include "driver_libraries.h"

#include <string>
#include <utility>

#include "fault_guard.h"
#include "library_loading.h"
#include "monitor_context.h"
#include "unique_owners.h"

bool BindAnalyzer()
{
    UniqueModule library(LoadDriverLibrary(L"KR905AN.dll"));
    if (!BindAnalyzerEntryPoints(library.get(), &gMonitor.analyzerEntries))
        return false;
    gMonitor.analyzerLibrary = std::move(library);
    return true;
}

bool LoadResourceLibrary()
{
    // The analyzer reports the directory's size in bytes, then fills it in (no trailing '\').
    DWORD size = 0;
    if (!RunGuardedCall(
            [&] { gMonitor.analyzerEntries.GetDriverFilePath(gMonitor.printerName.c_str(), nullptr, 0, &size); }))
        return false;
    if (size > 65536)
        return false;
    DWORD capacity = size + 24;
    UniqueLocal directory = AllocateZeroed(capacity + sizeof(wchar_t));
    if (!directory)
        return false;
    int filled = 0;
    if (!RunGuardedCall([&] {
            filled = gMonitor.analyzerEntries.GetDriverFilePath(gMonitor.printerName.c_str(),
                                                                LocalAs<wchar_t>(directory), capacity, &size);
        }) ||
        filled == 0)
        return false;
    // The block holds one character more than the analyzer was allowed to fill.
    std::wstring path(LocalAs<wchar_t>(directory), wcsnlen(LocalAs<wchar_t>(directory), capacity / sizeof(wchar_t)));
    path += L"\\KR905RS.dll";
    // Resources only: mapped as data, nothing of it runs.
    gMonitor.resourceLibrary.reset(LoadResourceOnlyLibrary(path.c_str()));
    return gMonitor.resourceLibrary.IsValid();
}

bool BindPortLibrary()
{
    UniqueModule library(LoadDriverLibrary(L"KR905PC.dll"));
    if (!BindPortLibraryEntryPoints(library.get(), &gMonitor.portEntries))
        return false;
    gMonitor.portLibrary = std::move(library);
    return true;
}
