// Fixtures for tests that use the LAN library and the print monitor library: the
// settings that tell them which ports they know, and installing the library where
// the service loads it from. Settings live under HKEY_LOCAL_MACHINE in the 64-bit
// view, so 32-bit and 64-bit programs see the same ones.
#pragma once

#include <cstdint>
#include <string>

#include "win32_utility.h"  // WindowsPathOf

// The LAN library opens `portName` by connecting to 127.0.0.1:tcpPort; with
// refuseAsync its opens with the asynchronous flag fail.
bool LanSimMapPort(const wchar_t* portName, uint16_t tcpPort, bool refuseAsync);
bool LanSimUnmapPort(const wchar_t* portName);

// The print monitor library installed as `monitorName` (its file name without
// ".dll") opens `portName` (or, with opens false, refuses it).
bool PrintMonitorSetPort(const wchar_t* monitorName, const wchar_t* portName, bool opens);
bool PrintMonitorRemoveSettings(const wchar_t* monitorName);

// Copies the library file `sourcePath` into the system directory as `fileName`
// (GetSystemDirectoryA: a 32-bit program thereby installs into the 32-bit system
// directory of a 64-bit Windows). A Unix path ("/tmp/...") is taken on drive Z:.
bool InstallIntoSystemDirectory(const char* sourcePath, const char* fileName);
bool RemoveFromSystemDirectory(const char* fileName);

