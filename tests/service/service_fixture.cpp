/*
 * Drives an installed Windows service through the service control manager and talks to it over its
 * named pipe. Registering first deletes the old registration, and deleting first stops the
 * service. A start counts as done once the pipe opens, a stop once the process has ended too. On
 * the pipe side, a request is packed into a zeroed record and the reply is read up to its fixed
 * size; ExchangeOnce does both on a fresh connection and leaves the reason for a failure in
 * exchangeFailure.
 */
#include "service_fixture.h"

#include <cstdio>
#include <cstring>

#include "lan_fixture.h"
#include "unique_owners.h"

const char kServiceName[] = "KR905 Status Monitor Service";

namespace {

const char kParametersKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\KR905 Status Monitor Service\\Parameters";

// The service is opened through the manager; the service handle closes first.
struct ServiceHandles {
    // Members are destroyed in reverse order, so this one must stay declared first.
    UniqueService manager;
    UniqueService service;
};

bool OpenStatusService(ServiceHandles* handles, DWORD access)
{
    handles->manager.reset(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!handles->manager)
        return false;
    handles->service.reset(OpenServiceA(handles->manager.get(), kServiceName, access));
    return handles->service.IsValid();
}

}  // namespace

// ---- the service -------------------------------------------------------------

bool RegisterStatusService(const char* programPath)
{
    // The result is not checked: if the old registration survives, CreateServiceA fails on the
    // duplicate name and the caller gets false.
    DeleteStatusService();
    UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return false;
    // The quotes keep a path with spaces in one piece when the service's command line is parsed.
    std::string binary = "\"" + WindowsPathOf(programPath) + "\"";
    UniqueService service(CreateServiceA(manager.get(), kServiceName, kServiceName, SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                         binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    return service.IsValid();
}

bool DeleteStatusService()
{
    StopStatusService();
    ServiceHandles handles;
    // A service that does not exist counts as deleted, so this also succeeds before a first
    // registration or when called twice.
    if (!OpenStatusService(&handles, DELETE))
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    return DeleteService(handles.service.get()) != 0;
}

bool SetTrustClaimedRequester(bool trust)
{
    UniqueKey key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kParametersKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return false;
    DWORD one = 1;
    // Clearing removes the value instead of writing 0, and a value that was already absent counts
    // as cleared.
    LONG status = trust ? RegSetValueExA(key.get(), "TrustClaimedRequester", 0, REG_DWORD,
                                         reinterpret_cast<const BYTE*>(&one), sizeof(one))
                        : RegDeleteValueA(key.get(), "TrustClaimedRequester");
    return status == ERROR_SUCCESS || (!trust && status == ERROR_FILE_NOT_FOUND);
}

bool QueryStatusService(SERVICE_STATUS_PROCESS* status)
{
    ServiceHandles handles;
    DWORD needed = 0;
    // When the service cannot be opened, *status is left as it was, so callers zero it beforehand.
    return OpenStatusService(&handles, SERVICE_QUERY_STATUS) &&
           QueryServiceStatusEx(handles.service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status),
                                sizeof(*status), &needed);
}

bool ControlStatusService(DWORD control, SERVICE_STATUS* status)
{
    ServiceHandles handles;
    return OpenStatusService(&handles, SERVICE_ALL_ACCESS) && ControlService(handles.service.get(), control, status);
}

bool WaitForServiceState(DWORD state, DWORD limitMs, std::vector<SERVICE_STATUS_PROCESS>* seen)
{
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 0xFFFFFFF0
    // to 0x10 gives 32 ms.
    DWORD start = GetTickCount();
    SERVICE_STATUS_PROCESS last = {};
    bool first = true;
    for (;;) {
        // A fresh handle for every query: under Wine a query on a handle held
        // across a stop can fail with an RPC fault.
        SERVICE_STATUS_PROCESS status = {};
        if (QueryStatusService(&status)) {
            // A checkpoint that advances within one state is a change too, so a long stop-pending
            // can add several entries. States shorter than the polling interval can be missed.
            bool changed = first || status.dwCurrentState != last.dwCurrentState ||
                           status.dwCheckPoint != last.dwCheckPoint;
            if (seen && changed)
                seen->push_back(status);
            first = false;
            last = status;
            if (status.dwCurrentState == state)
                return true;
        }
        // Checked after the query, so even a limit of 0 asks once. A failed query is simply
        // retried until the limit.
        if (GetTickCount() - start > limitMs)
            return false;
        Sleep(10);
    }
}

bool StartStatusService()
{
    {
        // This scope closes the handles before the polling below opens its own.
        ServiceHandles handles;
        if (!OpenStatusService(&handles, SERVICE_START) || !StartServiceA(handles.service.get(), 0, nullptr))
            return false;
    }
    if (!WaitForServiceState(SERVICE_RUNNING, 10000, nullptr))
        return false;
    // The pipe follows the running report at once.
    for (int attempt = 0; attempt < 200; attempt++) {
        // The probe connection is closed at once, without a request; 200 attempts 25 ms apart give
        // the pipe about 5 s.
        if (UniqueHandle(OpenStatusPipe(kClientAccess)))
            return true;
        Sleep(25);
    }
    return false;
}

bool StopStatusService()
{
    SERVICE_STATUS_PROCESS status = {};
    if (!QueryStatusService(&status))
        return false;
    if (status.dwCurrentState == SERVICE_STOPPED)
        return true;
    // Opened before the stop is sent, while the process id still belongs to the running service;
    // the handle then stays tied to that process.
    UniqueHandle process(status.dwProcessId ? OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId) : nullptr);
    SERVICE_STATUS answered = {};
    // The result is ignored because the waits below decide: a stop already under way may refuse
    // the control and still finish.
    ControlStatusService(SERVICE_CONTROL_STOP, &answered);
    bool stopped = WaitForServiceState(SERVICE_STOPPED, 20000, nullptr);
    if (process)
        stopped = WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0 && stopped;
    return stopped;
}

