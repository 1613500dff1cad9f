// The road of one status refresh for a network printer under Wine: a state change
// at the bench's LAN printer goes through the status service, the monitor's pipe
// client and the driver kit, and shows in the monitor's list within two poll
// cycles; the same with the service stopped, through the kit's port library. And
// the link states as the list's line, each made on a real road: the port held by
// another requester (busy), a printer that sends no status (no data), a printer
// that does not answer (failed), all through the service; the wait at the start
// before a slow first reply; and a reply slower than the LAN channel's time-out
// right after the service stopped.
#include <windows.h>

#include <string>
#include <vector>

#include "bench_client.h"
#include "lan_fixture.h"
#include "kit_session.h"
#include "monitor_fixture.h"
#include "service_fixture.h"
#include "status_display.h"
#include "win32_test.h"

namespace {

const char kDriver[] = "KR905 NX Driver";
const char kPrinter[] = "MonLan P";
const char kPort[] = "KR905_MON_LAN1:";
const wchar_t kFailed[] = L"The printer does not answer.";                    // 1301
const wchar_t kNoData[] = L"The printer sent no status.";                     // 1303
const wchar_t kBusy[] = L"Another program is using the printer's port.";      // 1202

std::string gHostProgram;
std::string gLanLibrary;  // the LAN library stand-in, installed into the system directory
std::string gKitFolder;   // the driver kit's libraries, with a trailing '\\'

// The LAN library in the system directory, the bench's LAN printer with a
// spooler printer, the resource library in its
// driver folder, the status service running and trusting the requester a request
// claims (so that a test's request counts as another computer's).
bool SetUp()
{
    if (!InstallIntoSystemDirectory(gLanLibrary.c_str(), "wrxnwif_nus.dll")) {
        ok(false, "the LAN library is not installed from %s\n", gLanLibrary.c_str());
        return false;
    }
    std::string error;
    if (!BenchStart(gPaths.bench.c_str(), &error) || !BenchAddLan(kPort, "KR905 NX", false, &error) ||
        !BenchSpoolerAdd(kPrinter, kPort, kDriver, 0, &error)) {
        ok(false, "bench: %s\n", error.c_str());
        return false;
    }
    std::string driverFolder = DriverFolder(kPrinter);
    if (driverFolder.empty() ||
        !CopyFileA((gKitFolder + "KR905RS.dll").c_str(), (driverFolder + "KR905RS.dll").c_str(), FALSE)) {
        ok(false, "resource library in the driver folder %s\n", driverFolder.c_str());
        return false;
    }
    if (!RegisterStatusService(gHostProgram.c_str()) || !SetTrustClaimedRequester(true) || !StartStatusService()) {
        ok(false, "the status service does not run: %lu\n", GetLastError());
        return false;
    }
    return true;
}

// A screenshot once the list has repainted what it was just given.
void Shot(const char* name)
{
    Sleep(400);
    SaveScreenshot(name);
}

bool StartsWith(const std::wstring& line, const wchar_t* text)
{
    return line.compare(0, wcslen(text), text) == 0;
}

// A request of another computer's user for the LAN printer's port.
bool AskAsOther(uint16_t command, int32_t expected)
{
    Request request = {command, 0, "PC2\\bob", kPrinter, kPort};
    PipeReply reply = {};
    bool answered = ExchangeOnce(request, &reply);
    ok(answered && reply.code == expected, "command %u: answered %d, code %d %s\n", command, answered, reply.code,
       exchangeFailure.c_str());
    return answered && reply.code == expected;
}

bool Now(const char* step)
{
    std::string error;
    bool done = BenchNow(kPort, step, &error);
    ok(done, "%s: %s\n", step, error.c_str());
    return done;
}

// A link state through the service: what brings it about, its line, and what
// takes it away.
struct LinkCase {
    const char* name;
    bool (*make)();
    const wchar_t* line;
    bool (*undo)();
};

bool HoldPort()
{
    return AskAsOther(ReservePort, ReplyGranted);
}
bool ReleaseHold()
{
    return AskAsOther(ReleasePort, ReplyGranted);
}
bool NoStatus()
{
    return Now("reply size 0");
}
bool NormalReply()
{
    return Now("reply normal");
}
bool Unplug()
{
    return Now("unplug");
}
bool Replug()
{
    return Now("replug");
}

const LinkCase kServiceLinks[] = {
    {"busy", HoldPort, kBusy, ReleaseHold},
    {"no-data", NoStatus, kNoData, NormalReply},
    {"failed", Unplug, kFailed, Replug},
};

void test_lan_road()
{
    // A slow first reply: the list shows the wait it starts with.
    Now("reply delay 1500ms");
    KitStart start = UserKitStart(PrepareWholeKit("lan_road", gKitFolder), kPrinter, kPort);
    start.firstLine = kWaiting;
    start.firstLineMs = 1500;
    KitMonitor monitor;
    if (StartKitMonitor(start, &monitor)) {
        HWND list = monitor.list;
        std::wstring line;
        Shot("lan-road-waiting-at-start");
        Now("reply normal");
        line = WaitForFirstLine(list, kReady, 10000);
        ok(line == kReady, "ready printer: %ls\n", line.c_str());

        // Through the service.
        Now("labels out");
        line = WaitForFirstLine(list, kLabelsOut, TwoCyclesMs);
        ok(StartsWith(line, kLabelsOut), "labels out within two cycles: %ls\n", line.c_str());
        Shot("lan-road-labels-out");
        Now("labels in");
        line = WaitForFirstLine(list, kReady, TwoCyclesMs);
        ok(line == kReady, "back to ready within two cycles: %ls\n", line.c_str());

        for (const LinkCase& c : kServiceLinks) {
            if (!c.make())
                continue;
            line = WaitForFirstLine(list, c.line, TwoCyclesMs + 1000);
            ok(StartsWith(line, c.line), "%s: %ls\n", c.name, line.c_str());
            Shot((std::string("lan-road-") + c.name).c_str());
            c.undo();
            line = WaitForFirstLine(list, kReady, TwoCyclesMs + 1000);
            ok(line == kReady, "%s over: %ls\n", c.name, line.c_str());
        }

        // The service stops and the printer answers slowly: a LAN read gives up
        // after the channel's 2 s time-out, so the direct path shows a printer that
        // does not answer (the 2 s slow-read notice does not get its turn); then the
        // status comes through the port library.
        ok(StopStatusService(), "service stopped\n");
        Now("reply delay 3s");
        line = WaitForFirstLine(list, kFailed, 8000);
        ok(StartsWith(line, kFailed), "slow direct read: %ls\n", line.c_str());
        Shot("lan-road-slow-direct");
        Now("reply normal");
        Now("labels out");
        line = WaitForFirstLine(list, kLabelsOut, TwoCyclesMs + 3000);
        ok(StartsWith(line, kLabelsOut), "direct path: %ls\n", line.c_str());
        Shot("lan-road-labels-out-direct");

        // The printer gone on the direct path, then back.
        Now("unplug");
        line = WaitForFirstLine(list, kFailed, TwoCyclesMs + 1000);
        ok(StartsWith(line, kFailed), "unplugged, direct path: %ls\n", line.c_str());
        Now("replug");

        // The service starts again: back on the pipe.
        ok(StartStatusService(), "service started\n");
        Now("labels in");
        line = WaitForFirstLine(list, kReady, TwoCyclesMs + 1000);
        ok(line == kReady, "through the service again: %ls\n", line.c_str());
        CloseMonitor(monitor.window, &monitor.run, "network road");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 7) {
        printf("usage: kr905_monitor_lan_road_test KR905MON.exe kr905bench.exe stub-folder KR905HOST.exe kit-folder "
               "wrxnwif_nus.dll\n");
        return 2;
    }
    gHostProgram = argv[4];
    gLanLibrary = argv[6];
    gKitFolder = FolderArgument(argv[5]);
    if (SetUp())
        win32_test::run("lan_road", test_lan_road);
    StopStatusService();
    SetTrustClaimedRequester(false);
    DeleteStatusService();
    std::string error;
    BenchStop(&error);
    return win32_test::finish();
}
