/*
 * Sets up simulated printers and the real service for a fault run, lets the tests send requests
 * and read the service's figures, and takes it all down again. RunFaultTests fixes the order:
 * parse the arguments, set up, run the tests, tear down. Requests in the foreground and on a
 * background thread both go through ExchangeAlone, which opens a pipe connection of its own for
 * each. A background exchange hands its result over in a BackgroundExchange record, which its
 * thread fills and the test reads. The figures are read from outside, on the process that
 * ServiceProcessId finds.
 */
#include "fault_fixture.h"

#include <psapi.h>

#include <cstdio>
#include <cstring>

#include "lan_fixture.h"
#include "win32_test.h"

// Constants at namespace scope are private to their source file unless declared extern beforehand,
// so the tests can link to these only because the header comes first.
const char kUsbA[] = "USB001";
const char kUsbB[] = "USB002";
const char kLan[] = "KR905_FAULT_LAN1:";
const char kPrinterA[] = "KR905 LP faults A";
const char kPrinterB[] = "KR905 LP faults B";
const char kPrinterLan[] = "KR905 NX faults";

namespace {

const char kDriver[] = "KR905 LP Driver (bench)";
const char kLanDriver[] = "KR905 NX Driver (bench)";

}  // namespace

bool ParseFaultPrograms(int argc, char** argv, FaultPrograms* programs)
{
    if (!ExpectArguments(argc, argv, "<KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll>"))
        return false;
    programs->host = argv[1];
    programs->bench = argv[2];
    programs->lanLibrary = argv[3];
    return true;
}

bool SetUpFaultBench(const FaultPrograms& programs)
{
    std::string error;
    // A failure here or at a port or printer below does not end the set-up: each is reported, and
    // `ready` carries it to the result.
    bool ready = InstallIntoSystemDirectory(programs.lanLibrary, "wrxnwif_nus.dll");
    ok(ready, "the LAN library is not installed");
    bool started = BenchStart(programs.bench, &error);
    ok(started, "bench: %s", error.c_str());
    // The ports and printers below are added to the bench, so nothing further can work without it.
    if (!started)
        return false;
    for (const char* port : {kUsbA, kUsbB}) {
        bool added = BenchAddUsb(port, "KR905 LP", nullptr, nullptr, &error);
        ok(added, "%s: %s", port, error.c_str());
        ready = ready && added;
    }
    bool lan = BenchAddLan(kLan, "KR905 NX", false, &error);
    ok(lan, "%s: %s", kLan, error.c_str());
    ready = ready && lan;
    // The service keeps holds and status only for its computer's printers.
    const char* spooler[][3] = {
        {kPrinterA, kUsbA, kDriver}, {kPrinterB, kUsbB, kDriver}, {kPrinterLan, kLan, kLanDriver}};
    for (const auto& printer : spooler) {
        bool added = BenchSpoolerAdd(printer[0], printer[1], printer[2], 0, &error);
        ok(added, "%s: %s", printer[0], error.c_str());
        ready = ready && added;
    }
    bool registered = RegisterStatusService(programs.host) && SetTrustClaimedRequester(true);
    ok(registered, "service not registered: error %lu", GetLastError());
    // The short circuit keeps an unregistered service from being started.
    bool running = registered && StartStatusService();
    ok(running, "the service does not run: error %lu", GetLastError());
    return ready && running;
}

void TearDownFaultBench()
{
    // The service is stopped before it is deleted, because Windows only marks a running service
    // for deletion. The bench goes last, so the service does not lose its printers while it still
    // runs.
    ok(StopStatusService(), "the service did not stop");
    ok(DeleteStatusService(), "the service registration stays: error %lu", GetLastError());
    std::string error;
    ok(BenchStop(&error), "bench stop: %s", error.c_str());
}

int RunFaultTests(int argc, char** argv, void (*tests)())
{
    FaultPrograms programs = {};
    if (!ParseFaultPrograms(argc, argv, &programs))
        return 2;
    if (SetUpFaultBench(programs))
        tests();
    else
        skip("the bench or the service is not ready: no fault test runs\n");
    // Runs after a failed set-up too, since that may have left the bench running or the service
    // registered.
    TearDownFaultBench();
    return win32_test_finish();
}

Request Ask(uint16_t command, const char* requester, const char* printer, const char* port, uint16_t parameter)
{
    // `parameter` is second in the request but last in Ask, where most callers leave it out.
    return Request{command, parameter, requester, printer, port};
}

