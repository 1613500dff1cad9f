// The service's benchmarks under Wine: round trip against the bare echo server,
// load, scaling, and the service's CPU per poll, against simulated USB printers
// of the printer bench. Every figure is measured in this run; the verdicts are
// ratios against baselines of the same run, never absolute times.
//   kr905_bench_run <KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll> <kr905_echo.exe>
//                   <kr905_poll_cost.exe> [--smoke | --quick] [--load-seconds N]
//                   [--scaling-seconds N] [--round-trips N] [--round-trip-only | --poll-cost-only]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_client.h"
#include "client_admission.h"
#include "lan_fixture.h"
#include "load_client.h"
#include "memory_breakdown.h"
#include "process_probe.h"
#include "service_fixture.h"
#include "win32_test.h"

namespace {

const char kEchoPipe[] = "\\\\.\\pipe\\KR905\\BenchEcho";
// Both echo servers are started with this one event name, so setting it ends both of them,
// whichever StopEcho call comes first.
const char kEchoStop[] = "KR905BenchEchoStop";
const char kOverlappedEchoPipe[] = "\\\\.\\pipe\\KR905\\BenchEchoOverlapped";
const char kDriver[] = "KR905 LP Driver (bench)";
const char kLanPort[] = "KR905_BENCH_LAN1:";
const char kLanPrinter[] = "KR905 NX bench";
// This number enters only the printed text and the p99 bound. The delay itself is spelled out in
// the "reply delay 30ms" scenario in main, so the two have to be changed together.
const int kDeviceReadMs = 30;  // the simulated printer's time per status read

struct Options {
    std::string host, bench, lanLibrary, echo, pollCost;
    bool smoke = false, quick = false;
    bool roundTripOnly = false;  // item 1 alone, for repeated runs of the ratio
    bool pollCostOnly = false;   // item 4 alone, for repeated runs of the poll's cost
    int loadSeconds = 60, scalingSeconds = 15, roundTrips = 6000;
};

// Turns a zero-based index into a port name counted from one: 0 gives USB001, 15 gives USB016.
// Set-up, scenarios, logs and load targets use the same index here and in PrinterName, so one
// index stands for one simulated printer.
std::string PortName(int index)
{
    char name[16];
    snprintf(name, sizeof(name), "USB%03d", index + 1);
    return name;
}

std::string PrinterName(int index)
{
    return "KR905 LP bench " + std::to_string(index + 1);
}

// Hands `condition` back so that calls can be chained, and prints only on failure. `error` is a
// reference, so when the caller passes its own string, text that a call in the same argument list
// put there is seen here.
bool Check(bool condition, const char* what, const std::string& error)
{
    if (!condition)
        printf("FAILED: %s: %s\n", what, error.c_str());
    fflush(stdout);
    return condition;
}

// ---- set-up ------------------------------------------------------------------

bool SetUp(const Options& options, int usbPorts)
{
    // Stops at the first step that fails and undoes nothing itself; main calls TearDown whatever
    // the result. Each port is added before the printer that names it, and the service is started
    // last, when every printer of the run is in place.
    std::string error;
    if (!Check(InstallIntoSystemDirectory(options.lanLibrary.c_str(), "wrxnwif_nus.dll"), "LAN library", "not installed") ||
        !Check(BenchStart(options.bench.c_str(), &error), "bench", error))
        return false;
    // `usbPorts` is the largest port count of the whole run. Runs with fewer ports use the first
    // ones and leave the others idle.
    for (int i = 0; i < usbPorts; i++) {
        std::string port = PortName(i), printer = PrinterName(i);
        if (!Check(BenchAddUsb(port.c_str(), "KR905 LP", nullptr, nullptr, &error), port.c_str(), error) ||
            !Check(BenchSpoolerAdd(printer.c_str(), port.c_str(), kDriver, 0, &error), printer.c_str(), error))
            return false;
    }
    if (!Check(BenchAddLan(kLanPort, "KR905 NX", false, &error), kLanPort, error) ||
        !Check(BenchSpoolerAdd(kLanPrinter, kLanPort, "KR905 NX Driver (bench)", 0, &error), kLanPrinter, error))
        return false;
    return Check(RegisterStatusService(options.host.c_str()) && SetTrustClaimedRequester(true), "service",
                 "not registered: error " + std::to_string(GetLastError())) &&
           Check(StartStatusService(), "service", "does not start: error " + std::to_string(GetLastError()));
}

void TearDown()
{
    // This also runs after a set-up that broke off half-way, when the service may not be
    // registered or started, so the results are ignored. The service is stopped before its entry
    // is deleted and before the bench with its printers goes away.
    StopStatusService();
    DeleteStatusService();
    std::string error;
    BenchStop(&error);
}

bool SetScenario(int ports, const char* text)
{
    // Changes the first `ports` printers and gives up at the first refusal, which leaves the later
    // ones on their previous scenario.
    std::string error;
    for (int i = 0; i < ports; i++)
        if (!Check(BenchScenario(PortName(i).c_str(), text, &error), "scenario", error))
            return false;
    return true;
}

// ---- the echo server ---------------------------------------------------------

struct EchoServer {
    // Null means not started, which lets StopEcho run on a server whose start failed or was never
    // tried. StopEcho closes both handles and sets them back to null.
    HANDLE process = nullptr;
    HANDLE stop = nullptr;
};

// Starts one echo server and returns true once its pipe can be opened. On failure the handles
// obtained so far stay in *echo, so StopEcho must follow in either case.
bool StartEcho(const Options& options, const char* pipe, bool overlapped, EchoServer* echo)
{
    // The event is manual-reset, so one SetEvent wakes the watchers of both servers. The second
    // StartEcho gets a handle to the event that the first one created, because the name is the
    // same.
    echo->stop = CreateEventA(nullptr, TRUE, FALSE, kEchoStop);
    std::string line = "\"" + WindowsPathOf(options.echo.c_str()) + "\" \"" + pipe + "\" " + kEchoStop +
                       (overlapped ? " --overlapped" : "");
    // CreateProcessA takes a writable, zero-terminated command line, which the const text of a
    // std::string does not offer directly.
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    // No handles are inherited: the server opens the stop event by the name on its command line.
    if (!echo->stop || !CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                       &started))
        return Check(false, "echo server", "not started: error " + std::to_string(GetLastError()));
    CloseHandle(started.hThread);
    echo->process = started.hProcess;
    // WaitNamedPipeA fails at once while no such pipe exists, so the sleep is what spaces the
    // attempts during start-up. 200 attempts of 25 ms give the server about 5 seconds, or up to 15
    // when each wait also uses its 50 ms.
    for (int attempt = 0; attempt < 200; attempt++) {
        if (WaitNamedPipeA(pipe, 50))
            return true;
        Sleep(25);
    }
    return Check(false, "echo server", "its pipe does not open");
}

