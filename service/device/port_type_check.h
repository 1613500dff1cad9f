// The exported port-type check: which library opens a printer port, one of two
// print monitor libraries or the LAN library. It probes by opening and closing
// the port and keeps nothing open.
//
// The two print monitor module slots are filled on first use from the registry:
// HKEY_LOCAL_MACHINE\Software\KR905\Status Monitor Service, REG_SZ values
// "FirstPrintMonitor" and "SecondPrintMonitor", each the file name or path of a
// library exporting "ZVInitializePrintMonitor". A slot stays empty while its value
// is missing or its library does not load, and is tried again on the next call;
// a loaded library stays loaded for the life of the process. The check also loads
// the LAN library itself, so that it answers in a process that merely loads the
// executable.
#pragma once

#include <windows.h>

#include <cstdint>

// Result codes.
constexpr int32_t PortTypeFirstMonitor = 257;
constexpr int32_t PortTypeSecondMonitor = 258;
constexpr int32_t PortTypeLan = 259;
constexpr int32_t PortTypeUnknown = 1;

constexpr const char PrintMonitorSettingsKey[] = "Software\\KR905\\Status Monitor Service";
constexpr const char FirstPrintMonitorValue[] = "FirstPrintMonitor";
constexpr const char SecondPrintMonitorValue[] = "SecondPrintMonitor";

extern "C" int32_t WINAPI CheckPortType(const char* portName, uint32_t reserved);

int32_t ProbeMonitorPort(const char* portName, HMODULE module);
int32_t ProbeLanPort(const char* portName, HMODULE module, uint32_t reserved);
