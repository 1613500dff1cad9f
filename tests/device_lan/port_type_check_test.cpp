// The exported port-type check as its callers use it: KR905HOST.exe loaded as a
// module, CheckPortType found by name and by ordinal 1, two print monitor
// libraries named in the service's settings, the LAN library and a simulated
// network printer.
//   port_type_check_test <wrxnwif_nus.dll> <bench_print_monitor.dll> <KR905HOST.exe>
#include <string>
#include <vector>

#include "lan_bench.h"
#include "test_support.h"

using namespace lan_bench;

namespace {

typedef int32_t(WINAPI* CheckPortTypeFn)(const char* portName, uint32_t reserved);
typedef LONG(WINAPI* OpenPortsFn)();

CheckPortTypeFn checkPortType;

const char SettingsKey[] = "Software\\KR905\\Status Monitor Service";
const wchar_t FirstMonitor[] = L"bench_monitor_a";
const wchar_t SecondMonitor[] = L"bench_monitor_b";

bool SetMonitorSetting(const char* valueName, const char* library)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG status = library ? RegSetValueExA(key, valueName, 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(library),
                                           static_cast<DWORD>(strlen(library) + 1))
                          : RegDeleteValueA(key, valueName);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || (!library && status == ERROR_FILE_NOT_FOUND);
}

// Ports still open in a print monitor library that the check loaded into this process.
LONG MonitorOpenPorts(const char* file)
{
    HMODULE module = GetModuleHandleA(file);
    OpenPortsFn openPorts = module ? reinterpret_cast<OpenPortsFn>(reinterpret_cast<void (*)()>(
                                         GetProcAddress(module, "BenchPrintMonitorOpenPorts")))
                                   : nullptr;
    return openPorts ? openPorts() : -1;
}

const std::string LongMonitorPort(127, 'M');

struct Case {
    std::string port;
    int32_t result;
    std::vector<std::string> lanLog;  // what the LAN probe did at the printer
};

const std::vector<std::string> AllFourProbes = {
    "lan-write open 1 01", "lan-write close 1", "lan-write open 1 00", "lan-write close 1",
    "lan-read open 2 01",  "lan-read close 2",  "lan-read open 2 00",  "lan-read close 2",
};

void RunCases(const char* what, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        ClearLog();
        int32_t result = checkPortType(c.port.c_str(), 0);
        ok(result == c.result, "%s: \"%.20s\" (%u chars) gave %d, expected %d", what,
           c.port.c_str(), static_cast<unsigned>(c.port.size()), result, c.result);
        ExpectLog(c.port.c_str(), c.lanLog);
    }
    ok(OpenChannels() == 0, "%s: %d LAN channels left open", what, OpenChannels());
}


// Without settings both monitor slots stay empty: their probes fail at once.
void test_without_monitors()
{
    RunCases("no monitors", {
                                {"MON_A:", 259, AllFourProbes},
                                {"MON_B:", 1, {}},
                                {"WRX_LAN1:", 259, AllFourProbes},
                            });
}

void test_with_monitors()
{
    ok(SetMonitorSetting("FirstPrintMonitor", "bench_monitor_a.dll") &&
           SetMonitorSetting("SecondPrintMonitor", "bench_monitor_b.dll"),
       "monitor settings not written");
    RunCases("monitors", {
                             {"", 1, {}},
                             // The first monitor wins although the LAN library opens it too.
                             {"MON_A:", 257, {}},
                             {"MON_B:", 258, {}},
                             {"WRX_LAN1:", 259, AllFourProbes},
                             // Opens only without the asynchronous flag: the first probe fails.
                             {"WRX_SYNC:", 1, {}},
                             {"WRX_NOWHERE:", 1, {}},
                             {LongMonitorPort, 257, {}},
                             // One character more must not be cut down to the monitor's port.
                             {LongMonitorPort + "X", 1, {}},
                         });
    ok(MonitorOpenPorts("bench_monitor_a.dll") == 0, "first monitor: %ld ports left open",
       MonitorOpenPorts("bench_monitor_a.dll"));
    ok(MonitorOpenPorts("bench_monitor_b.dll") == 0, "second monitor: %ld ports left open",
       MonitorOpenPorts("bench_monitor_b.dll"));
}