void StopEcho(EchoServer* echo)
{
    // Setting the shared event asks the other echo server to end as well, so neither server can be
    // stopped while the other is still being measured.
    if (echo->stop)
        SetEvent(echo->stop);
    if (echo->process) {
        // A server that ignores the event for 5 seconds is ended by force, so a hung server does
        // not hold up the rest of the run.
        if (WaitForSingleObject(echo->process, 5000) != WAIT_OBJECT_0)
            TerminateProcess(echo->process, 1);
        CloseHandle(echo->process);
    }
    if (echo->stop)
        CloseHandle(echo->stop);
    *echo = EchoServer();
}

// ---- device reads seen by the printers ----------------------------------------

struct DeviceReads {
    long reads = 0;
    int maxConcurrent = 0;  // on any one port
};

// A status read spans from its status request to the read that takes the
// answer; overlapping spans on one port would be simultaneous device reads.
DeviceReads CountDeviceReads(int ports)
{
    // Replays each port's log in order. The entries request, read, request, read give 2 reads and
    // at most 1 at once; request, request, read, read also give 2 reads, but 2 at once.
    DeviceReads seen;
    for (int i = 0; i < ports; i++) {
        std::vector<BenchLogEntry> entries;
        std::string error;
        if (!BenchLogRaw(PortName(i).c_str(), true, &entries, &error)) {
            Check(false, "printer log", error);
            seen.maxConcurrent = -1;
            continue;
        }
        // The count starts again for each port, so reads on two different ports at the same moment
        // are not taken for an overlap.
        int open = 0;
        for (const BenchLogEntry& entry : entries) {
            if (entry.kind == "status-request") {
                open++;
                seen.reads++;
                seen.maxConcurrent = std::max(seen.maxConcurrent, open);
            } else if (entry.kind == "read" && open > 0) {
                // Reads that arrive with no status request open are left out. Counting them would
                // push `open` below zero and hide a later overlap.
                open--;
            }
        }
    }
    return seen;
}

