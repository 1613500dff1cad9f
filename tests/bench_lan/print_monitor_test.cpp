// The print monitor library stand-in as the port-type check uses it: two copies
// under different file names, each opening only the ports its setting names.
//   print_monitor_test <path of bench_print_monitor.dll>
#include <windows.h>

#include <string>

#include "lan_fixture.h"
#include "test_support.h"
#include "win32_test.h"

namespace {

// Installs one library under two file names, gives each copy its own port settings and checks that
// each opens only its own ports. main writes the settings before LoadMonitor loads the copies and
// fetches their functions, partly by export name and partly from the table the library returns.
// The tests then open and close ports through the shared monitors array and compare the library's
// count of open ports. main removes the settings and the installed files again, whether or not the
// tests ran.
typedef void**(WINAPI* InitializeFn)();
typedef BOOL(WINAPI* OpenPortFn)(const wchar_t*, HANDLE*);
typedef BOOL(WINAPI* ClosePortFn)(HANDLE);
typedef LONG(WINAPI* OpenPortsFn)();

// file carries the extension and serves installing and loading; name is the same without it and
// selects the copy's settings. The pointers stay null until LoadMonitor fills them.
struct Monitor {
    const char* file;
    const wchar_t* name;
    HMODULE module;
    OpenPortFn open;
    ClosePortFn close;
    OpenPortsFn openPorts;
};

// Windows treats the two file names as separate modules, each with its own global data, so the
// open-port count of one copy is independent of the other.
Monitor monitors[2] = {
    {"bench_monitor_a.dll", L"bench_monitor_a", nullptr, nullptr, nullptr, nullptr},
    {"bench_monitor_b.dll", L"bench_monitor_b", nullptr, nullptr, nullptr, nullptr},
};

bool LoadMonitor(Monitor& monitor)
{
    char directory[MAX_PATH] = {};
    GetSystemDirectoryA(directory, MAX_PATH);
    monitor.module = LoadLibraryA((std::string(directory) + "\\" + monitor.file).c_str());
    ok(monitor.module != nullptr, "%s not loaded: error %lu", monitor.file, GetLastError());
    // After a later failure the module stays recorded, so main can still free it.
    if (!monitor.module)
        return false;
    InitializeFn initialize =
        BindEntryPoint<InitializeFn>(monitor.module, "ZVInitializePrintMonitor");
    monitor.openPorts =
        BindEntryPoint<OpenPortsFn>(monitor.module, "BenchPrintMonitorOpenPorts");
    ok(initialize && monitor.openPorts, "%s: an export is missing", monitor.file);
    void** table = initialize ? initialize() : nullptr;
    ok(table != nullptr, "%s: no table", monitor.file);
    if (!table || !monitor.openPorts)
        return false;
    // The table holds untyped pointers, so nothing but these positions and casts ties an entry to
    // its signature; entry 1 opens a port and entry 6 closes it.
    monitor.open = reinterpret_cast<OpenPortFn>(table[1]);
    monitor.close = reinterpret_cast<ClosePortFn>(table[6]);
    ok(monitor.open && monitor.close, "%s: entry 1 or 6 missing", monitor.file);
    return monitor.open && monitor.close;
}

void test_each_monitor_opens_its_ports()
{
    // LPT_C: has a setting under monitor 1, but one written with false, so it must stay closed
    // there just as it does under monitor 0, which has no setting for it.
    struct Case {
        int monitor;
        const wchar_t* port;
        bool opens;
    } cases[] = {
        {0, L"LPT_A:", true},  {0, L"lpt_a:", true},  // port names ignore case
        {0, L"LPT_B:", false}, {0, L"LPT_C:", false}, {0, L"WRX_LAN1:", false},
        {1, L"LPT_B:", true},  {1, L"LPT_A:", false}, {1, L"LPT_C:", false},
        {0, L"", false},
    };
    for (const Case& c : cases) {
        Monitor& monitor = monitors[c.monitor];
        HANDLE port = nullptr;
        BOOL opened = monitor.open(c.port, &port);
        // The two negations turn a BOOL, where any nonzero value means true, into a bool that can
        // be compared with the expected one.
        ok(!opened == !c.opens, "%s \"%ls\": open gave %d", monitor.file, c.port, opened);
        if (!opened)
            continue;
        ok(port != nullptr, "%s \"%ls\": no handle", monitor.file, c.port);
        // Exactly 1 also shows that no port from an earlier row is still counted.
        ok(monitor.openPorts() == 1, "%s: %ld open", monitor.file, monitor.openPorts());
        ok(monitor.close(port), "%s \"%ls\": release failed", monitor.file, c.port);
        ok(monitor.openPorts() == 0, "%s: %ld open after release", monitor.file,
           monitor.openPorts());
    }
}

void test_bad_arguments()
{
    Monitor& monitor = monitors[0];
    ok(!monitor.open(L"LPT_A:", nullptr), "open without a handle address");
    ok(!monitor.open(nullptr, nullptr), "open without a name");
    ok(!monitor.close(nullptr), "release of null");
    // The refused calls above must not have left LPT_A: counted as open.
    ok(monitor.openPorts() == 0, "%ld open", monitor.openPorts());
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ExpectArguments(argc, argv, "<bench_print_monitor.dll>"))
        return 2;
    for (Monitor& monitor : monitors) {
        ok(InstallIntoSystemDirectory(argv[1], monitor.file), "%s not installed", monitor.file);
        // Clears whatever settings exist under this name, so only the ports written below are in
        // force.
        PrintMonitorRemoveSettings(monitor.name);
    }
    ok(PrintMonitorSetPort(monitors[0].name, L"LPT_A:", true), "setting not written");
    ok(PrintMonitorSetPort(monitors[1].name, L"LPT_B:", true), "setting not written");
    ok(PrintMonitorSetPort(monitors[1].name, L"LPT_C:", false), "setting not written");
    // Both copies must load, because the first test uses both of them.
    if (LoadMonitor(monitors[0]) && LoadMonitor(monitors[1])) {
        RUN_TEST(test_each_monitor_opens_its_ports);
        RUN_TEST(test_bad_arguments);
    }
    for (Monitor& monitor : monitors) {
        // Unloaded before its file is removed, since Windows does not delete a library that is
        // still loaded.
        if (monitor.module)
            FreeLibrary(monitor.module);
        PrintMonitorRemoveSettings(monitor.name);
        RemoveFromSystemDirectory(monitor.file);
    }
    return win32_test_finish();
}
