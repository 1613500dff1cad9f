// The monitor's real main window with the whole driver kit (analyzer, catalogue,
// port library, resource library with dialog 101) and a bench printer read
// directly through the port library: the layout of the dialog, the control texts
// from the catalogue, the hidden second indicator group, the status list and its
// column title, the level text, the pop-up title on labels out, minimise and
// restore in window mode, and the shutdown. Read from outside as a user sees it,
// with a screenshot of each state.
#include <windows.h>

#include <winspool.h>

#include <string>
#include <vector>

#include "bench_client.h"
#include "kit_session.h"
#include "menus.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "status_display.h"
#include "win32_test.h"

namespace {

const char kPrinter[] = "MonWin P";
const char kPort[] = "USB005";
const wchar_t kTitle[] = L"MonWin P Status Monitor - USB005";
const wchar_t kColumn[] = L"Printer status";
const wchar_t kColumnAttention[] = L"Printer status - please check";

std::string gKitFolder;  // the driver kit's libraries, with a trailing '\\'

std::wstring ControlText(HWND window, int id)
{
    wchar_t text[256] = {};
    GetDlgItemTextW(window, id, text, 256);
    return text;
}

void CheckLayoutAndTexts(HWND window)
{
    // At 96 DPI the template's geometry stands; dialog units put it within a pixel
    // of the layout table (193, 11, 275 x 162).
    RECT list = ClientRectOfControl(window, CtlStatusList);
    auto within = [](long value, long expected) { return value >= expected - 1 && value <= expected + 1; };
    ok(within(list.left, 193) && within(list.top, 11) && within(list.right - list.left, 275) &&
           within(list.bottom - list.top, 162),
       "list at (%ld,%ld) %ld x %ld\n", list.left, list.top, list.right - list.left,
       list.bottom - list.top);
    for (int id : {1013, 1014, 1020, 1021})
        ok(!IsWindowVisible(GetDlgItem(window, id)), "control %d shown\n", id);
    ok(!IsWindowEnabled(GetDlgItem(window, CtlCancelButton)), "cancel button enabled without a job\n");
    for (int id : {int{CtlCancelButton}, 1036, 1037, 1041})
        ok(!ControlText(window, id).empty(), "control %d has no text\n", id);
    RECT rect = {}, desktop = {};
    GetWindowRect(window, &rect);
    GetWindowRect(GetDesktopWindow(), &desktop);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    ok(rect.left == (desktop.right - width) / 2 && rect.top == (desktop.bottom - height) / 2,
       "a first start is not centred: (%ld,%ld)\n", rect.left, rect.top);
}

// The menu bar's five pop-ups and their item counts (separators included), read
// inside the monitor by the analyzer's test switch.
void CheckMenuShape(const std::string& menuDump)
{
    MenuDump dump;
    if (!WaitForMenuDump(menuDump, 0, 5000, &dump)) {
        ok(false, "no menu dump in %s\n", menuDump.c_str());
        return;
    }
    std::vector<int> popups;
    bool aboutInSystemMenu = false;
    for (const MenuItemDump& item : dump.items) {
        if (item.where == "bar" && item.popup < 0)
            popups.push_back(item.subItems);
        if (item.where == "system" && item.id == CmdAbout)
            aboutInSystemMenu = true;
    }
    ok(popups == std::vector<int>({2, 5, 2, 1, 2}), "menu bar of %u pop-ups\n", static_cast<unsigned>(popups.size()));
    ok(aboutInSystemMenu, "no about entry in the system menu\n");
    const MenuItemDump* topmost = FindMenuCommand(dump, CmdTopmost);
    ok(topmost && !(topmost->state & MFS_CHECKED), "always on top marked at start\n");
}

// Starts the monitor from `kit` with its menus dumped (to `menuDump` when given);
// its window, or null (checked, the run ended) when it does not come.
HWND StartKitWindow(const std::string& kit, MonitorRun* run, std::string* menuDump = nullptr)
{
    KitStart start = UserKitStart(kit, kPrinter, kPort);
    start.firstLine = nullptr;
    start.dumpMenus = true;
    KitMonitor monitor;
    if (!StartKitMonitor(start, &monitor))
        return nullptr;
    if (menuDump != nullptr)
        *menuDump = monitor.menuDump;
    *run = monitor.run;
    return monitor.window;
}

bool Topmost(HWND window)
{
    LONG style = GetWindowLongW(window, GWL_EXSTYLE);
    return (style & WS_EX_TOPMOST) && (style & WS_EX_LAYERED);
}

bool NotTopmost(HWND window)
{
    LONG style = GetWindowLongW(window, GWL_EXSTYLE);
    return !(style & WS_EX_TOPMOST) && !(style & WS_EX_LAYERED);
}

void test_kit_window()
{
    std::string kit = PrepareWholeKit("window_kit", gKitFolder);
    std::string menuDump;
    MonitorRun run;
    HWND window = StartKitWindow(kit, &run, &menuDump);
    if (window == nullptr)
        return;
    HWND list = GetDlgItem(window, CtlStatusList);
    std::wstring line = WaitForFirstLine(list, kReady, 10000);
    ok(line == kReady, "ready printer: %ls\n", line.c_str());
    ok(ListColumnTitle(list) == kColumn, "column title %ls\n", ListColumnTitle(list).c_str());
    std::wstring level = ControlText(window, CtlLevelText);
    ok(!level.empty() && level.back() == L'%', "level text '%ls'\n", level.c_str());
    CheckLayoutAndTexts(window);
    CheckMenuShape(menuDump);
    SaveScreenshot("window-kit-ready");

    std::string error;
    ok(BenchNow(kPort, "labels out", &error), "labels out: %s\n", error.c_str());
    line = WaitForFirstLine(list, kLabelsOut, TwoCyclesMs);
    ok(line.compare(0, wcslen(kLabelsOut), kLabelsOut) == 0, "labels out: %ls\n", line.c_str());
    ok(ListColumnTitle(list) == kColumnAttention, "attention title %ls\n", ListColumnTitle(list).c_str());
    Sleep(1200);  // one more second: the picture steps
    SaveScreenshot("window-kit-labels-out");
    ok(BenchNow(kPort, "labels in", &error), "labels in: %s\n", error.c_str());

    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ok(WaitFor(WindowMinimised, window, 3000), "window mode: minimise did not minimise\n");
    PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    ok(WaitFor(WindowUp, window, 3000), "window not restored\n");

    CloseMonitor(window, &run, "kit window");
}

// A shutdown asked while a dialog or prompt of the window is open waits for it.
void CheckShutdownPutOff(HWND window, MonitorRun* run, const char* what)
{
    PostMessageW(window, MsgShutdown, 0, 0);
    ok(WaitMonitorExit(run, 1500) == STILL_ACTIVE, "the monitor ended under the %s\n", what);
}

// Once the dialog or prompt has closed, the shutdown put off runs; the monitor is
// then started again for the next steps (its window, or null when it does not come).
HWND RestartAfterPutOffShutdown(const std::string& kit, MonitorRun* run, const char* what)
{
    ok(WaitMonitorExit(run, 5000) == 1, "the shutdown put off under the %s did not run once it closed\n",
       what);
    EndMonitor(run);
    return StartKitWindow(kit, run);
}

void test_kit_modes_and_prompts()
{
    std::string kit = PrepareWholeKit("window_kit", gKitFolder);
    MonitorRun run;
    HWND window = StartKitWindow(kit, &run);
    if (window == nullptr)
        return;
    std::string error;

    // Always on top: topmost and translucent, then back.
    PostMessageW(window, WM_COMMAND, CmdTopmost, 0);
    ok(WaitFor(Topmost, window, 3000), "always on top: style %#lx\n", GetWindowLongW(window, GWL_EXSTYLE));
    SaveScreenshot("window-kit-topmost");
    PostMessageW(window, WM_COMMAND, CmdTopmost, 0);
    ok(WaitFor(NotTopmost, window, 3000), "back from on top: style %#lx\n", GetWindowLongW(window, GWL_EXSTYLE));

    // The about box; a shutdown meanwhile waits until it closes.
    PostMessageW(window, WM_COMMAND, CmdAbout, 0);
    HWND about = WaitForOwnedDialog(window, 5000);
    ok(about != nullptr, "no about box\n");
    if (about != nullptr) {
        SaveScreenshot("window-kit-about");
        CheckShutdownPutOff(window, &run, "about box");
        PostMessageW(about, WM_COMMAND, IDCANCEL, 0);
        Sleep(500);
        ok(IsWindow(about), "Escape closed the about box\n");
        PostMessageW(about, WM_COMMAND, IDOK, 0);
        ok(WaitFor(WindowGone, about, 3000), "OK did not close the about box\n");
        window = RestartAfterPutOffShutdown(kit, &run, "about box");
        if (window == nullptr)
            return;
    }

    // The cancel prompt while labels are out; a shutdown meanwhile waits until it closes.
    ok(BenchNow(kPort, "labels out", &error), "labels out: %s\n", error.c_str());
    ok(WaitFor(CancelEnabled, window, TwoCyclesMs), "the cancel button stays off\n");
    // The list shows the error behind the prompt (the window of a new start shows
    // its first status at the next one-second check).
    WaitForFirstLine(GetDlgItem(window, CtlStatusList), kLabelsOut, TwoCyclesMs);
    PostMessageW(window, WM_COMMAND, CtlCancelButton, 0);
    HWND prompt = WaitForOwnedDialog(window, 5000);
    ok(prompt != nullptr, "no cancel prompt\n");
    if (prompt != nullptr) {
        SaveScreenshot("window-kit-cancel-prompt");
        CheckShutdownPutOff(window, &run, "cancel prompt");
        PostMessageW(prompt, WM_COMMAND, IDNO, 0);
        ok(WaitFor(WindowGone, prompt, 3000), "the prompt stays\n");
        window = RestartAfterPutOffShutdown(kit, &run, "cancel prompt");
        if (window == nullptr)
            return;
    }
    ok(BenchNow(kPort, "labels in", &error), "labels in: %s\n", error.c_str());
    // The window pops up on a change to an error: let it show the ready printer first.
    std::wstring line = WaitForFirstLine(GetDlgItem(window, CtlStatusList), kReady, TwoCyclesMs);
    ok(line == kReady, "labels in: %ls\n", line.c_str());

    // Tray mode: minimising hides the window; an error brings it back.
    ChooseDisplayMode(window, CmdTrayMode);
    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ok(WaitFor(WindowHidden, window, 2000), "tray mode: minimise did not hide the window\n");
    SaveScreenshot("window-kit-tray");
    ok(BenchNow(kPort, "labels out", &error), "labels out: %s\n", error.c_str());
    bool up = WaitFor(WindowUp, window, TwoCyclesMs + 1000);
    HWND list = GetDlgItem(window, CtlStatusList);
    ok(up, "labels out did not bring the window up (visible %d, iconic %d, first line '%ls')\n",
       IsWindowVisible(window), IsIconic(window), ListItemCount(list) > 0 ? ListItemText(list, 0).c_str() : L"");
    Sleep(300);  // the window shown again paints its controls
    SaveScreenshot("window-kit-popup-from-tray");
    ok(BenchNow(kPort, "labels in", &error), "labels in: %s\n", error.c_str());

    // Closed in tray mode, started again: hidden half a second after the start.
    PostMessageW(window, MsgShutdown, 0, 0);
    ok(WaitMonitorExit(&run, 15000) == 1, "tray mode: the shutdown failed\n");
    EndMonitor(&run);
    if (!StartMonitor(kit, UserStartLine(kPrinter, kPort), &run)) {
        ok(false, "monitor did not start again\n");
        return;
    }
    window = WaitForWindow(kTitle, WindowWaitMs);
    ok(window != nullptr, "window of the second start not found\n");
    if (window != nullptr) {
        Sleep(1500);
        ok(WindowHidden(window), "a start in tray mode shows the window\n");
        SaveScreenshot("window-kit-tray-start");
        // Back to window mode for later runs.
        PostMessageW(window, WM_COMMAND, CmdWindowMode, 0);
        PostMessageW(window, MsgShutdown, 0, 0);
    }
    ok(WaitMonitorExit(&run, 15000) == 1, "the second start did not end\n");
    EndMonitor(&run);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 5) {
        printf("usage: monitor_window_kit_test KR905MON.exe kr905bench.exe stub-folder kit-folder\n");
        return 2;
    }
    gKitFolder = WindowsPath(argv[4]);
    if (gKitFolder.back() != '\\')
        gKitFolder += '\\';
    if (SetUpKitPrinters(gKitFolder, {{kPrinter, kPort}})) {
        win32_test::run("kit_window", test_kit_window);
        win32_test::run("kit_modes_and_prompts", test_kit_modes_and_prompts);
    }
    std::string error;
    BenchStop(&error);
    return win32_test::finish();
}