void ClearLogs(int ports)
{
    std::string error;
    for (int i = 0; i < ports; i++)
        BenchLog(PortName(i).c_str(), true, nullptr, &error);
}

// ---- runs --------------------------------------------------------------------

double Ms(double us) { return us / 1000.0; }

// The figures of one RunPolling call. A negative `wineServerCpuMs` means that no CPU time could be
// read, and `during` and `duringOwners` keep their defaults when the sampler thread did not start.
struct RunFigures {
    int clients = 0, ports = 0;
    int seconds = 0;
    LoadResult load;
    DeviceReads reads;
    ProcessSample before, during, after;  // during: half-way through, every client connected
    MemoryBreakdown duringOwners;          // what `during`'s private bytes consist of
    double wineServerCpuMs = -1;
};

// Samples the service half-way through a run, while its clients are connected.
struct MidRunSample {
    DWORD pid;
    DWORD delayMs;
    ProcessSample sample;
    MemoryBreakdown owners;
};

DWORD WINAPI SampleMidRun(void* parameter)
{
    // The record lives on RunPolling's stack and is written here without a lock. RunPolling
    // therefore reads it only after this thread has ended, and must not return earlier.
    MidRunSample* mid = static_cast<MidRunSample*>(parameter);
    Sleep(mid->delayMs);
    mid->sample = SampleProcess(mid->pid, nullptr);
    mid->owners = PrivateMemoryByOwner(mid->pid, "KR905HOST.exe");
    return 0;
}

// Lets `clients` clients poll once a second over the first `ports` printers and samples the
// service before, half-way through and after. 10 clients over 15 seconds make 150 polls if all of
// them are sent.
RunFigures RunPolling(int clients, int ports, int seconds)
{
    RunFigures run;
    run.clients = clients;
    run.ports = ports;
    run.seconds = seconds;
    // Clearing comes before any client starts, so the device reads counted at the end belong to
    // this run alone.
    ClearLogs(ports);
    DWORD pid = StatusServicePid();
    run.before = SampleProcess(pid, "KR905HOST.exe");
    double serverBefore = WineServerCpuMs();
    LoadConfig config;
    config.pipeName = KR905_PIPE_LOCAL_NAME;
    // The load client hands these out in turn by client number: with 4 ports, clients 0, 4 and 8
    // share the first printer.
    for (int i = 0; i < ports; i++)
        config.targets.push_back({PrinterName(i), PortName(i)});
    config.clients = clients;
    config.periodMs = 1000;
    config.runMs = static_cast<DWORD>(seconds) * 1000;
    // RunLoadClients blocks until the last client is done, so the half-way sample needs a thread
    // of its own. In a 60 second run it is taken after 30 seconds.
    MidRunSample mid = {pid, config.runMs / 2, {}, {}};
    HANDLE sampler = CreateThread(nullptr, 0, SampleMidRun, &mid, 0, nullptr);
    run.load = RunLoadClients(config);
    if (sampler) {
        // The wait has no limit because the thread still writes into `mid`, a local of this
        // function; sampling that takes longer than the second half of the run simply delays the
        // end.
        WaitForSingleObject(sampler, INFINITE);
        CloseHandle(sampler);
        run.during = mid.sample;
        run.duringOwners = mid.owners;
    }
    Sleep(300);  // the service sees the clients' ends
    run.after = SampleProcess(pid, "KR905HOST.exe");
    double serverAfter = WineServerCpuMs();
    // A negative reading means unknown. Subtracting it would produce a figure that looks real, so
    // the default of -1 stays.
    if (serverBefore >= 0 && serverAfter >= 0)
        run.wineServerCpuMs = serverAfter - serverBefore;
    run.reads = CountDeviceReads(ports);
    return run;
}

