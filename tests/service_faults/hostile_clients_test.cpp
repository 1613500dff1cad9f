// Clients that do not play by the rules: requests of random bytes, requests whose
// fields are full to the last byte with no terminating zero, a client that opens
// 100 connections and never sends a request, clients that never read their
// replies. The service stays up, keeps serving the others and recovers when the
// hostile clients go.
//   hostile_clients_test <KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll>
//   hostile_clients_test --hog <count> <event>   (the client that holds instances)
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fault_fixture.h"
#include "win32_test.h"

namespace {

// A client that sends no first request within this time loses its connection.
const DWORD kFirstRequestLimit = 10000;
// The service gives up on a reply that its client does not take within 60 s.
const DWORD kReplyWriteLimit = 60000;

std::string selfProgram;
DWORD serviceProcess = 0;

// A small fixed generator: the same "random" requests in every run.
struct Random {
    uint32_t state;
    uint8_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    }
};

// Sends one message as it is and takes the reply if one comes.
bool SendRaw(const void* bytes, DWORD size, PipeReply* reply)
{
    HANDLE pipe = OpenStatusPipePromptly(5000);
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool answered = WriteFile(pipe, bytes, size, &written, nullptr) && ReadReply(pipe, reply);
    CloseHandle(pipe);
    return answered;
}

// The service still runs in the same process and serves an ordinary monitor.
#define ExpectServiceServes(...) ExpectServiceServes_(__FILE__, __LINE__, __VA_ARGS__)
void ExpectServiceServes_(const char* file, int line, const char* after)
{
    PipeReply reply = {};
    ok_(file, line)(ExchangeAlone(StatusOf("PC1\\alice", kPrinterA, kUsbA), &reply) && IsPrinterStatus(reply),
       "after %s: an ordinary query got %d", after, reply.code);
    ok_(file, line)(ServiceProcessId() == serviceProcess, "after %s: the service process is %lu, was %lu", after,
       ServiceProcessId(), serviceProcess);
}

void test_random_requests()
{
    const uint16_t commands[] = {QueryStatus, ReservePort, ReleasePort, ResetPort, ReadDataShort, ReadDataFull,
                                 10, 11, 12, 13};
    Random random = {905};
    int replies = 0, ended = 0;
    std::vector<uint8_t> bytes;
    const DWORD sizes[] = {4096, 4096, 1016, 5000, 4, 0};
    for (int round = 0; round < 40; round++) {
        DWORD size = sizes[round % (sizeof(sizes) / sizeof(sizes[0]))];
        bytes.assign(size, 0);
        for (uint8_t& byte : bytes)
            byte = random.Next();
        // Every second request carries a command the service acts on.
        if (size >= 2 && round % 2)
            memcpy(bytes.data(), &commands[(round / 2) % (sizeof(commands) / sizeof(commands[0]))], 2);
        PipeReply reply = {};
        bool answered = SendRaw(bytes.data(), size, &reply);
        replies += answered;
        ended += !answered;
        ok(!answered || (reply.code >= ReplyBusy && reply.code <= ReplyRefused), "random request %d: reply %d",
           round, reply.code);
    }
    trace("40 random requests: %d replies, %d connections ended\n", replies, ended);
    ExpectServiceServes("random requests");
}

