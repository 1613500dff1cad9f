// Fixture of the monitor's Win32 tests: a folder per scenario holding a copy of
// KR905MON and the stub driver libraries chosen for it, the monitor started there
// with a command line, its windows found and pictured, the stubs' call log read.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Stub files, by the name the monitor loads them under ("" leaves one out; a name
// holding '\\' is a full path, for the driver kit's own libraries).
struct KitChoice {
    const char* analyzer = "stub_analyzer.dll";
    const char* port = "stub_port.dll";
    const char* catalogue = "stub_catalogue.dll";
    const char* resources = "stub_resources.dll";
};

// How long a test waits for a started monitor's window.
constexpr DWORD WindowWaitMs = 20000;
// Two poll cycles and the one-second display check: a printer's change is in the
// list by then.
constexpr DWORD TwoCyclesMs = 2600;
// First lines of the status list of a bench printer with the whole driver kit.
constexpr wchar_t kReady[] = L"The printer is ready to print.";
constexpr wchar_t kLabelsOut[] = L"The printer is out of labels.";
constexpr wchar_t kWaiting[] = L"Waiting for the printer to report its status.";  // text 1302
constexpr wchar_t kJobSent[] = L"A print job is on its way to the printer.";
constexpr wchar_t kJobDone[] = L"The print job has finished.";

// Paths given on the test's command line.
struct MonitorPaths {
    std::string monitor;  // KR905MON.exe
    std::string bench;    // kr905bench.exe
    std::string stubs;    // folder of the stub libraries
};
extern MonitorPaths gPaths;
// A path as Wine programs take it: a Unix path lies on drive Z:.
std::string WindowsPath(const char* path);
bool ReadMonitorPaths(int argc, char** argv);

// Makes (or refreshes) folder runs\<name> beside the test with KR905MON.exe and
// the chosen stubs; returns its path with a trailing '\', "" on failure.
std::string PrepareKit(const char* name, const KitChoice& choice);

// A started monitor.
struct MonitorRun {
    HANDLE process = nullptr;
    DWORD id = 0;
    std::string log;  // the stubs' call log of this run
};

// Starts kit\KR905MON.exe with the 8-bit text after the program name; the stubs
// log to a fresh file. `settings`: extra environment "NAME=value" entries.
bool StartMonitor(const std::string& kit, const std::string& arguments, MonitorRun* run,
                  const std::vector<std::string>& settings = {});
// Waits for the process to end: its exit code, or STILL_ACTIVE on time-out.
DWORD WaitMonitorExit(MonitorRun* run, DWORD timeoutMs);
// Ends a run that is still going (after a failed check) and closes its handle.
void EndMonitor(MonitorRun* run);
// Asks a running monitor to end (WM_APP+4, as its tray menu does; nothing is
// posted without a window) and waits up to timeoutMs: its exit code, STILL_ACTIVE
// when it did not end; the run is ended and closed either way.
DWORD ShutDownMonitor(HWND window, MonitorRun* run, DWORD timeoutMs);
// The same, checking exit code 1.
void CloseMonitor(HWND window, MonitorRun* run, const char* what);

// A top-level window of the given title, waited for up to timeoutMs; null if none.
HWND WaitForWindow(const std::wstring& title, DWORD timeoutMs, const wchar_t* className = nullptr);
// The text of a message box's message (its static control 0xFFFF).
std::wstring MessageBoxText(HWND box);

// The lines of a stub log file so far (none when it does not exist).
std::vector<std::string> ReadLogLines(const std::string& path);
// The stubs' log lines of a run so far.
std::vector<std::string> ReadStubLog(const MonitorRun& run);
// Waits until the log holds a line starting with `prefix`; the number of such lines.
size_t WaitForLogLine(const MonitorRun& run, const char* prefix, size_t atLeast, DWORD timeoutMs);

// What a list view of another process shows: item count, an item's text, the
// title of column 0 (read through memory in that process).
int ListItemCount(HWND list);
std::wstring ListItemText(HWND list, int item);
std::wstring ListColumnTitle(HWND list);
// Sets the state bits in `mask` of an item (-1: every item) of another process's
// list view, as a click would; false when the list refused.
bool SetListItemState(HWND list, int item, UINT state, UINT mask);

// Saves the screen as <ProgramFolder>\shots\<name>.bmp.
void SaveScreenshot(const char* name);

// The folder of the printer's driver file (with a trailing '\\'), where the
// analyzer sends the monitor for its resource library; "" when unknown.
std::string DriverFolder(const char* printerName);

// A kit folder `name` with the driver kit's analyzer, catalogue and port library
// from `kitFolder` (the resource library comes from the printer's driver folder).
// The analyzer is the test variant from `kitFolder`\test_switches, which writes
// the menu dump; the shipped one beside it has no test switch.
std::string PrepareWholeKit(const char* name, const std::string& kitFolder);

// Where a dialog's control lies in the dialog's client area.
RECT ClientRectOfControl(HWND window, int id);

// Waits until the list's first line starts with `text`; the line last seen.
std::wstring WaitForFirstLine(HWND list, const wchar_t* text, DWORD timeoutMs);
// Waits until the list shows the printer's first status (a first line other than
// the wait the monitor starts with); that line, "" when none came.
std::wstring WaitForFirstStatus(HWND list, DWORD timeoutMs);

// The monitor's menus as the driver kit's analyzer writes them when the monitor
// runs with KR905_TEST_MENU_DUMP=<file> (menus can only be read in their own
// process). One item: "bar" or "system"; the pop-up's index in the menu bar (-1
// for the bar's own items and the system menu); its index, id, MFS_ state, MFT_
// type, item count of its sub-menu (-1 without one) and text.
struct MenuItemDump {
    std::string where;
    int popup = -1;
    int index = 0;
    UINT id = 0;
    UINT state = 0;
    UINT type = 0;
    int subItems = -1;
    std::wstring text;
};
struct MenuDump {
    unsigned number = 0;  // counts the analyzer's dumps in that run
    std::vector<MenuItemDump> items;
};
// Reads a finished dump; false when there is none.
bool ReadMenuDump(const std::string& path, MenuDump* dump);
// Waits for a dump numbered above `after` (0: any).
bool WaitForMenuDump(const std::string& path, unsigned after, DWORD timeoutMs, MenuDump* dump);
// The menu-bar item (in a pop-up) of the command `id`, null when none.
const MenuItemDump* FindMenuCommand(const MenuDump& dump, UINT id);

// Whether the tray holds the monitor's icon (id 129) of `owner`: a modify that
// changes nothing is refused for an icon that is not there.
bool TrayIconPresent(HWND owner);

// The kit analyzer's settings of one printer under HKEY_CURRENT_USER: the display
// choices (12-byte WakeUpMode) and the window rectangle (16-byte RECT).
extern const wchar_t kDisplayChoicesKey[];
extern const wchar_t kWindowRectanglesKey[];
bool WriteMonitorSetting(const wchar_t* printer, const wchar_t* keyPath, const void* data, DWORD size);
// False unless the value is there with exactly `size` bytes.
bool ReadMonitorSetting(const wchar_t* printer, const wchar_t* keyPath, void* data, DWORD size);
// Removes both settings of the printer.
void ForgetMonitorSettings(const wchar_t* printer);