std::string Kb(SIZE_T bytes) { return std::to_string(bytes / 1024); }

std::string CpuPerPoll(const RunFigures& run)
{
    // An unknown CPU time or a run without answers prints as "?", which also keeps the division
    // away from zero. A rise from 100 to 250 ms over 1500 answered polls gives 0.100.
    if (run.before.cpuMs < 0 || run.after.cpuMs < 0 || run.load.answered == 0)
        return "?";
    char text[32];
    snprintf(text, sizeof(text), "%.3f", (run.after.cpuMs - run.before.cpuMs) / static_cast<double>(run.load.answered));
    return text;
}

void PrintRunHeader()
{
    printf("| clients | ports | s | polls | p50 ms | p99 ms | max ms | failed | lost | device reads | max reads at once/port | "
           "service WS KiB start->end | private KiB start->end | handles start->end | service CPU ms/poll |\n");
    printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
}

void PrintRun(const RunFigures& run)
{
    // The polls column counts lost exchanges too, while the three times come from answered ones
    // only. The 100th percentile is the slowest answer.
    const LoadResult& r = run.load;
    printf("| %d | %d | %d | %ld | %.2f | %.2f | %.2f | %ld | %ld | %ld | %d | %s->%s | %s->%s | %ld->%ld | %s |\n",
           run.clients, run.ports, run.seconds, r.exchanges, Ms(Percentile(r.roundTripsUs, 50)),
           Ms(Percentile(r.roundTripsUs, 99)), Ms(Percentile(r.roundTripsUs, 100)), r.failed, r.lost, run.reads.reads,
           run.reads.maxConcurrent, Kb(run.before.workingSet).c_str(), Kb(run.after.workingSet).c_str(),
           Kb(run.before.pagefileUsage).c_str(), Kb(run.after.pagefileUsage).c_str(), run.before.handles,
           run.after.handles, CpuPerPoll(run).c_str());
    fflush(stdout);
}

// Where the exchanges of a run that lost some were lost, printed below its table.
std::string LostNote(const RunFigures& run)
{
    const LoadResult& r = run.load;
    if (r.lost == 0)
        return std::string();
    char text[200];
    snprintf(text, sizeof(text),
             "LOST %d clients x %d ports: %ld at the open, %ld at the request, %ld at the reply, %ld clients not "
             "started; first error %lu\n",
             run.clients, run.ports, r.lostAt[0], r.lostAt[1], r.lostAt[2], r.lostAt[3], r.firstLostError);
    return text;
}

// ---- 1. round trip -----------------------------------------------------------

LoadResult BackToBack(const char* pipe, const LoadTarget& target, int exchanges, int warmUp)
{
    // A period of 0 switches the load client to sending each request as soon as the last one is
    // answered. Each call starts a new client with a new connection, which is why every block has
    // its own warm-up.
    LoadConfig config;
    config.pipeName = pipe;
    config.targets.push_back(target);
    config.clients = 1;
    config.periodMs = 0;
    config.exchangesPerClient = exchanges;
    config.warmUpPerClient = warmUp;
    return RunLoadClients(config);
}

