// The monitor's end on the real window under Wine, with the whole driver kit and
// a bench printer read through the kit's port library: what a start that stopped
// early leaves of the user's stored settings when its window is closed, a logoff
// that another program cancels after the monitor agreed to it, and a shutdown
// asked for while a prompt or dialog of the window is open.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "kit_session.h"
#include "menus.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "status_display.h"
#include "win32_test.h"

namespace {

constexpr DWORD ExitWaitMs = 15000;
const char kPrinter[] = "MonShutdown P";
const wchar_t kPrinterW[] = L"MonShutdown P";
const char kPort[] = "USB014";
const wchar_t kTitle[] = L"MonShutdown P Status Monitor - USB014";

std::string gKitFolder;  // the driver kit's libraries, with a trailing '\\'

// WakeUpMode as stored: the start-up choice, always on top, the display mode.
struct Choices {
    DWORD startupChoice;
    DWORD topmost;
    DWORD displayMode;
};

struct ProcessWindow {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindProcessDialog(HWND candidate, LPARAM context)
{
    auto* search = reinterpret_cast<ProcessWindow*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(candidate, &process);
    wchar_t name[16] = {};
    GetClassNameW(candidate, name, 16);
    if (process == search->process && lstrcmpW(name, L"#32770") == 0 && IsWindowVisible(candidate) &&
        GetWindow(candidate, GW_OWNER) == nullptr) {
        search->found = candidate;
        return FALSE;
    }
    return TRUE;
}

// The visible main dialog of a process, whatever its title; null when none came.
HWND WaitForProcessWindow(DWORD process, DWORD timeoutMs)
{
    ProcessWindow search = {process, nullptr};
    DWORD start = GetTickCount();
    do {
        EnumWindows(FindProcessDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr)
            return search.found;
        Sleep(100);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

// ---- ways to stop a start early ---------------------------------------------------

// The driver folder's resource library replaced by the stub one without icon
// 129; the kit's own library is put back by RestoreResources.
std::string ResourcesInDriverFolder()
{
    std::string folder = DriverFolder(kPrinter);
    return folder.empty() ? std::string() : folder + "KR905RS.dll";
}

bool RemoveIcon129()
{
    std::string target = ResourcesInDriverFolder();
    return !target.empty() && CopyFileA((gPaths.stubs + "stub_resources_noicon.dll").c_str(), target.c_str(), FALSE);
}

void RestoreResources()
{
    ok(CopyFileA((gKitFolder + "KR905RS.dll").c_str(), ResourcesInDriverFolder().c_str(), FALSE),
       "the kit's resource library not put back\n");
}

// ---- tests --------------------------------------------------------------------------

// A start that stops early (the class icon missing) leaves the stored choices and
// window rectangle as they were when its empty window is closed.
void test_unfinished_start_keeps_settings()
{
    const Choices stored = {CmdStartupOff, CmdTopmost, CmdTrayMode};
    const RECT storedRect = {123, 97, 123 + 420, 97 + 330};
    ForgetMonitorSettings(kPrinterW);
    bool written = WriteMonitorSetting(kPrinterW, kDisplayChoicesKey, &stored, sizeof stored) &&
                   WriteMonitorSetting(kPrinterW, kWindowRectanglesKey, &storedRect, sizeof storedRect);
    ok(written, "settings not stored before the start\n");
    if (!written || !RemoveIcon129()) {
        ok(false, "no resource library without icon 129\n");
        RestoreResources();
        return;
    }
    std::string kit = PrepareWholeKit("shutdown", gKitFolder);
    MonitorRun run;
    HWND window = nullptr;
    if (StartMonitor(kit, UserStartLine(kPrinter, kPort), &run))
        window = WaitForProcessWindow(run.id, WindowWaitMs);
    ok(window != nullptr, "no window of the start without icon 129\n");
    if (window != nullptr) {
        Sleep(500);  // the start has stopped where it stops
        ok(FindWindowW(nullptr, kTitle) == nullptr, "the start went on past the missing icon\n");
        SaveScreenshot("shutdown-unfinished-start");
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);  // the user closes the empty window
        DWORD code = WaitMonitorExit(&run, ExitWaitMs);
        ok(code == 1, "exit code %lu\n", code);
    }
    EndMonitor(&run);
    RestoreResources();

    Choices choices = {};
    ok(ReadMonitorSetting(kPrinterW, kDisplayChoicesKey, &choices, sizeof choices) &&
           memcmp(&choices, &stored, sizeof choices) == 0,
       "choices stored %lu %lu %lu, expected %lu %lu %lu\n", choices.startupChoice, choices.topmost,
       choices.displayMode, stored.startupChoice, stored.topmost, stored.displayMode);
    RECT rect = {};
    ok(ReadMonitorSetting(kPrinterW, kWindowRectanglesKey, &rect, sizeof rect) && EqualRect(&rect, &storedRect),
       "rectangle stored (%ld,%ld)-(%ld,%ld)\n", rect.left, rect.top, rect.right, rect.bottom);
    ForgetMonitorSettings(kPrinterW);
}

// Starts the monitor in `mode` and waits for the printer's first state (its window
// is hidden in the tray in tray mode); false (checked) when it did not come.
bool StartReady(DWORD mode, KitMonitor* monitor)
{
    const Choices stored = {CmdStartupOff, 0, mode};
    WriteMonitorSetting(kPrinterW, kDisplayChoicesKey, &stored, sizeof stored);
    std::string error;
    BenchScenario(kPort, "recover; idle", &error);
    KitStart start = UserKitStart(PrepareWholeKit("shutdown", gKitFolder), kPrinter, kPort);
    return StartKitMonitor(start, monitor);
}

// Sends a session message; whether the window answered, its answer in `answer`.
bool SendSessionMessage(HWND window, UINT message, WPARAM wParam, LRESULT* answer)
{
    DWORD_PTR result = 0;
    bool answered = SendMessageTimeoutW(window, message, wParam, 0, SMTO_ABORTIFHUNG, 10000, &result) != 0;
    if (answer != nullptr)
        *answer = static_cast<LRESULT>(result);
    return answered;
}

// The monitor agrees to end the session and saves its settings then, but ends
// only when the session does end: a logoff cancelled by another program leaves it
// running and showing the printer's state.
void test_session_end_cancelled()
{
    ForgetMonitorSettings(kPrinterW);
    KitMonitor monitor;
    if (!StartReady(CmdWindowMode, &monitor))
        return;
    HWND window = monitor.window;
    HWND list = monitor.list;
    MonitorRun& run = monitor.run;
    std::string error;
    std::wstring line;
    SetWindowPos(window, nullptr, 70, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PostMessageW(window, WM_COMMAND, CmdTaskbarMode, 0);
    Sleep(300);
    RECT moved = {};
    GetWindowRect(window, &moved);

    LRESULT answer = FALSE;
    ok(SendSessionMessage(window, WM_QUERYENDSESSION, 0, &answer) && answer != FALSE,
       "the monitor held up the end of the session\n");
    Choices saved = {};
    ok(ReadMonitorSetting(kPrinterW, kDisplayChoicesKey, &saved, sizeof saved) && saved.displayMode == CmdTaskbarMode &&
           saved.topmost == 0 && saved.startupChoice == CmdStartupOff,
       "choices saved at the query %lu %lu %lu\n", saved.startupChoice, saved.topmost, saved.displayMode);
    RECT rect = {};
    ok(ReadMonitorSetting(kPrinterW, kWindowRectanglesKey, &rect, sizeof rect) && EqualRect(&rect, &moved),
       "rectangle saved at the query (%ld,%ld)-(%ld,%ld)\n", rect.left, rect.top, rect.right, rect.bottom);
    DWORD code = WaitMonitorExit(&run, 1500);
    ok(code == STILL_ACTIVE, "the monitor ended at the query (exit code %lu)\n", code);

    // Another program refused: the session goes on, so does the monitor.
    if (code == STILL_ACTIVE) {
        ok(SendSessionMessage(window, WM_ENDSESSION, FALSE, nullptr), "no answer to the cancelled end\n");
        code = WaitMonitorExit(&run, 1500);
        ok(code == STILL_ACTIVE, "the monitor ended with the cancelled session end (exit code %lu)\n", code);
    }
    if (code == STILL_ACTIVE) {
        BenchNow(kPort, "labels out", &error);
        line = WaitForFirstLine(list, kLabelsOut, TwoCyclesMs);
        ok(line.compare(0, wcslen(kLabelsOut), kLabelsOut) == 0, "after the cancelled end: %ls\n", line.c_str());
        SaveScreenshot("shutdown-session-end-cancelled");
        // The session ends for real this time.
        ok(SendSessionMessage(window, WM_ENDSESSION, TRUE, nullptr), "no answer to the end of the session\n");
        code = WaitMonitorExit(&run, ExitWaitMs);
        ok(code == 1, "exit code %lu at the end of the session\n", code);
        ok(!IsWindow(window), "the window outlives the session\n");
    }
    EndMonitor(&run);
    BenchNow(kPort, "recover", &error);
    ForgetMonitorSettings(kPrinterW);
}

bool HiddenInTray(HWND window)
{
    return !IsWindowVisible(window) && TrayIconPresent(window);
}

// A shutdown asked for while the about box, the target command dialog or the
// 40018 prompt is open waits for it and runs once it closes: the end of a job
// (MsgShutdown), and Close in the tray's menu, which leaves the icon in the tray
// until the monitor ends.
void test_refused_shutdown_runs_later()
{
    const struct {
        const char* name;
        DWORD mode;
        UINT opens;      // the command that opens the modal window
        UINT shutdown;   // MsgShutdown, or WM_COMMAND SC_CLOSE as the tray menu sends it
        int closes;      // the button that closes the modal window
    } cases[] = {
        {"about", CmdWindowMode, CmdAbout, MsgShutdown, IDOK},
        {"target-dialog", CmdWindowMode, CmdTargetCommand, MsgShutdown, IDCANCEL},
        {"prompt-40018", CmdWindowMode, CmdPrinterCommand10, MsgShutdown, IDNO},
        {"tray-close-about", CmdTrayMode, CmdAbout, SC_CLOSE, IDOK},
    };
    ForgetMonitorSettings(kPrinterW);
    for (const auto& c : cases) {
        KitMonitor monitor;
        if (!StartReady(c.mode, &monitor))
            continue;
        HWND window = monitor.window;
        MonitorRun& run = monitor.run;
        bool tray = c.mode == CmdTrayMode;
        if (tray)
            ok(WaitFor(HiddenInTray, window, 3000), "%s: not hidden in the tray\n", c.name);
        PostMessageW(window, WM_COMMAND, c.opens, 0);
        HWND modal = WaitForOwnedDialog(window, 5000);
        ok(modal != nullptr, "%s: nothing opened\n", c.name);
        if (modal == nullptr) {
            EndMonitor(&run);
            continue;
        }
        if (c.shutdown == SC_CLOSE)
            PostMessageW(window, WM_COMMAND, SC_CLOSE, 0);
        else
            PostMessageW(window, c.shutdown, 0, 0);
        DWORD code = WaitMonitorExit(&run, 1500);
        ok(code == STILL_ACTIVE && IsWindow(modal), "%s: the monitor ended under its open window (%lu)\n", c.name,
           code);
        if (tray)
            ok(TrayIconPresent(window), "%s: the tray icon went before the monitor ends\n", c.name);
        SaveScreenshot((std::string("shutdown-refused-") + c.name + "-open").c_str());

        ok(AnswerPrompt(modal, c.closes), "%s: the window did not close\n", c.name);
        code = WaitMonitorExit(&run, ExitWaitMs);
        ok(code == 1, "%s: exit code %lu once the window closed\n", c.name, code);
        if (tray)
            ok(!TrayIconPresent(window), "%s: the tray icon outlives the monitor\n", c.name);
        SaveScreenshot((std::string("shutdown-refused-") + c.name + "-ended").c_str());
        EndMonitor(&run);
    }
    ForgetMonitorSettings(kPrinterW);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 5) {
        printf("usage: kr905_monitor_shutdown_test KR905MON.exe kr905bench.exe stub-folder kit-folder [test]\n");
        return 2;
    }
    gKitFolder = FolderArgument(argv[4]);
    const char* only = argc > 5 ? argv[5] : nullptr;  // one test by its name, else all
    const struct {
        const char* name;
        void (*test)();
    } tests[] = {{"unfinished_start_keeps_settings", test_unfinished_start_keeps_settings},
                 {"session_end_cancelled", test_session_end_cancelled},
                 {"refused_shutdown_runs_later", test_refused_shutdown_runs_later}};
    if (SetUpKitPrinters(gKitFolder, {{kPrinter, kPort}}))
        for (const auto& test : tests)
            if (only == nullptr || strcmp(only, test.name) == 0)
                win32_test::run(test.name, test.test);
    std::string error;
    BenchStop(&error);
    return win32_test::finish();
}
