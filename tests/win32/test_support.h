// Helpers the Win32 test programs share: where the program lies, the USB
// interfaces device setup lists, the registry chain from an interface to its
// printer port, and the threads of a process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The folder of the running program, with its trailing backslash.
std::string ProgramFolder();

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

// Saves what the screen shows of `window` (frame included) as a 24-bit BMP file.
bool SaveWindowImage(HWND window, const std::wstring& path);