// ---- loaders that bound the imports, or keep the import table read-only ----------

// Each import table entry of a loaded image, with the name entry it was made from.
template <typename Visit>
void ForEachImport(BYTE* base, Visit visit)
{
    IMAGE_NT_HEADERS* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (IMAGE_IMPORT_DESCRIPTOR* import =
             reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         directory.VirtualAddress && import->Name; import++) {
        IMAGE_THUNK_DATA* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        IMAGE_THUNK_DATA* table = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData; names++, table++)
            visit(reinterpret_cast<const char*>(base + import->Name), names, table);
    }
}

// Binds the image's imports as a loader does, then makes the import table
// read-only (as a loader does after binding, and as an MSVC build keeps it).
bool PrepareImports(BYTE* base, bool bind)
{
    bool done = true;
    ForEachImport(base, [&](const char* library, IMAGE_THUNK_DATA* names, IMAGE_THUNK_DATA* table) {
        DWORD old = 0;
        done = done && VirtualProtect(table, sizeof(*table), PAGE_READWRITE, &old);
        if (bind) {
            const char* name =
                IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)
                    ? reinterpret_cast<const char*>(IMAGE_ORDINAL(names->u1.Ordinal))
                    : reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            FARPROC function = GetProcAddress(LoadLibraryA(library), name);
            done = done && function;
            table->u1.Function = reinterpret_cast<ULONG_PTR>(function);
        }
    });
    ForEachImport(base, [&](const char*, IMAGE_THUNK_DATA*, IMAGE_THUNK_DATA* table) {
        DWORD old = 0;
        done = done && VirtualProtect(table, sizeof(*table), PAGE_READONLY, &old);
    });
    return done;
}

// In a process of its own (the binding happens once a process): KR905HOST.exe
// loaded, its import table prepared as `mode` says, then the check called.
int RunLoaderChild(const std::string& mode, const char* hostPath)
{
    HMODULE host = LoadLibraryA(hostPath);
    CheckPortTypeFn check = host ? reinterpret_cast<CheckPortTypeFn>(reinterpret_cast<void (*)()>(
                                       GetProcAddress(host, "CheckPortType")))
                                 : nullptr;
    if (!check || !PrepareImports(reinterpret_cast<BYTE*>(host), mode == "bound"))
        return 3;
    return check("KR905_NOWHERE:", 0) == 1 ? 0 : 4;
}

std::string hostWindowsPath;
std::string printMonitorLibrary;  // the stand-in print monitor as given on the command line

// In a process of its own (fresh monitor slots): the check's answer for MON_C:.
int RunMonitorChild(const char* hostPath)
{
    HMODULE host = LoadLibraryA(hostPath);
    CheckPortTypeFn check =
        host ? reinterpret_cast<CheckPortTypeFn>(reinterpret_cast<void (*)()>(GetProcAddress(host, "CheckPortType")))
             : nullptr;
    return check ? check("MON_C:", 0) : 3;
}

// A print monitor is taken from the system folder only: one that lies only beside
// the program that loads the check, or a setting that names a folder, is not loaded.
void test_print_monitor_only_from_the_system_folder()
{
    std::string beside = ProgramFolder() + "bench_monitor_c.dll";
    ok(CopyFileA(WindowsPathOf(printMonitorLibrary.c_str()).c_str(), beside.c_str(), FALSE) != 0,
       "copy beside the program: error %lu", GetLastError());
    ok(PrintMonitorSetPort(L"bench_monitor_c", L"MON_C:", true), "print monitor setting not written");
    for (const std::string& setting : {std::string("bench_monitor_c.dll"), beside}) {
        ok(SetMonitorSetting("FirstPrintMonitor", setting.c_str()) && SetMonitorSetting("SecondPrintMonitor", nullptr),
           "monitor settings not written");
        ProgramRun run = RunProgram(ProgramPath(), {"--monitor", hostWindowsPath}, 30000);
        ok(run.started && run.ended && run.exitCode == 1, "%s: the check gave %lu, expected 1 (not loaded)",
           setting.c_str(), run.exitCode);
    }
    SetMonitorSetting("FirstPrintMonitor", nullptr);
    PrintMonitorRemoveSettings(L"bench_monitor_c");
    DeleteFileA(beside.c_str());
}

