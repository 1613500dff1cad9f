// The monitor's benchmarks under Wine, with the whole driver kit, the status
// service and printers of the printer bench; the monitors' status lists are read
// from outside, as a user sees them. Every verdict is a ratio against a baseline
// measured in the same run:
//   1. latency: a state change at a printer until the list shows it, through the
//      service and directly, USB and LAN, against one poll cycle (measured from the
//      printer's log) plus one change-check tick;
//   2. idle cost: private memory and CPU of an idle monitor against a minimal dialog
//      program; handles, GDI objects and memory over many cycles of the
//      benchmark-only fast-cycle build;
//   3. scale: many monitors and the service on one machine: CPU, device reads per
//      port, and every monitor showing its printer's changes.
//   kr905_monitor_bench <KR905MON.exe> <fast-cycle KR905MON.exe> <kr905_baseline_dialog.exe>
//                       <kr905bench.exe> <KR905HOST.exe> <wrxnwif_nus.dll> <driver kit folder>
//                       [--smoke | --quick] [--changes N] [--idle-seconds N] [--cycles N]
//                       [--monitors N] [--scale-seconds N]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_client.h"
#include "lan_fixture.h"
#include "load_client.h"
#include "memory_breakdown.h"
#include "kit_session.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "status_display.h"
#include "test_support.h"
#include "process_probe.h"
#include "service_fixture.h"
#include "win32_test.h"

