#include "pipe_server.h"

#include <sddl.h>

#include <cstring>

#include "client_admission.h"
#include "client_identity.h"
#include "pipe_connection.h"
#include "service_control.h"
#include "unique_owners.h"

namespace {

// Everyone (local and remote) may read and write requests, but not create pipe
// instances or change the pipe's security: read access plus FILE_WRITE_DATA.
// The local system account and the administrators have full control.
const char PipeSecurity[] = "D:P(A;;0x0012019B;;;WD)(A;;GA;;;SY)(A;;GA;;;BA)";

// The two events live as long as the process: connections still busy when a
// stop gives up waiting for them go on using them until the process ends.
struct PipeServer {
    PipeTables tables;
    HANDLE stopEvent;     // set by the stop: the listener and every connection end
    HANDLE listenerDone;  // set when the listener has left its loop
    volatile LONG connections;
    volatile LONG stopped;
    // Set in the service's parameters by test set-ups that simulate several users
    // on one machine: the requester that a client claims is taken as it is.
    bool trustClaimedRequester;
    // Instances of the service's pipe that exist (listening or connected), counted
    // under the lock together with their creation and closing: while none exists,
    // another process could take the name, so the next instance claims it.
    CRITICAL_SECTION instanceLock;
    LONG instances;
    ClientAdmission admission;  // lives as long as the process
};

PipeServer server = {};

// What the listener hands a connection thread: the connected instance and the
// client's computer, counted in the admission until the connection ends.
struct ConnectedClient {
    HANDLE pipe;
    bool remote;
    char computer[ClientComputerNameSize];
};

// The record of one connection thread; the thread owns the two handles.
struct PipeConnectionThread {
    HANDLE pipe;
    HANDLE ioEvent;
    PipeConnection connection;
    uint8_t request[RequestReadBufferSize];
    PipeReply reply;
};

bool ReadTrustSetting()
{
    DWORD value = 0, size = sizeof(value);
    LONG status = RegGetValueA(HKEY_LOCAL_MACHINE,
                               "SYSTEM\\CurrentControlSet\\Services\\KR905 Status Monitor Service\\Parameters",
                               "TrustClaimedRequester", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status == ERROR_SUCCESS && value == 1;
}

// Creates one instance of the pipe. While no instance exists it is created as the
// name's first instance, which fails when another process owns the name
// (*claimed tells); otherwise it joins the instances that exist, which no other
// process can have taken over. Every instance made here is closed through
// ClosePipeInstance, which counts it out.
UniqueHandle CreatePipeInstance(SECURITY_ATTRIBUTES* security, bool* claimed)
{
    CriticalSectionLock lock(server.instanceLock);
    *claimed = server.instances == 0;
    DWORD firstInstance = *claimed ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0;
    UniqueHandle pipe(CreateNamedPipeA(KR905_PIPE_LOCAL_NAME,
                                       PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | firstInstance,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT, 100, 1024, 1024, 10000,
                                       security));
    if (pipe)
        server.instances++;
    return pipe;
}

void ClosePipeInstance(UniqueHandle pipe)
{
    CriticalSectionLock lock(server.instanceLock);
    pipe.reset();
    server.instances--;
}

// Waits for an overlapped operation on the pipe; false when it failed, the stop
// came or the time ran out (the operation is then cancelled). One that is already
// done (a reply the client is reading, a request that was waiting) is not waited
// for: under Wine the wait would be one more round trip to the server per transfer.
bool FinishPipeIo(HANDLE pipe, OVERLAPPED* overlapped, BOOL started, DWORD limit, DWORD* transferred)
{
    if (started)
        return GetOverlappedResult(pipe, overlapped, transferred, FALSE) != 0;
    if (GetLastError() != ERROR_IO_PENDING)
        return false;
    HANDLE waits[2] = {overlapped->hEvent, server.stopEvent};
    DWORD woke = WaitForMultipleObjects(2, waits, FALSE, limit);
    if (woke != WAIT_OBJECT_0) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, overlapped, transferred, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, overlapped, transferred, FALSE) != 0;
}

bool ReadRequest(PipeConnectionThread* thread, DWORD limit)
{
    memset(thread->request, 0, sizeof(thread->request));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = thread->ioEvent;
    DWORD count = 0;
    BOOL started = ReadFile(thread->pipe, thread->request, sizeof(thread->request), nullptr, &overlapped);
    return FinishPipeIo(thread->pipe, &overlapped, started, limit, &count);
}

// WritePipeReply: one write of the whole 4100-byte reply.
bool WritePipeReply(PipeConnectionThread* thread)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = thread->ioEvent;
    DWORD written = 0;
    BOOL started = WriteFile(thread->pipe, &thread->reply, sizeof(thread->reply), nullptr, &overlapped);
    return FinishPipeIo(thread->pipe, &overlapped, started, PipeReplyWriteLimit, &written) &&
           written == sizeof(thread->reply);
}

