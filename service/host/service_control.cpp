#include "service_control.h"

#include <cstdio>

#include "unique_owners.h"

#include "pipe_server.h"

const char StatusServiceName[] = "KR905 Status Monitor Service";

namespace {

struct ServiceFrame {
    SERVICE_STATUS_HANDLE statusHandle;
    SERVICE_STATUS status;
    DWORD checkpoint;        // next checkpoint of a pending state
    DWORD serviceErrorCode;  // ServiceErrorCode: last error recorded, exit code of a failed start
};

ServiceFrame frame = {nullptr, {}, 1, 0};

}  // namespace

BOOL ReportServiceStatus(DWORD state, DWORD exitCode, DWORD waitHint)
{
    frame.status.dwCurrentState = state;
    frame.status.dwWin32ExitCode = exitCode;
    frame.status.dwWaitHint = waitHint;
    frame.status.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
    if (state == SERVICE_RUNNING || state == SERVICE_STOPPED)
        frame.status.dwCheckPoint = 0;
    else
        frame.status.dwCheckPoint = frame.checkpoint++;
    BOOL reported = SetServiceStatus(frame.statusHandle, &frame.status);
    if (!reported)
        ReportServiceError(EventStatusReportFailed, "SetServiceStatus");
    return reported;
}

void ReportServiceError(DWORD eventId, const char* text)
{
    frame.serviceErrorCode = GetLastError();
    char message[256];
    snprintf(message, sizeof(message), "%s error: %d", StatusServiceName,
             static_cast<int>(frame.serviceErrorCode));
    // The system's text for the code, on one line.
    char systemText[512] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  frame.serviceErrorCode, 0, systemText, sizeof(systemText), nullptr);
    while (length > 0 && (systemText[length - 1] == '\n' || systemText[length - 1] == '\r' ||
                          systemText[length - 1] == ' '))
        systemText[--length] = '\0';
    if (length == 0)
        snprintf(systemText, sizeof(systemText), "The system has no text for error %lu.",
                 static_cast<unsigned long>(frame.serviceErrorCode));

    UniqueEventSource source(RegisterEventSourceA(nullptr, StatusServiceName));
    if (!source)
        return;
    const char* strings[3] = {message, text, systemText};
    ReportEventA(source.get(), EVENTLOG_ERROR_TYPE, 0, eventId, nullptr, 3, 0, strings, nullptr);
}

void WINAPI StatusServiceMain(DWORD argc, LPSTR* argv)
{
    frame.statusHandle = RegisterServiceCtrlHandlerA(StatusServiceName, StatusServiceControl);
    if (!frame.statusHandle)
        return;
    frame.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    frame.status.dwServiceSpecificExitCode = 0;
    if (ReportServiceStatus(SERVICE_START_PENDING, 0, 3000))
        RunPipeListener();
    // The listener also returns after a stop, which has reported the stopped state.
    if (frame.statusHandle && !PipeServerStopped())
        ReportServiceStatus(SERVICE_STOPPED, frame.serviceErrorCode, 0);
}

void WINAPI StatusServiceControl(DWORD control)
{
    if (control == SERVICE_CONTROL_STOP) {
        ReportServiceStatus(SERVICE_STOP_PENDING, 0, 0);
        StopStatusService();
        return;
    }
    ReportServiceStatus(frame.status.dwCurrentState, 0, 0);
}

void StopStatusService()
{
    // The listener and the connections end before the tables they share are freed;
    // connections still busy with the device when the wait runs out keep the
    // tables, which then end with the process.
    StopPipeServer([] { ReportServiceStatus(SERVICE_STOP_PENDING, 0, PipeServerStopStep); });
    ReportServiceStatus(SERVICE_STOPPED, 0, 0);
}
