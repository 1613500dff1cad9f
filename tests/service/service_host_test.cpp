// The service frame of KR905HOST under Wine's service control manager: the
// states it reports, a squatter on the pipe's name, the identity it takes from a
// connection, the pipe's security, and a stop while clients are connected (one
// idle, one waiting for its first request, one in the middle of a slow read).
//   service_host_test <KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll>
#include <windows.h>

#include <aclapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_client.h"
#include "lan_fixture.h"
#include "service_fixture.h"
#include "win32_test.h"

namespace {

std::string hostProgram;
bool benchReady = false;

const char kUsb[] = "USB001";
const char kPrinter[] = "KR905 LP host test";

Request Ask(uint16_t command, const char* requester, uint16_t parameter = 0)
{
    return Request{command, parameter, requester, kPrinter, kUsb};
}

void test_states_reported_while_running()
{
    ok(SetTrustClaimedRequester(false), "parameter not cleared");
    ok(StartStatusService(), "the service does not start: error %lu", GetLastError());
    SERVICE_STATUS_PROCESS status = {};
    ok(QueryStatusService(&status) && status.dwCurrentState == SERVICE_RUNNING &&
           status.dwControlsAccepted == SERVICE_ACCEPT_STOP && status.dwCheckPoint == 0 &&
           status.dwServiceType == SERVICE_WIN32_OWN_PROCESS,
       "running: state %lu, controls %lu, checkpoint %lu, type %lu", status.dwCurrentState,
       status.dwControlsAccepted, status.dwCheckPoint, status.dwServiceType);

    // Interrogate: the running state again, checkpoint 0, exit code 0.
    SERVICE_STATUS answered = {};
    ok(ControlStatusService(SERVICE_CONTROL_INTERROGATE, &answered), "interrogate failed: error %lu",
       GetLastError());
    ok(QueryStatusService(&status) && status.dwCurrentState == SERVICE_RUNNING && status.dwCheckPoint == 0 &&
           status.dwWin32ExitCode == 0 && status.dwWaitHint == 0,
       "after interrogate: state %lu, checkpoint %lu, exit %lu, hint %lu", status.dwCurrentState,
       status.dwCheckPoint, status.dwWin32ExitCode, status.dwWaitHint);
    // Pause is not accepted.
    ok(!ControlStatusService(SERVICE_CONTROL_PAUSE, &answered), "pause was accepted");
}

void test_pipe_security()
{
    HANDLE pipe = OpenStatusPipeWaiting(5000);
    ok(pipe != INVALID_HANDLE_VALUE, "read and write-data access refused: error %lu", GetLastError());
    if (pipe == INVALID_HANDLE_VALUE)
        return;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD status = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                   nullptr, &descriptor);
    ok(status == ERROR_SUCCESS && dacl, "the pipe's access list cannot be read: %lu", status);
    if (status == ERROR_SUCCESS && dacl) {
        // Everyone: read, write-data, attributes; never create-instance (append data).
        const struct {
            WELL_KNOWN_SID_TYPE who;
            DWORD mask;
        } expected[] = {
            {WinWorldSid, 0x0012019B},
            {WinLocalSystemSid, FILE_ALL_ACCESS},
            {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
        };
        ok(dacl->AceCount == 3, "%u entries in the access list", dacl->AceCount);
        for (const auto& e : expected) {
            BYTE sid[SECURITY_MAX_SID_SIZE];
            DWORD sidSize = sizeof(sid);
            CreateWellKnownSid(e.who, nullptr, sid, &sidSize);
            DWORD mask = 0;
            for (WORD i = 0; i < dacl->AceCount; i++) {
                ACCESS_ALLOWED_ACE* ace = nullptr;
                if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                    EqualSid(&ace->SidStart, sid))
                    mask = ace->Mask;
            }
            // A generic right may be stored as it was given or mapped to the file rights.
            ok(mask == e.mask || (e.mask == FILE_ALL_ACCESS && mask == GENERIC_ALL), "well-known sid %d: mask %#lx",
               e.who, mask);
        }
        ok(!(0x0012019B & FILE_APPEND_DATA), "everyone may create instances");
    }
    if (descriptor)
        LocalFree(descriptor);
    CloseHandle(pipe);

