// The monitor's tray mode under Wine with the whole driver kit and a bench printer
// read directly: the tray icon's pop-up menu opened by the icon's right-button
// press, posted as the tray posts it and pressed for real on the tray's icon
// (Restore, About, Close chosen with the keyboard in the real menu), the
// double-click restore, the icon's presence and removal, and the tip composed from
// the printer name, the catalogue's text 4807 and the port, whole at 127
// characters and cut at 128.
//
// Wine facts this test relies on: without an X system tray, Wine's explorer keeps
// the icons in a window of its own ("Wine System Tray"); a NIM_MODIFY that
// changes nothing succeeds only while the icon of that window and id exists, which
// tells from outside whether the icon is there. The tip is read from the tray's
// tooltip once the cursor, moved there by real input, rests on the icon (WM_GETTEXT
// answers the shown text).
#include <windows.h>

#include <string>
#include <vector>

#include "bench_client.h"
#include "kit_session.h"
#include "menus.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "status_display.h"
#include "tray_popup.h"
#include "win32_test.h"

namespace {

const char kPort[] = "USB007";
const char kPrinter[] = "MonTray P";
const wchar_t kTrayText[] = L"Status Monitor on";  // the catalogue's text 4807

std::string gKitFolder;  // the driver kit's libraries, with a trailing '\\'

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

bool IconAbsent(HWND window)
{
    return !TrayIconPresent(window);
}

struct WindowSearch {
    DWORD process;
    const wchar_t* className;
    HWND owner;  // for dialogs: the owner they must have; null: any
    HWND found;
};

BOOL CALLBACK FindVisibleOfClass(HWND candidate, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    wchar_t name[32] = {};
    GetClassNameW(candidate, name, 32);
    DWORD process = 0;
    GetWindowThreadProcessId(candidate, &process);
    if (lstrcmpW(name, search->className) == 0 && IsWindowVisible(candidate) &&
        (search->process == 0 || process == search->process) &&
        (search->owner == nullptr || GetWindow(candidate, GW_OWNER) == search->owner)) {
        search->found = candidate;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of the class (of the process, or owned by `owner`),
// waited for up to timeoutMs; null when none came.
HWND WaitForClass(const wchar_t* className, DWORD process, HWND owner, DWORD timeoutMs)
{
    WindowSearch search = {process, className, owner, nullptr};
    DWORD start = GetTickCount();
    do {
        EnumWindows(FindVisibleOfClass, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr)
            return search.found;
        Sleep(100);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

DWORD ProcessOf(HWND window)
{
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    return id;
}

// Presses the icon's right button (the press opens the menu) and waits for the
// pop-up menu of the monitor's process; null when none opened.
HWND OpenTrayMenu(HWND window)
{
    PostMessageW(window, MsgTrayNotify, TrayIconId, WM_RBUTTONDOWN);
    return WaitForClass(L"#32768", ProcessOf(window), nullptr, 3000);
}

// Moves the menu's selection down with the arrow key (the menu starts without one;
// the key skips separators but stops on grayed entries) and chooses the
// selected entry with Enter. The menu: Restore, Move (grayed), Minimize (grayed),
// separator, About, separator, Close, and what the system adds (Wine: a separator
// and "About Wine").
constexpr int kRestoreDown = 1, kAboutDown = 4, kCloseDown = 5;
void ChooseInMenu(HWND menu, int downPresses)
{
    for (int i = 0; i < downPresses; ++i) {
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYUP, VK_DOWN, 0xC0000000);
    }
    Sleep(300);
    PostMessageW(menu, WM_CHAR, L'\r', 0);
}

// Starts the monitor of `printer` in window mode, waits for its first status,
// switches it to tray mode and minimises it into the tray; null on failure (the
// run is ended then).
HWND StartInTray(const std::string& kit, const std::string& printer, MonitorRun* run)
{
    KitStart start = UserKitStart(kit, printer, kPort);
    KitMonitor monitor;
    if (!StartKitMonitor(start, &monitor))
        return nullptr;
    *run = monitor.run;
    HWND window = monitor.window;
    ChooseDisplayMode(window, CmdTrayMode);
    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ok(WaitFor(WindowHidden, window, 2000), "tray mode: minimise did not hide the window\n");
    ok(WaitFor(TrayIconPresent, window, 2000), "no tray icon after the minimise\n");
    return window;
}

// Minimises the window into the tray again after a restore.
void BackToTray(HWND window)
{
    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ok(WaitFor(WindowHidden, window, 2000), "minimise did not hide the window\n");
    ok(WaitFor(TrayIconPresent, window, 2000), "no tray icon after the minimise\n");
}

// The window that shows the tray icons (explorer's, without an X system tray).
HWND TrayWindow()
{
    return FindWindowW(nullptr, L"Wine System Tray");
}

// The screen point on the first tray icon (Wine's tray window lines them up from
// the left; the monitor's is the only one); false without a tray window.
bool TrayIconPoint(POINT* point)
{
    HWND tray = TrayWindow();
    RECT client = {};
    if (tray == nullptr || !GetClientRect(tray, &client))
        return false;
    *point = POINT{GetSystemMetrics(SM_CXSMICON) / 2 + 2, (client.bottom - client.top) / 2};
    return ClientToScreen(tray, point) != FALSE;
}

// Real mouse input (SendInput), as the user gives it: a move to a screen point,
// with button flags (0 for a plain move).
void SendMouse(POINT point, DWORD buttons)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(point.x, 65536, GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = MulDiv(point.y, 65536, GetSystemMetrics(SM_CYSCREEN));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
    SendInput(1, &input, sizeof input);
    Sleep(100);
}

// Rests the cursor on the tray icon until the tray shows its tooltip (the tray
// relays real moves to it); the tooltip's text, "" when none showed.
std::wstring HoverTrayTip()
{
    POINT point = {};
    if (!TrayIconPoint(&point))
        return std::wstring();
    DWORD trayProcess = ProcessOf(TrayWindow());
    std::wstring text;
    for (int attempt = 0; attempt < 3 && text.empty(); ++attempt) {
        SendMouse(POINT{point.x + attempt, point.y}, 0);
        SendMouse(POINT{point.x + attempt + 1, point.y}, 0);
        HWND tip = WaitForClass(L"tooltips_class32", trayProcess, nullptr, 2500);
        if (tip != nullptr) {
            wchar_t buffer[512] = {};
            SendMessageTimeoutW(tip, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                                nullptr);
            text = buffer;
        }
    }
    return text;
}

void test_tray_menu()
{
    std::string kit = PrepareWholeKit("tray", gKitFolder);
    MonitorRun run;
    HWND window = StartInTray(kit, kPrinter, &run);
    if (window == nullptr)
        return;
    SaveScreenshot("tray-icon");

    // Only the press of the right button on icon 129 opens the menu.
    const struct {
        WPARAM icon;
        LPARAM mouse;
    } ignored[] = {{TrayIconId, WM_RBUTTONUP},
                   {TrayIconId, WM_LBUTTONDOWN},
                   {TrayIconId + 1, WM_RBUTTONDOWN},
                   {TrayIconId + 1, WM_LBUTTONDBLCLK}};
    for (const auto& c : ignored) {
        PostMessageW(window, MsgTrayNotify, c.icon, c.mouse);
        HWND menu = WaitForClass(L"#32768", ProcessOf(window), nullptr, 800);
        ok(menu == nullptr && WindowHidden(window), "icon %u, mouse %#lx: menu %p, visible %d\n",
           static_cast<unsigned>(c.icon), static_cast<long>(c.mouse), static_cast<void*>(menu),
           IsWindowVisible(window));
        if (menu != nullptr)
            PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    }

    // Restore: the window comes back and the icon goes at once.
    HWND menu = OpenTrayMenu(window);
    ok(menu != nullptr, "the right-button press opened no menu\n");
    if (menu != nullptr) {
        SaveScreenshot("tray-menu-open");
        ChooseInMenu(menu, kRestoreDown);
        ok(WaitFor(WindowUp, window, 2000), "Restore did not bring the window back\n");
        ok(WaitFor(IconAbsent, window, 2000), "Restore left the tray icon\n");
        SaveScreenshot("tray-menu-restored");
        BackToTray(window);
    }

    // The right button pressed on the icon for real: the tray passes the press on
    // and the menu opens. Escape closes it and changes nothing.
    POINT icon = {};
    ok(TrayIconPoint(&icon), "no tray window\n");
    SendMouse(icon, MOUSEEVENTF_RIGHTDOWN);
    SendMouse(icon, MOUSEEVENTF_RIGHTUP);
    menu = WaitForClass(L"#32768", ProcessOf(window), nullptr, 3000);
    ok(menu != nullptr, "a real right-button press on the icon opened no menu\n");
    if (menu != nullptr)
        SaveScreenshot("tray-menu-real-click");
    if (menu != nullptr) {
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        Sleep(800);
        ok(!IsWindowVisible(menu) && WindowHidden(window) && TrayIconPresent(window),
           "Escape: menu %d, window %d, icon %d\n", IsWindowVisible(menu), IsWindowVisible(window),
           TrayIconPresent(window));
    }

    // About: the about box, the window stays in the tray.
    menu = OpenTrayMenu(window);
    ok(menu != nullptr, "no menu for About\n");
    if (menu != nullptr) {
        ChooseInMenu(menu, kAboutDown);
        HWND about = WaitForClass(L"#32770", ProcessOf(window), window, 3000);
        ok(about != nullptr, "About opened no about box\n");
        if (about != nullptr) {
            SaveScreenshot("tray-menu-about");
            PostMessageW(about, WM_COMMAND, IDOK, 0);
            Sleep(500);
            ok(!IsWindow(about), "OK did not close the about box\n");
        }
        ok(TrayIconPresent(window), "About removed the tray icon\n");
    }

    // Double-click: the window comes back at once, the icon half a second later.
    PostMessageW(window, MsgTrayNotify, TrayIconId, WM_LBUTTONDBLCLK);
    ok(WaitFor(WindowUp, window, 2000), "the double-click did not restore the window\n");
    bool stillThere = TrayIconPresent(window);
    ok(WaitFor(IconAbsent, window, 2000), "the icon stays after the double-click\n");
    ok(stillThere, "the icon went at once with the double-click, not half a second later\n");
    SaveScreenshot("tray-double-click-restored");
    BackToTray(window);

    // Close: the monitor ends, and its icon with it.
    menu = OpenTrayMenu(window);
    ok(menu != nullptr, "no menu for Close\n");
    if (menu != nullptr) {
        ChooseInMenu(menu, kCloseDown);
        DWORD code = WaitMonitorExit(&run, 15000);
        ok(code == 1, "Close: exit code %lu\n", code);
        ok(!TrayIconPresent(window), "the icon outlived the monitor\n");
    }
    EndMonitor(&run);
}

void test_tray_tip()
{
    std::string kit = PrepareWholeKit("tray", gKitFolder);
    // printer + ' ' + text 4807 + '\n' + port: 127 characters for a printer name
    // of 102 characters.
    const size_t wholeLength = 127 - 1 - wcslen(kTrayText) - 1 - strlen(kPort);
    for (size_t length : {wholeLength, wholeLength + 1}) {
        std::string printer = "MonTray ";
        printer.append(length - printer.size(), 'T');
        std::string error;
        if (!BenchSpoolerAdd(printer.c_str(), kPort, "KR905 LP Driver", 0, &error)) {
            ok(false, "printer of %u characters: %s\n", static_cast<unsigned>(length), error.c_str());
            continue;
        }
        std::wstring whole = Wide(printer) + L" " + kTrayText + L"\n" + Wide(kPort);
        std::wstring expected = whole.size() <= 127 ? whole : whole.substr(0, 124) + L"...";
        MonitorRun run;
        HWND window = StartInTray(kit, printer, &run);
        if (window == nullptr)
            continue;
        std::wstring tip = HoverTrayTip();
        ok(tip == expected, "tip of a %u-character tip:\n  '%ls'\nexpected\n  '%ls'\n",
           static_cast<unsigned>(whole.size()), tip.c_str(), expected.c_str());
        SaveScreenshot(length == wholeLength ? "tray-tip-127" : "tray-tip-128-cut");
        SetCursorPos(0, 0);
        PostMessageW(window, MsgShutdown, 0, 0);
        ok(WaitMonitorExit(&run, 15000) == 1, "the monitor did not end\n");
        EndMonitor(&run);
        BenchSpoolerRemove(printer.c_str(), &error);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 5) {
        printf("usage: kr905_monitor_tray_test KR905MON.exe kr905bench.exe stub-folder kit-folder\n");
        return 2;
    }
    gKitFolder = FolderArgument(argv[4]);
    if (SetUpKitPrinters(gKitFolder, {{kPrinter, kPort}})) {
        win32_test::run("tray_menu", test_tray_menu);
        win32_test::run("tray_tip", test_tray_tip);
    }
    std::string error;
    BenchStop(&error);
    return win32_test::finish();
}
