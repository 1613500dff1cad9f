// The end-to-end sessions of the monitor's tests with the whole driver kit: bench
// printers behind spooler printers with the kit's resource library in their
// driver folder, the language-monitor simulator, the prompts a monitor's window
// opens (found and answered as a user would), and the bench printer's log of
// control blocks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_client.h"
#include "monitor_fixture.h"

// A folder given on the command line, as Wine programs take it, with a trailing '\\'.
std::string FolderArgument(const char* argument);

// A bench USB printer of the family behind a spooler printer of the kit's driver.
struct KitPrinter {
    const char* printer;
    const char* port;
};

// Starts the bench, adds the printers and puts the kit's resource library (and
// help file) from `kitFolder` into their driver folder. False (checked) on failure.
bool SetUpKitPrinters(const std::string& kitFolder, const std::vector<KitPrinter>& printers);

// The title of a whole-kit monitor's window: the printer, the kit catalogue's
// text 4805 and the port.
std::wstring KitTitle(const std::string& printer, const std::string& port);
// The command line of a user's start of the printer and port.
std::string UserStartLine(const std::string& printer, const std::string& port);

// A monitor of the whole kit, started as a user or the language monitor starts it.
struct KitMonitor {
    MonitorRun run;
    HWND window = nullptr;
    HWND list = nullptr;   // the status list
    std::string kit;       // the kit folder it runs from
    std::string menuDump;  // where the kit's analyzer writes the menus (KitStart::dumpMenus), else ""
};

// How a monitor is started and what it must show before the test goes on.
struct KitStart {
    std::string kit;  // the kit folder (PrepareWholeKit)
    std::string printer;
    std::string port;
    std::string arguments;              // the command line; empty: a user's start of printer and port
    std::vector<std::string> settings;  // extra environment "NAME=value"
    const wchar_t* firstLine = kReady;  // the list's first line waited for; null: the window alone
    bool wholeLine = true;              // the first line is exactly firstLine (else starts with it)
    DWORD firstLineMs = 10000;
    DWORD windowMs = WindowWaitMs;
    bool dumpMenus = false;  // the analyzer writes the menus to kit\menus.txt (ReadMenuDump)
};

// A user's start of the printer and port from the kit folder, waiting for the
// ready printer.
KitStart UserKitStart(const std::string& kit, const std::string& printer, const std::string& port);

// Starts the monitor and waits for its window and its first line; on failure the
// run is ended and `failure` says what did not come.
bool OpenKitMonitor(const KitStart& start, KitMonitor* monitor, std::string* failure);
// The same for a test: a failure is a check that fails at the caller's line.
#define StartKitMonitor(start, monitor) StartKitMonitor_(__FILE__, __LINE__, (start), (monitor))
bool StartKitMonitor_(const char* file, int line, const KitStart& start, KitMonitor* monitor);
// Asks the monitor to end (MsgShutdown, as its menu does) and waits for it: its exit
// code (1 for a normal close; STILL_ACTIVE when it did not end, and it is ended).
DWORD CloseKitMonitor(KitMonitor* monitor, DWORD timeoutMs = 15000);

// Runs kitFolder\kr905lmsim.exe with the arguments; true (checked) when it succeeded.
bool RunLanguageMonitor(const std::string& kitFolder, const std::vector<std::string>& arguments);

// The monitor process behind a window (SYNCHRONIZE and query access); null if none.
HANDLE MonitorProcessOf(HWND window);
// Waits up to timeoutMs for the process to end: its exit code, else STILL_ACTIVE.
DWORD WaitProcessExit(HANDLE process, DWORD timeoutMs);

// A visible dialog or message box owned by `owner`; null when none came in time.
HWND WaitForOwnedDialog(HWND owner, DWORD timeoutMs);
// Presses a button of a message box (IDYES, IDNO ...); true when the box closed.
bool AnswerPrompt(HWND prompt, int button);

// Chooses a display mode as its menu entry does (WM_COMMAND, sent): the change the
// command posts to itself lies in the queue before anything posted after the call.
void ChooseDisplayMode(HWND window, UINT command);

// Waits up to timeoutMs until condition(window) holds; whether it did.
bool WaitFor(bool (*condition)(HWND), HWND window, DWORD timeoutMs);
// Conditions for WaitFor.
bool CancelEnabled(HWND window);
bool WindowUp(HWND window);      // visible and not minimised
bool WindowHidden(HWND window);  // not visible (also a window that is gone)
bool WindowMinimised(HWND window);
bool WindowGone(HWND window);    // destroyed
bool TrayIconGone(HWND window);  // the monitor's tray icon of the window is not there

// The control blocks the printer on `port` received since the log was last
// taken (the log is emptied); each as its 8 bytes.
std::vector<std::vector<uint8_t>> TakeControlBlocks(const char* port);
// How many of them are `block` (the first two bytes compared: the command and
// its sub-command).
size_t CountBlocks(const std::vector<std::vector<uint8_t>>& blocks, uint8_t first, uint8_t second);
// Waits up to timeoutMs, gathering the control blocks, until `count` blocks of
// that kind came (or the time is up); all blocks gathered.
std::vector<std::vector<uint8_t>> GatherBlocks(const char* port, uint8_t first, uint8_t second, size_t count,
                                               DWORD timeoutMs);
// A command left pending has reached the printer by the second status read after
// (GatherBlocksOverStatusReads); a slow machine gets three times two cycles.
constexpr size_t PollCycleReads = 2;
constexpr DWORD PollCycleWaitMs = 3 * TwoCyclesMs;

// Gathers the control blocks that reach the USB printer on `port` until
// `statusReads` more status reads (status request blocks) reached it after the
// call, or timeoutMs passed; the blocks already in the log are gathered too. The
// poll worker takes a pending command when a cycle begins, a cycle that carries
// one sends it in place of a status read, and the cycles follow one another at
// least a second apart: by the second read after the call a cycle that began
// after the call has run, and a command pending then has reached the printer.
std::vector<std::vector<uint8_t>> GatherBlocksOverStatusReads(const char* port, size_t statusReads, DWORD timeoutMs);
