// The installer of this build tree (KR905-setup-x64.exe or KR905-setup-x86.exe)
// on a machine that has never seen the product (a fresh Wine prefix): the silent
// install puts the programs, the driver kit, the service, its event-log source and
// the Start-menu entries in place, in the Program Files folder, registry view and
// printer driver directory of the installer's bitness, with programs of that
// bitness; the service runs and answers a status query of the command-line client
// for a bench printer; the monitor starts from the installed files; the silent
// uninstall takes all of it away again, and leaves files of the printer driver
// that bear the kit's names, and a service that an installation of the other
// bitness has taken over; a folder chosen with /D= that every user may write to
// is left to SYSTEM and Administrators alone.
// The test program is built in the installer's tree, so it runs with the
// installer's bitness and sees the same folders and registry view.
//   installer_test <installer> <kr905pipe.exe> <kr905bench.exe>
//                  <files beside the programs> <files in the driver directory>
// (file lists comma-separated, "-" for none)
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bench_client.h"
#include "installed_files.h"
#include "lan_fixture.h"
#include "service_fixture.h"
#include "test_support.h"
#include "unique_owners.h"
#include "win32_test.h"

namespace {

const char kProduct[] = KR905_PRODUCT_NAME;
const char kUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" KR905_PRODUCT_NAME;
const char kEventLogKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\KR905 Status Monitor Service";
const char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\KR905 Status Monitor Service";

// The bench printer the service and the monitor are tried with.
const char kPort[] = "USB001";
const char kPrinter[] = "KR905 LP installed";
const char kDriver[] = "KR905 LP Driver (bench)";

struct Setup {
    std::string installer;
    int bits = 0;     // the installer's, and with it the installation's
    REGSAM view = 0;  // the registry view of the uninstall record
    std::string pipeTool;
    std::string bench;
    std::vector<std::string> programFiles;  // beside the programs
    std::vector<std::string> driverFiles;   // in the printer driver's directory
    // Where the installation went, as the test expects it.
    std::string installDir;
    std::string menuFolder;
    std::string driverDir;  // from the installer's own record
    DWORD serviceProcess = 0;
    bool installed = false;
    bool benchReady = false;
} setup;

// A comma-separated list; "-" is the empty list.
std::vector<std::string> SplitList(const char* text)
{
    std::vector<std::string> items;
    if (strcmp(text, "-") == 0)
        return items;
    std::string item;
    for (const char* p = text;; p++) {
        if (*p == ',' || *p == '\0') {
            if (!item.empty())
                items.push_back(item);
            item.clear();
            if (!*p)
                return items;
        } else {
            item += *p;
        }
    }
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// HKLM keys are read in the installation's registry view (the service's keys
// are the same in both views).
bool KeyExists(const char* path, REGSAM view = setup.view)
{
    UniqueKey key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, key.put()) == ERROR_SUCCESS;
}

bool ReadString(const char* keyPath, const char* name, std::string* value)
{
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | setup.view, key.put()) != ERROR_SUCCESS)
        return false;
    char buffer[1024] = {};
    DWORD size = sizeof(buffer) - 1;
    if (RegGetValueA(key.get(), nullptr, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
        return false;
    *value = buffer;
    return true;
}

bool ReadNumber(const char* keyPath, const char* name, DWORD* value)
{
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | setup.view, key.put()) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof(*value);
    return RegGetValueA(key.get(), nullptr, name, RRF_RT_REG_DWORD, nullptr, value, &size) == ERROR_SUCCESS;
}

bool EndsWith(const std::string& text, const char* end)
{
    size_t length = strlen(end);
    return text.size() >= length && _stricmp(text.c_str() + text.size() - length, end) == 0;
}

std::string FolderPath(int folder)
{
    char path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::string();
    return path;
}

bool WaitUntil(DWORD limitMs, bool (*done)())
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > limitMs)
            return false;
        Sleep(100);
    }
    return true;
}

