#include "port_type_check.h"

#include <winternl.h>

#include "lan_port.h"
#include "unique_owners.h"

// This program's own image, where the linker placed it. Declared without a size:
// the headers after the DOS header lie within the image too.
extern "C" BYTE __ImageBase[];  // NOLINT(bugprone-reserved-identifier): the linker's name

namespace {

// --- Imports when the executable is loaded as a module --------------------------
//
// A process that loads KR905HOST.exe with LoadLibrary to call the check may get the
// image without its imports bound (Wine binds them only for libraries), so every
// call through the import table would jump into nowhere. Before anything else the
// check binds the entries still unbound itself, through LoadLibraryA,
// GetProcAddress and VirtualProtect found in kernelbase.dll by walking the
// loader's module list. Entries a loader has bound are left alone, and the table
// is made writable only for the writes (a loader, or an MSVC build, may keep it
// read-only). Nothing here may call an imported function, directly or through the
// compiler's helpers.

typedef HMODULE(WINAPI* LoadLibraryAFn)(const char* name);
typedef FARPROC(WINAPI* GetProcAddressFn)(HMODULE module, const char* name);
typedef BOOL(WINAPI* VirtualProtectFn)(void* address, SIZE_T size, DWORD protection, DWORD* old);

bool EndsWithNoCase(const UNICODE_STRING& text, const wchar_t* tail)
{
    size_t tailLength = 0;
    while (tail[tailLength])
        tailLength++;
    size_t length = text.Length / sizeof(wchar_t);
    if (!text.Buffer || length < tailLength)
        return false;
    const wchar_t* start = text.Buffer + length - tailLength;
    for (size_t i = 0; i < tailLength; i++) {
        wchar_t a = start[i];
        wchar_t b = tail[i];
        if (a >= L'A' && a <= L'Z')
            a = static_cast<wchar_t>(a - L'A' + L'a');
        if (a != b)
            return false;
    }
    return true;
}

// GCC 12 takes the segment-relative read of NtCurrentTeb for an access to an
// array of length zero.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
PEB* CurrentPeb()
{
    return reinterpret_cast<TEB*>(NtCurrentTeb())->ProcessEnvironmentBlock;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Base of the loaded module whose file name ends with `fileName` (lower case).
BYTE* LoadedModuleBase(const wchar_t* fileName)
{
    PEB_LDR_DATA* loader = CurrentPeb()->Ldr;
    LIST_ENTRY* head = &loader->InMemoryOrderModuleList;
    for (LIST_ENTRY* link = head->Flink; link && link != head; link = link->Flink) {
        LDR_DATA_TABLE_ENTRY* entry =
            CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
        if (EndsWithNoCase(entry->FullDllName, fileName))
            return static_cast<BYTE*>(entry->DllBase);
    }
    return nullptr;
}

bool SameName(const char* a, const char* b)
{
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// An exported function of a loaded image, looked up in its export directory; null
// for a missing name or a forwarded export.
void* ExportedFunction(BYTE* base, const char* name)
{
    IMAGE_NT_HEADERS* nt =
        reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!directory.VirtualAddress)
        return nullptr;
    IMAGE_EXPORT_DIRECTORY* exports =
        reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    DWORD* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
    WORD* ordinals = reinterpret_cast<WORD*>(base + exports->AddressOfNameOrdinals);
    DWORD* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; i++) {
        if (!SameName(reinterpret_cast<const char*>(base + names[i]), name))
            continue;
        DWORD rva = functions[ordinals[i]];
        bool forwarded =
            rva >= directory.VirtualAddress && rva < directory.VirtualAddress + directory.Size;
        return forwarded ? nullptr : base + rva;
    }
    return nullptr;
}

bool LoadedAsModule()
{
    // ImageBaseAddress, the second pointer after the PEB's first four bytes.
    void* processImage = CurrentPeb()->Reserved3[1];
    return processImage != static_cast<void*>(__ImageBase);
}

bool BindOwnImports()
{
    BYTE* kernelBase = LoadedModuleBase(L"\\kernelbase.dll");
    if (!kernelBase)
        return false;
    LoadLibraryAFn loadLibrary =
        reinterpret_cast<LoadLibraryAFn>(ExportedFunction(kernelBase, "LoadLibraryA"));
    GetProcAddressFn getProcAddress =
        reinterpret_cast<GetProcAddressFn>(ExportedFunction(kernelBase, "GetProcAddress"));
    VirtualProtectFn virtualProtect =
        reinterpret_cast<VirtualProtectFn>(ExportedFunction(kernelBase, "VirtualProtect"));
    if (!loadLibrary || !getProcAddress || !virtualProtect)
        return false;
    BYTE* base = __ImageBase;
    IMAGE_NT_HEADERS* nt =
        reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!directory.VirtualAddress)
        return true;
    for (IMAGE_IMPORT_DESCRIPTOR* import =
             reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name; import++) {
        if (!import->OriginalFirstThunk)
            return false;
        IMAGE_THUNK_DATA* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        IMAGE_THUNK_DATA* table = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        // An entry still unbound holds what its name entry holds; a bound one an address.
        SIZE_T entries = 0, unbound = 0;
        for (; names[entries].u1.AddressOfData; entries++)
            unbound += table[entries].u1.AddressOfData == names[entries].u1.AddressOfData;
        if (unbound == 0)
            continue;
        HMODULE module = loadLibrary(reinterpret_cast<const char*>(base + import->Name));
        DWORD protection = 0;
        if (!module || !virtualProtect(table, entries * sizeof(*table), PAGE_READWRITE, &protection))
            return false;
        bool bound = true;
        for (SIZE_T i = 0; i < entries && bound; i++) {
            if (table[i].u1.AddressOfData != names[i].u1.AddressOfData)
                continue;
            const char* name;
            if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal))
                name = reinterpret_cast<const char*>(IMAGE_ORDINAL(names[i].u1.Ordinal));
            else
                name = reinterpret_cast<const char*>(
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData)->Name);
            FARPROC function = getProcAddress(module, name);
            bound = function != nullptr;
            if (bound)
                table[i].u1.Function = reinterpret_cast<ULONG_PTR>(function);
        }
        DWORD unused = 0;
        virtualProtect(table, entries * sizeof(*table), protection, &unused);
        if (!bound)
            return false;
    }
    return true;
}