Request StatusOf(const char* requester, const char* printer, const char* port)
{
    return Ask(QueryStatus, requester, printer, port);
}

bool IsPrinterStatus(const PipeReply& reply)
{
    // Only the code and the first two bytes are checked. A status cut short still passes, so a
    // test that needs the whole reply must compare length and end mark itself.
    return reply.code == ReplyData && reply.data[0] == 'K' && reply.data[1] == 'S';
}

void BenchStep_(const char* file, int line, const char* port, const char* step)
{
    std::string error;
    bool done = BenchNow(port, step, &error);
    // Reported at the caller's file and line, so a failed step points to the test that asked for
    // it.
    ok_(file, line)(done, "%s: \"%s\": %s", port, step, error.c_str());
}

void BenchClearLog_(const char* file, int line, const char* port)
{
    std::string error;
    bool done = BenchLog(port, true, nullptr, &error);
    ok_(file, line)(done, "%s: clearing the log: %s", port, error.c_str());
}

std::vector<BenchLogEntry> BenchEntries_(const char* file, int line, const char* port)
{
    std::vector<BenchLogEntry> entries;
    std::string error;
    bool done = BenchLogRaw(port, true, &entries, &error);
    ok_(file, line)(done, "%s: log: %s", port, error.c_str());
    return entries;
}

// ---- the service process -----------------------------------------------------

HANDLE OpenStatusPipePromptly(DWORD limitMs)
{
    ULONGLONG end = NowMs() + limitMs;
    for (;;) {
        HANDLE pipe = OpenStatusPipe(kClientAccess);
        if (pipe != INVALID_HANDLE_VALUE)
            return pipe;
        DWORD error = GetLastError();
        ULONGLONG now = NowMs();
        // Checked after an attempt, so even a limit of 0 tries once. It also keeps `end - now`
        // above 0 below: WaitNamedPipe takes 0 as the pipe's default time-out, not as no wait.
        if (now >= end)
            return pipe;
        // A free instance can go to another client before this one opens it, so the wait is
        // followed by a new attempt, not by success.
        if (error == ERROR_PIPE_BUSY)
            WaitNamedPipeA(KR905_PIPE_LOCAL_NAME, static_cast<DWORD>(end - now));
        else
            Sleep(1);
        SetLastError(error);
    }
}

DWORD ServiceProcessId()
{
    SERVICE_STATUS_PROCESS status = {};
    // 0 stands for both a failed query and a service in any state but running.
    if (!QueryStatusService(&status) || status.dwCurrentState != SERVICE_RUNNING)
        return 0;
    return status.dwProcessId;
}

namespace {

// The system's handle list (information class 16), one entry per open handle of
// any process. Laid out here as the system returns it.
struct SystemHandleEntry {
    // Field order and sizes must stay, because the array is stepped by this size: in a 64-bit
    // build 8 bytes, the 8-byte pointer, 4 bytes and 4 of padding make 24.
    ULONG ownerProcessId;
    BYTE objectType;
    BYTE flags;
    USHORT handleValue;
    PVOID object;
    ULONG grantedAccess;
};
struct SystemHandleList {
    ULONG count;
    // Declared with one element, but `count` entries follow in the buffer.
    SystemHandleEntry entries[1];
};
typedef LONG(WINAPI* QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);

// Handles of `processId` counted in the system's handle list: Wine answers
// GetProcessHandleCount for another process with 0, the list is right on both.
DWORD CountProcessHandles(DWORD processId)
{
    static QuerySystemInformation query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return 0;
    std::vector<BYTE> buffer(1 << 20);
    // The list can grow between calls, so the size is found by doubling: eight attempts go from 1
    // MB to 128 MB, then the count is given up as 0.
    for (int attempt = 0; attempt < 8; attempt++) {
        ULONG needed = 0;
        LONG status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == static_cast<LONG>(0xC0000004)) {  // the buffer is too small
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // Failure codes are negative as a LONG, the one for a small buffer included, so that one
        // has to be tested first.
        if (status < 0)
            return 0;
        const SystemHandleList* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
        DWORD count = 0;
        for (ULONG i = 0; i < list->count; i++)
            count += list->entries[i].ownerProcessId == processId;
        return count;
    }
    return 0;
}

}  // namespace