struct Started {
    UniqueHandle process;
    UniqueHandle thread;
    DWORD processId = 0;
};

// Starts a program with `arguments` as they stand: the installer's switches must
// not be quoted ("/S" in quotes is not the silent switch).
bool StartProgram(const std::string& program, const std::string& arguments, Started* started)
{
    std::string windowsProgram = WindowsPathOf(program.c_str());
    std::string line = "\"" + windowsProgram + "\" " + arguments;
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(windowsProgram.c_str(), text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    started->process.reset(process.hProcess);
    started->thread.reset(process.hThread);
    started->processId = process.dwProcessId;
    return true;
}

// Runs a program to its end (at most `limitMs`); its exit code, or -1 when it
// did not start or end.
long RunToEnd(const std::string& program, const std::string& arguments, DWORD limitMs)
{
    Started started;
    if (!StartProgram(program, arguments, &started))
        return -1;
    if (WaitForSingleObject(started.process.get(), limitMs) != WAIT_OBJECT_0) {
        TerminateProcess(started.process.get(), 255);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(started.process.get(), &code);
    return static_cast<long>(code);
}

// ---- install -----------------------------------------------------------------

void test_silent_install_puts_everything_in_place()
{
    long exitCode = RunToEnd(setup.installer, "/S", 60000);
    ok(exitCode == 0, "setup /S: exit %ld", exitCode);
    setup.installed = exitCode != -1;

    // The record for Programs and Features, with where the files went.
    std::string location, uninstall, quiet, name, version;
    ok(ReadString(kUninstallKey, "InstallLocation", &location) && _stricmp(location.c_str(), setup.installDir.c_str()) == 0,
       "install location \"%s\", expected \"%s\"", location.c_str(), setup.installDir.c_str());
    ok(ReadString(kUninstallKey, "DisplayName", &name) && name == kProduct, "display name \"%s\"", name.c_str());
    ok(ReadString(kUninstallKey, "DisplayVersion", &version) && version == KR905_VERSION, "display version \"%s\"",
       version.c_str());
    ok(ReadString(kUninstallKey, "QuietUninstallString", &quiet) &&
           quiet == "\"" + setup.installDir + "\\Uninstall.exe\" /S",
       "quiet uninstall \"%s\"", quiet.c_str());
    // Each bitness has its own record, in its own registry view.
    REGSAM otherView = setup.bits == 64 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    ok(!KeyExists(kUninstallKey, otherView), "the uninstall record is in the other registry view too");
    // The driver directory of the installer's platform, where the monitor of the
    // same bitness looks.
    ok(ReadString(kUninstallKey, "DriverFilesLocation", &setup.driverDir), "no driver files location");
    const char* platformFolder = setup.bits == 64 ? "\\x64\\3" : "\\W32X86\\3";
    ok(EndsWith(setup.driverDir, platformFolder), "driver files location \"%s\", expected a folder ending in %s",
       setup.driverDir.c_str(), platformFolder);

    for (const std::string& file : setup.programFiles)
        ok(FileExists(setup.installDir + "\\" + file), "%s is not beside the programs", file.c_str());
    for (const std::string& file : setup.driverFiles)
        ok(FileExists(setup.driverDir + "\\" + file), "%s is not in \"%s\"", file.c_str(), setup.driverDir.c_str());

    // The event-log source names the service's own program as its message file.
    std::string messageFile;
    DWORD types = 0;
    ok(ReadString(kEventLogKey, "EventMessageFile", &messageFile) &&
           _stricmp(messageFile.c_str(), (setup.installDir + "\\KR905HOST.exe").c_str()) == 0,
       "event message file \"%s\"", messageFile.c_str());
    ok(ReadNumber(kEventLogKey, "TypesSupported", &types) && types == 7, "types supported %lu", types);

    ok(FileExists(setup.menuFolder + "\\Uninstall " + kProduct + ".lnk"), "no uninstall entry in \"%s\"",
       setup.menuFolder.c_str());
    bool help = false;
    for (const std::string& file : setup.driverFiles)
        help = help || file == "KR905SH.chm";
    ok(FileExists(setup.menuFolder + "\\KR905 Status Monitor Help.lnk") == help, "help entry: expected %d", help);
}

void test_service_registered_for_automatic_start_and_running()
{
    UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    UniqueService service(manager ? OpenServiceA(manager.get(), kServiceName, SERVICE_QUERY_CONFIG) : nullptr);
    ok(service.IsValid(), "the service is not registered: error %lu", GetLastError());
    if (!service)
        return;
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    QUERY_SERVICE_CONFIGA* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    ok(QueryServiceConfigA(service.get(), config, static_cast<DWORD>(buffer.size()), &needed),
       "QueryServiceConfig: error %lu", GetLastError());
    ok(config->dwServiceType == SERVICE_WIN32_OWN_PROCESS, "service type %#lx", config->dwServiceType);
    ok(config->dwStartType == SERVICE_AUTO_START, "start type %lu", config->dwStartType);
    std::string binary = "\"" + setup.installDir + "\\KR905HOST.exe\"";
    ok(config->lpBinaryPathName && _stricmp(config->lpBinaryPathName, binary.c_str()) == 0, "binary path \"%s\"",
       config->lpBinaryPathName ? config->lpBinaryPathName : "(none)");

    SERVICE_STATUS_PROCESS status = {};
    ok(QueryStatusService(&status) && status.dwCurrentState == SERVICE_RUNNING, "service state %lu",
       status.dwCurrentState);
    setup.serviceProcess = status.dwProcessId;
}

// An installation over a running one: the service is stopped for the new files,
// registered once, and runs again.
void test_second_install_over_a_running_service()
{
    long exitCode = RunToEnd(setup.installer, "/S", 60000);
    ok(exitCode == 0, "second setup /S: exit %ld", exitCode);
    SERVICE_STATUS_PROCESS status = {};
    ok(QueryStatusService(&status) && status.dwCurrentState == SERVICE_RUNNING, "service state %lu",
       status.dwCurrentState);
    if (setup.serviceProcess) {
        UniqueHandle earlier(OpenProcess(SYNCHRONIZE, FALSE, setup.serviceProcess));
        ok(!earlier || WaitForSingleObject(earlier.get(), 0) == WAIT_OBJECT_0,
           "the earlier service process still runs");
    }
    setup.serviceProcess = status.dwProcessId;
}

// Programs and libraries of one bitness with the installer: a 64-bit installer
// with files of the 32-bit tree, or the other way round, would install programs
// that its monitor cannot load or its service cannot be started with.
void test_installed_images_have_the_installer_bitness()
{
    std::vector<std::string> images;
    for (const std::string& file : setup.programFiles)
        images.push_back(setup.installDir + "\\" + file);
    for (const std::string& file : setup.driverFiles)
        if (EndsWith(file, ".dll"))
            images.push_back(setup.driverDir + "\\" + file);
    for (const std::string& path : images) {
        std::string error;
        int bits = ImageBits(path, &error);
        ok(bits == setup.bits, "%s: %d-bit for a %d-bit installer%s%s", path.c_str(), bits, setup.bits,
           error.empty() ? "" : ": ", error.c_str());
    }
}

void test_programs_carry_version_and_manifest()
{
    unsigned major = 0, minor = 0, build = 0, revision = 0;
    sscanf(KR905_VERSION, "%u.%u.%u.%u", &major, &minor, &build, &revision);
    const DWORD versionMS = major << 16 | minor, versionLS = build << 16 | revision;
    const struct {
        const char* file;
        const char* description;
        bool window;
    } programs[] = {
        {"KR905HOST.exe", "KR905 Status Monitor Service", false},
        {"KR905MON.exe", "KR905 Status Monitor", true},
    };
    for (const auto& program : programs) {
        std::string path = setup.installDir + "\\" + program.file;
        VersionResource version;
        ok(ReadVersionResource(path, &version), "%s: no version resource (error %lu)", program.file, GetLastError());
        ok(version.fileVersionMS == versionMS && version.fileVersionLS == versionLS &&
               version.productVersionMS == version.fileVersionMS && version.productVersionLS == version.fileVersionLS,
           "%s: version %08lx %08lx", program.file, version.fileVersionMS, version.fileVersionLS);
        ok(version.productName == kProduct && version.fileDescription == program.description &&
               version.fileVersion == KR905_VERSION && version.originalFilename == program.file,
           "%s: strings \"%s\", \"%s\", \"%s\", \"%s\"", program.file, version.productName.c_str(),
           version.fileDescription.c_str(), version.fileVersion.c_str(), version.originalFilename.c_str());

        // No supported-OS list, so that later Windows releases report 6.2; the
        // monitor also asks for common controls 6 and sees the real DPI.
        std::string manifest;
        ok(ReadManifest(path, &manifest), "%s: no manifest resource", program.file);
        ok(manifest.find("<supportedOS") == std::string::npos, "%s: the manifest names supported systems",
           program.file);
        ok(manifest.find("level=\"asInvoker\"") != std::string::npos, "%s: no execution level", program.file);
        if (program.window) {
            ok(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"") != std::string::npos,
               "%s: no common controls 6", program.file);
            ok(manifest.find(">true</dpiAware>") != std::string::npos, "%s: not DPI-aware", program.file);
        }
    }
    // The monitor starts with its manifest (Windows refuses to start a program
    // whose manifest it cannot use); without a command line it ends with 0.
    long exitCode = RunToEnd(setup.installDir + "\\KR905MON.exe", "", 20000);
    ok(exitCode == 0, "KR905MON.exe without arguments: exit %ld (error %lu)", exitCode, GetLastError());
}

// ---- the service at work -----------------------------------------------------

void PrepareBench()
{
    std::string error;
    bool ready = BenchStart(setup.bench.c_str(), &error);
    ok(ready, "bench: %s", error.c_str());
    ready = ready && BenchAddUsb(kPort, "KR905 LP", nullptr, nullptr, &error);
    ready = ready && BenchSpoolerAdd(kPrinter, kPort, kDriver, 0, &error);
    ok(ready, "bench printer: %s", error.c_str());
    setup.benchReady = ready;
}

void test_service_answers_a_status_query()
{
    if (!setup.benchReady)
        return;
    // The first query reads the device; the service then answers from its cache.
    ProgramRun tool = RunProgram(setup.pipeTool,
                                 {"--printer", kPrinter, "--port", kPort, "--repeat", "4", "--interval", "500", "query"},
                                 30000);
    ok(tool.exitCode == 0 && Contains(tool.out, "ReplyData"), "kr905pipe query: exit %lu\n%s%s", tool.exitCode,
       tool.out.c_str(), tool.err.c_str());
}

// The visible top-level window of a process, with its title.
struct WindowSearch {
    DWORD process;
    HWND window;
    char title[512];
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM parameter)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process || !IsWindowVisible(window))
        return TRUE;
    search->window = window;
    GetWindowTextA(window, search->title, sizeof(search->title));
    return FALSE;
}