namespace {

const char kUsbDriver[] = "KR905 LP Driver";
const char kLanDriver[] = "KR905 NX Driver";
const char kLanPort[] = "KR905_BENCH_LAN1:";
const char kLanPrinter[] = "KR905 NX bench";
// RunChanges and ChangeAll look for this text at the start of the list's first line with
// StartsWith, so anything the monitor appends after it does not matter.
const wchar_t kLabelsOut[] = L"The printer is out of labels.";
const char kBaselineTitle[] = "KR905 baseline dialog";
constexpr DWORD TickMs = 1000;          // the shipping monitor's change-check period
constexpr DWORD ListPollMs = 20;        // how often the benchmark reads a list
// Used three ways: RunChanges counts it from each change, ChangeAll counts it once for the whole
// group of printers, and WaitForFirstLine gets it as its wait.
constexpr DWORD ChangeLimitMs = 10000;  // a change not shown by then counts as lost
constexpr DWORD BenchWindowWaitMs = 30000;  // the monitors it starts share a loaded machine

// The defaults are those of a full run. ParseOptions overwrites them in the order of the arguments
// and accepts only positive numbers, so the measuring code divides by the counts and durations
// without checking them again.
struct Options {
    // ParseOptions makes sure that kit ends in a backslash, because SetUp appends bare file names
    // to it. host and lanLibrary are kept exactly as given on the command line, while the other
    // paths go through WindowsPath.
    std::string monitor, fastMonitor, baseline, bench, host, lanLibrary, kit;
    bool smoke = false, quick = false;
    int changes = 50, idleSeconds = 60, cycles = 3600, monitors = 20, scaleSeconds = 60;
};

struct Printer {
    std::string name, port;
    // Here this only chooses the word LAN or USB in a latency row's label; the port name alone
    // decides which device the bench commands reach.
    bool lan = false;
};

// Index counts from 0 but names count from 1: index 0 gives "KR905 LP bench 1" on USB001, index 19
// gives "KR905 LP bench 20" on USB020. SetUp creates the printers through this same function, so a
// stage may open any index below the count passed to SetUp.
Printer UsbPrinter(int index)
{
    char port[16];
    snprintf(port, sizeof(port), "USB%03d", index + 1);
    return {"KR905 LP bench " + std::to_string(index + 1), port, false};
}

Printer LanPrinter() { return {kLanPrinter, kLanPort, true}; }

// Prints only on failure and hands the condition back, so calls can be chained with || and stop at
// the first failure. The error text is taken by reference: a call in the first argument that fills
// the same string has finished before it is read here, in whatever order the arguments are
// evaluated.
bool Check(bool condition, const char* what, const std::string& error)
{
    if (!condition)
        printf("FAILED: %s: %s\n", what, error.c_str());
    // Flushed even on success, so that the lines printed so far are visible while a long stage
    // runs.
    fflush(stdout);
    return condition;
}

// Milliseconds on the performance counter's scale, with fractions; only differences mean anything.
// At 10,000,000 counts per second, a difference of 25,000,000 counts is 2500 ms.
double NowMs()
{
    static LARGE_INTEGER frequency = {};
    // The frequency is read once and kept. main calls this function before Latency creates its
    // threads, so the RunChanges threads only ever read the stored value.
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// compare clips to the length of the text, so a text shorter than the start, such as the empty
// string FirstLine gives for an empty list, is simply no match.
bool StartsWith(const std::wstring& text, const wchar_t* start) { return text.compare(0, wcslen(start), start) == 0; }

// ---- set-up ------------------------------------------------------------------

bool SetUp(const Options& options, int usbPrinters)
{
    // The order matters: the bench must run before printers can be added to it, a printer needs
    // its port before it joins the spooler, and DriverFolder is asked about printers that already
    // exist. Nothing is undone on a failure halfway; main calls TearDown whatever this returns.
    std::string error;
    if (!Check(InstallIntoSystemDirectory(options.lanLibrary.c_str(), "wrxnwif_nus.dll"), "LAN library",
               "not installed") ||
        !Check(BenchStart(options.bench.c_str(), &error), "bench", error))
        return false;
    for (int i = 0; i < usbPrinters; i++) {
        Printer printer = UsbPrinter(i);
        if (!Check(BenchAddUsb(printer.port.c_str(), "KR905 LP", nullptr, nullptr, &error), printer.port.c_str(),
                   error) ||
            !Check(BenchSpoolerAdd(printer.name.c_str(), printer.port.c_str(), kUsbDriver, 0, &error),
                   printer.name.c_str(), error))
            return false;
    }
    if (!Check(BenchAddLan(kLanPort, "KR905 NX", false, &error), kLanPort, error) ||
        !Check(BenchSpoolerAdd(kLanPrinter, kLanPort, kLanDriver, 0, &error), kLanPrinter, error))
        return false;
    // The resource library and the help file lie in the printers' driver folder.
    for (const std::string& printer : {UsbPrinter(0).name, std::string(kLanPrinter)}) {
        // One USB printer stands for all of them because they share one driver. The LAN printer
        // has another driver, so its folder is looked up separately.
        std::string folder = DriverFolder(printer.c_str());
        bool copied = !folder.empty() &&
                      CopyFileA((options.kit + "KR905RS.dll").c_str(), (folder + "KR905RS.dll").c_str(), FALSE) &&
                      CopyFileA((options.kit + "KR905SH.chm").c_str(), (folder + "KR905SH.chm").c_str(), FALSE);
        if (!Check(copied, "driver folder", "no resource library in '" + folder + "'"))
            return false;
    }
    // The result goes into a variable first. If the call stood inside Check's argument list,
    // GetLastError could be evaluated before it, since C++ does not fix the order of arguments,
    // and the message would show a stale error.
    bool registered = RegisterStatusService(options.host.c_str());
    if (!Check(registered, "service", "not registered: error " + std::to_string(GetLastError())))
        return false;
    bool started = StartStatusService();
    return Check(started, "service", "does not start: error " + std::to_string(GetLastError()));
}

// Also runs after a SetUp that failed halfway, so each step is tried without looking at the result
// of the one before. The service is stopped before it is deleted, and the bench, which holds the
// printers the service polls, goes last.
void TearDown()
{
    StopStatusService();
    DeleteStatusService();
    std::string error;
    BenchStop(&error);
}

// ---- monitors ------------------------------------------------------------------

struct Monitor {
    Printer printer;
    KitMonitor session;    // its run, window and list
    // The CPU and memory readings find the Unix process by this text. The kit folder in it tells
    // the monitors of one stage from those of another; monitors sharing a kit also share the name,
    // so a reading by name covers all of them together.
    std::string unixName;  // what its Unix command line holds: its kit folder and name
};

std::wstring FirstLine(HWND list) { return ListItemCount(list) > 0 ? ListItemText(list, 0) : std::wstring(); }

// A kit folder runs\<name> with `program` as its KR905MON.exe.
std::string PrepareMonitorKit(const char* name, const std::string& program, const Options& options)
{
    // PrepareWholeKit gets no program path as an argument, so the choice between the shipping and
    // the fast-cycle build is passed through this global and has to be set before the call.
    gPaths.monitor = program;
    return PrepareWholeKit(name, options.kit);
}

// Starts a monitor of `printer` from `kit` (folder `kitName`) and waits until its
// list shows the ready printer.
bool OpenMonitor(const std::string& kit, const char* kitName, const Printer& printer, Monitor* monitor)
{
    monitor->printer = printer;
    monitor->unixName = std::string(kitName) + "\\KR905MON.exe";
    KitStart start = UserKitStart(kit, printer.name, printer.port);
    start.windowMs = BenchWindowWaitMs;
    start.firstLineMs = 15000;
    std::string failure;
    return Check(OpenKitMonitor(start, &monitor->session, &failure), "monitor", failure);
}

void CloseMonitor(Monitor* monitor)
{
    CloseKitMonitor(&monitor->session);
}

// ---- what the printers' logs tell ---------------------------------------------

// The times of the status reads the printer received since the last call (the log
// is emptied): on USB a status request block, on LAN the opening of a read channel
// (each status read of the service and of the port library opens one).
std::vector<uint64_t> TakeStatusReads(const std::string& port)
{
    // Because reading empties the log, stages call this once just before measuring and drop the
    // result, then again afterwards to get only the reads in between. A log that cannot be read is
    // reported and gives an empty list.
    std::vector<uint64_t> times;
    std::vector<BenchLogEntry> entries;
    std::string error;
    if (!BenchLogRaw(port.c_str(), true, &entries, &error)) {
        Check(false, "printer log", error);
        return times;
    }
    for (const BenchLogEntry& entry : entries)
        if (entry.kind == "status-request" || (entry.kind == "open" && entry.via == "lan-read"))
            times.push_back(entry.timeMs);
    return times;
}

// The median gap between status reads; log entries less than 250 ms apart count as
// one read (a LAN read may open its channel more than once).
double MedianInterval(const std::vector<uint64_t>& times)
{
    std::vector<double> gaps;
    uint64_t last = 0;
    bool first = true;
    for (uint64_t time : times) {
        // A skipped entry does not move last, so gaps run from the first read of a burst. Times
        // 1000, 1100, 2000 and 3010 drop 1100 and give gaps of 1000 and 1010, whose nearest-rank
        // median is 1000.
        if (!first && time - last < 250)
            continue;
        if (!first)
            gaps.push_back(static_cast<double>(time - last));
        last = time;
        first = false;
    }
    // With fewer than two separate reads there is no gap, and Percentile returns 0; the floor
    // computed from it is then the tick alone.
    return Percentile(gaps, 50);
}

// ---- samples of a process ----------------------------------------------------------

struct Resources {
    // -1 stands for a figure that could not be read. It goes into the tables as it is, so a
    // negative number there is a missing sample.
    long handles = -1, gdi = -1;
    double privateKiB = -1, workingSetKiB = -1;
};

Resources SampleResources(DWORD pid)
{
    Resources resources;
    ProcessSample sample = SampleProcess(pid, nullptr);
    resources.handles = sample.handles;
    resources.gdi = CountGdiObjects(pid);
    // Both memory figures come from the same query, so they are known or unknown together; the
    // sizes arrive in bytes.
    if (sample.memoryKnown) {
        resources.privateKiB = static_cast<double>(sample.pagefileUsage) / 1024.0;
        resources.workingSetKiB = static_cast<double>(sample.workingSet) / 1024.0;
    }
    return resources;
}

// A base that is zero or unknown (-1) gives 0. A printed ratio of 0.00 can therefore mean a
// missing baseline and not a very good result.
double Ratio(double value, double base) { return base > 0 ? value / base : 0.0; }

struct Slope {
    double perThousand = 0;
    double first = 0, last = 0, low = 0, high = 0;
};

// Least-squares slope of the values over the polls (or changes), per 1000 of them.
Slope SlopeOf(const std::vector<double>& polls, const std::vector<double>& values)
{
    // For polls 0, 10, 20 and values 100, 101, 102 the means are 10 and 101, sxy is 20 and sxx is
    // 200, so perThousand is 1000 * 20 / 200 = 100, that is 0.1 per poll. Without any samples
    // everything stays 0.
    Slope slope;
    size_t n = std::min(polls.size(), values.size());
    if (n == 0)
        return slope;
    slope.first = values.front();
    slope.last = values[n - 1];
    slope.low = *std::min_element(values.begin(), values.begin() + static_cast<long>(n));
    slope.high = *std::max_element(values.begin(), values.begin() + static_cast<long>(n));
    double meanX = 0, meanY = 0;
    for (size_t i = 0; i < n; i++) {
        meanX += polls[i] / static_cast<double>(n);
        meanY += values[i] / static_cast<double>(n);
    }
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < n; i++) {
        sxy += (polls[i] - meanX) * (values[i] - meanY);
        sxx += (polls[i] - meanX) * (polls[i] - meanX);
    }
    // sxx is 0 with a single sample or when no poll was counted between samples; the slope is then
    // reported as 0 instead of dividing by zero.
    slope.perThousand = sxx > 0 ? 1000.0 * sxy / sxx : 0.0;
    return slope;
}

// ---- 1. latency ------------------------------------------------------------------

struct LatencyRun {
    std::string label;  // path and port kind
    // Borrowed from the monitors vector of the current pass in Latency. It is valid only while
    // that pass runs and is cleared before the run is copied into the results.
    Monitor* monitor = nullptr;
    int changes = 0;
    unsigned seed = 0;
    std::vector<double> latenciesMs;
    // Counts changes the bench refused as well as changes the list did not show within
    // ChangeLimitMs. A single one fails the latency stage.
    int lost = 0;
    double pollIntervalMs = 0;
    Resources before, after;
    // Sampled after every second change (back at the ready printer).
    std::vector<double> sampledAt, gdiSamples, privateSamples;
};

// Alternates labels out and labels in at the printer, each after a random pause of
// up to 1.1 cycles (so that the changes fall on every phase of the monitor's poll
// and tick), and times each until the list's first line shows it.
DWORD WINAPI RunChanges(void* parameter)
{
    LatencyRun* run = static_cast<LatencyRun*>(parameter);
    const Monitor& monitor = *run->monitor;
    std::mt19937 random(run->seed);
    std::string error;
    bool labelsOut = false;
    for (int i = 0; i < run->changes; i++) {
        Sleep(random() % 1100);
        labelsOut = !labelsOut;
        const wchar_t* expected = labelsOut ? kLabelsOut : kReady;
        double start = NowMs();
        if (!BenchNow(monitor.printer.port.c_str(), labelsOut ? "labels out" : "labels in", &error)) {
            run->lost++;
            continue;
        }
        for (;;) {
            if (StartsWith(FirstLine(monitor.session.list), expected)) {
                run->latenciesMs.push_back(NowMs() - start);
                if (!labelsOut) {
                    Resources now = SampleResources(monitor.session.run.id);
                    run->sampledAt.push_back(i + 1);
                    run->gdiSamples.push_back(static_cast<double>(now.gdi));
                    run->privateSamples.push_back(now.privateKiB);
                }
                break;
            }
            if (NowMs() - start > ChangeLimitMs) {
                run->lost++;
                break;
            }
            Sleep(ListPollMs);
        }
    }
    if (labelsOut) {
        BenchNow(monitor.printer.port.c_str(), "labels in", &error);
        WaitForFirstLine(monitor.session.list, kReady, ChangeLimitMs);
    }
    return 0;
}

// "start->end (slope per change)".
std::string Trend(double before, double after, const std::vector<double>& at, const std::vector<double>& values)
{
    char text[64];
    // SlopeOf works per 1000, and dividing by 1000 makes it per change. Values that go from 100 to
    // 102 while rising by half a unit per change read "100->102 (+0.5)".
    snprintf(text, sizeof(text), "%.0f->%.0f (%+.1f)", before, after, SlopeOf(at, values).perThousand / 1000.0);
    return text;
}

void PrintLatencyRow(const LatencyRun& run)
{
    double p50 = Percentile(run.latenciesMs, 50), p95 = Percentile(run.latenciesMs, 95);
    // A change can just miss a poll and then just miss the tick that shows it, so the worst
    // regular case is both periods added. With a 1010 ms poll cycle the floor is 2010 ms, and a
    // p95 of 2100 ms gives a ratio of 1.04.
    double floor = run.pollIntervalMs + TickMs;
    printf("| %s | %d | %zu | %d | %.0f | %.0f | %.0f | %.0f | %.0f | %.2f | %.2f | %ld->%ld | %s | %s |\n",
           run.label.c_str(), run.changes, run.latenciesMs.size(), run.lost, p50, p95,
           Percentile(run.latenciesMs, 100), run.pollIntervalMs, floor, Ratio(p50, floor), Ratio(p95, floor),
           run.before.handles, run.after.handles,
           Trend(static_cast<double>(run.before.gdi), static_cast<double>(run.after.gdi), run.sampledAt,
                 run.gdiSamples)
               .c_str(),
           Trend(run.before.privateKiB, run.after.privateKiB, run.sampledAt, run.privateSamples).c_str());
    fflush(stdout);
}

bool Latency(const Options& options, std::vector<LatencyRun>* results)
{
    printf("\n## 1. Latency: a state change at the printer until the monitor's list shows it\n\n");
    printf("%d changes per monitor (labels out, labels in, in turn), each after a random pause of 0..1.1 s;\n"
           "the list's first line read from outside every %lu ms. Floor: one poll cycle (the median gap\n"
           "between the printer's status reads in this run) plus one change-check tick (%lu ms). The USB and\n"
           "the LAN monitor run at the same time. Handles, GDI objects and private memory: at the start and\n"
           "the end, and the least-squares slope per change of samples taken after every second change.\n\n",
           options.changes, ListPollMs, TickMs);
    printf("| path, port | changes | seen | lost | p50 ms | p95 ms | max ms | poll cycle ms | floor ms | "
           "p50/floor | p95/floor | handles | GDI objects (per change) | private KiB (per change) |\n");
    printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    fflush(stdout);
    std::string kit = PrepareMonitorKit("latency", options.monitor, options);
    if (!Check(!kit.empty(), "latency", "no kit folder"))
        return false;
    bool good = true;
    std::vector<Printer> printers = {UsbPrinter(0)};
    if (!options.smoke)
        printers.push_back(LanPrinter());
    // The smoke run takes the service path only.
    for (int direct = 0; direct < (options.smoke ? 1 : 2) && good; direct++) {
        const char* path = direct ? "direct" : "service";
        if (direct)
            good = Check(StopStatusService(), "service", "does not stop");
        std::vector<Monitor> monitors(printers.size());
        std::vector<LatencyRun> runs(printers.size());
        for (size_t i = 0; i < printers.size() && good; i++)
            good = OpenMonitor(kit, "latency", printers[i], &monitors[i]);
        std::vector<HANDLE> threads;
        for (size_t i = 0; i < printers.size() && good; i++) {
            runs[i].label = std::string(path) + ", " + (printers[i].lan ? "LAN" : "USB");
            runs[i].monitor = &monitors[i];
            runs[i].changes = options.changes;
            runs[i].seed = static_cast<unsigned>(17 + 2 * i + direct);
            runs[i].before = SampleResources(monitors[i].session.run.id);
            TakeStatusReads(printers[i].port);
            HANDLE thread = CreateThread(nullptr, 0, RunChanges, &runs[i], 0, nullptr);
            if (thread != nullptr)
                threads.push_back(thread);
        }
        for (HANDLE thread : threads) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        for (size_t i = 0; i < printers.size() && good; i++) {
            runs[i].pollIntervalMs = MedianInterval(TakeStatusReads(printers[i].port));
            runs[i].after = SampleResources(monitors[i].session.run.id);
            PrintLatencyRow(runs[i]);
            good = runs[i].lost == 0;
        }
        for (Monitor& monitor : monitors)
            CloseMonitor(&monitor);
        for (LatencyRun& run : runs)
            run.monitor = nullptr;
        results->insert(results->end(), runs.begin(), runs.end());
        if (direct)
            good = Check(StartStatusService(), "service", "does not start again") && good;
    }
    return good;
}

// ---- 2. idle cost ---------------------------------------------------------------

struct StartedProgram {
    // Owns the process handle. It stays empty until CreateProcessA has succeeded, which is how
    // StopBaseline can tell that there is nothing to wait for.
    UniqueHandle process;
    DWORD id = 0;
};

bool StartBaseline(const Options& options, StartedProgram* program)
{
    std::string line = "\"" + options.baseline + "\" " + kBaselineTitle;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return Check(false, "baseline dialog", "not started: error " + std::to_string(GetLastError()));
    CloseHandle(started.hThread);
    // The handle is stored before the wait for the window, so that StopBaseline can still end a
    // program that started but showed no window.
    program->process.reset(started.hProcess);
    program->id = started.dwProcessId;
    return Check(WaitForWindow(Wide(kBaselineTitle), BenchWindowWaitMs) != nullptr, "baseline dialog", "no window");
}

void StopBaseline(StartedProgram* program)
{
    HWND window = FindWindowW(nullptr, Wide(kBaselineTitle).c_str());
    if (window != nullptr)
        PostMessageW(window, WM_CLOSE, 0, 0);
    // The dialog gets 10 s to act on WM_CLOSE before it is ended by force. If no window was found,
    // nothing was posted and the forced end is what stops it.
    if (program->process && WaitForSingleObject(program->process.get(), 10000) != WAIT_OBJECT_0)
        TerminateProcess(program->process.get(), 1);
    program->process.reset();
}

double CpuOf(const char* unixName) { return UnixCpuMsOfAll(unixName); }

std::string CpuText(double before, double after, double minutes)
{
    // A negative reading means the CPU time was not available; the table then shows "?" and not a
    // difference computed from it.
    if (before < 0 || after < 0 || minutes <= 0)
        return "?";
    char text[32];
    snprintf(text, sizeof(text), "%.0f", (after - before) / minutes);
    return text;
}

// Samples the monitor's handles, GDI objects and private memory every `sampleMs`
// until the printer's log has counted `cycles` polls, and prints their trend.
bool RunCycles(const Monitor& monitor, int cycles, const char* state, DWORD sampleMs)
{
    std::vector<double> polls, handles, gdi, privateKiB;
    double polled = 0, start = NowMs();
    TakeStatusReads(monitor.printer.port);
    for (;;) {
        Resources sample = SampleResources(monitor.session.run.id);
        polls.push_back(polled);
        handles.push_back(static_cast<double>(sample.handles));
        gdi.push_back(static_cast<double>(sample.gdi));
        privateKiB.push_back(sample.privateKiB);
        if (polled >= cycles || NowMs() - start > 1800000.0)
            break;
        Sleep(sampleMs);
        polled += static_cast<double>(TakeStatusReads(monitor.printer.port).size());
    }
    double seconds = (NowMs() - start) / 1000.0;
    printf("\n%s, %.0f polls in %.0f s (%.1f ms per cycle):\n\n", state, polled, seconds,
           polled > 0 ? seconds * 1000.0 / polled : 0.0);
    printf("| figure | first | last | lowest | highest | slope per 1000 polls |\n|---|---|---|---|---|---|\n");
    const struct {
        const char* name;
        const std::vector<double>& values;
    } rows[] = {{"handles", handles}, {"GDI objects", gdi}, {"private KiB", privateKiB}};
    for (const auto& row : rows) {
        Slope slope = SlopeOf(polls, row.values);
        printf("| %s | %.0f | %.0f | %.0f | %.0f | %.2f |\n", row.name, slope.first, slope.last, slope.low,
               slope.high, slope.perThousand);
    }
    printf("\nIDLE %s, %.0f polls: handles %.0f -> %.0f, GDI objects %.0f -> %.0f, private %.0f -> %.0f KiB\n",
           state, polled, handles.front(), handles.back(), gdi.front(), gdi.back(), privateKiB.front(),
           privateKiB.back());
    fflush(stdout);
    return polled >= cycles;
}

// *breakdownRead: false when the private memory could not be broken down in full.
bool IdleCost(const Options& options, bool* breakdownRead)
{
    *breakdownRead = true;
    printf("\n## 2. Idle cost: a running monitor between changes (service path, printer ready)\n\n");
    std::string kit = PrepareMonitorKit("idle", options.monitor, options);
    Monitor monitor;
    StartedProgram baseline;
    bool good = !kit.empty() && OpenMonitor(kit, "idle", UsbPrinter(1), &monitor) && StartBaseline(options, &baseline);
    if (good) {
        Sleep(options.smoke ? 1000 : 5000);  // both settle
        Resources monitorBefore = SampleResources(monitor.session.run.id);
        Resources baselineBefore = SampleResources(baseline.id);
        double monitorCpu0 = CpuOf(monitor.unixName.c_str()), baselineCpu0 = CpuOf("kr905_baseline_dialog");
        double serviceCpu0 = CpuOf("KR905HOST.exe"), serverCpu0 = WineServerCpuMs();
        TakeStatusReads(monitor.printer.port);
        double start = NowMs();
        Sleep(static_cast<DWORD>(options.idleSeconds) * 1000);
        double minutes = (NowMs() - start) / 60000.0;
        double monitorCpu1 = CpuOf(monitor.unixName.c_str()), baselineCpu1 = CpuOf("kr905_baseline_dialog");
        double serviceCpu1 = CpuOf("KR905HOST.exe"), serverCpu1 = WineServerCpuMs();
        size_t polls = TakeStatusReads(monitor.printer.port).size();
        Resources monitorAfter = SampleResources(monitor.session.run.id);
        Resources baselineAfter = SampleResources(baseline.id);

        printf("%d s idle, %zu polls. CPU from the Unix processes (10 ms ticks), per idle minute.\n\n",
               options.idleSeconds, polls);
        printf("| program | private KiB start->end | working set KiB | handles | GDI objects | CPU ms/min |\n");
        printf("|---|---|---|---|---|---|\n");
        printf("| minimal dialog (floor) | %.0f->%.0f | %.0f | %ld | %ld | %s |\n", baselineBefore.privateKiB,
               baselineAfter.privateKiB, baselineAfter.workingSetKiB, baselineAfter.handles, baselineAfter.gdi,
               CpuText(baselineCpu0, baselineCpu1, minutes).c_str());
        printf("| KR905MON | %.0f->%.0f | %.0f | %ld->%ld | %ld->%ld | %s |\n", monitorBefore.privateKiB,
               monitorAfter.privateKiB, monitorAfter.workingSetKiB, monitorBefore.handles, monitorAfter.handles,
               monitorBefore.gdi, monitorAfter.gdi, CpuText(monitorCpu0, monitorCpu1, minutes).c_str());
        printf("| service (its polls) | | | | | %s |\n", CpuText(serviceCpu0, serviceCpu1, minutes).c_str());
        printf("| wineserver (all of the session) | | | | | %s |\n", CpuText(serverCpu0, serverCpu1, minutes).c_str());
        printf("\nIDLE private memory monitor/minimal dialog: %.2f (target <= 1.5)\n",
               Ratio(monitorAfter.privateKiB, baselineAfter.privateKiB));
        if (monitorCpu0 >= 0 && monitorCpu1 >= 0 && minutes > 0)
            printf("IDLE monitor CPU: %.0f ms per idle minute (%.2f %% of one core)\n",
                   (monitorCpu1 - monitorCpu0) / minutes, (monitorCpu1 - monitorCpu0) / (minutes * 600.0));
        fflush(stdout);
        MemoryBreakdown baselineOwners = PrivateMemoryByOwner(baseline.id, "kr905_baseline_dialog");
        MemoryBreakdown monitorOwners = PrivateMemoryByOwner(monitor.session.run.id, monitor.unixName.c_str());
        printf("\nWhat the private memory consists of (resident anonymous pages of the Unix process):\n\n");
        PrintMemoryBreakdown("minimal dialog", baselineOwners.owners, "KR905MON", monitorOwners.owners);
        // A row that could not be named must not just be missing from the table.
        const struct {
            const char* what;
            const MemoryBreakdown& breakdown;
        } read[] = {{"memory breakdown of the minimal dialog", baselineOwners},
                    {"memory breakdown of KR905MON", monitorOwners}};
        for (const auto& each : read)
            for (const std::string& problem : each.breakdown.problems) {
                Check(false, each.what, problem);
                *breakdownRead = false;
            }
    }
    StopBaseline(&baseline);
    CloseMonitor(&monitor);
    if (!good)
        return false;

    // The benchmark-only build whose poll and change check run faster: an hour's
    // worth of cycles in minutes; first at the ready printer, then while it shows an
    // error whose picture blinks (labels out: two frames, one repaint per tick).
    printf("\nThe fast-cycle build (benchmark only: poll and change check every %d ms), service path;\n"
           "sampled about every 5 s. Slope: least squares, per 1000 polls.\n",
           KR905MON_TEST_CYCLE_MS);
    kit = PrepareMonitorKit("fastcycle", options.fastMonitor, options);
    good = !kit.empty() && OpenMonitor(kit, "fastcycle", UsbPrinter(2), &monitor);
    const DWORD sampleMs = options.smoke ? 500 : 5000;
    good = good && RunCycles(monitor, options.cycles, "printer ready", sampleMs);
    std::string error;
    if (good) {
        BenchNow(monitor.printer.port.c_str(), "labels out", &error);
        std::wstring line = WaitForFirstLine(monitor.session.list, kLabelsOut, ChangeLimitMs);
        good = Check(StartsWith(line, kLabelsOut), "fast cycle", "labels out not shown");
    }
    good = good && RunCycles(monitor, std::max(1, options.cycles / 6), "labels out shown, picture blinking", sampleMs);
    BenchNow(monitor.printer.port.c_str(), "labels in", &error);
    CloseMonitor(&monitor);
    return good;
}

// ---- 3. scale -------------------------------------------------------------------

// Makes the change on every printer, then reads every list in turn until each shows
// it; the time each took, and how many never did.
std::vector<double> ChangeAll(std::vector<Monitor>& monitors, const char* step, const wchar_t* expected, int* lost)
{
    std::string error;
    std::vector<double> started(monitors.size()), latencies;
    std::vector<bool> seen(monitors.size(), false);
    for (size_t i = 0; i < monitors.size(); i++) {
        started[i] = NowMs();
        BenchNow(monitors[i].printer.port.c_str(), step, &error);
    }
    size_t left = monitors.size();
    double begin = NowMs();
    while (left > 0 && NowMs() - begin < ChangeLimitMs) {
        for (size_t i = 0; i < monitors.size(); i++)
            if (!seen[i] && StartsWith(FirstLine(monitors[i].session.list), expected)) {
                seen[i] = true;
                latencies.push_back(NowMs() - started[i]);
                left--;
            }
        Sleep(ListPollMs);
    }
    *lost = static_cast<int>(left);
    return latencies;
}

bool Scale(const Options& options)
{
    printf("\n## 3. Scale: %d monitors on %d USB printers with the service, %d s\n\n", options.monitors,
           options.monitors, options.scaleSeconds);
    std::string kit = PrepareMonitorKit("scale", options.monitor, options);
    std::vector<Monitor> monitors(static_cast<size_t>(options.monitors));
    bool good = !kit.empty();
    double startedAt = NowMs();
    for (int i = 0; i < options.monitors && good; i++)
        good = OpenMonitor(kit, "scale", UsbPrinter(i), &monitors[static_cast<size_t>(i)]);
    if (good) {
        printf("All %d monitors up and showing the ready printer after %.1f s.\n", options.monitors,
               (NowMs() - startedAt) / 1000.0);
        Sleep(2000);
        for (const Monitor& monitor : monitors)
            TakeStatusReads(monitor.printer.port);
        int monitorProcesses = 0;
        double monitorsCpu0 = UnixCpuMsOfAll("scale\\KR905MON.exe", &monitorProcesses);
        double serviceCpu0 = CpuOf("KR905HOST.exe"), serverCpu0 = WineServerCpuMs();
        double start = NowMs();
        Sleep(static_cast<DWORD>(options.scaleSeconds) * 1000);
        double seconds = (NowMs() - start) / 1000.0;
        double monitorsCpu1 = UnixCpuMsOfAll("scale\\KR905MON.exe");
        double serviceCpu1 = CpuOf("KR905HOST.exe"), serverCpu1 = WineServerCpuMs();
        std::vector<double> readsPerSecond;
        double privateKiB = 0;
        for (const Monitor& monitor : monitors) {
            readsPerSecond.push_back(static_cast<double>(TakeStatusReads(monitor.printer.port).size()) / seconds);
            privateKiB += SampleResources(monitor.session.run.id).privateKiB / static_cast<double>(monitors.size());
        }
        auto perSecond = [seconds](double before, double after) {
            return before < 0 || after < 0 ? -1.0 : (after - before) / seconds;
        };
        double monitorsCpu = perSecond(monitorsCpu0, monitorsCpu1), serviceCpu = perSecond(serviceCpu0, serviceCpu1),
               serverCpu = perSecond(serverCpu0, serverCpu1);
        printf("\n| figure | value |\n|---|---|\n");
        printf("| monitor processes found for CPU | %d |\n", monitorProcesses);
        printf("| CPU of all monitors, ms per s | %.1f |\n", monitorsCpu);
        printf("| CPU of the service, ms per s | %.1f |\n", serviceCpu);
        printf("| CPU of wineserver, ms per s | %.1f |\n", serverCpu);
        printf("| device reads per port per s: lowest / median / highest | %.2f / %.2f / %.2f |\n",
               Percentile(readsPerSecond, 0), Percentile(readsPerSecond, 50), Percentile(readsPerSecond, 100));
        printf("| private KiB per monitor (mean) | %.0f |\n", privateKiB);

        int lostOut = 0, lostIn = 0;
        std::vector<double> out = ChangeAll(monitors, "labels out", kLabelsOut, &lostOut);
        std::vector<double> in = ChangeAll(monitors, "labels in", kReady, &lostIn);
        printf("| labels out on every printer: shown / p50 / p95 / max ms | %zu of %d / %.0f / %.0f / %.0f |\n",
               out.size(), options.monitors, Percentile(out, 50), Percentile(out, 95), Percentile(out, 100));
        printf("| labels in on every printer: shown / p50 / p95 / max ms | %zu of %d / %.0f / %.0f / %.0f |\n",
               in.size(), options.monitors, Percentile(in, 50), Percentile(in, 95), Percentile(in, 100));
        double reads = Percentile(readsPerSecond, 50);
        double floor = (reads > 0 ? 1000.0 / reads : 0.0) + TickMs;
        std::vector<double> all = out;
        all.insert(all.end(), in.begin(), in.end());
        printf("\nSCALE changes shown: p95 %.0f ms against one poll cycle under this load (%.0f ms, from the median "
               "reads per s) + one tick = %.0f ms: ratio %.2f (target <= 1.1)\n",
               Percentile(all, 95), floor - TickMs, floor, Ratio(Percentile(all, 95), floor));
        printf("SCALE CPU of %d monitors + service: %.1f ms per s (%.1f %% of one core; wineserver %.1f ms per s "
               "more)\n",
               options.monitors, monitorsCpu + serviceCpu, (monitorsCpu + serviceCpu) / 10.0, serverCpu);
        printf("SCALE most device reads per port per s: %.2f (target <= 1)\n", Percentile(readsPerSecond, 100));
        printf("SCALE changes lost: %d (target 0)\n", lostOut + lostIn);
        fflush(stdout);
        good = lostOut + lostIn == 0;
    }
    for (Monitor& monitor : monitors)
        CloseMonitor(&monitor);
    return good;
}

// ---- options ----------------------------------------------------------------------

bool ParseOptions(int argc, char** argv, Options* options)
{
    // The program name and the seven paths are required; options start at index 8.
    if (argc < 8)
        return false;
    options->monitor = WindowsPath(argv[1]);
    options->fastMonitor = WindowsPath(argv[2]);
    options->baseline = WindowsPath(argv[3]);
    options->bench = WindowsPath(argv[4]);
    options->host = argv[5];
    options->lanLibrary = argv[6];
    options->kit = WindowsPath(argv[7]);
    if (options->kit.back() != '\\')
        options->kit += '\\';
    for (int i = 8; i < argc; i++) {
        std::string option = argv[i];
        // A value option given as the last argument fails this test and ends in the final else, so
        // the usage text is shown and nothing is read past argv.
        bool hasValue = i + 1 < argc;
        // The presets set several numbers at once, and later arguments win: "--smoke --changes 5"
        // makes 5 changes, but "--changes 5 --smoke" makes 2. Single values therefore belong after
        // the preset.
        if (option == "--smoke") {
            options->smoke = true;
            options->changes = 2;
            options->idleSeconds = 2;
            options->cycles = 12;
            options->monitors = 2;
            options->scaleSeconds = 2;
        } else if (option == "--quick") {
            // The number of monitors is not touched here, so a quick run still uses 20 unless
            // --monitors says otherwise.
            options->quick = true;
            options->changes = 12;
            options->idleSeconds = 20;
            options->cycles = 600;
            options->scaleSeconds = 15;
        } else if (option == "--changes" && hasValue) {
            options->changes = atoi(argv[++i]);
        } else if (option == "--idle-seconds" && hasValue) {
            options->idleSeconds = atoi(argv[++i]);
        } else if (option == "--cycles" && hasValue) {
            options->cycles = atoi(argv[++i]);
        } else if (option == "--monitors" && hasValue) {
            options->monitors = atoi(argv[++i]);
        } else if (option == "--scale-seconds" && hasValue) {
            options->scaleSeconds = atoi(argv[++i]);
        } else {
            return false;
        }
    }
    // atoi returns 0 for text that is not a number, so a mistyped value is rejected here along
    // with zero and negative ones.
    return options->changes > 0 && options->idleSeconds > 0 && options->cycles > 0 && options->monitors > 0 &&
           options->scaleSeconds > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        fprintf(stderr, "usage: kr905_monitor_bench <KR905MON.exe> <fast-cycle KR905MON.exe> "
                        "<kr905_baseline_dialog.exe> <kr905bench.exe> <KR905HOST.exe> <wrxnwif_nus.dll> "
                        "<driver kit folder> [--smoke | --quick] [--changes N] [--idle-seconds N] [--cycles N] "
                        "[--monitors N] [--scale-seconds N]\n");
        return 2;
    }
    gPaths.bench = options.bench;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    printf("# Status monitor benchmarks (%s run)\n\nProcessors seen: %lu. All figures are from this one run.\n",
           options.smoke ? "smoke" : options.quick ? "quick" : "full", system.dwNumberOfProcessors);
    fflush(stdout);
    double start = NowMs();
    std::vector<LatencyRun> latency;
    // At least three USB printers are needed whatever --monitors says: Latency uses index 0, the
    // idle comparison index 1 and the fast-cycle run index 2. The smoke run asks for two monitors
    // and still gets three printers.
    bool good = SetUp(options, std::max(options.monitors, 3));
    good = good && Latency(options, &latency);
    bool breakdownRead = false;
    good = good && IdleCost(options, &breakdownRead);
    good = good && Scale(options);
    TearDown();
    // Joined in only now, so that an incomplete memory breakdown fails the run without having kept
    // the scale stage from running.
    good = good && breakdownRead;

    printf("\n");
    // Repeats the main figures in short lines after all the tables. After a failure it covers the
    // passes that were completed or broken off so far; a run without any latencies shows 0.
    for (const LatencyRun& run : latency) {
        double p95 = Percentile(run.latenciesMs, 95);
        printf("LATENCY %s: p50 %.0f ms, p95 %.0f ms; p95/floor %.2f (target <= 1.1), p95/2000 ms %.2f\n",
               run.label.c_str(), Percentile(run.latenciesMs, 50), p95, Ratio(p95, run.pollIntervalMs + TickMs),
               p95 / 2000.0);
    }
    printf("\nMonitor benchmarks took %.0f s.\n%s\n", (NowMs() - start) / 1000.0,
           good ? "MONITOR BENCH DONE" : "MONITOR BENCH FAILED");
    if (options.smoke) {
        // The smoke run only shows that every part runs and prints its table.
        ok(good, "the monitor benchmarks did not run through (see FAILED above)");
        return win32_test_finish();
    }
    // The exit code is 0 for a run that went through, 1 for a failed one and 2 for wrong
    // arguments. Missed ratio targets do not change it.
    return good ? 0 : 1;
}
