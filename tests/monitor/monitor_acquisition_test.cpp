// KR905MON's status acquisition under Wine: what the direct port path tells the
// window for each result of the port library, the slow-read notice, a shutdown
// while a port read hangs, and the switch between the status service's pipe and
// the direct path as the real service starts and stops under a running monitor.
// The stub analyzer's log shows what reached the analyzer, in order.
#include <string>
#include <vector>

#include "bench_client.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "service_fixture.h"
#include "win32_test.h"

namespace {

const char kDriver[] = "KR905 LP Driver";
const char kPrinter[] = "MonAcq P";
const wchar_t kTitle[] = L"MonAcq P on USB001";
const char kArguments[] = "MonAcq P;USB001;drex;";

std::string HostProgram;

// The analyzer log lines after start-up's own "waiting" analysis.
std::vector<std::string> Analyses(const MonitorRun& run)
{
    std::vector<std::string> lines;
    bool first = true;
    for (const std::string& line : ReadStubLog(run)) {
        if (line.compare(0, 8, "analyze ") != 0)
            continue;
        if (first && line == "analyze kind=2 link=2") {
            first = false;
            continue;
        }
        first = false;
        lines.push_back(line);
    }
    return lines;
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.compare(0, prefix.size(), prefix) == 0;
    return count;
}

// Starts the monitor on the stub kit with the port-library settings and waits for
// its window; false (checked) when it did not start. The window may be null.
bool StartOnStubKit(MonitorRun* run, HWND* window, const std::vector<std::string>& settings = {},
                    const char* arguments = kArguments, const wchar_t* title = kTitle)
{
    std::string kit = PrepareKit("acquisition", KitChoice());
    if (!StartMonitor(kit, arguments, run, settings)) {
        ok(false, "monitor did not start\n");
        return false;
    }
    *window = WaitForWindow(title, WindowWaitMs);
    ok(*window != nullptr, "window found\n");
    return true;
}

// Runs a monitor with the given port-library settings until `prefix` has reached
// the analyzer `count` times, then closes it; the analyses seen.
std::vector<std::string> RunWithPort(const std::vector<std::string>& settings, const char* prefix,
                                     size_t count, const char* shot = nullptr)
{
    MonitorRun run;
    HWND window = nullptr;
    std::vector<std::string> seen;
    if (!StartOnStubKit(&run, &window, settings))
        return seen;
    ok(WaitForLogLine(run, prefix, count, 15000) >= count, "%s reached the analyzer %u times\n", prefix,
       static_cast<unsigned>(count));
    if (shot != nullptr)
        SaveScreenshot(shot);
    seen = Analyses(run);
    CloseMonitor(window, &run, "direct path");
    return seen;
}

void test_direct_path_outcomes()
{
    const struct {
        const char* what;
        std::vector<std::string> settings;
        const char* expected;  // what every cycle gives the analyzer
    } cases[] = {
        {"open gives -2", {"KR905_STUB_OPEN=-2"}, "analyze kind=2 link=3"},  // MsgLinkState (2): busy
        {"open gives 0", {"KR905_STUB_OPEN=0"}, "analyze kind=2 link=0"},
        {"open gives -1", {"KR905_STUB_OPEN=-1"}, "analyze kind=2 link=1"},
        {"read gives -1", {"KR905_STUB_READ=-1"}, "analyze kind=2 link=3"},
        {"read gives 1 without bytes", {"KR905_STUB_READ_COUNT=0"}, "analyze kind=2 link=0"},
        {"read gives 0", {"KR905_STUB_READ=0", "KR905_STUB_READ_COUNT=1"}, "analyze kind=2 link=1"},
        {"read gives 7 with bytes", {"KR905_STUB_READ=7"}, "analyze kind=0 length=64 head=STATUS-"},
        {"read of 4096 bytes", {"KR905_STUB_READ_COUNT=4096"}, "analyze kind=0 length=4096 head=STATUS-"},
        {"read of 5000 bytes", {"KR905_STUB_READ_COUNT=5000"}, "analyze kind=0 length=4096 head=STATUS-"},
        // Faults inside the port library are contained: the window hears of a failure.
        {"open faults", {"KR905_STUB_OPEN_FAULT=1"}, "analyze kind=2 link=0"},
        {"read faults", {"KR905_STUB_READ_FAULT=1"}, "analyze kind=2 link=0"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> seen = RunWithPort(c.settings, c.expected, 2);
        ok(CountLines(seen, c.expected) >= 2 && CountLines(seen, "analyze") == CountLines(seen, c.expected),
           "%s: %u of %u analyses are \"%s\"\n", c.what, static_cast<unsigned>(CountLines(seen, c.expected)),
           static_cast<unsigned>(seen.size()), c.expected);
    }
}

void test_slow_read()
{
    // A read of 3 s after a good cycle: the waiting notice, then the status. The same
    // after a failed cycle gives no notice: count the notices over cycles that alternate.
    std::vector<std::string> seen =
        RunWithPort({"KR905_STUB_READ_DELAY=3000"}, "analyze kind=0", 2, "acquisition-slow-read");
    ok(seen.size() >= 4, "%u analyses\n", static_cast<unsigned>(seen.size()));
    if (seen.size() >= 4) {
        ok(seen[0] == "analyze kind=2 link=2", "first the waiting notice: %s\n", seen[0].c_str());
        ok(seen[1].compare(0, 14, "analyze kind=0") == 0, "then the status: %s\n", seen[1].c_str());
        ok(seen[2] == "analyze kind=2 link=2", "waiting notice again: %s\n", seen[2].c_str());
    }
    seen = RunWithPort({"KR905_STUB_READ_DELAY=3000", "KR905_STUB_READ_COUNT=0"}, "analyze kind=2 link=0", 2);
    ok(CountLines(seen, "analyze kind=2 link=2") == 1,
       "after a failed read no more waiting notices: %u\n", static_cast<unsigned>(CountLines(seen, "analyze kind=2 link=2")));
}

void test_analyzer_fault_and_printer_removed()
{
    // The analyzer faults on every status reply: contained, the monitor keeps polling.
    std::vector<std::string> seen = RunWithPort({"KR905_STUB_FAULT=1"}, "analyze kind=0", 3);
    ok(CountLines(seen, "analyze kind=0") >= 3, "still polling after analyzer faults\n");

    // The printer leaves the spooler while monitored: the link failure every cycle.
    std::string error;
    ok(BenchSpoolerAdd("MonAcq Gone", "USB001", kDriver, 0, &error), "printer added: %s\n", error.c_str());
    MonitorRun run;
    HWND window = nullptr;
    if (!StartOnStubKit(&run, &window, {}, "MonAcq Gone;USB001;drex;", L"MonAcq Gone on USB001"))
        return;
    ok(WaitForLogLine(run, "analyze kind=0", 1, 10000) >= 1, "status while the printer is there\n");
    ok(BenchSpoolerRemove("MonAcq Gone", &error), "printer removed: %s\n", error.c_str());
    size_t before = WaitForLogLine(run, "analyze kind=2 link=0", 0, 0);
    ok(WaitForLogLine(run, "analyze kind=2 link=0", before + 3, 8000) >= before + 3,
       "link failure in every cycle after the removal\n");
    SaveScreenshot("acquisition-printer-removed");
    size_t statusBefore = WaitForLogLine(run, "analyze kind=0", 0, 0);
    Sleep(1500);
    ok(WaitForLogLine(run, "analyze kind=0", 0, 0) == statusBefore, "no status after the removal\n");
    CloseMonitor(window, &run, "printer removed");
}

void test_shutdown_while_read_hangs()
{
    MonitorRun run;
    HWND window = nullptr;
    if (!StartOnStubKit(&run, &window, {"KR905_STUB_READ_DELAY=600000"}))
        return;
    ok(WaitForLogLine(run, "analyze kind=2 link=2", 2, 10000) >= 2, "the read hangs (waiting notice)\n");
    DWORD start = GetTickCount();
    if (window != nullptr)
        PostMessageW(window, MsgShutdown, 0, 0);
    DWORD code = WaitMonitorExit(&run, 15000);
    DWORD took = GetTickCount() - start;
    ok(code == 1, "exit code %lu, expected 1\n", code);
    ok(took < 10000, "the shutdown took %lu ms\n", took);
    EndMonitor(&run);
}

// Status and notification messages posted to the window by another program, with
// a wild pointer or the address of memory that any process can read: the monitor
// goes on, and none of them reaches the analyzer.
void test_stray_messages()
{
    MonitorRun run;
    HWND window = nullptr;
    if (!StartOnStubKit(&run, &window))
        return;
    ok(WaitForLogLine(run, "analyze kind=0", 1, 10000) >= 1, "status before the stray messages\n");
    const WPARAM sharedData = 0x7FFE0000;  // the system's page, readable in every process
    const struct {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } strays[] = {
        {MsgStatusReply, 0x10, 64},
        {MsgJobNotification, static_cast<WPARAM>(0xDEAD0000), 20},
        {MsgStatusReply, sharedData, 64},
        {MsgJobNotification, sharedData, 20},
    };
    for (const auto& stray : strays)
        PostMessageW(window, stray.message, stray.wParam, stray.lParam);
    size_t statusBefore = WaitForLogLine(run, "analyze kind=0", 0, 0);
    ok(WaitForLogLine(run, "analyze kind=0", statusBefore + 2, 5000) >= statusBefore + 2,
       "status goes on after the stray messages\n");
    HANDLE process = run.process;
    ok(process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT, "the monitor still runs\n");
    size_t garbage = 0;
    for (const std::string& line : Analyses(run))
        garbage += line.compare(0, 14, "analyze kind=1") == 0 ||
                   (line.compare(0, 14, "analyze kind=0") == 0 && line.find("head=STATUS-") == std::string::npos);
    ok(garbage == 0, "%u stray messages reached the analyzer\n", static_cast<unsigned>(garbage));
    CloseMonitor(window, &run, "stray messages");
}

void test_service_and_direct_path_switch()
{
    std::string error;
    if (!BenchAddUsb("USB001", "KR905 LP", nullptr, nullptr, &error)) {
        ok(false, "bench printer: %s\n", error.c_str());
        return;
    }
    if (!RegisterStatusService(HostProgram.c_str()) || !StartStatusService()) {
        ok(false, "the status service does not run: %lu\n", GetLastError());
        return;
    }
    MonitorRun run;
    HWND window = nullptr;
    if (!StartOnStubKit(&run, &window))
        return;
    // Through the service: the whole data area of the reply, and the port library untouched.
    ok(WaitForLogLine(run, "analyze kind=0 length=4096", 2, 15000) >= 2, "status through the service\n");
    ok(WaitForLogLine(run, "open", 1, 0) == 0, "no direct open while the service runs\n");
    SaveScreenshot("acquisition-service");

    ok(StopStatusService(), "service stopped\n");
    ok(WaitForLogLine(run, "analyze kind=0 length=64 head=STATUS-", 1, 5000) >= 1,
       "direct path within a few cycles after the stop\n");
    size_t directReads = WaitForLogLine(run, "open", 1, 0);

    ok(StartStatusService(), "service started again\n");
    size_t before = WaitForLogLine(run, "analyze kind=0 length=4096", 0, 0);
    ok(WaitForLogLine(run, "analyze kind=0 length=4096", before + 2, 6000) >= before + 2,
       "back on the service's pipe\n");
    size_t after = WaitForLogLine(run, "open", 1, 0);
    ok(after <= directReads + 2, "direct reads stop (%u then %u)\n", static_cast<unsigned>(directReads),
       static_cast<unsigned>(after));

    CloseMonitor(window, &run, "path switch");
    StopStatusService();
    DeleteStatusService();
    BenchRemove("USB001", &error);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 5) {
        printf("usage: kr905_monitor_acquisition_test KR905MON.exe kr905bench.exe stub-folder KR905HOST.exe\n");
        return 2;
    }
    HostProgram = argv[4];
    std::string error;
    if (!BenchStart(gPaths.bench.c_str(), &error) ||
        !BenchSpoolerAdd(kPrinter, "USB001", kDriver, 0, &error)) {
        ok(false, "bench: %s\n", error.c_str());
        return win32_test::finish();
    }
    win32_test::run("direct_path_outcomes", test_direct_path_outcomes);
    win32_test::run("slow_read", test_slow_read);
    win32_test::run("analyzer_fault_and_printer_removed", test_analyzer_fault_and_printer_removed);
    win32_test::run("shutdown_while_read_hangs", test_shutdown_while_read_hangs);
    win32_test::run("stray_messages", test_stray_messages);
    win32_test::run("service_and_direct_path_switch", test_service_and_direct_path_switch);
    BenchStop(&error);
    return win32_test::finish();
}
