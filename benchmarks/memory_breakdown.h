// What another process's private memory consists of under Wine: every resident
// anonymous page of its Unix process (what Wine reports as PagefileUsage) counted
// by owner: the image of a module, the process heap, a thread's stack, another
// private allocation (by its size), a mapped view, or Wine's own Unix side
// (libraries and the C heap of the Unix process, by mapping name).
#pragma once

#include <windows.h>

#include <map>
#include <string>

// KiB of resident anonymous memory per owner; empty when the process or its
// Unix side cannot be read (not under Wine).
std::map<std::string, double> PrivateMemoryByOwner(DWORD pid, const char* unixName);

// Prints a table of two processes' breakdowns side by side, largest difference first.
void PrintMemoryBreakdown(const char* firstName, const std::map<std::string, double>& first, const char* secondName,
                          const std::map<std::string, double>& second);