void test_loaders_that_bound_or_protect_the_imports()
{
    for (const char* mode : {"bound", "read-only"}) {
        ProgramRun run = RunProgram(ProgramPath(), {"--loader", mode, hostWindowsPath}, 30000);
        if (!run.started) {
            skip("imports %s: the check's process did not start", mode);
            continue;
        }
        ok(run.ended && run.exitCode == 0, "imports %s: the check's process ended with %#lx", mode, run.exitCode);
    }
}

// The printer itself refuses asynchronous opens: the probe stops at its first step.
void test_printer_refusing_async()
{
    Step("lan async refused");
    RunCases("printer refuses", {{"WRX_LAN1:", 1, {"lan-write open 1 01 refused"}}});
    Step("lan async allowed");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--loader")
        return RunLoaderChild(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--monitor")
        return RunMonitorChild(argv[2]);
    if (!ExpectArguments(argc, argv, "<wrxnwif_nus.dll> <bench_print_monitor.dll> <KR905HOST.exe>"))
        return 2;
    ok(SetMonitorSetting("FirstPrintMonitor", nullptr) &&
           SetMonitorSetting("SecondPrintMonitor", nullptr),
       "monitor settings not cleared");
    ok(InstallIntoSystemDirectory(argv[2], "bench_monitor_a.dll") &&
           InstallIntoSystemDirectory(argv[2], "bench_monitor_b.dll"),
       "print monitors not installed");
    std::string hostPath = WindowsPathOf(argv[3]);
    hostWindowsPath = hostPath;
    printMonitorLibrary = argv[2];
    HMODULE host = LoadLibraryA(hostPath.c_str());
    ok(host != nullptr, "LoadLibraryA(%s): error %lu", hostPath.c_str(), GetLastError());
    FARPROC byName = host ? GetProcAddress(host, "CheckPortType") : nullptr;
    FARPROC byOrdinal = host ? GetProcAddress(host, MAKEINTRESOURCEA(1)) : nullptr;
    ok(byName != nullptr && byName == byOrdinal, "CheckPortType: by name %p, by ordinal 1 %p",
       reinterpret_cast<void*>(byName), reinterpret_cast<void*>(byOrdinal));
    checkPortType = reinterpret_cast<CheckPortTypeFn>(reinterpret_cast<void (*)()>(byName));
    if (checkPortType && StartBench(argv[1])) {
        MapPort(L"WRX_LAN1:", false);
        MapPort(L"MON_A:", false);
        MapPort(L"WRX_SYNC:", true);
        LanSimUnmapPort(L"MON_B:");
        LanSimUnmapPort(L"WRX_NOWHERE:");
        ok(PrintMonitorSetPort(FirstMonitor, L"MON_A:", true) &&
               PrintMonitorSetPort(FirstMonitor, std::wstring(LongMonitorPort.begin(),
                                                              LongMonitorPort.end()).c_str(),
                                   true) &&
               PrintMonitorSetPort(SecondMonitor, L"MON_B:", true) &&
               PrintMonitorSetPort(SecondMonitor, L"MON_A:", true),
           "print monitor settings not written");
        RUN_TEST(test_without_monitors);
        RUN_TEST(test_with_monitors);
        RUN_TEST(test_printer_refusing_async);
        RUN_TEST(test_loaders_that_bound_or_protect_the_imports);
        RUN_TEST(test_print_monitor_only_from_the_system_folder);
        for (const wchar_t* port : {L"WRX_LAN1:", L"MON_A:", L"WRX_SYNC:"})
            LanSimUnmapPort(port);
    }
    StopBench();
    SetMonitorSetting("FirstPrintMonitor", nullptr);
    SetMonitorSetting("SecondPrintMonitor", nullptr);
    PrintMonitorRemoveSettings(FirstMonitor);
    PrintMonitorRemoveSettings(SecondMonitor);
    if (host)
        FreeLibrary(host);
    return win32_test_finish();
}
