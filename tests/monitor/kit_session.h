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

// Waits up to timeoutMs until condition(window) holds; whether it did.
bool WaitFor(bool (*condition)(HWND), HWND window, DWORD timeoutMs);
bool CancelEnabled(HWND window);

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
// Gathers the control blocks that reach the USB printer on `port` until
// `statusReads` more status reads (status request blocks) reached it after the
// call, or timeoutMs passed; the blocks already in the log are gathered too. The
// poll worker takes a pending command when a cycle begins, a cycle that carries
// one sends it in place of a status read, and the cycles follow one another at
// least a second apart: by the second read after the call a cycle that began
// after the call has run, and a command pending then has reached the printer.
std::vector<std::vector<uint8_t>> GatherBlocksOverStatusReads(const char* port, size_t statusReads, DWORD timeoutMs);
