// The service frame of KR905HOST: status reports to the service control manager,
// the control handler, the stop sequence and error events.
#pragma once

#include <windows.h>

#include "service_messages.h"

extern const char StatusServiceName[];  // "KR905 Status Monitor Service"

void WINAPI StatusServiceMain(DWORD argc, LPSTR* argv);
void WINAPI StatusServiceControl(DWORD control);
// Nonzero on success.
BOOL ReportServiceStatus(DWORD state, DWORD exitCode, DWORD waitHint);
// Records GetLastError() and writes an error event to the event log: `eventId`
// (one of service_messages.h, one per kind of failure) with the strings
// "<service> error: <code>", `text` and the system's text for the code.
void ReportServiceError(DWORD eventId, const char* text);
void StopStatusService();