// Waits for a client on a fresh instance; false on failure or stop.
bool WaitForClient(HANDLE pipe, HANDLE connectEvent)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = connectEvent;
    if (ConnectNamedPipe(pipe, &overlapped))
        return true;
    if (GetLastError() == ERROR_PIPE_CONNECTED)
        return true;
    DWORD unused = 0;
    return FinishPipeIo(pipe, &overlapped, FALSE, INFINITE, &unused);
}

// Hands the connected instance to a thread of its own, which then owns it and
// the client's place in the admission; false (nothing handed over, the client's
// place given back) when the thread cannot be started.
bool StartConnection(HANDLE pipe, bool remote, const char* computer)
{
    UniqueLocal record = AllocateZeroed(sizeof(ConnectedClient));
    ConnectedClient* client = LocalAs<ConnectedClient>(record);
    if (client) {
        client->pipe = pipe;
        client->remote = remote;
        memcpy(client->computer, computer, ClientComputerNameSize);
        InterlockedIncrement(&server.connections);
        UniqueHandle thread(CreateThread(nullptr, 0, ServePipeConnection, client, 0, nullptr));
        if (thread) {
            (void)record.release();
            return true;
        }
        InterlockedDecrement(&server.connections);
    }
    ReleaseClient(&server.admission, computer);
    return false;
}

// Serves the client connected to *listening, or refuses it at once. A client is
// served only when another instance could be made to listen in its place, so
// that one instance of the service's pipe always exists and the name is never
// free; beyond PipeServedLimit clients, or PipeClientsPerComputer of its
// computer, the client is disconnected and the instance listens again.
void TakeClient(SECURITY_ATTRIBUTES* security, UniqueHandle* listening)
{
    char computer[ClientComputerNameSize] = {};
    bool remote = false;
    PipeClientComputer(listening->get(), computer, &remote);
    if (AdmitClient(&server.admission, computer) == ClientAdmitted) {
        bool claimed = false;
        UniqueHandle next = CreatePipeInstance(security, &claimed);
        if (next) {
            if (StartConnection(listening->get(), remote, computer)) {
                (void)listening->release();
                *listening = std::move(next);
                return;
            }
            ClosePipeInstance(std::move(next));
        } else {
            ReleaseClient(&server.admission, computer);
        }
    }
    DisconnectNamedPipe(listening->get());
}

}  // namespace