    // What the platform enforces: a client with generic write access (this test
    // runs as an administrator, who has full control on Windows as well).
    HANDLE writer = OpenStatusPipeWaiting(1000, GENERIC_READ | GENERIC_WRITE);
    trace("generic write access as administrator: %s (error %lu)\n",
          writer != INVALID_HANDLE_VALUE ? "opened" : "refused", GetLastError());
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);

    // The same from a token without the administrators group: Windows refuses
    // generic write and allows read plus write-data.
    HANDLE process = nullptr, restricted = nullptr;
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD adminsSize = sizeof(admins);
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize);
    SID_AND_ATTRIBUTES disable = {admins, 0};
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process) &&
        CreateRestrictedToken(process, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted)) {
        HANDLE impersonation = nullptr;
        if (DuplicateToken(restricted, SecurityImpersonation, &impersonation) &&
            SetThreadToken(nullptr, impersonation)) {
            HANDLE generic = OpenStatusPipeWaiting(1000, GENERIC_READ | GENERIC_WRITE);
            DWORD genericError = GetLastError();
            HANDLE plain = OpenStatusPipeWaiting(1000);
            DWORD plainError = GetLastError();
            RevertToSelf();
            trace("without administrators: generic write %s (error %lu), read + write-data %s (error %lu)\n",
                  generic != INVALID_HANDLE_VALUE ? "opened" : "refused", genericError,
                  plain != INVALID_HANDLE_VALUE ? "opened" : "refused", plainError);
            ok(plain != INVALID_HANDLE_VALUE, "read + write-data refused to a user: error %lu", plainError);
            if (generic != INVALID_HANDLE_VALUE)
                CloseHandle(generic);
            if (plain != INVALID_HANDLE_VALUE)
                CloseHandle(plain);
        } else {
            trace("no impersonation of a restricted token: error %lu\n", GetLastError());
        }
        if (impersonation)
            CloseHandle(impersonation);
    } else {
        trace("no restricted token: error %lu\n", GetLastError());
    }
    if (restricted)
        CloseHandle(restricted);
    if (process)
        CloseHandle(process);
}

void test_identity_from_the_connection()
{
    // Without TrustClaimedRequester the service takes the requester from the
    // connection. Under Wine every client runs as the same user on the same
    // computer, so two clients that claim different names are one requester:
    // the second may release the first one's temporary hold and read the port
    // it holds, which a client of another user could not.
    if (!benchReady) {
        skip("the bench is not ready\n");
        return;
    }
    PipeReply reply = {};
    ok(ExchangeOnce(Ask(QueryStatus, "PC1\\alice"), &reply) && reply.code == ReplyData, "status: %d", reply.code);
    HANDLE holder = OpenStatusPipeWaiting(5000);
    ok(Exchange(holder, Ask(99, "PC1\\alice"), true, &reply) && reply.code == ReplyFailed, "saved: %d",
       reply.code);
    ok(Exchange(holder, Request{ReservePort, 0, "", "", ""}, false, &reply) && reply.code == ReplyGranted,
       "temporary hold: %d", reply.code);

    // 'bob' is 'alice' as far as the service can tell: his release of her
    // temporary hold is granted (another user's would be refused), but the hold
    // stays with the connection that added it.
    ok(ExchangeOnce(Ask(ReleasePort, "PC2\\bob"), &reply) && reply.code == ReplyGranted,
       "release by 'bob' of 'alice's temporary hold: %d %s", reply.code, exchangeFailure.c_str());
    ok(Exchange(holder, Request{ReservePort, 0, "", "", ""}, false, &reply) && reply.code == ReplyRefused,
       "another connection removed the hold: %d", reply.code);
    CloseHandle(holder);
}

struct StopClient {
    HANDLE pipe;
    bool full;  // send a slow query first
    bool answered;
    bool ended;
};

