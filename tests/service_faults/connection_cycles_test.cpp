// Connection churn: many clients that connect, ask once and close, and many that
// connect and close without a word. The service's handle count, thread count and
// memory, read from outside (GetProcessHandleCount, the toolhelp thread list,
// GetProcessMemoryInfo PrivateUsage and PagefileUsage on the process that
// QueryServiceStatusEx names), stay flat: the figures after a warm-up are
// compared with those at the end, once the last connection threads have ended.
// KR905_FAULT_CYCLES sets the number of cycles of each kind. The default, 1000,
// keeps CI's run short: under Wine a cycle that asks for a status costs about
// 20 ms, so the full 10000 (KR905_FAULT_CYCLES=10000) take about four minutes.
//   connection_cycles_test <KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll>
#include <windows.h>

#include <cstdlib>

#include "fault_fixture.h"
#include "win32_test.h"

namespace {

const int kDefaultCycles = 1000;
const int kWarmUpCycles = 300;
// What "flat" allows: a few handles and threads in passing, and heap growth of
// a few hundred kilobytes (the heap keeps freed blocks for reuse). A leak of one
// handle or one small block per cycle is far above these.
const DWORD kHandleSlack = 8;
const DWORD kThreadSlack = 2;
const SIZE_T kMemorySlack = 512 * 1024;

int CycleCount()
{
    const char* text = getenv("KR905_FAULT_CYCLES");
    int count = text ? atoi(text) : 0;
    return count > kWarmUpCycles ? count : kDefaultCycles;
}

enum CycleKind { ConnectAskClose, ConnectClose };

// One cycle; false when the service did not take part as it should.
bool RunCycle(CycleKind kind, int index)
{
    HANDLE pipe = OpenStatusPipePromptly(5000);
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    bool served = true;
    if (kind == ConnectAskClose) {
        // Alternately a USB and a network printer, so that both device paths churn.
        bool usb = index % 2 == 0;
        PipeReply reply = {};
        served = Exchange(pipe,
                          StatusOf("PC1\\churn", usb ? kPrinterA : kPrinterLan, usb ? kUsbA : kLan), true,
                          &reply) &&
                 IsPrinterStatus(reply);
    }
    CloseHandle(pipe);
    return served;
}

// Figures once the connections of the clients that just left have ended.
ServiceFigures SettledFigures(const ServiceFigures& baseline)
{
    WaitForServiceThreads(baseline.threads, 5000);
    ServiceFigures figures;
    ULONGLONG end = NowMs() + 3000;
    do {
        ok(ReadServiceFigures(&figures), "the service's figures cannot be read");
        if (figures.handles <= baseline.handles || NowMs() > end)
            break;
        Sleep(50);
    } while (true);
    return figures;
}

void PrintFigures(const char* when, int cycles, const ServiceFigures& f)
{
    trace("%-10s after %5d cycles: %4lu handles, %3lu threads, private %7lu KB, pagefile %7lu KB, "
          "working set %7lu KB\n",
          when, cycles, f.handles, f.threads, static_cast<unsigned long>(f.privateBytes / 1024),
          static_cast<unsigned long>(f.pagefileBytes / 1024), static_cast<unsigned long>(f.workingSet / 1024));
}

void RunCycles(CycleKind kind)
{
    const int total = CycleCount();
    int failures = 0;
    ULONGLONG start = NowMs();
    for (int i = 0; i < kWarmUpCycles; i++)
        failures += !RunCycle(kind, i);
    ServiceFigures warm;
    ok(ReadServiceFigures(&warm), "the service's figures cannot be read");
    warm = SettledFigures(warm);
    PrintFigures("warm-up", kWarmUpCycles, warm);
    ok(warm.handles > 0 && warm.pagefileBytes > 0, "no figures: %lu handles, %lu bytes", warm.handles,
       static_cast<unsigned long>(warm.pagefileBytes));

    ULONGLONG measured = NowMs();
    const int step = (total - kWarmUpCycles) / 4;
    for (int i = kWarmUpCycles; i < total; i++) {
        failures += !RunCycle(kind, i);
        if (step > 0 && (i + 1 - kWarmUpCycles) % step == 0 && i + 1 < total) {
            ServiceFigures now;
            ReadServiceFigures(&now);
            PrintFigures("running", i + 1, now);
        }
    }
    ULONGLONG took = NowMs() - measured;
    ServiceFigures end = SettledFigures(warm);
    PrintFigures("end", total, end);
    trace("%d cycles in %llu ms (%.2f ms a cycle after the warm-up)\n", total, NowMs() - start,
          static_cast<double>(took) / (total - kWarmUpCycles));

    ok(failures == 0, "%d of %d cycles were not served", failures, total);
    ok(end.processId == warm.processId, "the service process changed: %lu, then %lu", warm.processId, end.processId);
    ok(end.handles <= warm.handles + kHandleSlack, "handles grew from %lu to %lu", warm.handles, end.handles);
    ok(end.threads <= warm.threads + kThreadSlack, "threads grew from %lu to %lu", warm.threads, end.threads);
    ok(end.privateBytes <= warm.privateBytes + kMemorySlack, "private memory grew from %lu KB to %lu KB",
       static_cast<unsigned long>(warm.privateBytes / 1024), static_cast<unsigned long>(end.privateBytes / 1024));
    ok(end.pagefileBytes <= warm.pagefileBytes + kMemorySlack, "pagefile usage grew from %lu KB to %lu KB",
       static_cast<unsigned long>(warm.pagefileBytes / 1024), static_cast<unsigned long>(end.pagefileBytes / 1024));
}

void test_connect_ask_close_cycles()
{
    RunCycles(ConnectAskClose);
}

void test_connect_close_cycles()
{
    RunCycles(ConnectClose);
}

void RunTests()
{
    trace("%d cycles of each kind\n", CycleCount());
    RUN_TEST(test_connect_ask_close_cycles);
    RUN_TEST(test_connect_close_cycles);
}

}  // namespace

int main(int argc, char** argv)
{
    return RunFaultTests(argc, argv, RunTests);
}
