// The test equipment every Win32 test program, benchmark and bench tool shares:
// program folders and paths, arguments, whole files, hex text, running a program
// with its output captured, errors as text, spooler printers, entry points bound
// by name (common/entry_point.h), the USB side of device setup (present
// interfaces, the registry chain from an interface to its printer port), the
// threads of a process and window images.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "entry_point.h"  // BindEntryPoint: an exported function with its own type
#include "unique_owners.h"

// ---- programs, paths and arguments ---------------------------------------------

// The running program's full path, and its folder with the trailing backslash.
std::string ProgramPath();
std::string ProgramFolder();
// A path as Windows reads it: a Unix path (from the build) is taken on drive Z:.
std::string WindowsPathOf(const char* path);
// True when the command line carries the arguments `usage` names ("<a.dll> <b.exe>",
// one per '<'); otherwise prints "usage: <program> <usage>" and gives false.
bool ExpectArguments(int argc, char** argv, const char* usage);

// UTF-8 and UTF-16 texts.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* text);

// ---- files and text --------------------------------------------------------------

// The whole content of a file (path in UTF-8 or UTF-16); "" when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);
std::string ReadWholeFile(const std::string& path);
// Bytes as lower-case hex pairs with a space between them ("40 00 1b").
std::string Hex(const uint8_t* bytes, size_t count);
bool Contains(const std::string& text, const std::string& part);

// For functions that report failure through a text: sets *error (when given) to
// `message`, or to "<what> failed with error <code>", and gives false.
bool Fail(std::string* error, const std::string& message);
bool Fail(std::string* error, const std::string& what, DWORD code);

// ---- running programs ------------------------------------------------------------

// An inheritable handle on NUL, for the standard handles of a child that must not
// hold the caller's own output (a caller read through a pipe would not be seen
// to end while a child keeps it).
UniqueHandle InheritableNul();

struct ProgramRun {
    bool started = false;
    bool ended = false;
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Runs a program (a Unix path is taken on drive Z:) with its output in files and
// waits up to `limitMs` for it (then ends it). Arguments are UTF-8, each passed in
// quotes; `environment`: extra "NAME=value" entries over the caller's environment.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, DWORD limitMs,
                      const std::vector<std::string>& environment = {});

// ---- spooler printers ----------------------------------------------------------

// A local printer of the spooler on `port` (LPT1: when none is given) whose
// driver is `driver`, installed if need be from an empty driver file (the
// spooler only keeps the name). A printer that exists already counts as added.
bool AddSpoolerPrinter(const wchar_t* printer, const wchar_t* driver, std::string* error,
                       const wchar_t* port = L"LPT1:");
// Deletes the printer (if present) and the driver (if no printer uses it); false
// when the printer is there and could not be deleted.
bool DeleteSpoolerPrinter(const wchar_t* printer, const wchar_t* driver);

// ---- USB printers, processes and windows -----------------------------------------

// Device paths of the USB interfaces device setup lists as present.
std::vector<std::string> PresentUsbInterfaces();
// A string value under HKEY_LOCAL_MACHINE; false when the key or value is missing.
bool ReadMachineString(const std::string& keyPath, const char* name, std::string* value);
// Is `name` a subkey of `path`, up to `depth` levels down?
bool HasSubKey(HKEY parent, const std::string& path, const std::string& name, int depth);
// Does the interface's device have a printer-class child for `portName`?
// (interface -> device instance -> child prefix -> "USBPRINT\...\<prefix>&<port>")
bool InterfaceCarriesPort(std::string path, const std::string& portName);
// The present interface that carries `portName`, or "".
std::string FindUsbInterfaceOfPort(const std::string& portName);

// Threads the process runs now; 0 when they cannot be counted.
DWORD CountProcessThreads(DWORD processId);
// The GDI objects the process holds now; -1 unknown.
long CountGdiObjects(DWORD processId);

// Saves what the screen shows in `rect` (screen coordinates) as a 24-bit BMP file.
bool SaveScreenArea(const RECT& rect, const std::wstring& path);
// What the screen shows in `rect` (screen coordinates), as 0x00RRGGBB pixels row by
// row from the top; empty when it cannot be read.
std::vector<uint32_t> ScreenPixels(const RECT& rect);
// Saves what the screen shows of `window` (frame included) as a 24-bit BMP file.
bool SaveWindowImage(HWND window, const std::wstring& path);
// A visible dialog (class #32770) of this process, waited for up to timeoutMs; null if none came.
HWND WaitForOwnDialog(DWORD timeoutMs);