void Append(LoadResult* all, const LoadResult& part)
{
    // The single times are pooled, so the percentiles are taken over all blocks together and not
    // averaged from one block to the next. Reply codes and reconnects are not carried over, as the
    // round-trip table shows neither.
    all->roundTripsUs.insert(all->roundTripsUs.end(), part.roundTripsUs.begin(), part.roundTripsUs.end());
    all->exchanges += part.exchanges;
    all->answered += part.answered;
    all->failed += part.failed;
    all->lost += part.lost;
}

bool RoundTrip(const Options& options)
{
    printf("\n## 1. Round trip (one client, back to back, %d timed exchanges each, warm-up excluded)\n\n",
           options.roundTrips);
    printf("Service: QueryStatus answered from the status cache. Another requester holds the port with a\n"
           "temporary hold (its connection saved a request and asked ReservePort with it), so every\n"
           "QueryStatus of the measuring client takes the cache path: hold check, cache lookup, reply;\n"
           "no device work. The echo server and the service are measured in alternating blocks by the\n"
           "same client code, so both see the same machine noise.\n\n");
    // The order below matters: the cache is filled first, then the holder takes the port, then the
    // logs are cleared. A fill after the hold would meet another requester's hold, and its device
    // read would spoil the expected count of 0.
    LoadTarget target = {PrinterName(0), PortName(0)};
    // Fill the cache with one real read, then hold the port for another requester.
    PipeReply reply = {};
    Request fill = {QueryStatus, 0, "BENCH\\filler", target.printer, target.port};
    if (!Check(ExchangeOnce(fill, &reply) && reply.code == ReplyData, "round trip", "the first status read: " + exchangeFailure))
        return false;
    HANDLE holder = OpenStatusPipeWaiting(5000);
    Request save = {99, 0, "BENCH\\holder", target.printer, target.port};
    // The fields are empty because the reservation relies on the request that this same connection
    // saved just before. Both exchanges must go through `holder`, in this order.
    Request reserve = {ReservePort, 0, "", "", ""};
    bool held = holder != INVALID_HANDLE_VALUE && Exchange(holder, save, true, &reply) &&
                Exchange(holder, reserve, false, &reply) && reply.code == ReplyGranted;
    if (!Check(held, "round trip", "no temporary hold for the cache path")) {
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        return false;
    }
    ClearLogs(1);
    const int blocks = 6;
    // Whole division can drop a few exchanges: 2000 over 6 blocks gives 333 each, 1998 in all. The
    // lower limit of 1 covers fewer round trips than blocks.
    int perBlock = std::max(1, options.roundTrips / blocks);
    LoadResult echo, overlappedEcho, service;
    for (int block = 0; block < blocks; block++) {
        // Each block runs all three servers one after another, so slow spells of the machine fall
        // on all of them. The first block warms up for 300 exchanges, later ones for 50.
        Append(&echo, BackToBack(kEchoPipe, target, perBlock, block == 0 ? 300 : 50));
        Append(&overlappedEcho, BackToBack(kOverlappedEchoPipe, target, perBlock, block == 0 ? 300 : 50));
        Append(&service, BackToBack(KR905_PIPE_LOCAL_NAME, target, perBlock, block == 0 ? 300 : 50));
    }
    // The reads are counted while the holder is still connected and before the instant-read run
    // below, whose device reads would otherwise be included.
    DeviceReads reads = CountDeviceReads(1);
    CloseHandle(holder);

    // For scale only: the same client against a printer that answers at once, read every time.
    SetScenario(1, "reply normal");
    Sleep(300);  // the holder's end reaches the service
    // A tenth of a block is enough for a figure that no ratio uses: 100 exchanges when a block has
    // 1000, and never fewer than 20.
    LoadResult device = BackToBack(KR905_PIPE_LOCAL_NAME, target, std::max(20, perBlock / 10), 10);

    double echoP50 = Percentile(echo.roundTripsUs, 50), echoP99 = Percentile(echo.roundTripsUs, 99);
    double serviceP50 = Percentile(service.roundTripsUs, 50), serviceP99 = Percentile(service.roundTripsUs, 99);
    printf("| server | exchanges | failed | lost | median us | p99 us |\n|---|---|---|---|---|---|\n");
    printf("| echo server (floor) | %ld | %ld | %ld | %.1f | %.1f |\n", echo.exchanges, echo.failed, echo.lost,
           echoP50, echoP99);
    printf("| echo server, overlapped transfers as the service's | %ld | %ld | %ld | %.1f | %.1f |\n",
           overlappedEcho.exchanges, overlappedEcho.failed, overlappedEcho.lost,
           Percentile(overlappedEcho.roundTripsUs, 50), Percentile(overlappedEcho.roundTripsUs, 99));
    printf("| service, from the cache | %ld | %ld | %ld | %.1f | %.1f |\n", service.exchanges, service.failed,
           service.lost, serviceP50, serviceP99);
    printf("| service, instant device read (for scale) | %ld | %ld | %ld | %.1f | %.1f |\n", device.exchanges,
           device.failed, device.lost, Percentile(device.roundTripsUs, 50), Percentile(device.roundTripsUs, 99));
    printf("\nDevice reads during the cache measurement: %ld (expected 0).\n", reads.reads);
    // A median or p99 of 0, as from a run without answers, prints a ratio of 0.00 instead of
    // dividing by zero. The ratios are reported only; the return value depends on lost and failed
    // exchanges.
    printf("ROUND TRIP RATIO service/echo: median %.2f, p99 %.2f (target <= 1.0)\n",
           echoP50 > 0 ? serviceP50 / echoP50 : 0.0, echoP99 > 0 ? serviceP99 / echoP99 : 0.0);
    double overlappedP50 = Percentile(overlappedEcho.roundTripsUs, 50);
    double overlappedP99 = Percentile(overlappedEcho.roundTripsUs, 99);
    printf("Service / overlapped echo (the service's own work beyond Wine's overlapped pipe I/O): median %.2f, "
           "p99 %.2f\n",
           overlappedP50 > 0 ? serviceP50 / overlappedP50 : 0.0, overlappedP99 > 0 ? serviceP99 / overlappedP99 : 0.0);
    fflush(stdout);
    return echo.lost == 0 && service.lost == 0 && service.failed == 0;
}