void test_fields_without_terminating_zero()
{
    const uint16_t commands[] = {QueryStatus, ReservePort, ReleasePort, ResetPort, ReadDataShort, 10, 12, 13, 99};
    // Fields full to the last byte. One set begins with the real printer and port
    // names, so that a service reading past a field's end would meet a real device.
    const char* prefixes[][2] = {{"", ""}, {kPrinterA, kUsbA}};
    BenchClearLog(kUsbA);
    int replies = 0;
    for (const auto& prefix : prefixes) {
        for (uint16_t command : commands) {
            PipeRequest request;
            memset(&request, 'x', sizeof(request));
            request.command = command;
            request.parameter = command == 12 ? 4 : 0;
            memcpy(request.printerName, prefix[0], strlen(prefix[0]));
            memcpy(request.portName, prefix[1], strlen(prefix[1]));
            PipeReply reply = {};
            bool answered = SendRaw(&request, sizeof(request), &reply);
            replies += answered;
            ok(!answered || reply.code == ReplyFailed || reply.code == ReplyGranted || reply.code == ReplyRefused ||
                   reply.code == ReplyBusy,
               "command %u, full fields after \"%s\": reply %d", command, prefix[1], reply.code);
        }
    }
    // Nonzero bytes from the first to the last of the whole read buffer.
    std::vector<uint8_t> full(RequestReadBufferSize, 'A');
    PipeReply reply = {};
    bool answered = SendRaw(full.data(), static_cast<DWORD>(full.size()), &reply);
    ok(!answered || reply.code == ReplyFailed, "4096 bytes 'A': reply %d", reply.code);
    trace("unterminated fields: %d replies of %u requests\n", replies,
          static_cast<unsigned>(2 * sizeof(commands) / sizeof(commands[0])));

    int touched = 0;
    for (const BenchLogEntry& entry : BenchEntries(kUsbA))
        touched += entry.kind != "device-id";
    ok(touched == 0, "%d requests reached %s through names that only begin with its own", touched, kUsbA);
    ExpectServiceServes("unterminated fields");
}

// ---- idle clients -------------------------------------------------------------------

// In the child process: opens `count` connections and sends nothing on them,
// tells the parent how many it opened (the event), and waits to be ended.
int HoldInstances(int count, const char* eventName)
{
    std::vector<HANDLE> pipes;
    for (int i = 0; i < count; i++) {
        HANDLE pipe = OpenStatusPipePromptly(1000);
        if (pipe != INVALID_HANDLE_VALUE)
            pipes.push_back(pipe);
    }
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName);
    if (!ready)
        return 3;
    SetEvent(ready);
    CloseHandle(ready);
    Sleep(INFINITE);
    return 0;
}

// Starts this program as a client of `count` idle connections; the process
// handle, or null when it did not start.
HANDLE StartHolder(int count)
{
    char eventName[64];
    wsprintfA(eventName, "kr905_fault_hog_%lu", GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName);
    std::string line = "\"" + selfProgram + "\" --hog " + std::to_string(count) + " " + eventName;
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!ready || !CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process)) {
        if (ready)
            CloseHandle(ready);
        return nullptr;
    }
    CloseHandle(process.hThread);
    HANDLE waits[2] = {ready, process.hProcess};
    DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 200000);
    CloseHandle(ready);
    if (woke != WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        ok(false, "the idle client did not open its connections: exit %lu", code);
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
        CloseHandle(process.hProcess);
        return nullptr;
    }
    return process.hProcess;
}

void test_idle_clients_do_not_lock_out_monitors()
{
    DWORD threadsBefore = WaitForServiceThreads(0, 0);
    // A monitor connected before the idle client keeps its connection.
    HANDLE monitor = OpenStatusPipePromptly(5000);
    PipeReply reply = {};
    ok(monitor != INVALID_HANDLE_VALUE &&
           Exchange(monitor, StatusOf("PC1\\alice", kPrinterA, kUsbA), true, &reply) && IsPrinterStatus(reply),
       "the monitor before the idle client: reply %d", reply.code);

    // 100 connections that never send a request.
    ULONGLONG opened = NowMs();
    HANDLE holder = StartHolder(100);
    ok(holder != nullptr, "no idle client");
    // The monitor already connected is still served.
    for (int poll = 0; poll < 3; poll++)
        ok(monitor != INVALID_HANDLE_VALUE && Exchange(monitor, StatusOf("", "", ""), false, &reply) &&
               IsPrinterStatus(reply),
           "the monitor beside the idle connections: reply %d", reply.code);

    // A monitor that comes now is answered, at the latest once the idle
    // connections have run out of time for their first request.
    ULONGLONG start = NowMs();
    bool answered = false;
    int tries = 0;
    while (!answered && NowMs() - start < kFirstRequestLimit + 20000) {
        tries++;
        answered = ExchangeAlone(StatusOf("PC2\\bob", kPrinterA, kUsbA), &reply) && IsPrinterStatus(reply);
        if (!answered)
            Sleep(200);
    }
    ok(answered, "a new monitor was not answered within %llu ms of the idle connections (%d tries)",
       NowMs() - opened, tries);
    trace("a new monitor answered %llu ms after the idle client began to connect, %d tries\n", NowMs() - opened,
          tries);

    if (holder) {
        TerminateProcess(holder, 0);
        WaitForSingleObject(holder, 10000);
        CloseHandle(holder);
    }
    if (monitor != INVALID_HANDLE_VALUE)
        CloseHandle(monitor);
    DWORD threadsAfter = WaitForServiceThreads(threadsBefore, 10000);
    ok(threadsAfter <= threadsBefore, "the service runs %lu threads, %lu before", threadsAfter, threadsBefore);
    ExpectServiceServes("the idle client");
}