// Why the monitor cannot be tried yet, or empty when it can. A monitor whose
// imports cannot be read is a failure, not a reason to pass over it.
std::string MonitorNotReady(const std::string& monitor)
{
    std::string error;
    Import dialog = ImportsFunction(monitor, "user32.dll", "DialogBoxParamW", &error);
    ok(dialog != Import::Unreadable, "KR905MON.exe: the import table cannot be read: %s", error.c_str());
    if (dialog == Import::Unreadable)
        return "KR905MON.exe cannot be read";
    if (dialog == Import::Absent)
        return "KR905MON.exe opens no dialog (the monitor is not built yet)";
    for (const char* part : {"KR905AN.dll", "KR905PC.dll", "KR905DI.dll"})
        if (!FileExists(setup.installDir + "\\" + part))
            return std::string("the installer has no ") + part + " (the driver kit is not built yet)";
    if (!FileExists(setup.driverDir + "\\KR905RS.dll"))
        return "the installer has no KR905RS.dll (the driver kit is not built yet)";
    return std::string();
}

void test_monitor_starts_from_the_installed_files()
{
    std::string monitor = setup.installDir + "\\KR905MON.exe";
    std::string notReady = MonitorNotReady(monitor);
    if (!notReady.empty()) {
        skip("the monitor cannot start from the installed files here: %s\n", notReady.c_str());
        return;
    }
    if (!setup.benchReady)
        return;

    // The monitor looks for the resource library beside the printer's driver file.
    UniquePrinter printer;
    PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    ok(OpenPrinterA(const_cast<char*>(kPrinter), printer.put(), &defaults), "OpenPrinter: error %lu",
       GetLastError());
    std::vector<BYTE> driver(8192);
    DWORD needed = 0;
    if (printer && GetPrinterDriverA(printer.get(), nullptr, 2, driver.data(), static_cast<DWORD>(driver.size()), &needed)) {
        std::string path = reinterpret_cast<DRIVER_INFO_2A*>(driver.data())->pDriverPath;
        std::string folder = path.substr(0, path.rfind('\\'));
        ok(_stricmp(folder.c_str(), setup.driverDir.c_str()) == 0, "driver files in \"%s\", kit in \"%s\"",
           folder.c_str(), setup.driverDir.c_str());
    }

    // Started by the user, as the logon shortcut does.
    Started started;
    bool launched = StartProgram(monitor, std::string(kPrinter) + ";" + kPort + ";drex;", &started);
    ok(launched, "KR905MON.exe does not start: error %lu", GetLastError());
    if (!launched)
        return;
    const UniqueHandle& process = started.process;

    WindowSearch search = {started.processId, nullptr, {}};
    DWORD start = GetTickCount();
    while (!search.window && GetTickCount() - start < 20000 &&
           WaitForSingleObject(process.get(), 100) == WAIT_TIMEOUT)
        EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
    ok(search.window != nullptr, "the monitor shows no window");
    std::string title = search.title;
    ok(title.rfind(std::string(kPrinter) + " ", 0) == 0 && title.size() > strlen(kPort) &&
           title.compare(title.size() - strlen(kPort), strlen(kPort), kPort) == 0,
       "monitor title \"%s\"", search.title);

    // For a look at it: beside this test program in the build tree.
    if (search.window) {
        Sleep(1500);  // a poll and a change-check tick
        wchar_t folder[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, folder, MAX_PATH);
        if (wchar_t* slash = wcsrchr(folder, L'\\'))
            *slash = 0;
        ok(SaveWindowImage(search.window, std::wstring(folder) + L"\\screenshot-installed-monitor.bmp"),
           "no screenshot of the monitor");
    }

    // The close box: the monitor shuts down (Esc and WM_CLOSE do nothing in it).
    if (search.window)
        PostMessageA(search.window, WM_SYSCOMMAND, SC_CLOSE, 0);
    bool ended = WaitForSingleObject(process.get(), 15000) == WAIT_OBJECT_0;
    ok(ended, "the monitor did not close");
    if (!ended) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
    }
}