DWORD WINAPI WaitOnConnection(void* parameter)
{
    StopClient* client = static_cast<StopClient*>(parameter);
    PipeReply reply = {};
    if (client->full)
        client->answered = Exchange(client->pipe, Ask(QueryStatus, "PC1\\alice"), true, &reply);
    // Blocks until the service ends the connection.
    client->ended = !ReadReply(client->pipe, &reply);
    return 0;
}

struct Stopper {
    ProgramRun run;
};

// The stop comes from another process (sc.exe): under Wine, service handles
// used by two threads of one process at once get mixed up.
DWORD WINAPI SendStop(void* parameter)
{
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    static_cast<Stopper*>(parameter)->run =
        RunProgram(std::string(system) + "\\sc.exe", {"stop", kServiceName}, 30000);
    return 0;
}

void test_stop_with_active_connections()
{
    SERVICE_STATUS_PROCESS status = {};
    ok(QueryStatusService(&status) && status.dwCurrentState == SERVICE_RUNNING, "not running: %lu",
       status.dwCurrentState);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, status.dwProcessId);
    ok(process != nullptr, "no handle on the service process %lu", status.dwProcessId);

    // An idle connection (one reply taken, blocked in its next read), one that
    // never sent a request, and one in the middle of a slow printer read.
    std::string error;
    PipeReply reply = {};
    HANDLE idle = OpenStatusPipeWaiting(5000);
    ok(Exchange(idle, Ask(QueryStatus, "PC1\\alice"), true, &reply), "idle client: no reply");
    HANDLE silent = OpenStatusPipeWaiting(5000);
    if (benchReady) {
        ok(BenchNow(kUsb, "reply delay 2s", &error), "delay: %s", error.c_str());
        ok(BenchLog(kUsb, true, nullptr, &error), "log: %s", error.c_str());
    }
    HANDLE slow = OpenStatusPipeWaiting(5000);
    StopClient clients[3] = {{idle, false, false, false}, {silent, false, false, false}, {slow, true, false, false}};
    HANDLE threads[3];
    for (int i = 0; i < 3; i++)
        threads[i] = CreateThread(nullptr, 0, WaitOnConnection, &clients[i], 0, nullptr);
    Sleep(500);  // the slow read is under way

    // The stop runs on a thread of its own; this one watches the states.
    DWORD stopStart = GetTickCount();
    Stopper stopper;
    HANDLE stopThread = CreateThread(nullptr, 0, SendStop, &stopper, 0, nullptr);
    std::vector<SERVICE_STATUS_PROCESS> seen;
    ok(WaitForServiceState(SERVICE_STOPPED, 20000, &seen), "the service did not stop");
    ULONGLONG stoppedSeen = GetTickCount64();
    WaitForSingleObject(stopThread, 20000);
    CloseHandle(stopThread);
    ok(stopper.run.exitCode == 0, "sc stop: exit %lu\n%s%s", stopper.run.exitCode, stopper.run.out.c_str(),
       stopper.run.err.c_str());

    bool pending = false;
    DWORD firstCheckpoint = 0;
    for (const SERVICE_STATUS_PROCESS& s : seen) {
        if (s.dwCurrentState == SERVICE_STOP_PENDING && !pending)
            firstCheckpoint = s.dwCheckPoint;
        pending = pending || s.dwCurrentState == SERVICE_STOP_PENDING;
        ok(s.dwCurrentState == SERVICE_RUNNING || s.dwCurrentState == SERVICE_STOP_PENDING ||
               s.dwCurrentState == SERVICE_STOPPED,
           "state %lu during the stop", s.dwCurrentState);
    }
    for (const SERVICE_STATUS_PROCESS& s : seen)
        trace("state %lu checkpoint %lu hint %lu exit %lu\n", s.dwCurrentState, s.dwCheckPoint, s.dwWaitHint,
              s.dwWin32ExitCode);
    trace("stop took %lu ms\n", GetTickCount() - stopStart);
    ok(pending, "no stop-pending state seen before the stop");
    // The checkpoint never resets: start-pending carried 1.
    ok(!pending || firstCheckpoint >= 2, "first stop-pending checkpoint %lu", firstCheckpoint);
    ok(!seen.empty() && seen.back().dwCurrentState == SERVICE_STOPPED && seen.back().dwWin32ExitCode == 0,
       "stopped with exit code %lu", seen.empty() ? 0 : seen.back().dwWin32ExitCode);

    // The process ends by itself, without a fault, and every connection with it.
    if (process) {
        ok(WaitForSingleObject(process, 15000) == WAIT_OBJECT_0, "the service process does not end");
        DWORD exitCode = 0xFFFFFFFF;
        GetExitCodeProcess(process, &exitCode);
        ok(exitCode == 0, "the service process ended with %#lx", exitCode);
        CloseHandle(process);
    }
    WaitForMultipleObjects(3, threads, TRUE, 10000);
    for (int i = 0; i < 3; i++) {
        ok(clients[i].ended, "client %d: its connection did not end", i);
        CloseHandle(threads[i]);
        CloseHandle(clients[i].pipe);
    }
    // The tables the connections use are released only after the slow read
    // (which keeps the printer busy for 2 s after its read request) has ended.
    if (benchReady) {
        std::vector<BenchLogEntry> entries;
        ok(BenchLogRaw(kUsb, true, &entries, &error), "log: %s", error.c_str());
        ULONGLONG readAt = 0;
        for (const BenchLogEntry& entry : entries)
            if (entry.kind == "read")
                readAt = entry.timeMs;
        ok(readAt != 0 && stoppedSeen + 25 >= readAt + 2000, "stopped at %llu, the slow read ended at %llu",
           stoppedSeen, readAt + 2000);
        ok(BenchNow(kUsb, "reply normal", &error), "normal: %s", error.c_str());
    }
}

