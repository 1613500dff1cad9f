// What the benchmarks read of another process of the Wine session: memory
// (GetProcessMemoryInfo), handle count, GDI objects and CPU time. Wine answers neither
// GetProcessHandleCount (always 0) nor GetProcessTimes (zero times) for another
// process, so the handles are counted in the system's handle list
// (NtQuerySystemInformation, class 16) and the CPU time is read from the Unix
// process behind it (/proc/<pid>/stat on drive Z:, found by its command line and
// this session's WINEPREFIX).
#pragma once

#include <windows.h>

#include <string>

struct ProcessSample {
    bool memoryKnown = false;
    SIZE_T workingSet = 0;     // bytes
    SIZE_T pagefileUsage = 0;  // bytes (private commit)
    long handles = -1;         // -1: unknown
    double cpuMs = -1;         // user + kernel; -1: unknown
};

// `unixName`: a part of the Unix program path (the first word of the Unix command
// line, a Wine process's Windows path) that names the process
// ("KR905HOST.exe"), used to find it for its CPU time; null leaves the CPU time unknown.
ProcessSample SampleProcess(DWORD pid, const char* unixName);
// CPU time (ms) of every process of this Wine session whose Unix program path holds
// `unixName`, added up; -1 when none is found. *count (when given): how many.
double UnixCpuMsOfAll(const char* unixName, int* count = nullptr);
// The Unix pid of the first process of this Wine session whose Unix program path
// holds `unixName`; 0 when none is found.
long UnixProcessId(const char* unixName);
// CPU time (ms) of this session's wineserver, which carries much of Wine's pipe work; -1 unknown.
double WineServerCpuMs();
// The Windows process id of the status service, 0 when it does not run.
DWORD StatusServicePid();