// ---- uninstall ---------------------------------------------------------------

bool UninstallDone()
{
    return !KeyExists(kUninstallKey) && !FileExists(setup.installDir);
}

void test_silent_uninstall_leaves_nothing()
{
    // The uninstaller runs on from a copy of itself in the temporary folder, so
    // that it can remove its own file: wait for its work rather than its process.
    long exitCode = RunToEnd(setup.installDir + "\\Uninstall.exe", "/S", 30000);
    ok(exitCode == 0, "Uninstall.exe /S: exit %ld", exitCode);
    ok(WaitUntil(60000, UninstallDone), "the uninstaller did not finish");

    UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    SetLastError(0xdeadbeef);
    UniqueService service(manager ? OpenServiceA(manager.get(), kServiceName, SERVICE_QUERY_STATUS) : nullptr);
    ok(!service && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST, "the service stays registered (error %lu)",
       GetLastError());
    if (setup.serviceProcess) {
        UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, setup.serviceProcess));
        ok(!process || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0, "the service's process still runs");
    }
    UniqueHandle pipe(OpenStatusPipe(kClientAccess));
    ok(!pipe, "the status pipe still opens");

    ok(!KeyExists(kServiceKey), "the service's key stays");
    ok(!KeyExists(kEventLogKey), "the event-log source stays");
    ok(!KeyExists(kUninstallKey), "the uninstall record stays");
    ok(!FileExists(setup.installDir), "\"%s\" stays", setup.installDir.c_str());
    ok(!FileExists(setup.menuFolder), "\"%s\" stays", setup.menuFolder.c_str());
    for (const std::string& file : setup.driverFiles)
        ok(!FileExists(setup.driverDir + "\\" + file), "%s stays in the driver directory", file.c_str());
}

