// The service's CPU time per QueryStatus, split into its phases. The program
// runs the service's own request handling (the pipe connection core and the
// device operations) in-process behind a pipe of its own, with the device layer
// timed per call, and drives it with the benchmarks' pipe clients:
//   kr905_poll_cost <USB printer> <USB port> <LAN printer> <LAN port> [--quick | --smoke]
// The printers are the bench's; nothing of the service's behaviour changes.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "load_client.h"
#include "pipe_connection.h"
#include "timed_device_layer.h"
#include "unique_owners.h"
#include "usb_port.h"

namespace {

// One name serves the listener, the load clients and the start-up wait in main, so all three must
// use this constant.
const char kPipe[] = "\\\\.\\pipe\\KR905\\PollCost";

// Phases of one request on the server side, summed over every connection thread.
enum ServerPhase { ServerPipeRead, ServerHandle, ServerPipeWrite, ServerPhaseCount };

struct Totals {
    CRITICAL_SECTION lock;
    double cpuMs[ServerPhaseCount];
    double wallMs[ServerPhaseCount];
    PhaseTimes device;
    double untimedCpuMs;  // the connection threads' whole CPU in a run with timing off
    long requests;
    volatile LONG connections;
};

// Shared by every connection thread. main initialises it before the listener starts and frees it
// after waiting for the connections to end.
PipeTables tables;
Totals totals;
// Manual-reset, so once set it stays set and ends the listener's waits and each connection's
// pending transfer alike.
HANDLE stopEvent;

// The record of one connection thread; the thread owns it and its two handles.
struct Connection {
    HANDLE pipe;
    HANDLE event;
    PipeConnection connection;
    uint8_t request[RequestReadBufferSize];
    PipeReply reply;
};

// The same overlapped transfer and wait as the service's connections.
bool Finish(HANDLE pipe, OVERLAPPED* overlapped, BOOL started, DWORD* count)
{
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    // The transfer's event comes first because the wait reports the lowest signalled index: a
    // transfer that has completed still counts when the stop event is set too.
    HANDLE waits[2] = {overlapped->hEvent, stopEvent};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        // Waits for the cancelled transfer to finish. The OVERLAPPED is on the caller's stack and
        // the buffer is in the connection record, so returning earlier would let the system write
        // into released memory.
        GetOverlappedResult(pipe, overlapped, count, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, overlapped, count, FALSE) != 0;
}

DWORD WINAPI Serve(void* parameter)
{
    UniqueLocal record(parameter);
    Connection* c = LocalAs<Connection>(record);
    UniqueHandle pipe(c->pipe), event(c->event);
    InitPipeConnection(&c->connection);
    TrustClaimedRequester(&c->connection);  // the clients' requesters stand, as before
    double cpu[ServerPhaseCount] = {}, wall[ServerPhaseCount] = {};
    long requests = 0;
    // With timing off, the thread's CPU is read only at its start and end.
    bool timed = DeviceTimingOn();
    auto cpuNow = [timed] { return timed ? ThreadCpuMs() : 0.0; };
    auto wallNow = [timed] { return timed ? WallMs() : 0.0; };
    double threadStart = timed ? 0.0 : ThreadCpuMs();
    for (;;) {
        double cpu0 = cpuNow();
        memset(c->request, 0, sizeof(c->request));
        OVERLAPPED overlapped = {};
        overlapped.hEvent = c->event;
        DWORD count = 0;
        BOOL started = ReadFile(c->pipe, c->request, sizeof(c->request), nullptr, &overlapped);
        if (!Finish(c->pipe, &overlapped, started, &count))
            break;
        double cpu1 = cpuNow(), wall1 = wallNow();
        ConnectionStep step = HandlePipeRequest(&tables, &c->connection, c->request, &c->reply);
        double cpu2 = cpuNow(), wall2 = wallNow();
        if (step == ConnectionEnd)
            break;
        overlapped = OVERLAPPED();
        overlapped.hEvent = c->event;
        started = WriteFile(c->pipe, &c->reply, sizeof(c->reply), nullptr, &overlapped);
        bool written = Finish(c->pipe, &overlapped, started, &count);
        double cpu3 = cpuNow(), wall3 = wallNow();
        // The read's time counts from the moment the request is there: the wait for
        // the client's next poll is not work (its CPU is, and is counted).
        cpu[ServerPipeRead] += cpu1 - cpu0;
        cpu[ServerHandle] += cpu2 - cpu1;
        cpu[ServerPipeWrite] += cpu3 - cpu2;
        wall[ServerHandle] += wall2 - wall1;
        wall[ServerPipeWrite] += wall3 - wall2;
        requests++;
        if (!written)
            break;
    }
    double untimed = timed ? 0.0 : ThreadCpuMs() - threadStart;
    EndPipeConnection(&tables, &c->connection);
    DisconnectNamedPipe(c->pipe);
    pipe.reset();
    event.reset();
    const PhaseTimes& device = ThreadPhaseTimes();
    EnterCriticalSection(&totals.lock);
    totals.untimedCpuMs += untimed;
    for (int p = 0; p < ServerPhaseCount; p++) {
        totals.cpuMs[p] += cpu[p];
        totals.wallMs[p] += wall[p];
    }
    for (int p = 0; p < PhaseCount; p++) {
        totals.device.cpuMs[p] += device.cpuMs[p];
        totals.device.wallMs[p] += device.wallMs[p];
        totals.device.calls[p] += device.calls[p];
    }
    totals.requests += requests;
    LeaveCriticalSection(&totals.lock);
    record.reset();
    InterlockedDecrement(&totals.connections);
    return 0;
}

// Keeps one pipe instance waiting for a client and hands each connected instance to a thread of
// its own. Until that handover the owners here close everything on each way out of the loop body.
DWORD WINAPI Listen(void*)
{
    UniqueHandle connectEventOwner(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    HANDLE connectEvent = connectEventOwner.get();
    while (WaitForSingleObject(stopEvent, 0) != WAIT_OBJECT_0) {
        // At most 100 instances can exist. With 100 connections open the next creation fails, and
        // the loop retries until one closes.
        UniqueHandle pipeOwner(CreateNamedPipeA(kPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                                PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT, 100, 1024,
                                                1024, 10000, nullptr));
        HANDLE pipe = pipeOwner.get();
        if (!pipeOwner) {
            // Pauses on the stop event rather than sleeping, so a stop ends the pause at once.
            WaitForSingleObject(stopEvent, 50);
            continue;
        }
        OVERLAPPED overlapped = {};
        overlapped.hEvent = connectEvent;
        ResetEvent(connectEvent);
        // A client may connect between the creation of the pipe and this call. That is reported as
        // ERROR_PIPE_CONNECTED and does not signal the event, so it must count as connected
        // without waiting.
        bool connected = ConnectNamedPipe(pipe, &overlapped) || GetLastError() == ERROR_PIPE_CONNECTED;
        if (!connected && GetLastError() == ERROR_IO_PENDING) {
            HANDLE waits[2] = {connectEvent, stopEvent};
            DWORD count = 0;
            connected = WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 &&
                        GetOverlappedResult(pipe, &overlapped, &count, FALSE);
            if (!connected) {
                CancelIo(pipe);
                // The OVERLAPPED belongs to this loop pass, so the cancelled connect has to finish
                // before the pass ends.
                GetOverlappedResult(pipe, &overlapped, &count, TRUE);
            }
        }
        UniqueLocal record = connected ? AllocateZeroed(sizeof(Connection)) : UniqueLocal();
        UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        // Covers both a failed connect and a failed allocation; the owners close the pipe and the
        // event.
        if (!record)
            continue;
        Connection* c = LocalAs<Connection>(record);
        c->pipe = pipe;
        c->event = event.get();
        // Counted before the thread exists. Counting afterwards would let a quick thread decrement
        // first, or let a waiter see zero while a connection is starting.
        InterlockedIncrement(&totals.connections);
        UniqueHandle thread(CreateThread(nullptr, 0, Serve, c, 0, nullptr));
        if (thread) {
            // The thread owns the record and its handles now.
            (void)record.release();
            (void)pipeOwner.release();
            (void)event.release();
        } else {
            InterlockedDecrement(&totals.connections);
        }
    }
    return 0;
}

void ResetTotals()
{
    EnterCriticalSection(&totals.lock);
    memset(totals.cpuMs, 0, sizeof(totals.cpuMs));
    memset(totals.wallMs, 0, sizeof(totals.wallMs));
    totals.device = PhaseTimes();
    totals.untimedCpuMs = 0;
    totals.requests = 0;
    LeaveCriticalSection(&totals.lock);
}

void WaitForConnectionsToEnd()
{
    // Gives up after 500 sleeps of 10 ms, about 5 seconds, without telling the caller. The
    // compare-exchange of 0 with 0 changes nothing and serves as an atomic read.
    for (int i = 0; i < 500 && InterlockedCompareExchange(&totals.connections, 0, 0) != 0; i++)
        Sleep(10);
}

// The pipe clients of one measured run: `clients` clients, back to back
// (periodMs 0, `exchanges` each) or once per period for `runMs`.
LoadConfig PollingClients(const char* printer, const char* port, int clients, DWORD periodMs, DWORD runMs,
                          int exchanges)
{
    LoadConfig config;
    config.pipeName = kPipe;
    config.targets.push_back({printer, port});
    config.clients = clients;
    config.periodMs = periodMs;
    config.runMs = runMs;
    config.exchangesPerClient = exchanges;
    config.warmUpPerClient = 0;
    return config;
}

// Runs the clients on fresh totals and waits until their connections have
// added what they measured.
LoadResult RunMeasured(const LoadConfig& config)
{
    ResetTotals();
    LoadResult result = RunLoadClients(config);
    WaitForConnectionsToEnd();
    return result;
}

// What one timed phase adds to its own CPU figure through the timing itself: a
// GetThreadTimes call (under Wine a request to wineserver and a read of /proc,
// about as long as a short device request). A phase timed between two such calls
// takes in, on average, the cost of one of them, whatever the body; measured here
// in this run as the CPU of back-to-back calls.
double TimerCostMs(int calls)
{
    double start = ThreadCpuMs();
    for (int i = 0; i < calls; i++)
        ThreadCpuMs();
    return (ThreadCpuMs() - start) / (calls + 1);
}

// CPU per poll in microseconds, by phase.
struct PollCost {
    const char* label;
    int clients;
    double resolution, io, tablesAndReply, pipe, total;
    double ioRunMs;  // the device I/O's CPU over the whole run, as counted
};

// The timers' own share taken out of `raw`: each device call's timer adds one
// timer cost to its phase and one more to the handling around it; the
// connection's three phases each add one.
PollCost WithoutTimers(const PollCost& raw, const PhaseTimes& d, double polls, double timerUs)
{
    double perPoll[PhaseCount];
    double callsPerPoll = 0;
    for (int p = 0; p < PhaseCount; p++) {
        perPoll[p] = d.calls[p] / polls;
        callsPerPoll += perPoll[p];
    }
    PollCost net = raw;
    net.resolution -= timerUs * (perPoll[PhaseResolve] + perPoll[PhaseOpen]);
    net.io -= timerUs * (perPoll[PhaseIo] + perPoll[PhaseClose]);
    net.tablesAndReply -= timerUs * (1 + callsPerPoll);
    net.pipe -= timerUs * 2;
    net.total = net.resolution + net.io + net.tablesAndReply + net.pipe;
    return net;
}

// One measured run of PollingClients: prints its row and gives its figures with
// the timers' share taken out.
PollCost Measure(const char* label, const char* printer, const char* port, int clients, DWORD periodMs, DWORD runMs,
                 int exchanges, double timerUs)
{
    LoadResult result = RunMeasured(PollingClients(printer, port, clients, periodMs, runMs, exchanges));
    EnterCriticalSection(&totals.lock);
    double polls = static_cast<double>(totals.requests ? totals.requests : 1);
    const PhaseTimes& d = totals.device;
    double handleOnly = totals.cpuMs[ServerHandle];
    double device = 0;
    for (int p = 0; p < PhaseCount; p++)
        device += d.cpuMs[p];
    double pipe = totals.cpuMs[ServerPipeRead] + totals.cpuMs[ServerPipeWrite];
    PollCost raw = {label,
                    clients,
                    1000 * (d.cpuMs[PhaseResolve] + d.cpuMs[PhaseOpen]) / polls,
                    1000 * (d.cpuMs[PhaseIo] + d.cpuMs[PhaseClose]) / polls,
                    1000 * (handleOnly - device) / polls,
                    1000 * pipe / polls,
                    1000 * (handleOnly + pipe) / polls,
                    d.cpuMs[PhaseIo] + d.cpuMs[PhaseClose]};
    printf("| %s | %d | %ld | %ld | %ld | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f / %.2f / %.2f |\n", label,
           clients, totals.requests, d.calls[PhaseOpen], result.failed + result.lost, raw.resolution, raw.io,
           raw.tablesAndReply, raw.pipe, raw.total,
           1000 * (d.cpuMs[PhaseOpen]) / (d.calls[PhaseOpen] ? d.calls[PhaseOpen] : 1),
           d.calls[PhaseResolve] ? d.wallMs[PhaseResolve] / d.calls[PhaseResolve] : 0.0,
           d.calls[PhaseOpen] ? d.wallMs[PhaseOpen] / d.calls[PhaseOpen] : 0.0,
           d.calls[PhaseOpen] ? (d.wallMs[PhaseIo] + d.wallMs[PhaseClose]) / d.calls[PhaseOpen] : 0.0);
    PollCost net = WithoutTimers(raw, d, polls, timerUs);
    LeaveCriticalSection(&totals.lock);
    fflush(stdout);
    return net;
}

// CPU per poll in microseconds of one client polling back to back with timing
// off: the connection thread's CPU read at its start and end only. `ticks`
// receives how many 10 ms ticks that CPU time was counted in.
double UntimedPollUs(const char* printer, const char* port, int exchanges, double* ticks)
{
    SetDeviceTiming(false);
    (void)RunMeasured(PollingClients(printer, port, 1, 0, 0, exchanges));
    SetDeviceTiming(true);
    EnterCriticalSection(&totals.lock);
    double polls = static_cast<double>(totals.requests ? totals.requests : 1);
    double cpuMs = totals.untimedCpuMs;
    LeaveCriticalSection(&totals.lock);
    *ticks = cpuMs / 10;
    return 1000 * cpuMs / polls;
}

// OpenUsbPort's own steps, called the way it calls them: enumeration of the USB
// interfaces, the registry chain of each path, the model check of the match.
void SplitUsbOpen(const char* printer, const char* port, int rounds)
{
    double cpu[3] = {}, wall[3] = {};
    long matched = 0;
    for (int round = 0; round < rounds; round++) {
        double c0 = ThreadCpuMs(), w0 = WallMs();
        InterfaceList list = {};
        int32_t count = EnumerateUsbInterfaces(&list);
        double c1 = ThreadCpuMs(), w1 = WallMs();
        const char* found = nullptr;
        // Stops at the first matching path, so the registry step's cost depends on where the
        // printer stands in the list. A count of zero or less skips the loop.
        for (int32_t i = 0; i < count && !found; i++)
            if (list.slots[i] && MatchInterfacePath(list.slots[i]->DevicePath, port) == 1)
                found = list.slots[i]->DevicePath;
        double c2 = ThreadCpuMs(), w2 = WallMs();
        // Without a matching path this step costs almost nothing yet still counts as a round in
        // the average; the printed matched count reveals that.
        if (found && MatchPrinterModel(found, printer) == 1)
            matched++;
        double c3 = ThreadCpuMs(), w3 = WallMs();
        // found points into the list, so it is freed only after the model check, and after the
        // last reading so that freeing is not timed.
        FreeInterfaceList(&list);
        cpu[0] += c1 - c0, cpu[1] += c2 - c1, cpu[2] += c3 - c2;
        wall[0] += w1 - w0, wall[1] += w2 - w1, wall[2] += w3 - w2;
    }
    const char* names[3] = {"enumeration (SetupDi)", "registry chain of each path", "model check (device ID, driver name)"};
    printf("\nOpenUsbPort's steps, %d rounds (%ld matched the printer):\n\n| step | CPU us/call | elapsed ms/call |\n"
           "|---|---|---|\n",
           rounds, matched);
    for (int s = 0; s < 3; s++)
        printf("| %s | %.1f | %.3f |\n", names[s], 1000 * cpu[s] / rounds, wall[s] / rounds);
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: kr905_poll_cost <USB printer> <USB port> <LAN printer> <LAN port> [--quick | --smoke]\n");
        return 2;
    }
    bool smoke = argc > 5 && strcmp(argv[5], "--smoke") == 0;
    bool quick = argc > 5 && strcmp(argv[5], "--quick") == 0;
    int single = smoke ? 20 : quick ? 300 : 4000;
    DWORD manyMs = smoke ? 2000 : quick ? 5000 : 15000;
    int clientsMany = smoke ? 2 : 100;

    InitializeCriticalSection(&totals.lock);
    InitPipeTables(&tables);
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE listener = CreateThread(nullptr, 0, Listen, nullptr, 0, nullptr);
    if (!stopEvent || !listener) {
        fprintf(stderr, "kr905_poll_cost: no listener\n");
        return 1;
    }
    for (int i = 0; i < 200 && !WaitNamedPipeA(kPipe, 20); i++)
        Sleep(10);

    // Timed before the polls, on this thread, while nothing else of the program runs.
    double timerUs = 1000 * TimerCostMs(smoke ? 200 : quick ? 10000 : 40000);

    printf("Method: the service's connection core and device operations run in this program behind a pipe\n"
           "of its own (same pipe parameters and overlapped transfers as the service); each call the\n"
           "connection makes to the device layer is timed with the calling thread's CPU time\n"
           "(GetThreadTimes: under Wine 10 ms ticks, so the per-poll figures are averages over many\n"
           "polls) and the performance counter. Columns, CPU per poll in microseconds: port resolution =\n"
           "ResolvePortKind + OpenUsbPort/OpenLanPort; device I/O = status read + close; tables and reply =\n"
           "hold check, cache and reply building; pipe = the connection's read and write calls (Wine does\n"
           "much of the pipe work in wineserver, which is not counted here). One client polls back to back\n"
           "(every poll reads the device); %d clients poll once a second, so most polls are answered from\n"
           "the cache while another client reads. The printer answers at once (no reply delay).\n\n",
           clientsMany);
    printf("| port | clients | polls | device reads | failed+lost | port resolution | device I/O | tables and reply | pipe | "
           "total | open CPU us per device read | elapsed ms per device read: resolve / open / I/O |\n");
    printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    PollCost rows[4] = {
        Measure("USB", argv[1], argv[2], 1, 0, 0, single, timerUs),
        Measure("USB", argv[1], argv[2], clientsMany, 1000, manyMs, 0, timerUs),
        Measure("LAN", argv[3], argv[4], 1, 0, 0, single, timerUs),
        Measure("LAN", argv[3], argv[4], clientsMany, 1000, manyMs, 0, timerUs),
    };
    printf("\nThe same polls with the timers' own CPU taken out: one GetThreadTimes call costs %.1f us of CPU\n"
           "in this run (back-to-back calls), and each timed phase takes in one call's worth, the handling\n"
           "around a timed device call one more.\n\n"
           "| port | clients | port resolution | device I/O | tables and reply | pipe | total | total / device I/O |\n"
           "|---|---|---|---|---|---|---|---|\n",
           timerUs);
    for (const PollCost& row : rows)
        printf("| %s | %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f |\n", row.label, row.clients, row.resolution,
               row.io, row.tablesAndReply, row.pipe, row.total, row.io > 0 ? row.total / row.io : 0.0);
    // The whole poll once more with no timers at all, so that its total carries
    // none of their cost; the device I/O of the goal's ratio is the timed run's,
    // its one timer per call taken out. The CPU clock counts whole 10 ms ticks,
    // so a figure made of N ticks is good to about one in the square root of N.
    double usbTicks = 0, lanTicks = 0;
    double usbUntimed = UntimedPollUs(argv[1], argv[2], single, &usbTicks);
    double lanUntimed = UntimedPollUs(argv[3], argv[4], single, &lanTicks);
    double ioTicks = rows[0].ioRunMs / 10;
    auto spread = [](double ticks) { return ticks > 0 ? 100 / sqrt(ticks) : 100.0; };
    printf("\nOne client, %d polls with no timers at all (the connection thread's CPU read at its start and end\n"
           "only): USB %.1f us per poll (%.0f ticks of 10 ms, +-%.0f %%), LAN %.1f us (%.0f ticks, +-%.0f %%).\n",
           single, usbUntimed, usbTicks, spread(usbTicks), lanUntimed, lanTicks, spread(lanTicks));
    printf("\nPOLL COST USB, one client: %.1f us per poll with no timers / device I/O %.1f us (timers' cost taken "
           "out, %.0f ticks, +-%.0f %%) = %.2f (goal <= 2); LAN: %.2f\n",
           usbUntimed, rows[0].io, ioTicks, spread(ioTicks), rows[0].io > 0 ? usbUntimed / rows[0].io : 0.0,
           rows[2].io > 0 ? lanUntimed / rows[2].io : 0.0);
    printf("With %d clients each connection thread runs for a few ms in all, under one tick: its phases are\n"
           "counted only where a tick happens to fall, and those rows show the split only roughly.\n",
           clientsMany);
    fflush(stdout);
    SplitUsbOpen(argv[1], argv[2], smoke ? 10 : quick ? 100 : 400);

    SetEvent(stopEvent);
    WaitForSingleObject(listener, 5000);
    CloseHandle(listener);
    WaitForConnectionsToEnd();
    FreePipeTables(&tables);
    CloseHandle(stopEvent);
    return 0;
}
