// Which process serves as the status service, asked of the service control manager.
// A file of its own: a test that serves the pipe itself links its own answer.
#include "status_pipe_connection.h"

#include "unique_owners.h"

DWORD StatusServiceProcessId()
{
    UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return 0;
    UniqueService service(OpenServiceW(manager.get(), L"KR905 Status Monitor Service", SERVICE_QUERY_STATUS));
    if (!service)
        return 0;
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &needed) ||
        status.dwCurrentState != SERVICE_RUNNING)
        return 0;
    return status.dwProcessId;
}