int RunPipeListener()
{
    if (!ReportServiceStatus(SERVICE_RUNNING, 0, 0))
        return 0;
    InitializeCriticalSection(&server.instanceLock);  // lives as long as the process
    InitClientAdmission(&server.admission);
    InitPipeTables(&server.tables);
    server.stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    server.listenerDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    UniqueHandle connectEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    server.trustClaimedRequester = ReadTrustSetting();

    UniqueLocal descriptor;
    if (!server.stopEvent || !server.listenerDone || !connectEvent ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorA(PipeSecurity, SDDL_REVISION_1, descriptor.put(),
                                                              nullptr)) {
        ReportServiceError(EventPipeSecurityFailed, "pipe security");
        if (server.listenerDone)
            SetEvent(server.listenerDone);
        return 0;
    }
    SECURITY_ATTRIBUTES security = {sizeof(security), descriptor.get(), FALSE};

    // No other process may own the pipe: the first instance claims the name, and
    // failing that the service stops. From then on the listener always keeps one
    // instance of its own, so the name never goes free.
    int result = 1;
    UniqueHandle listening;
    while (WaitForSingleObject(server.stopEvent, 0) != WAIT_OBJECT_0) {
        if (!listening) {
            bool claimed = false;
            listening = CreatePipeInstance(&security, &claimed);
            if (!listening) {
                if (claimed) {
                    ReportServiceError(EventPipeNameTaken, "CreateNamedPipe");
                    result = 0;
                    break;
                }
                WaitForSingleObject(server.stopEvent, 50);  // try again shortly rather than spin
                continue;
            }
        }
        ResetEvent(connectEvent.get());
        if (WaitForClient(listening.get(), connectEvent.get())) {
            TakeClient(&security, &listening);
        } else if (WaitForSingleObject(server.stopEvent, 0) != WAIT_OBJECT_0) {
            // A client that came and went, or a failed instance: listen on a fresh
            // one, made before the old one goes.
            bool claimed = false;
            UniqueHandle fresh = CreatePipeInstance(&security, &claimed);
            if (fresh) {
                ClosePipeInstance(std::move(listening));
                listening = std::move(fresh);
            } else {
                DisconnectNamedPipe(listening.get());
                WaitForSingleObject(server.stopEvent, 50);
            }
        }
    }
    if (listening)
        ClosePipeInstance(std::move(listening));
    SetEvent(server.listenerDone);
    return result;
}

DWORD WINAPI ServePipeConnection(void* parameter)
{
    UniqueLocal clientRecord(parameter);
    ConnectedClient* client = LocalAs<ConnectedClient>(clientRecord);
    {
        UniqueHandle pipe(client->pipe);
        auto closeInstance = ScopeExit([&pipe] {
            DisconnectNamedPipe(pipe.get());
            ClosePipeInstance(std::move(pipe));
        });
        UniqueLocal record = AllocateZeroed(sizeof(PipeConnectionThread));
        UniqueHandle ioEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        PipeConnectionThread* thread = LocalAs<PipeConnectionThread>(record);
        if (thread && ioEvent) {
            thread->pipe = pipe.get();
            thread->ioEvent = ioEvent.get();
            InitPipeConnection(&thread->connection);
            thread->connection.client = pipe.get();
            thread->connection.remoteClient = client->remote;
            bool identified = server.trustClaimedRequester;
            if (identified)
                TrustClaimedRequester(&thread->connection);
            DWORD readLimit = PipeFirstRequestLimit;
            while (ReadRequest(thread, readLimit)) {
                readLimit = PipeNextRequestLimit;
                if (!identified) {
                    // A client the platform cannot name keeps the connection's own identity.
                    identified = true;
                    char requester[RequesterFieldSize] = {};
                    ClientIdentity identity = IdentifyPipeClient(pipe.get(), requester);
                    if (identity == IdentityBroken)
                        break;
                    if (identity == IdentityKnown)
                        (void)SetConnectionRequester(&thread->connection, requester);
                }
                if (HandlePipeRequest(&server.tables, &thread->connection, thread->request, &thread->reply) ==
                    ConnectionEnd)
                    break;
                if (!WritePipeReply(thread))
                    break;
            }
            EndPipeConnection(&server.tables, &thread->connection);
        }
    }
    // Counted out only once the connection has given back all it held.
    ReleaseClient(&server.admission, client->computer);
    InterlockedDecrement(&server.connections);
    return 0;
}

void StopPipeServer(void (*progress)())
{
    InterlockedExchange(&server.stopped, 1);
    if (!server.stopEvent)
        return;  // the listener never started
    SetEvent(server.stopEvent);
    // Time is taken from the clock: once the listener is done, its event no
    // longer makes the loop wait.
    DWORD start = GetTickCount();
    DWORD lastProgress = start;
    while (WaitForSingleObject(server.listenerDone, 0) != WAIT_OBJECT_0 ||
           InterlockedCompareExchange(&server.connections, 0, 0) != 0) {
        DWORD now = GetTickCount();
        if (now - start >= PipeServerStopLimit)
            return;  // busy connections keep the tables until the process ends
        if (now - lastProgress >= PipeServerStopStep) {
            lastProgress = now;
            progress();
        }
        Sleep(20);
    }
    FreePipeTables(&server.tables);
}

bool PipeServerStopped()
{
    return InterlockedCompareExchange(&server.stopped, 0, 0) != 0;
}
