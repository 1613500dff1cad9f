// The service frame of KR905HOST: status reports to the service control manager,
// the control handler, the stop sequence and error events.
#pragma once

#include <windows.h>

extern const char StatusServiceName[];  // "KR905 Status Monitor Service"

void WINAPI StatusServiceMain(DWORD argc, LPSTR* argv);
void WINAPI StatusServiceControl(DWORD control);
// Nonzero on success.
BOOL ReportServiceStatus(DWORD state, DWORD exitCode, DWORD waitHint);
// Records GetLastError() and writes "<service> error: <code>" and `text` to the event log.
void ReportServiceError(const char* text);
void StopStatusService();
