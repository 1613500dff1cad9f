// Set-up shared by the fault tests of the status service: the bench with two
// simulated USB printers and one network printer, KR905HOST registered with the
// service control manager and started, and what a test reads about the running
// service process (id, handles, memory, threads).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "bench_client.h"
#include "service_fixture.h"
#include "test_support.h"

// The bench's printers. Two USB printers on two ports, so that one can misbehave
// while the other must still be served, and one network printer.
extern const char kUsbA[];
extern const char kUsbB[];
extern const char kLan[];
extern const char kPrinterA[];
extern const char kPrinterB[];
extern const char kPrinterLan[];

// The programs a fault test is given on its command line:
//   <KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll>
struct FaultPrograms {
    const char* host;
    const char* bench;
    const char* lanLibrary;
};
bool ParseFaultPrograms(int argc, char** argv, FaultPrograms* programs);

// Bench, printers, spooler printers, service registration (requesters as
// claimed) and start. False (with the failures reported) when anything is missing.
bool SetUpFaultBench(const FaultPrograms& programs);
// Stops and deletes the service and stops the bench.
void TearDownFaultBench();
// The whole of a fault test program's main(): reads the programs from the command
// line, sets up the bench and the service, runs `tests` (skipped when the set-up
// failed), tears everything down and gives the exit code.
int RunFaultTests(int argc, char** argv, void (*tests)());

Request Ask(uint16_t command, const char* requester, const char* printer, const char* port,
            uint16_t parameter = 0);
// The status query of a monitor of `printer` on `port`.
Request StatusOf(const char* requester, const char* printer, const char* port);
// True when `reply` is a whole status of a simulated printer: "KS" and its length.
bool IsPrinterStatus(const PipeReply& reply);

// Bench helpers that report their own failures, at the caller's line.
#define BenchStep(port, step) BenchStep_(__FILE__, __LINE__, port, step)
#define BenchClearLog(port) BenchClearLog_(__FILE__, __LINE__, port)
#define BenchEntries(port) BenchEntries_(__FILE__, __LINE__, port)
void BenchStep_(const char* file, int line, const char* port, const char* step);
void BenchClearLog_(const char* file, int line, const char* port);
std::vector<BenchLogEntry> BenchEntries_(const char* file, int line, const char* port);

// ---- the service process -----------------------------------------------------

struct ServiceFigures {
    DWORD processId = 0;
    DWORD handles = 0;  // GetProcessHandleCount, or the system's handle list where that says 0
    DWORD threads = 0;
    SIZE_T privateBytes = 0;  // PROCESS_MEMORY_COUNTERS_EX.PrivateUsage (0 under Wine)
    SIZE_T pagefileBytes = 0;
    SIZE_T workingSet = 0;
};

// Opens the status pipe, waiting for a free instance (WaitNamedPipe) up to `limitMs`.
HANDLE OpenStatusPipePromptly(DWORD limitMs);

// Process id of the running service; 0 when it does not run.
DWORD ServiceProcessId();
// Figures of the service process, read from outside; false when they cannot be read.
bool ReadServiceFigures(ServiceFigures* figures);
// Waits (up to `limitMs`) until the service runs no more than `threads` threads;
// the connections of clients that just left end a moment later.
DWORD WaitForServiceThreads(DWORD threads, DWORD limitMs);

// Milliseconds on one clock for the whole test (GetTickCount64).
ULONGLONG NowMs();

// One request on a connection of its own (safe on any thread); false with the
// reason in *failure when the pipe did not open or no reply came.
bool ExchangeAlone(const Request& request, PipeReply* reply, std::string* failure = nullptr);

// One exchange on a connection of its own, run on a thread of its own, so that a
// test can do other things while the service works on it.
struct BackgroundExchange {
    Request request;
    PipeReply reply;
    bool answered;
    std::string failure;
    ULONGLONG startMs;
    ULONGLONG endMs;
    HANDLE thread;
};
void StartExchange(BackgroundExchange* exchange, const Request& request);
// Waits for the exchange's end; false when it did not end within `limitMs`.
bool FinishExchange(BackgroundExchange* exchange, DWORD limitMs);

// Queries until the reply is a printer status (a printer that was just plugged
// in is found on the next enumeration); the tries are counted in *tries.
bool QueryUntilStatus(const Request& request, DWORD limitMs, PipeReply* reply, int* tries = nullptr);
