// The service stopped and started again while ten monitors poll it. Each client
// polls as a monitor does: one connection kept open, a full request first and
// short requests after it, and on any failure the connection closed and the next
// poll made on a new connection with a full request, without waiting for a busy
// pipe. Every client sees failed polls while the service is down and good
// replies again within two polls of its return.
//   service_restart_test <KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll>
#include <windows.h>

#include "fault_fixture.h"
#include "win32_test.h"

namespace {

const int kClients = 10;
const DWORD kPollMs = 500;

struct Attempt {
    ULONGLONG startMs;
    bool good;
};

struct PollingClient {
    char requester[32];
    const char* printer;
    const char* port;
    // Written by the client's thread; an attempt counts once `count` includes it.
    Attempt attempts[512];
    volatile LONG count;
};

volatile LONG stopPolling = 0;

// One poll: false (and the pipe closed) on any failure.
bool PollOnce(PollingClient* client, HANDLE* pipe)
{
    bool fresh = *pipe == INVALID_HANDLE_VALUE;
    if (fresh)
        *pipe = OpenStatusPipe(GENERIC_READ | GENERIC_WRITE);
    PipeReply reply = {};
    bool good = *pipe != INVALID_HANDLE_VALUE &&
                Exchange(*pipe, StatusOf(client->requester, client->printer, client->port), fresh, &reply) &&
                IsPrinterStatus(reply);
    if (!good && *pipe != INVALID_HANDLE_VALUE) {
        CloseHandle(*pipe);
        *pipe = INVALID_HANDLE_VALUE;
    }
    return good;
}

DWORD WINAPI Poll(void* parameter)
{
    PollingClient* client = static_cast<PollingClient*>(parameter);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    ULONGLONG next = NowMs();
    while (!InterlockedCompareExchange(&stopPolling, 0, 0)) {
        LONG index = client->count;
        if (index >= static_cast<LONG>(sizeof(client->attempts) / sizeof(client->attempts[0])))
            break;
        client->attempts[index].startMs = NowMs();
        client->attempts[index].good = PollOnce(client, &pipe);
        InterlockedIncrement(&client->count);
        next += kPollMs;
        ULONGLONG now = NowMs();
        if (next > now)
            Sleep(static_cast<DWORD>(next - now));
        else
            next = now;
    }
    if (pipe != INVALID_HANDLE_VALUE)
        CloseHandle(pipe);
    return 0;
}

bool AllServed(const PollingClient* clients)
{
    for (int i = 0; i < kClients; i++) {
        LONG count = InterlockedCompareExchange(const_cast<volatile LONG*>(&clients[i].count), 0, 0);
        if (!count || !clients[i].attempts[count - 1].good)
            return false;
    }
    return true;
}

// One stop and start under the clients. With `stuckRead`, the stop comes while a
// status read of USB001 waits for a printer that never answers: the stop waits
// for that read (the USB wait is bounded) and the clients recover as before.
void RestartUnderClients(bool stuckRead)
{
    static PollingClient clients[kClients];
    const char* printers[][2] = {{kPrinterA, kUsbA}, {kPrinterB, kUsbB}, {kPrinterLan, kLan}};
    for (int i = 0; i < kClients; i++) {
        wsprintfA(clients[i].requester, "PC%d\\user%d", i + 1, i + 1);
        clients[i].printer = printers[i % 3][0];
        clients[i].port = printers[i % 3][1];
        clients[i].count = 0;
    }
    stopPolling = 0;
    HANDLE threads[kClients];
    for (int i = 0; i < kClients; i++) {
        threads[i] = CreateThread(nullptr, 0, Poll, &clients[i], 0, nullptr);
        Sleep(kPollMs / kClients);  // monitors do not poll in step
    }

    ULONGLONG warmEnd = NowMs() + 10000;
    while (!AllServed(clients) && NowMs() < warmEnd)
        Sleep(50);
    ok(AllServed(clients), "not every client was served before the stop");
    Sleep(2 * kPollMs);

    BackgroundExchange stuck = {};
    if (stuckRead) {
        // The read decided on now never completes; reads after it answer again.
        BenchStep(kUsbA, "reply never");
        StartExchange(&stuck, StatusOf("PC99\\stuck", kPrinterA, kUsbA));
        Sleep(300);
        BenchStep(kUsbA, "reply normal");
    }

    ULONGLONG stopIssued = NowMs();
    ok(StopStatusService(), "the service did not stop under its clients");
    ULONGLONG stopped = NowMs();
    if (stuckRead)
        ok(FinishExchange(&stuck, 10000), "the stuck read never ended");
    Sleep(4 * kPollMs);
    // Polls between the start request and the pipe's return count neither as down nor as back.
    ULONGLONG startIssued = NowMs();
    ok(StartStatusService(), "the service did not start again: error %lu", GetLastError());
    ULONGLONG back = NowMs();
    trace("stop took %llu ms with %d clients%s; down for %llu ms\n", stopped - stopIssued, kClients,
          stuckRead ? " and a read stuck on a silent printer" : "", back - stopIssued);
    Sleep(6 * kPollMs);

    InterlockedExchange(&stopPolling, 1);
    WaitForMultipleObjects(kClients, threads, TRUE, 30000);
    for (HANDLE thread : threads)
        CloseHandle(thread);

    int worstReturn = 0;
    for (const PollingClient& client : clients) {
        int failedWhileDown = 0, pollsAfterBack = 0, untilGood = -1, failedAfterGood = 0;
        for (LONG i = 0; i < client.count; i++) {
            const Attempt& attempt = client.attempts[i];
            bool down = attempt.startMs > stopped && attempt.startMs < startIssued;
            failedWhileDown += down && !attempt.good;
            ok(!(down && attempt.good),
               "%s: a good reply at %llu while the service was down", client.requester, attempt.startMs - stopIssued);
            if (attempt.startMs < back)
                continue;
            pollsAfterBack++;
            if (untilGood < 0 && attempt.good)
                untilGood = pollsAfterBack;
            else if (untilGood >= 0 && !attempt.good)
                failedAfterGood++;
        }
        ok(failedWhileDown >= 1, "%s: no failed poll while the service was down", client.requester);
        ok(untilGood >= 1 && untilGood <= 2, "%s: first good reply at poll %d of %d after the return",
           client.requester, untilGood, pollsAfterBack);
        ok(failedAfterGood == 0, "%s: %d failed polls after the first good one", client.requester, failedAfterGood);
        if (untilGood > worstReturn)
            worstReturn = untilGood;
        trace("%s (%s): %u polls, %d failed while down, good again at poll %d after the return\n", client.requester,
              client.port, static_cast<unsigned>(client.count), failedWhileDown, untilGood);
    }
    trace("every client good again within %d polls\n", worstReturn);
}

void test_clients_recover_after_a_restart()
{
    RestartUnderClients(false);
}

void test_restart_while_a_read_is_stuck()
{
    RestartUnderClients(true);
}

// A stop while a data query waits for frames that never come (a minute of polls):
// the stop does not wait for it beyond its limit, and a start right after the
// stopped state, before the old process may have ended, brings the service back.
void test_stop_during_a_long_data_query()
{
    BenchStep(kUsbA, "frame never");
    BackgroundExchange query = {};
    StartExchange(&query, Ask(ReadDataFull, "PC1\\alice", kPrinterA, kUsbA));
    Sleep(500);
    DWORD oldProcess = ServiceProcessId();
    ULONGLONG stopIssued = NowMs();
    SERVICE_STATUS answered = {};
    ok(ControlStatusService(SERVICE_CONTROL_STOP, &answered), "the stop control failed: error %lu", GetLastError());
    ok(WaitForServiceState(SERVICE_STOPPED, 30000, nullptr), "the service did not stop");
    ULONGLONG stopped = NowMs();
    ok(StartStatusService(), "the service did not start right after the stop: error %lu", GetLastError());
    ULONGLONG back = NowMs();
    trace("stop during a long data query took %llu ms; back %llu ms later\n", stopped - stopIssued, back - stopped);
    ok(stopped - stopIssued <= 10000 + 5000, "the stop took %llu ms", stopped - stopIssued);
    ok(FinishExchange(&query, 60000) && (!query.answered || query.reply.code == ReplyFailed),
       "the cut data query: answered %d, reply %d", query.answered, query.reply.code);
    BenchStep(kUsbA, "frame normal");

    PipeReply reply = {};
    ok(QueryUntilStatus(StatusOf("PC1\\alice", kPrinterA, kUsbA), 5000, &reply), "after the restart: reply %d",
       reply.code);
    ok(ServiceProcessId() != oldProcess, "the service runs in its old process %lu", oldProcess);
    HANDLE old = OpenProcess(SYNCHRONIZE, FALSE, oldProcess);
    ok(!old || WaitForSingleObject(old, 10000) == WAIT_OBJECT_0, "the old service process %lu is still there",
       oldProcess);
    if (old)
        CloseHandle(old);
}

void RunTests()
{
    RUN_TEST(test_clients_recover_after_a_restart);
    RUN_TEST(test_restart_while_a_read_is_stuck);
    RUN_TEST(test_stop_during_a_long_data_query);
}

}  // namespace

int main(int argc, char** argv)
{
    return RunFaultTests(argc, argv, RunTests);
}