std::string ReadText(const std::string& path)
{
    std::vector<BYTE> bytes(256);
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD read = 0;
    if (!file || !ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        return std::string();
    return std::string(reinterpret_cast<const char*>(bytes.data()), read);
}

bool WriteText(const std::string& path, const std::string& text)
{
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// Files of the printer driver that have the kit's names are the driver's: an
// install and uninstall cycle leaves them as they were.
void test_printer_driver_files_are_kept()
{
    if (setup.driverFiles.empty() || setup.driverDir.empty()) {
        skip("the installer has no files for the driver directory\n");
        return;
    }
    for (const std::string& file : setup.driverFiles)
        ok(WriteText(setup.driverDir + "\\" + file, "the printer driver's own " + file), "%s: cannot be written",
           file.c_str());
    long exitCode = RunToEnd(setup.installer, "/S", 60000);
    ok(exitCode == 0, "setup /S: exit %ld", exitCode);
    for (const std::string& file : setup.driverFiles)
        ok(ReadText(setup.driverDir + "\\" + file) == "the printer driver's own " + file, "%s replaced",
           file.c_str());
    exitCode = RunToEnd(setup.installDir + "\\Uninstall.exe", "/S", 30000);
    ok(exitCode == 0, "Uninstall.exe /S: exit %ld", exitCode);
    ok(WaitUntil(60000, UninstallDone), "the uninstaller did not finish");
    for (const std::string& file : setup.driverFiles) {
        std::string path = setup.driverDir + "\\" + file;
        ok(ReadText(path) == "the printer driver's own " + file, "%s removed or changed by the uninstaller",
           file.c_str());
        DeleteFileA(path.c_str());
    }
}

// One computer has one service and one event-log source, whichever bitness
// installed them last: an uninstaller leaves them alone once they name the
// program of the other installation.
void test_uninstall_keeps_the_service_of_another_installation()
{
    long exitCode = RunToEnd(setup.installer, "/S", 60000);
    ok(exitCode == 0, "setup /S: exit %ld", exitCode);
    // As an installation of the other bitness leaves them: its own program
    // registered and named as the message file; ours no longer runs.
    const char other[] = "C:\\Program Files (other bitness)\\KR905\\KR905HOST.exe";
    const std::string otherBinary = std::string("\"") + other + "\"";
    ok(StopStatusService(), "the installed service does not stop");
    {
        UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
        UniqueService service(manager ? OpenServiceA(manager.get(), kServiceName, SERVICE_CHANGE_CONFIG) : nullptr);
        ok(service && ChangeServiceConfigA(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                           otherBinary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr),
           "the service cannot be pointed at another program: error %lu", GetLastError());
        ok(RegSetKeyValueA(HKEY_LOCAL_MACHINE, kEventLogKey, "EventMessageFile", REG_EXPAND_SZ, other,
                           sizeof(other)) == ERROR_SUCCESS,
           "the event source cannot be pointed at another program");
    }

    exitCode = RunToEnd(setup.installDir + "\\Uninstall.exe", "/S", 30000);
    ok(exitCode == 0, "Uninstall.exe /S: exit %ld", exitCode);
    ok(WaitUntil(60000, UninstallDone), "the uninstaller did not finish");

    std::string binary, messageFile;
    ok(ReadString(kServiceKey, "ImagePath", &binary) && binary == otherBinary,
       "the other installation's service is gone or changed: \"%s\"", binary.c_str());
    ok(ReadString(kEventLogKey, "EventMessageFile", &messageFile) && messageFile == other,
       "the other installation's event source is gone or changed: \"%s\"", messageFile.c_str());
    ok(!FileExists(setup.menuFolder), "\"%s\" stays", setup.menuFolder.c_str());

    ok(DeleteStatusService(), "the other installation's service cannot be deleted: error %lu", GetLastError());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEventLogKey);
}

// ---- the installation folder -------------------------------------------------

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(known);
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

bool IsProcessUser(PSID sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    UniqueHandle owner(token);
    BYTE buffer[256];
    DWORD size = 0;
    return GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) &&
           EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

// Every right that lets the holder change, replace or delete what is in the folder.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                      FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL;

// Who may change `path`: the SIDs' string forms of every allowing entry with a
// change right but SYSTEM's and Administrators'. Wine keeps no access list of
// files: it makes one up from the Unix mode, with the Unix owner as the process's
// own user, so that user counts as an administrator there.
std::string OtherWriters(const std::string& path, SECURITY_DESCRIPTOR_CONTROL* control, std::string* owner,
                         bool* usersRead)
{
    PSID ownerSid = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error =
        GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &ownerSid, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        return "(no security descriptor: error " + std::to_string(error) + ")";
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, control, &revision);
    char* text = nullptr;
    if (ownerSid && ConvertSidToStringSidA(ownerSid, &text)) {
        *owner = text;
        LocalFree(text);
    }
    std::string writers = dacl ? "" : "everyone (no access list)";
    *usersRead = false;
    for (DWORD i = 0; dacl && i < dacl->AceCount; i++) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = &ace->SidStart;
        if (IsSid(sid, WinBuiltinUsersSid) && (ace->Mask & FILE_GENERIC_READ) == FILE_GENERIC_READ &&
            (ace->Mask & FILE_GENERIC_EXECUTE) == FILE_GENERIC_EXECUTE)
            *usersRead = true;
        bool trusted = IsSid(sid, WinLocalSystemSid) || IsSid(sid, WinBuiltinAdministratorsSid) ||
                       (win32_test::on_wine() && IsProcessUser(sid));
        if (trusted || (ace->Mask & kChangeRights) == 0)
            continue;
        if (ConvertSidToStringSidA(sid, &text)) {
            writers += std::string(writers.empty() ? "" : ", ") + text;
            LocalFree(text);
        }
    }
    LocalFree(descriptor);
    return writers;
}

