// Fixture of the service tests: KR905HOST registered with the service control
// manager of the Wine prefix, started and stopped by the tests, and a small
// client of the status pipe that speaks only the wire records.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "pipe_records.h"
#include "test_support.h"  // RunProgram, Hex, Contains

extern const char kServiceName[];  // "KR905 Status Monitor Service"

// ---- the service -------------------------------------------------------------

// Registers the program (a Unix path is taken on drive Z:) as a demand-start
// service of its own process, replacing an earlier registration.
bool RegisterStatusService(const char* programPath);
bool DeleteStatusService();
// Sets or clears the "TrustClaimedRequester" parameter (read at service start).
bool SetTrustClaimedRequester(bool trust);
// Starts the service and waits until it runs and its pipe can be opened.
bool StartStatusService();
bool QueryStatusService(SERVICE_STATUS_PROCESS* status);
// Sends a control; *status gets what the control manager answered.
bool ControlStatusService(DWORD control, SERVICE_STATUS* status);
// Waits until the service reports `state`; every state seen on the way (each
// change) is appended to *seen when given.
bool WaitForServiceState(DWORD state, DWORD limitMs, std::vector<SERVICE_STATUS_PROCESS>* seen);
// Stops the service (if it runs) and waits for the stopped state and the end of its process.
bool StopStatusService();

// ---- the status pipe ---------------------------------------------------------

// Opens the local status pipe with `access`; INVALID_HANDLE_VALUE with the last
// error set when it cannot be opened (no waiting for a busy pipe).
HANDLE OpenStatusPipe(DWORD access);
// The usual client access: read, plus write-data (and attributes, for the read mode).
constexpr DWORD kClientAccess = GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES;
// Opens the pipe, retrying while it cannot be opened (all instances busy), for up to `limitMs`.
HANDLE OpenStatusPipeWaiting(DWORD limitMs, DWORD access = kClientAccess);

struct Request {
    uint16_t command;
    uint16_t parameter;
    std::string requester;
    std::string printer;
    std::string port;
};

// Writes a full request (1016 bytes) or its first four bytes only.
bool WriteRequest(HANDLE pipe, const Request& request, bool full);
// Reads one whole reply; false when the service ended the connection.
bool ReadReply(HANDLE pipe, PipeReply* reply);
bool Exchange(HANDLE pipe, const Request& request, bool full, PipeReply* reply);
// One request on a connection of its own. False when the pipe could not be opened
// or the service ended the connection without a reply.
bool ExchangeOnce(const Request& request, PipeReply* reply);
// Why the last ExchangeOnce failed ("open failed: error 231", ...).
extern std::string exchangeFailure;

bool AllZero(const uint8_t* bytes, size_t count);
// Count of the data area up to its last nonzero byte.
size_t DataExtent(const PipeReply& reply);