// ---- the status pipe ---------------------------------------------------------

HANDLE OpenStatusPipe(DWORD access)
{
    return CreateFileA(KR905_PIPE_LOCAL_NAME, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

HANDLE OpenStatusPipeWaiting(DWORD limitMs, DWORD access)
{
    DWORD start = GetTickCount();
    for (;;) {
        HANDLE pipe = OpenStatusPipe(access);
        if (pipe != INVALID_HANDLE_VALUE || GetTickCount() - start > limitMs)
            return pipe;
        Sleep(20);
    }
}

bool WriteRequest(HANDLE pipe, const Request& request, bool full)
{
    // Zeroed so that no stack bytes reach the service behind short strings.
    PipeRequest wire = {};
    wire.command = request.command;
    wire.parameter = request.parameter;
    // The strings are stored, and can fail the call, even when only the short form is sent.
    if (!StoreRequestField(wire.requester, sizeof(wire.requester), request.requester.c_str()) ||
        !StoreRequestField(wire.printerName, sizeof(wire.printerName), request.printer.c_str()) ||
        !StoreRequestField(wire.portName, sizeof(wire.portName), request.port.c_str()))
        return false;
    DWORD size = full ? static_cast<DWORD>(PipeRequestSize) : static_cast<DWORD>(ShortRequestSize);
    DWORD written = 0;
    return WriteFile(pipe, &wire, size, &written, nullptr) && written == size;
}

bool ReadReply(HANDLE pipe, PipeReply* reply)
{
    // A nonzero fill keeps bytes that never arrived from passing for zeros sent by the service.
    memset(reply, 0xCC, sizeof(*reply));
    uint8_t* bytes = reinterpret_cast<uint8_t*>(reply);
    DWORD received = 0;
    while (received < PipeReplySize) {
        DWORD count = 0;
        // ERROR_MORE_DATA means that part of a message was delivered, so its count is added and
        // the loop reads the rest.
        if (!ReadFile(pipe, bytes + received, PipeReplySize - received, &count, nullptr) &&
            GetLastError() != ERROR_MORE_DATA)
            return false;
        // Without this, an empty read would repeat forever.
        if (count == 0)
            return false;
        received += count;
    }
    return true;
}

bool Exchange(HANDLE pipe, const Request& request, bool full, PipeReply* reply)
{
    return WriteRequest(pipe, request, full) && ReadReply(pipe, reply);
}

std::string exchangeFailure;

bool ExchangeOnce(const Request& request, PipeReply* reply)
{
    // Done here as well because a failed open or write never reaches ReadReply, and the caller's
    // previous reply would remain.
    memset(reply, 0xCC, sizeof(*reply));
    exchangeFailure.clear();
    UniqueHandle pipe(OpenStatusPipeWaiting(5000));
    if (!pipe) {
        exchangeFailure = "open failed: error " + std::to_string(GetLastError());
        return false;
    }
    bool answered = WriteRequest(pipe.get(), request, true);
    if (!answered)
        exchangeFailure = "write failed: error " + std::to_string(GetLastError());
    answered = answered && ReadReply(pipe.get(), reply);
    // An empty text means that the write succeeded, so the failure lies in reading the reply.
    if (!answered && exchangeFailure.empty())
        exchangeFailure = "no reply: error " + std::to_string(GetLastError());
    return answered;
}

bool AllZero(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (bytes[i])
            return false;
    return true;
}

size_t DataExtent(const PipeReply& reply)
{
    // Scans from the end, so inner zeros count: 5, 0, 7 followed by zeros gives 3, and an all-zero
    // area gives 0.
    size_t count = PipeDataSize;
    while (count && reply.data[count - 1] == 0)
        count--;
    return count;
}