bool ChosenFolderGone()
{
    return !KeyExists(kUninstallKey) && !FileExists("C:\\KR905 chosen folder");
}

// A folder chosen outside Program Files whose access list lets every user write
// (as one that inherits "Authenticated Users: Modify"): after the installation
// only SYSTEM and Administrators may change it or the programs in it.
void test_chosen_install_folder_is_protected()
{
    const std::string folder = "C:\\KR905 chosen folder";
    ok(CreateDirectoryA(folder.c_str(), nullptr), "%s: error %lu", folder.c_str(), GetLastError());
    PSECURITY_DESCRIPTOR open = nullptr;
    ok(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;OICI;FA;;;WD)(A;OICI;0x1301bf;;;AU)", SDDL_REVISION_1,
                                                            &open, nullptr),
       "descriptor");
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(open, &present, &dacl, &defaulted);
    ok(SetNamedSecurityInfoA(const_cast<char*>(folder.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                             nullptr, dacl, nullptr) == ERROR_SUCCESS,
       "the folder cannot be opened to every user");
    LocalFree(open);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    std::string owner;
    bool usersRead = false;
    std::string before = OtherWriters(folder, &control, &owner, &usersRead);
    ok(!before.empty(), "the chosen folder is open to other users before the installation");

    long exitCode = RunToEnd(setup.installer, "/S /D=" + folder, 60000);
    ok(exitCode == 0, "setup /S /D=%s: exit %ld", folder.c_str(), exitCode);
    std::string writers = OtherWriters(folder, &control, &owner, &usersRead);
    ok(writers.empty(), "others may change the installation folder: %s", writers.c_str());
    todo_wine ok(control & SE_DACL_PROTECTED, "the folder's access list inherits from its parent");
    todo_wine ok(owner == "S-1-5-32-544", "the folder's owner is %s, not Administrators", owner.c_str());
    todo_wine ok(usersRead, "Users may not read and run the programs");
    for (const char* program : {"KR905HOST.exe", "KR905MON.exe"}) {
        std::string path = folder + "\\" + program;
        writers = OtherWriters(path, &control, &owner, &usersRead);
        ok(FileExists(path) && writers.empty(), "others may change %s: %s", program, writers.c_str());
    }

    exitCode = RunToEnd(folder + "\\Uninstall.exe", "/S", 30000);
    ok(exitCode == 0, "Uninstall.exe /S: exit %ld", exitCode);
    ok(WaitUntil(60000, ChosenFolderGone), "the uninstaller did not finish");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        printf("usage: installer_test <installer> <kr905pipe.exe> <kr905bench.exe> <program files> "
               "<driver files>\n");
        return 2;
    }
    setup.installer = argv[1];
    std::string unreadable;
    setup.bits = ImageBits(WindowsPathOf(setup.installer.c_str()), &unreadable);
    const int testBits = static_cast<int>(sizeof(void*) * 8);
    ok(setup.bits == testBits, "%s: %d-bit, the test %d-bit%s%s", setup.installer.c_str(), setup.bits, testBits,
       unreadable.empty() ? "" : ": ", unreadable.c_str());
    if (setup.bits != testBits)
        return win32_test_finish();
    setup.view = setup.bits == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    setup.pipeTool = argv[2];
    setup.bench = argv[3];
    setup.programFiles = SplitList(argv[4]);
    setup.driverFiles = SplitList(argv[5]);
    // The Program Files folder of the test's (and the installer's) bitness: the
    // native one for 64 bits, "Program Files (x86)" for 32 bits on 64-bit Windows.
    setup.installDir = FolderPath(CSIDL_PROGRAM_FILES) + "\\KR905";
    setup.menuFolder = FolderPath(CSIDL_COMMON_PROGRAMS) + "\\" + kProduct;

    RUN_TEST(test_silent_install_puts_everything_in_place);
    if (setup.installed) {
        RUN_TEST(test_service_registered_for_automatic_start_and_running);
        RUN_TEST(test_installed_images_have_the_installer_bitness);
        RUN_TEST(test_programs_carry_version_and_manifest);
        RUN_TEST(test_second_install_over_a_running_service);
        PrepareBench();
        RUN_TEST(test_service_answers_a_status_query);
        RUN_TEST(test_monitor_starts_from_the_installed_files);
        RUN_TEST(test_silent_uninstall_leaves_nothing);
        RUN_TEST(test_printer_driver_files_are_kept);
        RUN_TEST(test_uninstall_keeps_the_service_of_another_installation);
        RUN_TEST(test_chosen_install_folder_is_protected);
    }
    if (setup.benchReady) {
        std::string error;
        ok(BenchStop(&error), "bench stop: %s", error.c_str());
    }
    return win32_test_finish();
}
