// Entry of KR905HOST, the status service: hands the process to the service
// control dispatcher. The program has no install or console mode.
#include <windows.h>

#include "library_loading.h"
#include "service_control.h"

int main()
{
    RestrictLibrarySearch();
    SERVICE_TABLE_ENTRYA table[] = {
        {const_cast<char*>(StatusServiceName), StatusServiceMain},
        {nullptr, nullptr},
    };
    if (!StartServiceCtrlDispatcherA(table))
        ReportServiceError(EventDispatcherFailed, "StartServiceCtrlDispatcher failed.");
    return 0;
}
