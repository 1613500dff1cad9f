// Starts of the monitor under Wine with the whole driver kit, checked on the real
// window: a printer name with spaces given as one quoted argument (as the shell's
// start passes it) or unquoted; and the hand-over to a running monitor that the
// language-monitor simulator started and that waits minimised (window mode) or in
// the tray: a later language-monitor start leaves it as it is, a later user start
// brings its window up (and takes the tray icon away) and stops its close after
// the job.
#include <windows.h>

#include <string>
#include <vector>

#include "bench_client.h"
#include "kit_session.h"
#include "menus.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "status_display.h"
#include "test_support.h"
#include "win32_test.h"

namespace {

const char kPort[] = "USB008";
const char kPrinter[] = "MonHand Front Desk";
const wchar_t kTitle[] = L"MonHand Front Desk Status Monitor - USB008";

std::string gKitFolder;  // the driver kit's libraries, with a trailing '\\'

// The command line of a user start: unquoted as the logon shortcut writes it, or
// the whole line as one quoted argument.
std::string UserStart(bool quoted)
{
    std::string line = UserStartLine(kPrinter, kPort);
    return quoted ? "\"" + line + "\"" : line;
}

void test_name_with_spaces()
{
    std::string kit = PrepareWholeKit("handover", gKitFolder);
    for (bool quoted : {true, false}) {
        KitStart start = UserKitStart(kit, kPrinter, kPort);
        start.arguments = UserStart(quoted);
        KitMonitor monitor;
        if (!StartKitMonitor(start, &monitor))
            continue;
        SaveScreenshot(quoted ? "start-quoted-name-with-spaces" : "start-unquoted-name-with-spaces");
        CloseMonitor(monitor.window, &monitor.run, quoted ? "quoted line" : "unquoted line");
    }
}

// Runs the language-monitor simulator; true (checked) when it succeeded.
bool Simulate(const std::vector<std::string>& arguments)
{
    return RunLanguageMonitor(gKitFolder, arguments);
}

// How the language monitor's start waits in the background: minimised in window
// mode, hidden with a tray icon in tray mode.
struct DisplayCase {
    const char* name;
    UINT modeCommand;
    bool (*down)(HWND);
};

bool InTray(HWND window)
{
    return !IsWindowVisible(window) && TrayIconPresent(window);
}

const DisplayCase kDisplays[] = {
    {"window", CmdWindowMode, WindowMinimised},
    {"tray", CmdTrayMode, InTray},
};

void test_handover()
{
    std::string kit = PrepareWholeKit("handover", gKitFolder);
    for (const DisplayCase& c : kDisplays) {
        if (!Simulate({"job", kit + "KR905MON.exe", kPrinter, kPort, "7", "--pages", "5"}))
            return;
        HWND window = WaitForWindow(kTitle, WindowWaitMs);
        ok(window != nullptr, "%s mode: no window of the language monitor's start\n", c.name);
        if (window == nullptr)
            return;
        HANDLE process = MonitorProcessOf(window);
        ok(process != nullptr, "monitor process not opened\n");
        // The printer's first status shown: the window's start is over.
        std::wstring line = WaitForFirstStatus(GetDlgItem(window, CtlStatusList), 10000);
        ok(!line.empty(), "%s mode: no status shown\n", c.name);
        ChooseDisplayMode(window, c.modeCommand);
        PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ok(WaitFor(c.down, window, 2000), "%s mode: the window did not go down\n", c.name);

        // A second language-monitor start hands over and ends; the window stays down.
        ok(Simulate({"start", kit + "KR905MON.exe", kPrinter, kPort, "lmex"}), "second language-monitor start\n");
        Sleep(1500);
        ok(c.down(window), "%s mode: a language-monitor start brought the window up\n", c.name);
        SaveScreenshot((std::string("handover-") + c.name + "-language-monitor-start-down").c_str());

        // The user's start (one quoted argument) hands over and ends with 1: the
        // window comes up (in tray mode without its icon).
        MonitorRun user;
        ok(StartMonitor(kit, UserStart(true), &user), "user start\n");
        DWORD code = WaitMonitorExit(&user, 10000);
        ok(code == 1, "the user's start: exit code %lu\n", code);
        EndMonitor(&user);
        ok(WaitFor(WindowUp, window, 3000),
           "%s mode: the user's start did not bring the window up (iconic %d, visible %d)\n", c.name, IsIconic(window),
           IsWindowVisible(window));
        // The icon goes once the restore has returned (which can wait for the
        // display under Wine).
        ok(WaitFor(TrayIconGone, window, 3000), "%s mode: a tray icon after the user's start\n", c.name);
        printf("handover, %s mode: the window is %sthe foreground window\n", c.name,
               GetForegroundWindow() == window ? "" : "not ");
        Sleep(500);  // painted
        SaveScreenshot((std::string("handover-") + c.name + "-user-start-window-up").c_str());

        // The job ends (the simulator reports it while the printer still prints):
        // the monitor, now the user's, stays.
        std::string error;
        ok(BenchScenario(kPort, "print 5 pages", &error), "print: %s\n", error.c_str());
        Sleep(2500);
        Simulate({"notify", kPrinter, kPort, "ended", "7"});
        DWORD waited = process != nullptr ? WaitForSingleObject(process, 10000) : WAIT_FAILED;
        ok(waited == WAIT_TIMEOUT, "%s mode: the monitor closed after the job (wait %lu)\n", c.name, waited);
        line = WaitForFirstLine(GetDlgItem(window, CtlStatusList), kJobDone, 5000);
        ok(line.compare(0, wcslen(kJobDone), kJobDone) == 0, "after the job: '%ls'\n", line.c_str());
        SaveScreenshot((std::string("handover-") + c.name + "-after-job").c_str());

        // Back to window mode for later starts of this printer.
        PostMessageW(window, WM_COMMAND, CmdWindowMode, 0);
        PostMessageW(window, MsgShutdown, 0, 0);
        if (process != nullptr) {
            code = STILL_ACTIVE;
            if (WaitForSingleObject(process, 15000) == WAIT_OBJECT_0)
                GetExitCodeProcess(process, &code);
            ok(code == 1, "exit code %lu after the shutdown\n", code);
            if (code == STILL_ACTIVE)
                TerminateProcess(process, 99);
            CloseHandle(process);
        }
        Sleep(1000);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 5) {
        printf("usage: kr905_monitor_handover_test KR905MON.exe kr905bench.exe stub-folder kit-folder\n");
        return 2;
    }
    gKitFolder = FolderArgument(argv[4]);
    if (SetUpKitPrinters(gKitFolder, {{kPrinter, kPort}})) {
        win32_test::run("name_with_spaces", test_name_with_spaces);
        win32_test::run("handover", test_handover);
    }
    std::string error;
    BenchStop(&error);
    return win32_test::finish();
}
