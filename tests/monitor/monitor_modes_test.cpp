// Display modes on the real monitor window under Wine, with the whole driver kit
// and a bench printer read through the kit's port library: what each mode does to
// the window and the tray icon at the start and on minimise, the pop-up on an
// error (not on a notice), a mode chosen in the menu taking effect at the next
// minimise, the two-frame pictures blinking once a second, and the choices and the
// window rectangle kept at shutdown and at the end of the session. Read from
// outside as a user sees it, with a screenshot of each state.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "kit_session.h"
#include "menus.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "status_display.h"
#include "test_support.h"
#include "tray_popup.h"
#include "unique_owners.h"
#include "win32_test.h"

namespace {

constexpr DWORD StateWaitMs = 2000;
const char kPrinter[] = "MonModes P";
const wchar_t kPrinterW[] = L"MonModes P";
const char kPort[] = "USB013";
const wchar_t kTitle[] = L"MonModes P Status Monitor - USB013";
const wchar_t kCoverOpen[] = L"The printer cover is open.";
const wchar_t kCancelling[] = L"The print job is being cancelled.";

std::string gKitFolder;  // the driver kit's libraries, with a trailing '\\'

// ---- the printer's stored settings, as the kit's analyzer keeps them -----------

// WakeUpMode as stored: the start-up choice, always on top, the display mode.
struct Choices {
    DWORD startupChoice;
    DWORD topmost;
    DWORD displayMode;
};
static_assert(sizeof(Choices) == 12, "the stored choices are three 32-bit values");

// ---- the window as a user sees it -----------------------------------------------

struct Shown {
    bool visible;
    bool iconic;
    bool trayIcon;
    bool operator==(const Shown& other) const
    {
        return visible == other.visible && iconic == other.iconic && trayIcon == other.trayIcon;
    }
};
constexpr Shown Up = {true, false, false};
constexpr Shown Minimised = {true, true, false};
constexpr Shown InTray = {false, false, true};
constexpr Shown InTrayAtStart = {false, true, true};  // minimised first, then hidden

Shown ShownNow(HWND window)
{
    return Shown{IsWindowVisible(window) != FALSE, IsIconic(window) != FALSE, TrayIconPresent(window)};
}

std::string Describe(const Shown& shown)
{
    return std::string(shown.visible ? "visible" : "hidden") + (shown.iconic ? ", minimised" : "") +
           (shown.trayIcon ? ", tray icon" : ", no tray icon");
}

// Waits until the window shows as `expected`; what it showed last.
Shown WaitForShown(HWND window, const Shown& expected, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    Shown now = ShownNow(window);
    while (!(now == expected) && GetTickCount() - start < timeoutMs) {
        Sleep(100);
        now = ShownNow(window);
    }
    return now;
}

#define check_shown(window, expected, timeoutMs, what) check_shown_(__FILE__, __LINE__, window, expected, timeoutMs, what)
void check_shown_(const char* file, int line, HWND window, const Shown& expected, DWORD timeoutMs,
                  const std::string& what)
{
    Shown now = WaitForShown(window, expected, timeoutMs);
    ok_(file, line)(now == expected, "%s: %s, expected %s\n", what.c_str(), Describe(now).c_str(),
                    Describe(expected).c_str());
    Sleep(300);  // a window that just came up has painted
    SaveScreenshot(("modes-" + what).c_str());
}

bool Bench(const char* step)
{
    std::string error;
    bool done = BenchNow(kPort, step, &error);
    ok(done, "bench %s: %s\n", step, error.c_str());
    return done;
}

// ---- one monitor run --------------------------------------------------------------

// Starts the monitor with the stored `choices` for the printer after `state` (a
// bench step) and waits for the first line the printer's state gives.
bool StartSession(const Choices& choices, KitMonitor* session, const char* state = nullptr,
                  const wchar_t* firstLine = kReady)
{
    std::string error;
    BenchScenario(kPort, "recover; idle", &error);
    if (state != nullptr)
        BenchNow(kPort, state, &error);
    if (!WriteMonitorSetting(kPrinterW, kDisplayChoicesKey, &choices, sizeof choices)) {
        ok(false, "choices not stored\n");
        return false;
    }
    KitStart start = UserKitStart(PrepareWholeKit("modes", gKitFolder), kPrinter, kPort);
    start.firstLine = firstLine;
    start.wholeLine = false;
    start.dumpMenus = true;
    return StartKitMonitor(start, session);
}

// Ends the run with `message` (MsgShutdown posted, or WM_QUERYENDSESSION sent, whose
// answer lands in `answer`, then WM_ENDSESSION as the session ends); whether the
// monitor ended with exit code 1.
bool EndSession(KitMonitor* session, UINT message = MsgShutdown, LRESULT* answer = nullptr)
{
    if (message == WM_QUERYENDSESSION) {
        DWORD_PTR result = 0;
        bool answered = SendMessageTimeoutW(session->window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 10000,
                                            &result) != 0;
        ok(answered, "no answer to the end of the session\n");
        if (answer != nullptr)
            *answer = static_cast<LRESULT>(result);
        if (answered && result != FALSE)
            SendMessageTimeoutW(session->window, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 10000, &result);
    } else {
        PostMessageW(session->window, message, 0, 0);
    }
    DWORD code = WaitMonitorExit(&session->run, 15000);
    ok(code == 1, "exit code %lu\n", code);
    EndMonitor(&session->run);
    return code == 1;
}

// The display mode that carries the radio mark in a menu dump taken after now; 0
// when none or more than one do.
UINT MarkedMode(const KitMonitor& session)
{
    MenuDump dump;
    unsigned after = 0;
    if (ReadMenuDump(session.menuDump, &dump))
        after = dump.number;
    if (!WaitForMenuDump(session.menuDump, after, 5000, &dump))
        return 0;
    UINT marked = 0;
    for (UINT id : {CmdWindowMode, CmdTaskbarMode, CmdTrayMode}) {
        const MenuItemDump* item = FindMenuCommand(dump, id);
        if (item != nullptr && (item->state & MFS_CHECKED)) {
            if (marked != 0 || !(item->type & MFT_RADIOCHECK))
                return 0;
            marked = id;
        }
    }
    return marked;
}

// ---- tests ------------------------------------------------------------------------------

// Each display mode stored before the start: the window at the start (a tray start
// is minimised, then hidden half a second later with its icon in the tray), the
// pop-up on labels out from there, the minimise, a notice that leaves the window
// down, and labels out bringing it up again (in tray mode without its icon).
void test_display_modes()
{
    const struct {
        const char* name;
        UINT mode;
        Shown atStart;
        Shown minimised;
    } cases[] = {
        {"window", CmdWindowMode, Up, Minimised},
        {"taskbar", CmdTaskbarMode, Minimised, Minimised},
        {"tray", CmdTrayMode, InTrayAtStart, InTray},
    };
    for (const auto& c : cases) {
        ForgetMonitorSettings(kPrinterW);
        KitMonitor session;
        if (!StartSession(Choices{CmdStartupOff, 0, c.mode}, &session))
            continue;
        std::string name = c.name;
        HWND window = session.window;
        Sleep(1000);  // the tray start hides the window after half a second
        check_shown(window, c.atStart, StateWaitMs, name + "-start");
        ok(MarkedMode(session) == c.mode, "%s: radio mark not on %u\n", c.name, c.mode);

        Bench("labels out");
        check_shown(window, Up, TwoCyclesMs + 1000, name + "-error-from-start");
        Bench("labels in");
        WaitForFirstLine(session.list, kReady, TwoCyclesMs);

        PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        check_shown(window, c.minimised, StateWaitMs, name + "-minimised");

        // A job cancelled at the printer: printing, then cancelling (a notice) stand
        // first in the list; neither raises the window.
        std::string error;
        ok(BenchScenario(kPort, "cancel takes 4s; start 20 pages at 1 page/s; wait 1.5s; cancel", &error),
           "%s: cancel scenario: %s\n", c.name, error.c_str());
        std::wstring line = WaitForFirstLine(session.list, kCancelling, 5000);
        ok(line.compare(0, wcslen(kCancelling), kCancelling) == 0, "%s: no notice: %ls\n", c.name, line.c_str());
        Sleep(1500);  // the next check of the status has run
        check_shown(window, c.minimised, 0, name + "-notice");
        line = WaitForFirstLine(session.list, kReady, 6000);
        ok(line == kReady, "%s: after the cancel: %ls\n", c.name, line.c_str());

        Bench("labels out");
        check_shown(window, Up, TwoCyclesMs + 1000, name + "-error-from-minimised");
        Bench("labels in");
        EndSession(&session);
    }
    ForgetMonitorSettings(kPrinterW);
}

// Labels out while a job prints (the first entry an error, a line with the job's
// labels after it): the window comes up once when the error appears. Put down by
// the user (in tray mode hidden with its icon) it stays down while the error
// stays, and the line the user selected stays selected, while the list follows
// the job's labels in place.
void test_error_during_job()
{
    const struct {
        const char* name;
        UINT mode;
        Shown down;
    } cases[] = {
        {"window", CmdWindowMode, Minimised},
        {"tray", CmdTrayMode, InTray},
    };
    for (const auto& c : cases) {
        ForgetMonitorSettings(kPrinterW);
        KitMonitor session;
        if (!StartSession(Choices{CmdStartupOff, 0, c.mode}, &session))
            continue;
        std::string name = std::string("job-error-") + c.name;
        HWND window = session.window;
        std::string error;
        ok(BenchScenario(kPort, "start 40 pages at 1 page/s; wait 2.5s; labels out", &error), "%s: job: %s\n", c.name,
           error.c_str());
        std::wstring line = WaitForFirstLine(session.list, kLabelsOut, 6000);
        ok(line.compare(0, wcslen(kLabelsOut), kLabelsOut) == 0, "%s: first line %ls\n", c.name, line.c_str());
        check_shown(window, Up, TwoCyclesMs, name + "-up");
        int lines = ListItemCount(session.list);
        std::wstring labelsLine = lines > 1 ? ListItemText(session.list, lines - 1) : L"";
        ok(lines > 1 && labelsLine.find(L"(label ") != std::wstring::npos, "%s: %d lines, the last %ls\n", c.name,
           lines, labelsLine.c_str());

        // The user selects the job's line and puts the window down.
        ok(SetListItemState(session.list, lines - 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED),
           "%s: line selected\n", c.name);
        PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        check_shown(window, c.down, StateWaitMs, name + "-put-down");
        Sleep(3 * 1000 + 500);  // three more checks of the same error
        check_shown(window, c.down, 0, name + "-stays-down");
        UINT state = static_cast<UINT>(SendMessageW(session.list, LVM_GETITEMSTATE, lines - 1, LVIS_SELECTED));
        ok(state == LVIS_SELECTED && ListItemCount(session.list) == lines, "%s: selection state %#x, %d lines\n",
           c.name, state, ListItemCount(session.list));
        ok(ListItemText(session.list, lines - 1).find(L"(label ") != std::wstring::npos, "%s: the labels' line %ls\n",
           c.name, ListItemText(session.list, lines - 1).c_str());
        // Brought back by the user (the tray menu's Restore in tray mode): the line
        // is still the selected one.
        PostMessageW(window, c.mode == CmdTrayMode ? WM_COMMAND : WM_SYSCOMMAND, SC_RESTORE, 0);
        check_shown(window, Up, StateWaitMs, name + "-restored");
        state = static_cast<UINT>(SendMessageW(session.list, LVM_GETITEMSTATE, lines - 1, LVIS_SELECTED));
        ok(state == LVIS_SELECTED, "%s: selection state %#x after the restore\n", c.name, state);
        Bench("labels in");
        Bench("cancel");  // the job, so the next case starts at ready
        line = WaitForFirstLine(session.list, kReady, 10000);
        ok(line == kReady, "%s: after the job: %ls\n", c.name, line.c_str());
        EndSession(&session);
    }
    ForgetMonitorSettings(kPrinterW);
}

// A printer already out of labels when the monitor starts brings the window up in
// every display mode, a tray start without its icon.
void test_error_at_start()
{
    for (UINT mode : {CmdWindowMode, CmdTaskbarMode, CmdTrayMode}) {
        KitMonitor session;
        if (!StartSession(Choices{CmdStartupOff, 0, mode}, &session, "labels out", kLabelsOut))
            continue;
        check_shown(session.window, Up, TwoCyclesMs, "error-at-start-" + std::to_string(mode));
        Sleep(1000);  // and it stays up
        check_shown(session.window, Up, 0, "error-at-start-" + std::to_string(mode) + "-later");
        EndSession(&session);
    }
    ForgetMonitorSettings(kPrinterW);
}

// A window that a start minimised comes up for the user's first restore: from the
// taskbar (the system menu's Restore) and from the tray (a double-click on the
// icon, which goes half a second later).
void test_restore_after_start()
{
    const struct {
        const char* name;
        UINT mode;
        Shown atStart;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {
        {"taskbar", CmdTaskbarMode, Minimised, WM_SYSCOMMAND, SC_RESTORE, 0},
        {"tray", CmdTrayMode, InTrayAtStart, MsgTrayNotify, TrayIconId, WM_LBUTTONDBLCLK},
    };
    for (const auto& c : cases) {
        KitMonitor session;
        if (!StartSession(Choices{CmdStartupOff, 0, c.mode}, &session))
            continue;
        std::string name = std::string("restore-after-start-") + c.name;
        check_shown(session.window, c.atStart, StateWaitMs, name);
        PostMessageW(session.window, c.message, c.wParam, c.lParam);
        check_shown(session.window, Up, StateWaitMs, name + "-restored");
        EndSession(&session);
    }
    ForgetMonitorSettings(kPrinterW);
}

// The tray icon goes when an error or a user's second start brings up a window
// hidden in the tray, also when another display mode was chosen meanwhile: the
// icon follows the window.
void test_up_after_mode_change()
{
    const struct {
        const char* name;
        bool secondStart;  // else labels out
    } cases[] = {{"error", false}, {"second-start", true}};
    for (const auto& c : cases) {
        KitMonitor session;
        if (!StartSession(Choices{CmdStartupOff, 0, CmdTrayMode}, &session))
            continue;
        HWND window = session.window;
        std::string name = std::string("up-after-change-") + c.name;
        check_shown(window, InTrayAtStart, StateWaitMs, name + "-start");
        PostMessageW(window, WM_COMMAND, CmdWindowMode, 0);
        Sleep(400);
        check_shown(window, InTrayAtStart, 0, name + "-chosen");
        if (c.secondStart) {
            MonitorRun second;
            bool started = StartMonitor(session.kit, UserStartLine(kPrinter, kPort), &second);
            DWORD code = WaitMonitorExit(&second, 10000);
            ok(started && code == 1, "%s: the second start gave %lu\n", c.name, code);
            EndMonitor(&second);
        } else {
            Bench("labels out");
        }
        check_shown(window, Up, TwoCyclesMs + 1000, name + "-up");
        Bench("labels in");
        EndSession(&session);
    }
    ForgetMonitorSettings(kPrinterW);
}

// A display mode chosen in the menu changes the choice and the radio mark only;
// the window follows at the next minimise. The shutdown keeps the choices made and
// the rectangle of the window as the user moved it.
void test_mode_change()
{
    enum Action { Command, SysCommand, Move };
    const struct {
        const char* name;
        Action action;
        UINT id;
        Shown shown;
        UINT marked;
    } steps[] = {
        {"menu-tray-while-up", Command, CmdTrayMode, Up, CmdTrayMode},
        {"minimise-to-tray", SysCommand, SC_MINIMIZE, InTray, CmdTrayMode},
        {"menu-taskbar-while-in-tray", Command, CmdTaskbarMode, InTray, CmdTaskbarMode},
        {"tray-menu-restore", Command, SC_RESTORE, Up, CmdTaskbarMode},
        {"minimise-to-taskbar", SysCommand, SC_MINIMIZE, Minimised, CmdTaskbarMode},
        {"menu-window-while-minimised", Command, CmdWindowMode, Minimised, CmdWindowMode},
        {"restore", SysCommand, SC_RESTORE, Up, CmdWindowMode},
        {"menu-taskbar-while-up", Command, CmdTaskbarMode, Up, CmdTaskbarMode},
        {"always-on-top", Command, CmdTopmost, Up, CmdTaskbarMode},
        {"moved", Move, 0, Up, CmdTaskbarMode},
    };
    ForgetMonitorSettings(kPrinterW);
    KitMonitor session;
    if (!StartSession(Choices{CmdStartupOff, 0, CmdWindowMode}, &session))
        return;
    HWND window = session.window;
    check_shown(window, Up, StateWaitMs, "change-start");
    for (const auto& step : steps) {
        if (step.action == Command)
            PostMessageW(window, WM_COMMAND, step.id, 0);
        else if (step.action == SysCommand)
            PostMessageW(window, WM_SYSCOMMAND, step.id, 0);
        else
            SetWindowPos(window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Sleep(400);
        check_shown(window, step.shown, StateWaitMs, std::string("change-") + step.name);
        UINT marked = MarkedMode(session);
        ok(marked == step.marked, "%s: radio mark on %u, expected %u\n", step.name, marked, step.marked);
    }
    RECT moved = {};
    GetWindowRect(window, &moved);
    ok(moved.left == 40 && moved.top == 30, "window at (%ld,%ld), not moved\n", moved.left, moved.top);
    if (!EndSession(&session))
        return;
    Choices saved = {};
    ok(ReadMonitorSetting(kPrinterW, kDisplayChoicesKey, &saved, sizeof saved) &&
           saved.startupChoice == CmdStartupOff && saved.topmost == CmdTopmost && saved.displayMode == CmdTaskbarMode,
       "choices saved %lu %lu %lu\n", saved.startupChoice, saved.topmost, saved.displayMode);
    RECT rect = {};
    ok(ReadMonitorSetting(kPrinterW, kWindowRectanglesKey, &rect, sizeof rect) && EqualRect(&rect, &moved),
       "rectangle saved (%ld,%ld)-(%ld,%ld)\n", rect.left, rect.top, rect.right, rect.bottom);
    ForgetMonitorSettings(kPrinterW);
}

// The end of the session ends the monitor as its shutdown does: the choices made
// and the window's rectangle are kept (the rectangle saved before stays while the
// window is minimised; hidden in the tray it is not minimised), and the monitor
// lets the session end.
void test_end_of_session()
{
    const struct {
        const char* name;
        UINT modeFirst;   // chosen before the minimise (0: none)
        bool minimise;
        UINT modeChosen;  // chosen last: the choice alone, the window stays
        Shown shown;
        bool keepsEarlier;
    } cases[] = {
        {"up", 0, false, CmdTaskbarMode, Up, false},
        {"minimised", 0, true, CmdTrayMode, Minimised, true},
        {"in-tray", CmdTrayMode, true, CmdWindowMode, InTray, false},
    };
    ForgetMonitorSettings(kPrinterW);
    RECT kept = {};  // the rectangle saved by the run before
    LONG shift = 0;
    for (const auto& c : cases) {
        KitMonitor session;
        if (!StartSession(Choices{CmdStartupOff, 0, CmdWindowMode}, &session))
            continue;
        HWND window = session.window;
        shift += 40;
        SetWindowPos(window, nullptr, 30 + shift, 20 + shift, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Sleep(200);
        RECT moved = {};
        GetWindowRect(window, &moved);
        // Each step acts through a message it posts in turn: let it act before the next.
        if (c.modeFirst != 0) {
            PostMessageW(window, WM_COMMAND, c.modeFirst, 0);
            Sleep(300);
        }
        if (c.minimise) {
            PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            Sleep(300);
        }
        PostMessageW(window, WM_COMMAND, c.modeChosen, 0);
        check_shown(window, c.shown, StateWaitMs, std::string("end-of-session-") + c.name);
        LRESULT answer = 0;
        if (!EndSession(&session, WM_QUERYENDSESSION, &answer))
            continue;
        ok(answer != FALSE, "%s: the monitor held up the end of the session\n", c.name);
        ok(!TrayIconPresent(window), "%s: the tray icon outlives the monitor\n", c.name);
        Choices saved = {};
        ok(ReadMonitorSetting(kPrinterW, kDisplayChoicesKey, &saved, sizeof saved) &&
               saved.displayMode == c.modeChosen && saved.topmost == 0 && saved.startupChoice == CmdStartupOff,
           "%s: choices saved %lu %lu %lu\n", c.name, saved.startupChoice, saved.topmost, saved.displayMode);
        RECT rect = {};
        const RECT& expected = c.keepsEarlier ? kept : moved;
        bool read = ReadMonitorSetting(kPrinterW, kWindowRectanglesKey, &rect, sizeof rect);
        ok(read && EqualRect(&rect, &expected),
           "%s: rectangle saved (%d) (%ld,%ld)-(%ld,%ld), expected (%ld,%ld)-(%ld,%ld)\n", c.name, read, rect.left,
           rect.top, rect.right, rect.bottom, expected.left, expected.top, expected.right, expected.bottom);
        kept = rect;
    }
    ForgetMonitorSettings(kPrinterW);
}

// The pictures of states with two frames alternate once a second on the window;
// a one-frame state's picture stands still. Told by the picture control's pixels
// taken from the screen over a few seconds, compared with each other.
void test_picture_blinks()
{
    const struct {
        const char* name;
        const char* step;
        const wchar_t* line;
        size_t frames;
    } cases[] = {
        {"labels-out", "labels out", kLabelsOut, 2},
        {"cover-open", "cover open", kCoverOpen, 2},
        {"ready", nullptr, kReady, 1},
    };
    ForgetMonitorSettings(kPrinterW);
    KitMonitor session;
    if (!StartSession(Choices{CmdStartupOff, 0, CmdWindowMode}, &session))
        return;
    HWND picture = GetDlgItem(session.window, CtlPicture);
    for (const auto& c : cases) {
        Bench("recover");
        if (c.step != nullptr)
            Bench(c.step);
        std::wstring line = WaitForFirstLine(session.list, c.line, TwoCyclesMs);
        ok(line.compare(0, wcslen(c.line), c.line) == 0, "%s: %ls\n", c.name, line.c_str());
        Sleep(1500);  // the picture of the state is up

        // Samples every 100 ms for 5 s: the distinct images seen, and the changes
        // from one image to another.
        RECT rect = {};
        GetWindowRect(picture, &rect);
        std::vector<std::vector<uint32_t>> images;
        std::vector<size_t> seen;
        size_t changes = 0, last = 0;
        DWORD start = GetTickCount();
        while (GetTickCount() - start < 5000) {
            std::vector<uint32_t> pixels = ScreenPixels(rect);
            auto found = std::find(images.begin(), images.end(), pixels);
            size_t index = static_cast<size_t>(found - images.begin());
            if (found == images.end()) {
                images.push_back(pixels);
                SaveScreenshot(("modes-blink-" + std::string(c.name) + "-frame" + std::to_string(index + 1)).c_str());
            }
            if (!seen.empty() && index != last)
                ++changes;
            seen.push_back(index);
            last = index;
            Sleep(100);
        }
        ok(!images.empty() && !images.front().empty(), "%s: the picture could not be read\n", c.name);
        ok(images.size() == c.frames, "%s: %u distinct pictures, expected %u\n", c.name,
           static_cast<unsigned>(images.size()), static_cast<unsigned>(c.frames));
        if (c.frames == 2)  // about one change a second
            ok(changes >= 3 && changes <= 7, "%s: %u changes in 5 s\n", c.name, static_cast<unsigned>(changes));
    }
    EndSession(&session);
    ForgetMonitorSettings(kPrinterW);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 5) {
        printf("usage: kr905_monitor_modes_test KR905MON.exe kr905bench.exe stub-folder kit-folder [test]\n");
        return 2;
    }
    gKitFolder = FolderArgument(argv[4]);
    const char* only = argc > 5 ? argv[5] : nullptr;  // one test by its name, else all
    const struct {
        const char* name;
        void (*test)();
    } tests[] = {{"display_modes", test_display_modes},
                 {"error_at_start", test_error_at_start},
                 {"restore_after_start", test_restore_after_start},
                 {"up_after_mode_change", test_up_after_mode_change},
                 {"mode_change", test_mode_change},
                 {"end_of_session", test_end_of_session},
                 {"picture_blinks", test_picture_blinks},
                 {"error_during_job", test_error_during_job}};
    if (SetUpKitPrinters(gKitFolder, {{kPrinter, kPort}}))
        for (const auto& test : tests)
            if (only == nullptr || strcmp(only, test.name) == 0)
                win32_test::run(test.name, test.test);
    std::string error;
    BenchStop(&error);
    return win32_test::finish();
}
