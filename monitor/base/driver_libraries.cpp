// Driver libraries bound by name at run time.
#include "driver_libraries.h"

#include <string>

#include "fault_guard.h"
#include "library_loading.h"
#include "monitor_context.h"
#include "unique_owners.h"

namespace {

template <typename Entry>
bool Bind(HMODULE library, const char* name, Entry* entry)
{
    *entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return *entry != nullptr;
}

}  // namespace

bool BindAnalyzer()
{
    UniqueModule library(LoadDriverLibrary(L"KR905AN.dll"));
    if (!library)
        return false;
    HMODULE m = library.get();
    MonitorContext& c = gMonitor;
    if (!Bind(m, "GetCommandData", &c.GetCommandData) || !Bind(m, "GetDriverFilePath", &c.GetDriverFilePath) ||
        !Bind(m, "SetWindowHandle", &c.SetWindowHandle) || !Bind(m, "SetWindowPoint", &c.SetWindowPoint) ||
        !Bind(m, "GetWindowPoint", &c.GetWindowPoint) || !Bind(m, "CheckAccess", &c.CheckAccess) ||
        !Bind(m, "SetWakeUpModeRegistratop", &c.SetWakeUpModeRegistratop) ||
        !Bind(m, "GetWakeUpModeRegistratop", &c.GetWakeUpModeRegistratop)) {
        c.GetCommandData = nullptr;
        c.GetDriverFilePath = nullptr;
        c.SetWindowHandle = nullptr;
        c.SetWindowPoint = nullptr;
        c.GetWindowPoint = nullptr;
        c.CheckAccess = nullptr;
        c.SetWakeUpModeRegistratop = nullptr;
        c.GetWakeUpModeRegistratop = nullptr;
        return false;
    }
    c.analyzerLibrary = library.release();
    return true;
}

bool LoadResourceLibrary()
{
    // The analyzer reports the directory's size in bytes, then fills it in (no trailing '\').
    DWORD size = 0;
    if (!RunGuardedCall([&] { gMonitor.GetDriverFilePath(gMonitor.printerName, nullptr, 0, &size); }))
        return false;
    if (size > 65536)
        return false;
    DWORD capacity = size + 24;
    UniqueLocal directory = AllocateZeroed(capacity + sizeof(wchar_t));
    if (!directory)
        return false;
    int filled = 0;
    if (!RunGuardedCall([&] {
            filled = gMonitor.GetDriverFilePath(gMonitor.printerName, LocalAs<wchar_t>(directory), capacity, &size);
        }) ||
        filled == 0)
        return false;
    // The block holds one character more than the analyzer was allowed to fill.
    std::wstring path(LocalAs<wchar_t>(directory), wcsnlen(LocalAs<wchar_t>(directory), capacity / sizeof(wchar_t)));
    path += L"\\KR905RS.dll";
    // Resources only: mapped as data, nothing of it runs.
    gMonitor.resourceLibrary = LoadResourceOnlyLibrary(path.c_str());
    return gMonitor.resourceLibrary != nullptr;
}

bool BindPortLibrary()
{
    UniqueModule library(LoadDriverLibrary(L"KR905PC.dll"));
    if (!library)
        return false;
    HMODULE m = library.get();
    MonitorContext& c = gMonitor;
    if (!Bind(m, "WRQOpenPort", &c.WRQOpenPort) || !Bind(m, "WRQReadPort", &c.WRQReadPort) ||
        !Bind(m, "WRQClosePort", &c.WRQClosePort) || !Bind(m, "WRQResetPort", &c.WRQResetPort)) {
        c.WRQOpenPort = nullptr;
        c.WRQReadPort = nullptr;
        c.WRQClosePort = nullptr;
        c.WRQResetPort = nullptr;
        return false;
    }
    Bind(m, "WRQVenderReqest", &c.WRQVenderReqest);  // optional
    c.portLibrary = library.release();
    return true;
}
