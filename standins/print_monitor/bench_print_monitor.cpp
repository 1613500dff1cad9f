// A print monitor library for the bench: "ZVInitializePrintMonitor" gives a table
// whose entry 1 opens a port by its UTF-16 name and whose entry 6 releases it.
// Which ports open is a setting: under HKEY_LOCAL_MACHINE (64-bit view)
// "Software\KR905 Bench\PrintMonitors\<file name of this library without .dll>",
// a REG_DWORD value named by the port, nonzero to open. The same file copied
// under two names makes two monitors with separate settings.
#include <windows.h>

#include <cwchar>

namespace {

typedef BOOL(WINAPI* OpenPortEntry)(const wchar_t* portName, HANDLE* port);
typedef BOOL(WINAPI* ClosePortEntry)(HANDLE port);

const wchar_t SettingsRoot[] = L"Software\\KR905 Bench\\PrintMonitors\\";
const DWORD PortMagic = 0x504D4F4E;  // "PMON"

struct MonitorPort {
    DWORD magic;
    wchar_t name[260];
};

HMODULE thisModule = nullptr;
LONG openPorts = 0;

// The settings key of this copy of the library, from its own file name.
bool SettingsKeyPath(wchar_t* path, size_t pathCount)
{
    wchar_t file[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(thisModule, file, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    const wchar_t* base = file;
    for (const wchar_t* p = file; *p; p++)
        if (*p == L'\\' || *p == L'/')
            base = p + 1;
    wchar_t stem[MAX_PATH] = {};
    wcsncpy(stem, base, MAX_PATH - 1);
    wchar_t* dot = wcsrchr(stem, L'.');
    if (dot)
        *dot = 0;
    return _snwprintf(path, pathCount, L"%ls%ls", SettingsRoot, stem) > 0;
}

bool PortIsConfigured(const wchar_t* portName)
{
    wchar_t path[400] = {};
    if (!SettingsKeyPath(path, sizeof(path) / sizeof(path[0]) - 1))
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD value = 0, type = 0, size = sizeof(value);
    LONG status =
        RegQueryValueExW(key, portName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_DWORD && value != 0;
}

BOOL WINAPI OpenMonitorPort(const wchar_t* portName, HANDLE* port)
{
    if (!portName || !*portName || !port || wcslen(portName) >= 260)
        return FALSE;
    if (!PortIsConfigured(portName))
        return FALSE;
    MonitorPort* opened = static_cast<MonitorPort*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(MonitorPort)));
    if (!opened)
        return FALSE;
    opened->magic = PortMagic;
    wcscpy(opened->name, portName);
    InterlockedIncrement(&openPorts);
    *port = opened;
    return TRUE;
}

BOOL WINAPI CloseMonitorPort(HANDLE port)
{
    MonitorPort* opened = static_cast<MonitorPort*>(port);
    if (!opened || opened->magic != PortMagic)
        return FALSE;
    opened->magic = 0;
    HeapFree(GetProcessHeap(), 0, opened);
    InterlockedDecrement(&openPorts);
    return TRUE;
}

// Entries other than 1 and 6 are not provided: their callers are outside the bench.
void* monitorTable[8] = {
    nullptr,
    reinterpret_cast<void*>(&OpenMonitorPort),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    reinterpret_cast<void*>(&CloseMonitorPort),
    nullptr,
};

}  // namespace

extern "C" {

void* WINAPI ZVInitializePrintMonitor()
{
    return monitorTable;
}

// For tests: how many ports entry 1 opened that entry 6 has not released yet.
LONG WINAPI BenchPrintMonitorOpenPorts()
{
    return openPorts;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        thisModule = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

}  // extern "C"
