#include "port_type_check.h"

#include "lan_port.h"

namespace {

// What "ZVInitializePrintMonitor" gives: a table of operation addresses. Entry 1
// opens a port by its UTF-16 name, entry 6 releases it.
typedef void** (WINAPI* InitializePrintMonitorFn)();
typedef BOOL(WINAPI* MonitorOpenPortFn)(const wchar_t* portName, HANDLE* port);
typedef BOOL(WINAPI* MonitorClosePortFn)(HANDLE port);
constexpr int MonitorOpenPortEntry = 1;
constexpr int MonitorClosePortEntry = 6;

// The two print monitor module slots, process-wide.
HMODULE volatile printMonitorModules[2];

template <typename Function>
Function BindEntry(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

template <typename Function>
Function TableEntry(void** table, int index)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(table[index]));
}

// Fills an empty monitor slot from its registry value; the slot's module, or null.
HMODULE PrintMonitorModule(int slot, const char* valueName)
{
    HMODULE module = printMonitorModules[slot];
    if (module)
        return module;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrintMonitorSettingsKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return nullptr;
    char name[MAX_PATH + 1] = {};
    DWORD type = 0;
    DWORD size = MAX_PATH;  // one byte kept back for a terminator the value may lack
    LONG status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(name),
                                   &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || !name[0])
        return nullptr;
    module = LoadLibraryA(name);
    if (!module)
        return nullptr;
    // Two threads may load at once: the first to store keeps its reference.
    HMODULE stored = static_cast<HMODULE>(InterlockedCompareExchangePointer(
        reinterpret_cast<void* volatile*>(&printMonitorModules[slot]), module, nullptr));
    if (stored) {
        FreeLibrary(module);
        return stored;
    }
    return module;
}

}  // namespace

int32_t ProbeMonitorPort(const char* portName, HMODULE module)
{
    if (!portName || !portName[0] || !module)
        return 0;
    InitializePrintMonitorFn initialize =
        BindEntry<InitializePrintMonitorFn>(module, "ZVInitializePrintMonitor");
    if (!initialize)
        return 0;
    void** table = initialize();
    if (!table)
        return 0;
    MonitorOpenPortFn openPort = TableEntry<MonitorOpenPortFn>(table, MonitorOpenPortEntry);
    MonitorClosePortFn closePort = TableEntry<MonitorClosePortFn>(table, MonitorClosePortEntry);
    wchar_t name[PortNameProbeBytes / sizeof(wchar_t)];
    if (!openPort || !ToWideString(portName, name, sizeof(name)))
        return 0;
    HANDLE port = nullptr;
    if (!openPort(name, &port))
        return 0;
    if (closePort)
        closePort(port);
    return 1;
}

int32_t ProbeLanPort(const char* portName, HMODULE module, uint32_t reserved)
{
    if (!portName || !portName[0] || !module)
        return 0;
    wchar_t name[PortNameProbeBytes / sizeof(wchar_t)];
    if (!ToWideString(portName, name, sizeof(name)))
        return 0;
    BindLanFunctionsFrom(module);
    WrxOpenPortLanFn openPort = lanLibrary.openPort;
    WrxCloseHandleLanFn closeHandle = lanLibrary.closeHandle;
    if (!openPort || !closeHandle)
        return 0;
    static const DWORD probes[4][2] = {{1, 1}, {1, 0}, {2, 1}, {2, 0}};  // mode, async flag
    for (const DWORD* probe : probes) {
        HANDLE channel = openPort(name, probe[0], 0, probe[1]);
        if (!channel)
            return 0;
        if (!closeHandle(channel))
            return 0;
    }
    return 1;
}

extern "C" int32_t WINAPI CheckPortType(const char* portName, uint32_t reserved)
{
    if (!portName || !portName[0])
        return PortTypeUnknown;
    if (ProbeMonitorPort(portName, PrintMonitorModule(0, FirstPrintMonitorValue)))
        return PortTypeFirstMonitor;
    if (ProbeMonitorPort(portName, PrintMonitorModule(1, SecondPrintMonitorValue)))
        return PortTypeSecondMonitor;
    // The check takes one reference of the LAN library for the life of the process
    // (the port-kind test keeps one the same way), so the module slot stays valid
    // however the service's own ports load and release it.
    static LONG volatile lanReferenceTaken;
    if (InterlockedCompareExchange(&lanReferenceTaken, 1, 0) == 0 && !LoadLanLibrary())
        InterlockedExchange(&lanReferenceTaken, 0);  // not there yet: try on the next call
    if (ProbeLanPort(portName, lanLibrary.module, reserved))
        return PortTypeLan;
    return PortTypeUnknown;
}
