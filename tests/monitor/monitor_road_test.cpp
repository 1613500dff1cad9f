// The road of one status refresh under Wine: a state change at a bench printer
// goes through the status service, the monitor's pipe client, the driver kit's
// analyzer and catalogue, and shows in the monitor's status list and its column
// title within two poll cycles. The list is read from outside, as a user sees it.
// The same with the service stopped, through the kit's port library, and back. And
// the end of a job that the language-monitor simulator announced: a monitor it
// started closes itself, one the user started stays. The whole driver kit is used.
#include <windows.h>

#include <winspool.h>

#include <string>
#include <vector>

#include "bench_client.h"
#include "kit_session.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "service_fixture.h"
#include "status_display.h"
#include "win32_test.h"

namespace {

const char kDriver[] = "KR905 LP Driver";
const char kPrinter[] = "MonRoad P";
const wchar_t kColumn[] = L"Printer status";
const wchar_t kColumnAttention[] = L"Printer status - please check";

const char kJobPrinter[] = "MonJob P";
const char kJobPort[] = "USB002";

std::string gHostProgram;
std::string gKitFolder;  // the driver kit's libraries, with a trailing '\\'

// KR905MON with the driver kit's analyzer, catalogue and port library beside it;
// the kit's resource library lies in the printers' driver folder.
// Bench printers on USB001 and USB002 with spooler printers, the resource library
// in their driver folder, the status service running.
bool SetUp()
{
    std::string error;
    if (!BenchStart(gPaths.bench.c_str(), &error) || !BenchAddUsb("USB001", "KR905 LP", nullptr, nullptr, &error) ||
        !BenchAddUsb(kJobPort, "KR905 LP", nullptr, nullptr, &error) ||
        !BenchSpoolerAdd(kPrinter, "USB001", kDriver, 0, &error) ||
        !BenchSpoolerAdd(kJobPrinter, kJobPort, kDriver, 0, &error)) {
        ok(false, "bench: %s\n", error.c_str());
        return false;
    }
    std::string driverFolder = DriverFolder(kPrinter);
    if (driverFolder.empty() || !CopyFileA((gKitFolder + "KR905RS.dll").c_str(),
                                           (driverFolder + "KR905RS.dll").c_str(), FALSE)) {
        ok(false, "resource library in the driver folder %s\n", driverFolder.c_str());
        return false;
    }
    if (!RegisterStatusService(gHostProgram.c_str()) || !StartStatusService()) {
        ok(false, "the status service does not run: %lu\n", GetLastError());
        return false;
    }
    return true;
}

void test_refresh_road()
{
    std::string error;
    KitStart start = UserKitStart(PrepareWholeKit("road", gKitFolder), kPrinter, "USB001");
    KitMonitor monitor;
    if (StartKitMonitor(start, &monitor)) {
        HWND list = monitor.list;
        std::wstring line;
        ok(ListColumnTitle(list) == kColumn, "column title %ls\n", ListColumnTitle(list).c_str());
        SaveScreenshot("road-ready");

        ok(BenchNow("USB001", "labels out", &error), "labels out: %s\n", error.c_str());
        line = WaitForFirstLine(list, kLabelsOut, TwoCyclesMs);
        ok(line.compare(0, wcslen(kLabelsOut), kLabelsOut) == 0, "within two cycles: %ls\n", line.c_str());
        ok(ListColumnTitle(list) == kColumnAttention, "attention column title %ls\n", ListColumnTitle(list).c_str());
        SaveScreenshot("road-labels-out");

        ok(BenchNow("USB001", "labels in", &error), "labels in: %s\n", error.c_str());
        line = WaitForFirstLine(list, kReady, TwoCyclesMs);
        ok(line == kReady, "back to ready within two cycles: %ls\n", line.c_str());

        // The service stops: the next cycles read the port directly.
        ok(StopStatusService(), "service stopped\n");
        ok(BenchNow("USB001", "labels out", &error), "labels out: %s\n", error.c_str());
        line = WaitForFirstLine(list, kLabelsOut, TwoCyclesMs + 1000);
        ok(line.compare(0, wcslen(kLabelsOut), kLabelsOut) == 0, "direct path: %ls\n", line.c_str());
        SaveScreenshot("road-labels-out-direct");

        // It starts again: back on the pipe.
        ok(StartStatusService(), "service started\n");
        ok(BenchNow("USB001", "labels in", &error), "labels in: %s\n", error.c_str());
        line = WaitForFirstLine(list, kReady, TwoCyclesMs + 1000);
        ok(line == kReady, "through the service again: %ls\n", line.c_str());
        CloseMonitor(monitor.window, &monitor.run, "refresh road");
    }
}

// Runs the language-monitor simulator; true (checked) when it succeeded.
bool Simulate(const std::vector<std::string>& arguments)
{
    return RunLanguageMonitor(gKitFolder, arguments);
}

// Prints a job of five pages at the bench printer, announced by the language monitor
// as job 7, and lets the simulator report its end while the printer still prints.
// The monitor's process: whether it ended within the time the job takes and a few
// cycles, and its exit code.
DWORD RunJob(HWND window, const char* shot)
{
    std::string error;
    HANDLE process = MonitorProcessOf(window);
    ok(process != nullptr, "monitor process opened\n");
    ok(BenchScenario(kJobPort, "print 5 pages", &error), "print: %s\n", error.c_str());
    Sleep(2500);
    SaveScreenshot(shot);
    ok(process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT, "still open while printing\n");
    Simulate({"notify", kJobPrinter, kJobPort, "ended", "7"});
    DWORD code = STILL_ACTIVE;
    if (process != nullptr) {
        if (WaitForSingleObject(process, 10000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process, &code);
        CloseHandle(process);
    }
    return code;
}

void test_job_end()
{
    std::string kit = PrepareWholeKit("road", gKitFolder);
    std::wstring title = KitTitle(kJobPrinter, kJobPort);

    // Started by the language monitor: closes itself when the job has ended.
    if (Simulate({"job", kit + "KR905MON.exe", kJobPrinter, kJobPort, "7", "--pages", "5"})) {
        HWND window = WaitForWindow(title, WindowWaitMs);
        ok(window != nullptr, "window of the language monitor's start\n");
        if (window != nullptr) {
            DWORD code = RunJob(window, "job-printing-language-monitor-start");
            ok(code == 1, "closed itself after the job: exit code %lu\n", code);
            if (code == STILL_ACTIVE)
                PostMessageW(window, MsgShutdown, 0, 0);
        }
    }
    Sleep(1000);

    // Started by the user: stays after the same job.
    KitStart start = UserKitStart(kit, kJobPrinter, kJobPort);
    start.firstLine = nullptr;
    KitMonitor monitor;
    if (!StartKitMonitor(start, &monitor))
        return;
    Simulate({"post-job", kJobPrinter, kJobPort, "7"});
    DWORD code = RunJob(monitor.window, "job-printing-user-start");
    ok(code == STILL_ACTIVE, "stays after the job: %lu\n", code);
    CloseMonitor(monitor.window, &monitor.run, "user start");
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 6) {
        printf("usage: kr905_monitor_road_test KR905MON.exe kr905bench.exe stub-folder KR905HOST.exe kit-folder\n");
        return 2;
    }
    gHostProgram = argv[4];
    gKitFolder = WindowsPath(argv[5]);
    if (gKitFolder.back() != '\\')
        gKitFolder += '\\';
    if (SetUp()) {
        win32_test::run("refresh_road", test_refresh_road);
        win32_test::run("job_end", test_job_end);
    }
    StopStatusService();
    DeleteStatusService();
    std::string error;
    BenchStop(&error);
    return win32_test::finish();
}