bool ReadServiceFigures(ServiceFigures* figures)
{
    *figures = ServiceFigures();
    figures->processId = ServiceProcessId();
    if (!figures->processId)
        return false;
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, figures->processId));
    if (!process)
        return false;
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof(memory);
    // If the handle count fails, memory is not read and its figures stay 0; the result is then
    // false.
    bool read = GetProcessHandleCount(process.get(), &figures->handles) &&
                GetProcessMemoryInfo(process.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                     sizeof(memory));
    process.reset();
    // The fallback can also yield 0 while the result stays true, so callers must check `handles`
    // themselves, as RunCycles does after its warm-up.
    if (read && figures->handles == 0)
        figures->handles = CountProcessHandles(figures->processId);
    figures->privateBytes = memory.PrivateUsage;
    figures->pagefileBytes = memory.PagefileUsage;
    figures->workingSet = memory.WorkingSetSize;
    figures->threads = CountProcessThreads(figures->processId);
    return read;
}

DWORD WaitForServiceThreads(DWORD threads, DWORD limitMs)
{
    DWORD processId = ServiceProcessId();
    ULONGLONG end = NowMs() + limitMs;
    DWORD now = CountProcessThreads(processId);
    // The last count is returned whether or not it fell far enough; the caller has to compare it.
    while (now > threads && NowMs() < end) {
        Sleep(20);
        now = CountProcessThreads(processId);
    }
    return now;
}

ULONGLONG NowMs()
{
    // The tick advances in steps of roughly 10 to 16 ms, which suits limits of seconds but not the
    // timing of a single short call.
    return GetTickCount64();
}

// ---- exchanges -----------------------------------------------------------------

namespace {

DWORD WINAPI RunBackgroundExchange(void* parameter)
{
    BackgroundExchange* exchange = static_cast<BackgroundExchange*>(parameter);
    // Replaces the time set by StartExchange, so the thread's own start-up does not count towards
    // the duration.
    exchange->startMs = NowMs();
    exchange->answered = ExchangeAlone(exchange->request, &exchange->reply, &exchange->failure);
    // Set last, because the tests take an `endMs` of 0 to mean that the exchange is still waiting.
    exchange->endMs = NowMs();
    return 0;
}

}  // namespace

bool ExchangeAlone(const Request& request, PipeReply* reply, std::string* failure)
{
    // The filler keeps an unwritten data area from passing an all-zero check. A reply code shown
    // as -858993460 is this filler: no reply arrived.
    memset(reply, 0xCC, sizeof(*reply));
    HANDLE pipe = OpenStatusPipeWaiting(5000);
    if (pipe == INVALID_HANDLE_VALUE) {
        if (failure)
            *failure = "open failed: error " + std::to_string(GetLastError());
        return false;
    }
    bool answered = WriteRequest(pipe, request, true) && ReadReply(pipe, reply);
    if (!answered && failure)
        *failure = "no reply: error " + std::to_string(GetLastError());
    CloseHandle(pipe);
    return answered;
}

void StartExchange(BackgroundExchange* exchange, const Request& request)
{
    exchange->request = request;
    exchange->answered = false;
    exchange->failure.clear();
    exchange->startMs = NowMs();
    exchange->endMs = 0;
    // Started only once the record is filled in, since the thread uses it at once. If no thread
    // can be created the handle is null, and FinishExchange returns false.
    exchange->thread = CreateThread(nullptr, 0, RunBackgroundExchange, exchange, 0, nullptr);
}

bool FinishExchange(BackgroundExchange* exchange, DWORD limitMs)
{
    // Also the case on a second call after success, because the handle is cleared below. After a
    // time-out it is kept, so the caller can wait again.
    if (!exchange->thread)
        return false;
    bool ended = WaitForSingleObject(exchange->thread, limitMs) == WAIT_OBJECT_0;
    if (!ended)
        return false;  // the thread keeps the record; the caller must not free it
    CloseHandle(exchange->thread);
    exchange->thread = nullptr;
    return true;
}

bool QueryUntilStatus(const Request& request, DWORD limitMs, PipeReply* reply, int* tries)
{
    ULONGLONG end = NowMs() + limitMs;
    int count = 0;
    bool status = false;
    // The limit is checked only between attempts: with 10000 ms, one begun at 9990 ms still runs
    // to its end. After a failure `reply` holds the last attempt's outcome for the caller's
    // message.
    do {
        count++;
        status = ExchangeAlone(request, reply) && IsPrinterStatus(*reply);
        if (!status)
            Sleep(50);
    } while (!status && NowMs() < end);
    if (tries)
        *tries = count;
    return status;
}