// ---- 4. cost of one poll -----------------------------------------------------

bool PollCost(const Options& options)
{
    printf("\n## 4. Cost of one poll\n\n");
    std::vector<std::string> arguments = {PrinterName(0), PortName(0), kLanPrinter, kLanPort};
    // --smoke wins when both options were given.
    if (options.smoke)
        arguments.push_back("--smoke");
    else if (options.quick)
        arguments.push_back("--quick");
    // The program gets ten minutes. One that has not ended by then, or ends with a code other than
    // 0, fails this part, but its output is printed first either way.
    ProgramRun run = RunProgram(options.pollCost, arguments, 600000);
    printf("%s", run.out.c_str());
    if (!run.err.empty())
        printf("(poll cost stderr)\n%s\n", run.err.c_str());
    fflush(stdout);
    return Check(run.ended && run.exitCode == 0, "poll cost", "exit " + std::to_string(run.exitCode));
}

bool ParseOptions(int argc, char** argv, Options* options)
{
    if (argc < 6)
        return false;
    options->host = argv[1];
    options->bench = argv[2];
    options->lanLibrary = argv[3];
    options->echo = argv[4];
    options->pollCost = argv[5];
    for (int i = 6; i < argc; i++) {
        std::string option = argv[i];
        bool hasValue = i + 1 < argc;
        if (option == "--smoke") {
            options->smoke = true;
            options->loadSeconds = 3;
            options->scalingSeconds = 3;
            options->roundTrips = 300;
        } else if (option == "--quick") {
            options->quick = true;
            options->loadSeconds = 15;
            options->scalingSeconds = 5;
            options->roundTrips = 2000;
        } else if (option == "--load-seconds" && hasValue) {
            options->loadSeconds = atoi(argv[++i]);
        } else if (option == "--scaling-seconds" && hasValue) {
            options->scalingSeconds = atoi(argv[++i]);
        } else if (option == "--round-trips" && hasValue) {
            options->roundTrips = atoi(argv[++i]);
        } else if (option == "--round-trip-only") {
            options->roundTripOnly = true;
        } else if (option == "--poll-cost-only") {
            options->pollCostOnly = true;
        } else {
            return false;
        }
    }
    return options->loadSeconds > 0 && options->scalingSeconds > 0 && options->roundTrips > 0 &&
           !(options->roundTripOnly && options->pollCostOnly);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        fprintf(stderr, "usage: kr905_bench_run <KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll> <kr905_echo.exe> "
                        "<kr905_poll_cost.exe> [--smoke | --quick] [--load-seconds N] [--scaling-seconds N] "
                        "[--round-trips N] [--round-trip-only | --poll-cost-only]\n");
        return 2;
    }
    // The most clients the service serves at once: of its pipe's 100 instances it
    // keeps one listening in reserve and refuses a hundredth client at once.
    std::vector<int> clientCounts =
        options.smoke ? std::vector<int>{1, 2} : std::vector<int>{1, 10, 50, PipeServedLimit};
    std::vector<int> portCounts = options.smoke ? std::vector<int>{1} : std::vector<int>{1, 4, 16};
    int maxPorts = *std::max_element(portCounts.begin(), portCounts.end());

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    printf("# Status service benchmarks (%s run)\n\nProcessors seen: %lu. All figures are from this one run.\n",
           options.smoke ? "smoke" : options.quick ? "quick" : "full", system.dwNumberOfProcessors);
    fflush(stdout);
    bool good = SetUp(options, maxPorts);
    // The service just started, before any client: its idle memory.
    MemoryBreakdown idleOwners;
    if (good) {
        Sleep(1000);
        ProcessSample idle = SampleProcess(StatusServicePid(), nullptr);
        if (!options.roundTripOnly && !options.pollCostOnly)
            idleOwners = PrivateMemoryByOwner(StatusServicePid(), "KR905HOST.exe");
        printf("\nSERVICE MEMORY idle (started, no client yet): working set %s KiB, private %s KiB\n",
               Kb(idle.workingSet).c_str(), Kb(idle.pagefileUsage).c_str());
        fflush(stdout);
    }
    if (!options.pollCostOnly) {
        EchoServer echo, overlappedEcho;
        good = good && StartEcho(options, kEchoPipe, false, &echo);
        good = good && StartEcho(options, kOverlappedEchoPipe, true, &overlappedEcho);
        good = good && RoundTrip(options);
        StopEcho(&overlappedEcho);
        StopEcho(&echo);
    }

    // ---- 2. load ----
    if (good && options.pollCostOnly)
        good = PollCost(options);
    if (good && !options.roundTripOnly && !options.pollCostOnly) {
        int clients = clientCounts.back();
        printf("\n## 2. Load: %d clients on 1 port, one poll a second each for %d s, %d ms per device read\n\n",
               clients, options.loadSeconds, kDeviceReadMs);
        good = SetScenario(maxPorts, "reply delay 30ms");
        RunFigures single = RunPolling(1, 1, options.scalingSeconds);
        RunFigures load = RunPolling(clients, 1, options.loadSeconds);
        PrintRunHeader();
        PrintRun(single);
        PrintRun(load);
        printf("%s%s", LostNote(single).c_str(), LostNote(load).c_str());
        double singleMedian = Ms(Percentile(single.load.roundTripsUs, 50));
        double bound = 3 * singleMedian + kDeviceReadMs;
        double p99 = Ms(Percentile(load.load.roundTripsUs, 99));
        printf("\nLOAD lost+failed: %ld (target 0)\n", load.load.lost + load.load.failed);
        printf("LOAD p99 %.2f ms vs 3 x single-client median (%.2f ms) + one device read (%d ms) = %.2f ms: "
               "ratio %.2f (target <= 1)\n",
               p99, singleMedian, kDeviceReadMs, bound, bound > 0 ? p99 / bound : 0.0);
        printf("LOAD most device reads of one port at once: %d (must be 1)\n", load.reads.maxConcurrent);
        printf("LOAD service memory: working set %s -> %s KiB, private %s -> %s KiB; handles %ld -> %ld\n",
               Kb(load.before.workingSet).c_str(), Kb(load.after.workingSet).c_str(),
               Kb(load.before.pagefileUsage).c_str(), Kb(load.after.pagefileUsage).c_str(), load.before.handles,
               load.after.handles);
        printf("SERVICE MEMORY under load (%d clients connected, half-way through the load run): working set "
               "%s KiB, private %s KiB\n",
               clients, Kb(load.during.workingSet).c_str(), Kb(load.during.pagefileUsage).c_str());
        printf("\nWhat the service's private memory consists of (resident anonymous pages of the Unix process):\n\n");
        PrintMemoryBreakdown("idle", idleOwners.owners, "under load", load.duringOwners.owners);
        for (const std::string& problem : idleOwners.problems)
            Check(false, "memory breakdown of the idle service", problem);
        for (const std::string& problem : load.duringOwners.problems)
            Check(false, "memory breakdown of the service under load", problem);
        printf("\n");
        if (load.wineServerCpuMs >= 0 && load.load.answered)
            printf("LOAD wineserver CPU per poll: %.3f ms (Wine's pipe and handle work outside the service)\n",
                   load.wineServerCpuMs / static_cast<double>(load.load.answered));
        fflush(stdout);
        good = good && load.load.lost == 0 && load.reads.maxConcurrent <= 1;

        // ---- 3. scaling ----
        printf("\n## 3. Scaling: %d s per run (shorter than the load run), one poll a second per client, "
               "%d ms per device read; clients spread over the ports\n\n",
               options.scalingSeconds, kDeviceReadMs);
        // Every port is read once first, one client each. A QueryStatus that finds
        // another requester reading a port of which no status is kept yet gets no
        // reply (the service ends the connection): that is the service's answer for
        // a port never read before, not an exchange lost under load.
        (void)RunPolling(maxPorts, maxPorts, 1);
        PrintRunHeader();
        std::string lostNotes;
        for (int ports : portCounts)
            for (int count : clientCounts) {
                RunFigures run = RunPolling(count, ports, options.scalingSeconds);
                PrintRun(run);
                lostNotes += LostNote(run);
                good = good && run.load.lost == 0;
            }
        printf("%s", lostNotes.empty() ? "" : ("\n" + lostNotes).c_str());
        SetScenario(maxPorts, "reply normal");
        printf("\nService CPU per poll: the service process's CPU time (Unix /proc of the process, 10 ms ticks)\n"
               "over the run divided by the polls answered.\n");
        fflush(stdout);
        good = PollCost(options) && good;
    }
    TearDown();
    printf("\n%s\n", good ? "BENCH DONE" : "BENCH FAILED");
    if (options.smoke) {
        // The smoke run only shows that every part runs and prints its table.
        ok(good, "the benchmarks did not run through (see FAILED above)");
        return win32_test_finish();
    }
    return good ? 0 : 1;
}