// ---- clients that never read -------------------------------------------------------

void test_clients_that_never_read()
{
    const int kSilent = 5;
    DWORD threadsBefore = WaitForServiceThreads(0, 0);
    HANDLE silent[kSilent];
    ULONGLONG sent = NowMs();
    for (int i = 0; i < kSilent; i++) {
        silent[i] = OpenStatusPipePromptly(5000);
        ok(silent[i] != INVALID_HANDLE_VALUE && WriteRequest(silent[i], StatusOf("PC7\\mute", kPrinterB, kUsbB), true),
           "silent client %d: no request sent", i);
    }
    Sleep(1000);
    DWORD waiting = 0;
    PeekNamedPipe(silent[0], nullptr, 0, nullptr, &waiting, nullptr);
    trace("a silent client has %lu bytes of its reply waiting\n", waiting);

    // Everybody else is served meanwhile, the silent clients' port too.
    for (int poll = 0; poll < 5; poll++) {
        PipeReply reply = {};
        ok(ExchangeAlone(StatusOf("PC1\\alice", kPrinterB, kUsbB), &reply) && IsPrinterStatus(reply),
           "%s while silent clients hold replies: %d", kUsbB, reply.code);
        ok(ExchangeAlone(StatusOf("PC1\\alice", kPrinterLan, kLan), &reply) && IsPrinterStatus(reply),
           "%s while silent clients hold replies: %d", kLan, reply.code);
        Sleep(200);
    }

    // A reply not taken within the limit costs the client its connection.
    ULONGLONG deadline = sent + kReplyWriteLimit + 5000;
    int ended = 0;
    while (NowMs() < deadline) {
        ended = 0;
        for (HANDLE pipe : silent) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
                ended++;
        }
        if (ended == kSilent)
            break;
        Sleep(500);
    }
    trace("silent clients: %d of %d connections ended %llu ms after their requests\n", ended, kSilent,
          NowMs() - sent);
    ok(ended == kSilent, "%d of %d silent clients still connected after %llu ms", kSilent - ended, kSilent,
       NowMs() - sent);
    for (HANDLE pipe : silent)
        if (pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
    DWORD threadsAfter = WaitForServiceThreads(threadsBefore, 5000);
    ok(threadsAfter <= threadsBefore, "the service runs %lu threads, %lu before", threadsAfter, threadsBefore);
    ExpectServiceServes("the silent clients");
}

void RunTests()
{
    serviceProcess = ServiceProcessId();
    PipeReply reply = {};
    ok(QueryUntilStatus(StatusOf("PC1\\alice", kPrinterA, kUsbA), 5000, &reply), "no first status: %d",
       reply.code);
    RUN_TEST(test_random_requests);
    RUN_TEST(test_fields_without_terminating_zero);
    RUN_TEST(test_idle_clients_do_not_lock_out_monitors);
    RUN_TEST(test_clients_that_never_read);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "--hog") == 0)
        return HoldInstances(atoi(argv[2]), argv[3]);
    selfProgram = ProgramPath();
    return RunFaultTests(argc, argv, RunTests);
}