void test_squatter_on_the_pipe_name_stops_the_service()
{
    // Another process owns the name: the service's first instance cannot be made
    // (Windows refuses it as not the first of its name, error 5; Wine, which does
    // not enforce that, refuses it for the squatter's instance limit, error 231),
    // and the service ends with the error instead of serving behind the squatter.
    HANDLE squatter = CreateNamedPipeA(KR905_PIPE_LOCAL_NAME, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 1024, 1024, 0, nullptr);
    ok(squatter != INVALID_HANDLE_VALUE, "the squatter's pipe: error %lu", GetLastError());
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceA(manager, kServiceName, SERVICE_START) : nullptr;
    ok(service && StartServiceA(service, 0, nullptr), "start failed: error %lu", GetLastError());
    if (service)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
    SERVICE_STATUS_PROCESS status = {};
    std::vector<SERVICE_STATUS_PROCESS> seen;
    bool stopped = WaitForServiceState(SERVICE_STOPPED, 10000, &seen);
    for (const SERVICE_STATUS_PROCESS& s : seen)
        trace("state %lu checkpoint %lu hint %lu exit %lu\n", s.dwCurrentState, s.dwCheckPoint, s.dwWaitHint,
              s.dwWin32ExitCode);
    if (!seen.empty())
        status = seen.back();
    ok(stopped && (status.dwWin32ExitCode == ERROR_PIPE_BUSY || broken(status.dwWin32ExitCode == ERROR_ACCESS_DENIED)),
       "state %lu, exit code %lu", status.dwCurrentState, status.dwWin32ExitCode);
    if (squatter != INVALID_HANDLE_VALUE)
        CloseHandle(squatter);
}

struct Squatter {
    UniqueHandle pipe;    // the squatter's own pipe, when it took the name
    bool sawNoInstance;   // a moment came when no instance of the name existed
};