// 1 once the import table can be called through. The first caller binds it;
// callers that arrive meanwhile wait for it.
bool ImportsReady()
{
    static LONG volatile state;  // 0 not looked at, 1 binding, 2 ready, 3 failed
    LONG seen = InterlockedCompareExchange(&state, 1, 0);
    if (seen == 0) {
        bool ready = !LoadedAsModule() || BindOwnImports();
        InterlockedExchange(&state, ready ? 2 : 3);
        return ready;
    }
    while ((seen = InterlockedCompareExchange(&state, 0, 0)) == 1)
        YieldProcessor();
    return seen == 2;
}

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
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrintMonitorSettingsKey, 0, KEY_READ, key.put()) !=
        ERROR_SUCCESS)
        return nullptr;
    char name[MAX_PATH + 1] = {};
    DWORD type = 0;
    DWORD size = MAX_PATH;  // one byte kept back for a terminator the value may lack
    LONG status = RegQueryValueExA(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(name),
                                   &size);
    key.reset();
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || !name[0])
        return nullptr;
    // A print monitor is a library of the system folder: loaded from there only,
    // never from the loading program's folder, the current folder or PATH. A value
    // that names a folder is refused.
    for (const char* c = name; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':')
            return nullptr;
    char path[2 * MAX_PATH + 2] = {};
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    lstrcatA(path, "\\");
    lstrcatA(path, name);
    module = LoadLibraryA(path);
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
    if (!portName || !portName[0] || !ImportsReady())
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
