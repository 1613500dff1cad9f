// What another process's private memory consists of under Wine: every resident
// anonymous page of its Unix process (what Wine reports as PagefileUsage) counted
// by owner: the image of a module, the process heap, a thread's stack, another
// private allocation (by its size), a mapped view, or Wine's own Unix side
// (libraries and the C heap of the Unix process, by mapping name).
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

struct MemoryBreakdown {
    std::map<std::string, double> owners;  // KiB of resident anonymous memory per owner
    // What could not be read or named: the process or its Unix side (not under
    // Wine), the thread stacks or the process heap. Their pages would otherwise
    // count silently under "private allocations" and the row would be missing.
    std::vector<std::string> problems;
};

// The breakdown of a process of the benchmark's own bitness (the TEB and PEB fields
// that locate the stacks and the heap are read at that bitness's offsets and width).
MemoryBreakdown PrivateMemoryByOwner(DWORD pid, const char* unixName);

// Prints a table of two processes' breakdowns side by side, largest difference first.
void PrintMemoryBreakdown(const char* firstName, const std::map<std::string, double>& first, const char* secondName,
                          const std::map<std::string, double>& second);