// Waits up to 2 s for a moment without any instance of the pipe's name, then takes
// the name with a pipe of its own that allows one instance.
DWORD WINAPI Squat(void* parameter)
{
    Squatter* squatter = static_cast<Squatter*>(parameter);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 2000) {
        if (WaitNamedPipeA(KR905_PIPE_LOCAL_NAME, 1) || GetLastError() != ERROR_FILE_NOT_FOUND)
            continue;
        squatter->sawNoInstance = true;
        UniqueHandle pipe(CreateNamedPipeA(KR905_PIPE_LOCAL_NAME, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 1024, 1024, 0, nullptr));
        DWORD maxInstances = 0;
        if (pipe && GetNamedPipeInfo(pipe.get(), nullptr, nullptr, nullptr, &maxInstances) && maxInstances == 1) {
            squatter->pipe = std::move(pipe);  // a pipe of its own, not an instance added to the service's
            return 0;
        }
    }
    return 0;
}

void test_the_pipe_name_never_goes_free()
{
    // The listener always keeps an instance of its own: it serves a client only
    // when it could make another instance to listen in its place, and refuses the
    // others at once. So when every client leaves at once, no moment comes without
    // an instance, and no other process can take the name.
    ok(StartStatusService(), "the service does not start: error %lu", GetLastError());
    Squatter squatter = {};
    int rounds = 0;
    for (; rounds < 10 && !squatter.pipe; rounds++) {
        std::vector<UniqueHandle> clients;
        for (int i = 0; i < 100; i++) {
            UniqueHandle pipe(OpenStatusPipeWaiting(3000));
            if (!pipe)
                break;
            clients.push_back(std::move(pipe));
        }
        ok(clients.size() == 100, "round %d: %u clients opened the pipe", rounds,
           static_cast<unsigned>(clients.size()));
        Sleep(120);
        UniqueHandle thread(CreateThread(nullptr, 0, Squat, &squatter, 0, nullptr));
        clients.clear();
        if (thread)
            WaitForSingleObject(thread.get(), 5000);
    }
    trace("%d rounds; a moment without instances %s; the squatter %s\n", rounds,
          squatter.sawNoInstance ? "seen" : "not seen", squatter.pipe ? "took the name" : "did not take it");
    ok(!squatter.sawNoInstance && !squatter.pipe, "the name went free: a moment without instances %d, taken %d",
       squatter.sawNoInstance, squatter.pipe ? 1 : 0);
    squatter.pipe.reset();
    SERVICE_STATUS_PROCESS status = {};
    ok(QueryStatusService(&status) && status.dwCurrentState == SERVICE_RUNNING, "the service state is %lu",
       status.dwCurrentState);
    PipeReply reply = {};
    bool served = !benchReady;  // without printers, only the pipe's name is looked at
    for (int attempt = 0; attempt < 50 && !served; attempt++) {
        served = ExchangeOnce(Ask(QueryStatus, "PC1\\alice"), &reply) && reply.code == ReplyData;
        if (!served)
            Sleep(50);
    }
    ok(served, "a monitor after the clients left: reply %d %s", reply.code, exchangeFailure.c_str());
    ok(StopStatusService(), "the service did not stop");
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ExpectArguments(argc, argv, "<KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll>"))
        return 2;
    hostProgram = argv[1];
    std::string error;
    ok(InstallIntoSystemDirectory(argv[3], "wrxnwif_nus.dll"), "the LAN library is not installed");
    benchReady = BenchStart(argv[2], &error) && BenchAddUsb(kUsb, "KR905 LP", nullptr, nullptr, &error) &&
                 BenchSpoolerAdd(kPrinter, kUsb, "KR905 LP Driver (bench)", 0, &error);
    ok(benchReady, "bench: %s", error.c_str());
    bool registered = RegisterStatusService(argv[1]);
    ok(registered, "service not registered: error %lu", GetLastError());

    if (registered) {
        RUN_TEST(test_states_reported_while_running);
        RUN_TEST(test_pipe_security);
        RUN_TEST(test_identity_from_the_connection);
        RUN_TEST(test_stop_with_active_connections);
        RUN_TEST(test_the_pipe_name_never_goes_free);
        RUN_TEST(test_squatter_on_the_pipe_name_stops_the_service);
    }
    ok(DeleteStatusService(), "the service registration stays: error %lu", GetLastError());
    ok(BenchStop(&error), "bench stop: %s", error.c_str());
    return win32_test_finish();
}
