// The test equipment of the Win32 test programs and benchmarks, over the shared
// utilities (win32_utility.h, included here): arguments, entry points bound by
// name (common/entry_point.h), the USB side of device setup (present interfaces,
// the registry chain from an interface to its printer port), the threads and GDI
// objects of a process, and screen and window images.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "entry_point.h"  // BindEntryPoint: an exported function with its own type
#include "unique_owners.h"
#include "win32_utility.h"

// ---- arguments -------------------------------------------------------------------

// True when the command line carries the arguments `usage` names ("<a.dll> <b.exe>",
// one per '<'); otherwise prints "usage: <program> <usage>" and gives false.
bool ExpectArguments(int argc, char** argv, const char* usage);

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
