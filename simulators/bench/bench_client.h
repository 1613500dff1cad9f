// Fixture API of the printer bench for Win32 test programs: starts the bench
// server (kr905bench serve) and sends it commands through its control pipe.
// The server runs in a process of its own, so its printers outlive the program
// under test. Every string is UTF-8; every call returns false with a one-line
// message in *error when it fails.
#pragma once

#include <string>
#include <vector>

#include "bench_text.h"

// The control pipe of the bench server.
extern const wchar_t* const kBenchControlPipe;

// True when a bench server answers.
bool BenchIsRunning();
// Starts the server, detached, unless one runs already, and waits until it
// answers. `benchProgram`: path of kr905bench.exe (a Unix path is taken on drive
// Z:); null: kr905bench.exe beside the calling program.
bool BenchStart(const char* benchProgram, std::string* error);
// Removes every printer's fixtures (driver services, registry entries, LAN port
// settings, spooler printers) and ends the server.
bool BenchStop(std::string* error);

// Simulated printers. `model`, `deviceId`, `name`: null or empty for the defaults
// (the model's default name, its default device ID, the port name).
bool BenchAddUsb(const char* port, const char* model, const char* deviceId, const char* name,
                 std::string* error);
bool BenchAddLan(const char* port, const char* model, bool refuseAsync, std::string* error);
bool BenchRemove(const char* nameOrPort, std::string* error);

// The printer's scenario (replaces the running one) / steps run at once.
bool BenchScenario(const char* port, const char* text, std::string* error);
bool BenchNow(const char* port, const char* step, std::string* error);

// The model's request log as text lines, or parsed; `clear` empties it after reading.
bool BenchLog(const char* port, bool clear, std::vector<std::string>* lines, std::string* error);
bool BenchLogRaw(const char* port, bool clear, std::vector<BenchLogEntry>* entries, std::string* error);

// USB: the device leaves the present list and no longer opens; LAN: opens are
// refused. Done when the call returns.
bool BenchUnplug(const char* port, std::string* error);
bool BenchReplug(const char* port, std::string* error);
// One line per simulated and spooler printer.
bool BenchList(std::vector<std::string>* lines, std::string* error);

// Spooler printers in the prefix; startFlag < 0 leaves "APUI_DWSTMONSTARTFLAG" unset.
bool BenchSpoolerAdd(const char* printerName, const char* port, const char* driverName, long startFlag,
                     std::string* error);
bool BenchSpoolerRemove(const char* printerName, std::string* error);

// Any command, as words (what the command-line tool sends); *output gets the
// reply's lines.
bool BenchCommand(const std::vector<std::string>& words, std::vector<std::string>* output, std::string* error);

