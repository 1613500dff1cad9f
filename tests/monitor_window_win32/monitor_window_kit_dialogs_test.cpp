// The monitor's real main window with the whole driver kit and a bench printer,
// read from outside as a user sees it, with a screenshot of each state:
//   dpi      the window, its controls, its icons and the target command dialog at
//            96, 120 and 144 DPI (Wine's LogPixels, read by each new process);
//   dialogs  the menus as the analyzer's test switch dumps them (pop-ups, system
//            menu, radio marks, the always-on-top mark), the target command dialog
//            end to end against the bench's request log, help through a stand-in
//            viewer in the system folder that logs what it is asked (one beside
//            the program is never loaded), the resource library mapped as data,
//            and the window placement kept by the analyzer.
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_client.h"
#include "kit_session.h"
#include "menus.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "service_fixture.h"
#include "status_display.h"
#include "test_support.h"
#include "win32_test.h"
#include "window_tables.h"

namespace {

constexpr UINT WineAboutCommand = 0xF141;  // Wine's "About Wine" system menu entry
constexpr UINT KeyF1Message = 0x004D;  // WM_KEYF1: F1 pressed, before it becomes WM_HELP
constexpr DWORD BlocksWaitMs = 5000;
const char kPrinter[] = "MonDlg P";
const wchar_t kPrinterW[] = L"MonDlg P";
const char kPort[] = "USB006";
const wchar_t kTitle[] = L"MonDlg P Status Monitor - USB006";

std::string gKitFolder;    // the driver kit's libraries, with a trailing '\\'
std::string gViewer;       // folder of the stand-in help viewers
std::string gHostProgram;  // KR905HOST.exe

// ---- set-up and the running monitor -------------------------------------------

// The window rectangle the analyzer keeps for the printer.
bool ReadSavedRect(RECT* rect)
{
    return ReadMonitorSetting(kPrinterW, kWindowRectanglesKey, rect, sizeof(*rect));
}

// Wine prefers its own help viewer to a file of the same name, unless told
// otherwise for the monitor's program name.
void PreferViewerFile(bool prefer)
{
    UniqueKey overrides;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\KR905MON.exe\\DllOverrides", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, overrides.put(), nullptr) != ERROR_SUCCESS)
        return;
    const wchar_t order[] = L"native,builtin";
    if (prefer)
        RegSetValueExW(overrides.get(), L"hhctrl.ocx", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof(order));
    else
        RegDeleteValueW(overrides.get(), L"hhctrl.ocx");
}

// The system folder's hhctrl.ocx, and where Wine's own is kept while a stand-in
// takes its place.
std::string SystemViewer()
{
    char directory[MAX_PATH] = {};
    GetSystemDirectoryA(directory, MAX_PATH);
    return std::string(directory) + "\\hhctrl.ocx";
}

// Puts stand-in `viewer` (null: Wine's own again) in the system folder.
bool InstallSystemViewer(const char* viewer)
{
    std::string installed = SystemViewer(), own = installed + ".own";
    if (viewer == nullptr)
        return GetFileAttributesA(own.c_str()) == INVALID_FILE_ATTRIBUTES ||
               MoveFileExA(own.c_str(), installed.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (GetFileAttributesA(own.c_str()) == INVALID_FILE_ATTRIBUTES && !CopyFileA(installed.c_str(), own.c_str(), TRUE))
        return false;
    return CopyFileA((gViewer + viewer).c_str(), installed.c_str(), FALSE) != 0;
}

enum class ViewerPlace { System, BesideProgram };

// Where the help viewer stand-in of a kit folder logs what it was asked to show.
std::string HelpLog(const std::string& kit)
{
    return kit + "help.log";
}

// Starts the monitor in kit folder `name` (with `viewer`, a stand-in hhctrl.ocx, in
// the system folder or beside the program, when given) and waits for the ready
// printer in its list.
bool StartDialogsMonitor(const char* name, KitMonitor* monitor, const char* viewer = nullptr,
                         ViewerPlace place = ViewerPlace::System)
{
    KitStart start = UserKitStart(PrepareWholeKit(name, gKitFolder), kPrinter, kPort);
    std::string viewerCopy = start.kit + "hhctrl.ocx";
    DeleteFileA(viewerCopy.c_str());
    bool installed = place == ViewerPlace::BesideProgram
                         ? InstallSystemViewer(nullptr) &&
                               (viewer == nullptr || CopyFileA((gViewer + viewer).c_str(), viewerCopy.c_str(), FALSE))
                         : InstallSystemViewer(viewer);
    if (!installed) {
        ok(false, "stand-in viewer %s not in place: error %lu\n", viewer ? viewer : "(none)", GetLastError());
        return false;
    }
    PreferViewerFile(viewer != nullptr);
    std::string helpLog = HelpLog(start.kit);
    DeleteFileA(helpLog.c_str());
    start.dumpMenus = true;
    start.settings = {"KR905_TEST_HELP_LOG=" + helpLog};
    return StartKitMonitor(start, monitor);
}

void StopKitMonitor(KitMonitor* monitor)
{
    DWORD code = CloseKitMonitor(monitor);
    ok(code == 1, "exit code %lu\n", code);
}

// A visible top-level window of class `className` made by the monitor's UI thread
// (a dialog, a message box, a pop-up menu), none of `except`; null when none came.
struct ThreadSearch {
    const wchar_t* className;
    std::vector<HWND> except;
    HWND found;
};

BOOL CALLBACK MatchThreadWindow(HWND candidate, LPARAM context)
{
    auto* search = reinterpret_cast<ThreadSearch*>(context);
    wchar_t name[32] = {};
    GetClassNameW(candidate, name, 32);
    bool excepted = false;
    for (HWND window : search->except)
        excepted = excepted || window == candidate;
    if (!excepted && lstrcmpW(name, search->className) == 0 && IsWindowVisible(candidate)) {
        search->found = candidate;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForMonitorWindow(HWND window, const wchar_t* className, DWORD timeoutMs,
                          const std::vector<HWND>& except = {})
{
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    ThreadSearch search = {className, except, nullptr};
    DWORD start = GetTickCount();
    for (;;) {
        EnumThreadWindows(thread, MatchThreadWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || GetTickCount() - start >= timeoutMs)
            return search.found;
        Sleep(100);
    }
}

RECT WindowRect(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

// ---- DPI ----------------------------------------------------------------------

bool SetScreenDpi(DWORD dpi)
{
    UniqueKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_SET_VALUE, key.put()) ==
               ERROR_SUCCESS &&
           RegSetValueExW(key.get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi)) ==
               ERROR_SUCCESS;
}

// The window size ApplyLayout gives a client size at `dpi`: the frame for the
// client at 96-DPI size, as the window's own process measures it, then scaled.
SIZE ScaledWindowSize(HWND window, int width, int height, int dpi)
{
    typedef BOOL(WINAPI * AdjustForDpiFn)(RECT*, DWORD, BOOL, DWORD, UINT);
    static auto adjust = reinterpret_cast<AdjustForDpiFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    RECT frame = {0, 0, width, height};
    if (adjust != nullptr)
        adjust(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE, 0, static_cast<UINT>(dpi));
    return SIZE{MulDiv(frame.right - frame.left, dpi, 96), MulDiv(frame.bottom - frame.top, dpi, 96)};
}

#define check_layout(w, l, d) check_layout_(__FILE__, __LINE__, w, l, d)
void check_layout_(const char* file, int line, HWND window, const LayoutTable& layout, int dpi)
{
    if (dpi != 96) {
        SIZE expected = ScaledWindowSize(window, layout.width, layout.height, dpi);
        RECT outer = WindowRect(window);
        ok_(file, line)(outer.right - outer.left == expected.cx && outer.bottom - outer.top == expected.cy,
                        "%d DPI: window %ld x %ld, expected %ld x %ld\n", dpi, outer.right - outer.left,
                        outer.bottom - outer.top, expected.cx, expected.cy);
    }
    // At 96 DPI the template's geometry (dialog units) stands, within a pixel.
    long slack = dpi == 96 ? 1 : 0;
    auto within = [slack](long value, long expected) { return value >= expected - slack && value <= expected + slack; };
    for (uint32_t i = 0; i < layout.count; ++i) {
        const LayoutControl& control = layout.controls[i];
        RECT rect = ClientRectOfControl(window, control.controlId);
        long x = MulDiv(control.x, dpi, 96), y = MulDiv(control.y, dpi, 96);
        // Icon controls take the size of their icon: half of its natural 32 pixels, scaled.
        long width = control.icon ? MulDiv(32, dpi, 192) : MulDiv(control.width, dpi, 96);
        long height = control.icon ? MulDiv(32, dpi, 192) : MulDiv(control.height, dpi, 96);
        ok_(file, line)(within(rect.left, x) && within(rect.top, y) && within(rect.right - rect.left, width) &&
                            within(rect.bottom - rect.top, height),
                        "%d DPI: control %d at (%ld,%ld) %ld x %ld, expected (%ld,%ld) %ld x %ld\n", dpi,
                        control.controlId, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, x, y,
                        width, height);
    }
}

// The pixels of a bitmap that is not selected into any device context.
std::vector<uint32_t> PixelsOf(HDC dc, HBITMAP bitmap, int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) != height)
        pixels.clear();
    return pixels;
}

// How many pixels of the picture control differ from bitmap `id` of the resource
// library scaled to `dpi` and centred in it; -1 when either cannot be read.
long PictureDifference(HWND window, WORD id, int dpi)
{
    UniqueModule resources(
        LoadLibraryExA((DriverFolder(kPrinter) + "KR905RS.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    UniqueGdiObject bitmap(resources ? LoadImageW(resources.get(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0)
                                     : nullptr);
    BITMAP size = {};
    HWND control = GetDlgItem(window, CtlPicture);
    RECT client = {};
    if (!bitmap || !GetObjectW(bitmap.get(), sizeof(size), &size) || !GetClientRect(control, &client))
        return -1;
    int width = MulDiv(size.bmWidth, dpi, 96), height = MulDiv(size.bmHeight, dpi, 96);
    POINT at = {(client.right - width) / 2, (client.bottom - height) / 2};
    ClientToScreen(control, &at);

    HDC screen = GetDC(nullptr);
    auto release = ScopeExit([screen] { ReleaseDC(nullptr, screen); });
    UniqueMemoryDc target(CreateCompatibleDC(screen)), source(CreateCompatibleDC(screen));
    UniqueGdiObject shown(CreateCompatibleBitmap(screen, width, height));
    UniqueGdiObject expected(CreateCompatibleBitmap(screen, width, height));
    if (!target || !source || !shown || !expected)
        return -1;
    HGDIOBJ old = SelectObject(target.get(), shown.get());
    BitBlt(target.get(), 0, 0, width, height, screen, at.x, at.y, SRCCOPY);
    SelectObject(target.get(), expected.get());
    HGDIOBJ oldSource = SelectObject(source.get(), bitmap.get());
    StretchBlt(target.get(), 0, 0, width, height, source.get(), 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
    SelectObject(source.get(), oldSource);
    SelectObject(target.get(), old);
    std::vector<uint32_t> a = PixelsOf(target.get(), static_cast<HBITMAP>(shown.get()), width, height);
    std::vector<uint32_t> b = PixelsOf(target.get(), static_cast<HBITMAP>(expected.get()), width, height);
    if (a.empty() || a.size() != b.size())
        return -1;
    long differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differing += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
    return differing;
}

void test_dpi()
{
    const struct {
        int dpi;
        int control;
        RECT expected;  // the examples every implementation must meet: left, top, width, height
    } cases[] = {
        {96, CtlStatusList, {193, 11, 275, 162}},
        {120, CtlPicture, {15, 14, 208, 101}},
        {144, CtlStatusList, {290, 17, 413, 243}},
    };
    ForgetMonitorSettings(kPrinterW);
    for (const auto& c : cases) {
        if (!SetScreenDpi(static_cast<DWORD>(c.dpi))) {
            skip("LogPixels cannot be set\n");
            return;
        }
        KitMonitor monitor;
        if (!StartDialogsMonitor("dialogs_dpi", &monitor))
            continue;
        HWND window = monitor.window;
        RECT rect = ClientRectOfControl(window, c.control);
        long slack = c.dpi == 96 ? 1 : 0;
        ok(labs(rect.left - c.expected.left) <= slack && labs(rect.top - c.expected.top) <= slack &&
               labs(rect.right - rect.left - c.expected.right) <= slack &&
               labs(rect.bottom - rect.top - c.expected.bottom) <= slack,
           "%d DPI: control %d at (%ld,%ld) %ld x %ld\n", c.dpi, c.control, rect.left, rect.top,
           rect.right - rect.left, rect.bottom - rect.top);
        check_layout(window, MainLayout, c.dpi);
        Sleep(1200);  // the picture steps once
        // The ready printer's picture (bitmap 113), scaled and centred pixel for pixel.
        long differing = PictureDifference(window, 113, c.dpi);
        ok(differing == 0, "%d DPI: %ld pixels of the picture differ\n", c.dpi, differing);
        std::string name = "dpi-" + std::to_string(c.dpi);
        SaveScreenshot(name.c_str());

        PostMessageW(window, WM_COMMAND, CmdTargetCommand, 0);
        HWND dialog = WaitForMonitorWindow(window, L"#32770", 5000, {window});
        ok(dialog != nullptr, "%d DPI: no target command dialog\n", c.dpi);
        if (dialog != nullptr) {
            check_layout(dialog, TargetCommandLayout, c.dpi);
            SaveScreenshot((name + "-target-dialog").c_str());
            PostMessageW(dialog, WM_COMMAND, 1062, 0);
            ok(WaitFor(WindowGone, dialog, 5000), "%d DPI: the dialog stays\n", c.dpi);
        }
        StopKitMonitor(&monitor);
    }
    SetScreenDpi(96);
}

// ---- menus --------------------------------------------------------------------

bool WaitForDump(const KitMonitor& monitor, unsigned after, MenuDump* dump)
{
    bool got = WaitForMenuDump(monitor.menuDump, after, 5000, dump);
    ok(got, "no menu dump after %u\n", after);
    return got;
}

// The radio group's marked command (0 when none or more than one).
UINT MarkedCommand(const MenuDump& dump, UINT first, UINT last)
{
    UINT marked = 0;
    for (UINT id = first; id <= last; ++id) {
        const MenuItemDump* item = FindMenuCommand(dump, id);
        if (item != nullptr && (item->state & MFS_CHECKED))
            marked = marked == 0 ? id : 0xFFFFFFFF;
    }
    return marked == 0xFFFFFFFF ? 0 : marked;
}

bool TopmostMarked(const MenuDump& dump)
{
    const MenuItemDump* item = FindMenuCommand(dump, CmdTopmost);
    return item != nullptr && (item->state & MFS_CHECKED);
}

void test_menus()
{
    // Stored choices: always on top, taskbar mode.
    const DWORD choices[3] = {CmdStartupOff, CmdTopmost, CmdTaskbarMode};
    ok(WriteMonitorSetting(kPrinterW, kDisplayChoicesKey, choices, sizeof(choices)), "display choices not stored\n");
    KitMonitor monitor;
    if (!StartDialogsMonitor("dialogs_menus", &monitor))
        return;
    HWND window = monitor.window;
    PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    MenuDump dump;
    if (!WaitForDump(monitor, 0, &dump)) {
        StopKitMonitor(&monitor);
        return;
    }

    // The bar: five pop-ups titled by the rows that close them, their entries in order.
    const struct {
        const wchar_t* title;
        std::vector<UINT> ids;  // 0: a separator
    } popups[] = {
        {L"&Startup", {CmdStartupOff, CmdStartupOn}},
        {L"&View", {CmdWindowMode, CmdTaskbarMode, CmdTrayMode, 0, CmdTopmost}},
        {L"&Printer", {CmdPrinterCommand10, CmdTargetCommand}},
        {L"&Maintenance", {CmdPrinterCommand13}},
        {L"&Help", {CmdHelp, CmdAbout}},
    };
    std::vector<const MenuItemDump*> bar;
    for (const MenuItemDump& item : dump.items)
        if (item.where == "bar" && item.popup < 0)
            bar.push_back(&item);
    ok(bar.size() == 5, "menu bar of %u pop-ups\n", static_cast<unsigned>(bar.size()));
    for (size_t p = 0; p < bar.size() && p < 5; ++p) {
        ok(bar[p]->text == popups[p].title, "pop-up %u titled '%ls'\n", static_cast<unsigned>(p),
           bar[p]->text.c_str());
        std::vector<UINT> ids;
        for (const MenuItemDump& item : dump.items)
            if (item.where == "bar" && item.popup == static_cast<int>(p))
                ids.push_back((item.type & MFT_SEPARATOR) ? 0 : item.id);
        ok(ids == popups[p].ids, "pop-up %u: %u entries\n", static_cast<unsigned>(p),
           static_cast<unsigned>(ids.size()));
    }

    // The system menu: Restore, Move, Minimize, separator, about, separator, Close.
    std::vector<UINT> system;
    for (const MenuItemDump& item : dump.items)
        if (item.where == "system")
            system.push_back((item.type & MFT_SEPARATOR) ? 0 : item.id);
    // Wine adds a separator and its own about entry below Close to every system menu.
    const std::vector<UINT> expected = {SC_RESTORE, SC_MOVE, SC_MINIMIZE, 0, CmdAbout, 0, SC_CLOSE};
    if (win32_test::on_wine() && system.size() == expected.size() + 2 && system.back() == WineAboutCommand)
        system.resize(expected.size());
    ok(system == expected, "system menu of %u items\n", static_cast<unsigned>(system.size()));

    // Marks at start follow the stored choices (the start-up choice follows the shortcut).
    ok(MarkedCommand(dump, CmdStartupOff, CmdStartupOn) == CmdStartupOff, "start-up mark on %u\n",
       MarkedCommand(dump, CmdStartupOff, CmdStartupOn));
    ok(MarkedCommand(dump, CmdWindowMode, CmdTrayMode) == CmdTaskbarMode, "display mark on %u\n",
       MarkedCommand(dump, CmdWindowMode, CmdTrayMode));
    ok(TopmostMarked(dump), "always on top not marked at start\n");
    // The View pop-up opened as Alt+V would, for the picture of its marks.
    PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 'v');
    HWND view = WaitForMonitorWindow(window, L"#32768", 3000);
    ok(view != nullptr, "the View pop-up did not open\n");
    SaveScreenshot("menus-view-marks");
    if (view != nullptr) {
        // Escape closes the pop-up, a second one leaves the menu bar.
        PostMessageW(view, WM_KEYDOWN, VK_ESCAPE, 0);
        ok(WaitFor(WindowHidden, view, 3000), "Escape left the View pop-up open\n");
        PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    }

    // The marks follow the commands (40009 writes the start-up shortcut, 40008
    // removes it again).
    const struct {
        UINT command, first, last;
    } marks[] = {{CmdWindowMode, CmdWindowMode, CmdTrayMode},
                 {CmdTaskbarMode, CmdWindowMode, CmdTrayMode},
                 {CmdWindowMode, CmdWindowMode, CmdTrayMode},
                 {CmdStartupOn, CmdStartupOff, CmdStartupOn},
                 {CmdStartupOff, CmdStartupOff, CmdStartupOn}};
    for (const auto& m : marks) {
        PostMessageW(window, WM_COMMAND, m.command, 0);
        unsigned seen = dump.number;
        if (WaitForDump(monitor, seen + 1, &dump))
            ok(MarkedCommand(dump, m.first, m.last) == m.command, "after %u the mark is on %u\n", m.command,
               MarkedCommand(dump, m.first, m.last));
    }

    // The always-on-top mark follows the switch off and on.
    for (bool on : {false, true}) {
        PostMessageW(window, WM_COMMAND, CmdTopmost, 0);
        unsigned seen = dump.number;
        if (WaitForDump(monitor, seen + 1, &dump))
            ok(TopmostMarked(dump) == on, "always on top %s: mark %d\n", on ? "on" : "off", TopmostMarked(dump));
    }
    StopKitMonitor(&monitor);
    ForgetMonitorSettings(kPrinterW);
}

// ---- the target command dialog ---------------------------------------------------

// The control blocks the printer received since the last look, each as hex.
std::vector<std::string> CommandBlocks()
{
    std::vector<std::string> blocks;
    for (const std::vector<uint8_t>& block : TakeControlBlocks(kPort))
        blocks.push_back(HexOfBytes(block));
    return blocks;
}

// The control blocks since the last look and until two more status reads reached
// the printer: by then a command the worker still had to send has gone.
std::vector<std::string> CommandBlocksOverTwoCycles()
{
    std::vector<std::string> blocks;
    for (const std::vector<uint8_t>& block : GatherBlocksOverStatusReads(kPort, PollCycleReads, PollCycleWaitMs))
        blocks.push_back(HexOfBytes(block));
    return blocks;
}

// The target command's block (06 00 ...) once it came, with any other blocks
// since the last look, each as hex.
std::vector<std::string> AwaitTargetBlock()
{
    std::vector<std::string> blocks;
    for (const std::vector<uint8_t>& block : GatherBlocks(kPort, 0x06, 0x00, 1, BlocksWaitMs))
        blocks.push_back(HexOfBytes(block));
    return blocks;
}

HWND OpenTargetDialog(HWND window)
{
    PostMessageW(window, WM_COMMAND, CmdTargetCommand, 0);
    HWND dialog = WaitForMonitorWindow(window, L"#32770", 5000, {window});
    ok(dialog != nullptr, "no target command dialog\n");
    return dialog;
}

// Clicks the radio buttons, runs the command and answers the prompt.
void RunTarget(HWND window, HWND dialog, const std::vector<int>& radios, int answer, const char* shot)
{
    for (int id : radios)
        SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
    PostMessageW(dialog, WM_COMMAND, 1061, 0);
    HWND prompt = WaitForMonitorWindow(window, L"#32770", 5000, {window, dialog});
    HWND owner = prompt ? GetWindow(prompt, GW_OWNER) : nullptr;
    ok(prompt != nullptr && owner == dialog, "no prompt owned by the dialog\n");
    if (prompt == nullptr)
        return;
    ok(MessageBoxText(prompt).find(L"Feed") == 0, "prompt '%ls'\n", MessageBoxText(prompt).c_str());
    if (shot != nullptr)
        SaveScreenshot(shot);
    PostMessageW(prompt, WM_COMMAND, answer, 0);
    ok(WaitFor(WindowGone, prompt, 5000), "the prompt stays\n");
    ok(IsWindow(dialog), "the dialog closed after the command\n");
}

void test_target_command()
{
    KitMonitor monitor;
    if (!StartDialogsMonitor("dialogs_target", &monitor))
        return;
    HWND window = monitor.window;
    HWND dialog = OpenTargetDialog(window);
    if (dialog == nullptr) {
        StopKitMonitor(&monitor);
        return;
    }
    // Texts and the radio buttons at start.
    wchar_t title[128] = {};
    GetWindowTextW(dialog, title, 128);
    ok(lstrcmpW(title, L"Feed Labels") == 0, "dialog title '%ls'\n", title);
    for (int id = 1054; id <= 1063; ++id) {
        wchar_t text[512] = {};
        GetDlgItemTextW(dialog, id, text, 512);
        ok(text[0] != 0, "control %d has no text\n", id);
        if (id >= 1055 && id <= 1060)
            ok(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == (id == 1055 ? BST_CHECKED : BST_UNCHECKED),
               "radio %d at start\n", id);
    }
    SaveScreenshot("target-dialog");

    // Answered No: nothing reaches the printer, directly or (once the status
    // service runs) with the next pipe request.
    CommandBlocks();
    RunTarget(window, dialog, {}, IDNO, "target-prompt");
    bool service = RegisterStatusService(gHostProgram.c_str()) && StartStatusService();
    if (service) {
        std::vector<std::string> blocks = CommandBlocksOverTwoCycles();  // the worker moves to the pipe
        ok(blocks.empty(), "after No: %u blocks, first '%s'\n", static_cast<unsigned>(blocks.size()),
           blocks.empty() ? "" : blocks.front().c_str());
        // Confirmed with the service running: the block goes straight to the
        // printer, and the next pipe request does not send it again.
        RunTarget(window, dialog, {1056, 1059}, IDYES, nullptr);
        blocks = CommandBlocksOverTwoCycles();
        ok(blocks == std::vector<std::string>({"0600020000000000"}),
           "with the service: %u blocks, first '%s'\n", static_cast<unsigned>(blocks.size()),
           blocks.empty() ? "" : blocks.front().c_str());
        // The printer cannot be opened when the command runs (it left the spooler):
        // nothing goes directly; command 12 waits with its parameter and goes with
        // the first pipe request once the printer is back.
        std::string error;
        ok(BenchSpoolerRemove(kPrinter, &error), "printer not removed: %s\n", error.c_str());
        RunTarget(window, dialog, {1057}, IDYES, nullptr);
        ok(CommandBlocks().empty(), "a block went out without the printer\n");
        ok(BenchSpoolerAdd(kPrinter, kPort, "KR905 LP Driver", 0, &error), "printer not back: %s\n", error.c_str());
        blocks = CommandBlocksOverTwoCycles();
        ok(blocks == std::vector<std::string>({"0600080000000000"}), "pending command: %u blocks, first '%s'\n",
           static_cast<unsigned>(blocks.size()), blocks.empty() ? "" : blocks.front().c_str());
        StopStatusService();
        DeleteStatusService();
        CommandBlocksOverTwoCycles();  // back on the direct path
    } else {
        ok(CommandBlocks().empty(), "after No: a block reached the printer\n");
        skip("the status service does not run\n");
    }

    // Opened again: 1055 alone is marked.
    PostMessageW(dialog, WM_COMMAND, 1062, 0);
    ok(WaitFor(WindowGone, dialog, 5000), "Close did not close the dialog\n");
    dialog = OpenTargetDialog(window);
    if (dialog == nullptr) {
        StopKitMonitor(&monitor);
        return;
    }

    // The printer is local: confirmed, the block goes straight to the printer.
    const struct {
        std::vector<int> radios;
        const char* expected;
    } cases[] = {
        {{}, "0600000000000000"},  // only 1055, as the dialog opens
        {{1056, 1058}, "0600040000000000"},
        {{1060}, "0600010000000000"},
    };
    CommandBlocks();
    for (const auto& c : cases) {
        RunTarget(window, dialog, c.radios, IDYES, nullptr);
        std::vector<std::string> blocks = AwaitTargetBlock();
        ok(blocks == std::vector<std::string>({c.expected}), "blocks: %u, first '%s', expected '%s'\n",
           static_cast<unsigned>(blocks.size()), blocks.empty() ? "" : blocks.front().c_str(), c.expected);
    }

    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ok(WaitFor(WindowGone, dialog, 5000), "Escape did not close the dialog\n");
    StopKitMonitor(&monitor);
}

// ---- help -----------------------------------------------------------------------

std::vector<std::string> WaitForHelpLines(const KitMonitor& monitor, size_t count)
{
    DWORD start = GetTickCount();
    std::vector<std::string> lines;
    do {
        lines = ReadLogLines(HelpLog(monitor.kit));
        if (lines.size() >= count)
            break;
        Sleep(100);
    } while (GetTickCount() - start < 3000);
    return lines;
}

std::string LastHelpLine(const KitMonitor& monitor, size_t count)
{
    std::vector<std::string> lines = WaitForHelpLines(monitor, count);
    return lines.size() >= count ? lines[count - 1] : std::string("<none>");
}

std::string WideToUtf8(const std::wstring& text)
{
    return Utf8(text.c_str());
}

void test_help()
{
    KitMonitor monitor;
    if (!StartDialogsMonitor("dialogs_help", &monitor, "hhctrl.ocx"))
        return;
    HWND window = monitor.window;
    std::string chm = DriverFolder(kPrinter) + "KR905SH.chm::";
    std::string owner = WideToUtf8(kTitle);
    size_t lines = 0;

    // Main help, and the selected entry's topic (the first, selected on the way,
    // when none is).
    HWND list = GetDlgItem(window, CtlStatusList);
    const struct {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const char* topic;
    } asks[] = {
        {WM_COMMAND, CmdHelp, 0, "/SOL_INFO.html"},
        {WM_COMMAND, CtlHelpButton, 0, "/status_ready.html"},
    };
    for (const auto& ask : asks) {
        SetListItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        SendMessageW(list, LVM_SETSELECTIONMARK, 0, -1);
        PostMessageW(window, ask.message, ask.wParam, ask.lParam);
        std::string line = LastHelpLine(monitor, ++lines);
        ok(line == "topic\t" + owner + "\t" + chm + ask.topic, "help %u: '%s'\n", static_cast<unsigned>(ask.wParam),
           line.c_str());
    }
    ok(ListView_GetItemState(list, 0, LVIS_SELECTED) != 0, "the first entry is not selected\n");
    // With two entries, the one selected gives the topic.
    std::string error;
    ok(BenchNow(kPort, "low level", &error), "low level: %s\n", error.c_str());
    int lowLevel = -1;
    for (DWORD start = GetTickCount(); lowLevel < 0 && GetTickCount() - start < TwoCyclesMs; Sleep(100))
        for (int i = 0; i < ListItemCount(list); ++i)
            if (ListItemText(list, i).compare(0, 18, L"Ink is running low") == 0)
                lowLevel = i;
    ok(lowLevel >= 0 && ListItemCount(list) == 2, "low level: entry %d of %d\n", lowLevel, ListItemCount(list));
    if (lowLevel >= 0) {
        SetListItemState(list, lowLevel, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        SendMessageW(list, LVM_SETSELECTIONMARK, 0, lowLevel);
        PostMessageW(window, WM_COMMAND, CtlHelpButton, 0);
        std::string line = LastHelpLine(monitor, ++lines);
        ok(line == "topic\t" + owner + "\t" + chm + "/status_low_level.html", "entry %d: '%s'\n", lowLevel,
           line.c_str());
    }
    SaveScreenshot("help-entry-topic");
    ok(BenchNow(kPort, "level 100", &error), "level back: %s\n", error.c_str());
    WaitForFirstLine(list, kReady, TwoCyclesMs);
    // A double click on the list asks for the entry's topic too.
    SetListItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, -1);
    PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 30));
    std::string line = LastHelpLine(monitor, ++lines);
    ok(line == "topic\t" + owner + "\t" + chm + "/status_ready.html", "double click: '%s'\n", line.c_str());

    // The target command dialog: its topic, F1 and the context menu.
    HWND dialog = OpenTargetDialog(window);
    if (dialog == nullptr) {
        StopKitMonitor(&monitor);
        return;
    }
    PostMessageW(dialog, WM_COMMAND, 1063, 0);
    line = LastHelpLine(monitor, ++lines);
    ok(line == "topic\tFeed Labels\t" + chm + "/SMU_CL_S.html", "dialog help: '%s'\n", line.c_str());

    // F1 on a control: its pop-up text below its top-left corner, owned by the
    // control; a control without a row gets an empty pop-up.
    const struct {
        int control;
        const char* text;
    } presses[] = {
        {1061, "Asks you to confirm, then sends the feed command to the printer."},
        {1054, ""},
    };
    for (const auto& press : presses) {
        HWND control = GetDlgItem(dialog, press.control);
        RECT rect = WindowRect(control);
        PostMessageW(control, KeyF1Message, 0, 0);
        line = LastHelpLine(monitor, ++lines);
        std::string expected = "popup\t#" + std::to_string(press.control) + "\t" + std::to_string(rect.left) + "\t" +
                               std::to_string(rect.top + 15) + "\t" + press.text;
        ok(line == expected, "F1 on %d: '%s'\n", press.control, line.c_str());
        if (press.text[0] != 0)
            SaveScreenshot("help-f1-popup");
    }

    // The context menu, asked by mouse on a control (also with the dialog moved to
    // negative screen coordinates, as on a monitor left of the primary one) and by
    // keyboard, whose position -1, -1 a 64-bit window may get as (LPARAM)-1 or in
    // the low 32 bits only; its entry 1065 shows the control's text at the menu's place.
    const LPARAM kKeyboardLow32 = MAKELPARAM(0xFFFF, 0xFFFF);
    const struct {
        int dialogX;  // where the dialog is moved first
        int control;
        bool keyboard;
        LPARAM keyboardPosition;
        const char* text;  // null: nothing is shown
    } menus[] = {
        {40, 1061, false, 0, "Asks you to confirm, then sends the feed command to the printer."},
        {-150, 1057, false, 0, "Feeds eight blank labels."},
        {40, 1054, false, 0, nullptr},
        {40, 1061, true, -1, "Asks you to confirm, then sends the feed command to the printer."},
        {40, 1057, true, kKeyboardLow32, "Feeds eight blank labels."},
    };
    for (const auto& m : menus) {
        SetWindowPos(dialog, nullptr, m.dialogX, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Sleep(200);
        LPARAM position = m.keyboardPosition;
        RECT rect = WindowRect(GetDlgItem(dialog, m.control));
        POINT at = {rect.left, rect.top};  // Shift+F10: the focused control's corner
        if (m.keyboard) {
            PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, m.control)), TRUE);
        } else {
            at = POINT{rect.left + 5, rect.top + 5};
            position = MAKELPARAM(static_cast<WORD>(static_cast<short>(at.x)), static_cast<WORD>(at.y));
        }
        PostMessageW(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(dialog), position);
        HWND menu = WaitForMonitorWindow(window, L"#32768", m.text ? 3000 : 1000);
        if (m.text == nullptr) {
            ok(menu == nullptr, "a context menu for control %d\n", m.control);
            continue;
        }
        ok(menu != nullptr, "no context menu for control %d\n", m.control);
        if (menu == nullptr)
            continue;
        SaveScreenshot(m.dialogX < 0 ? "help-context-menu-left" : m.keyboard ? "help-context-menu-keyboard"
                                                                             : "help-context-menu");
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
        line = LastHelpLine(monitor, ++lines);
        std::string wanted = "popup\t-\t" + std::to_string(at.x) + "\t" + std::to_string(at.y) + "\t" + m.text;
        ok(line == wanted, "context help on %d: '%s'\n", m.control, line.c_str());
    }
    SaveScreenshot("help-context-popup");
    PostMessageW(dialog, WM_COMMAND, 1062, 0);
    ok(WaitFor(WindowGone, dialog, 5000), "the dialog stays\n");
    StopKitMonitor(&monitor);
}

// A viewer without its entry point, and the real viewer with the help file gone:
// nothing opens, no message, the monitor goes on.
void test_help_missing()
{
    std::string chm = DriverFolder(kPrinter) + "KR905SH.chm";
    const struct {
        const char* viewer;
        bool removeFile;
    } cases[] = {{"incomplete\\hhctrl.ocx", false}, {nullptr, true}};
    for (const auto& c : cases) {
        if (c.removeFile)
            DeleteFileA(chm.c_str());
        KitMonitor monitor;
        if (!StartDialogsMonitor("dialogs_help_missing", &monitor, c.viewer))
            continue;
        PostMessageW(monitor.window, WM_COMMAND, CmdHelp, 0);
        PostMessageW(monitor.window, WM_COMMAND, CtlHelpButton, 0);
        HWND box = WaitForMonitorWindow(monitor.window, L"#32770", 1500, {monitor.window});
        ok(box == nullptr, "a window came up for missing help\n");
        ok(WaitMonitorExit(&monitor.run, 0) == STILL_ACTIVE, "the monitor ended\n");
        SaveScreenshot(c.removeFile ? "help-missing-file" : "help-missing-viewer");
        StopKitMonitor(&monitor);
        if (c.removeFile)
            CopyFileA((gKitFolder + "KR905SH.chm").c_str(), chm.c_str(), FALSE);
    }
}

// A file named like the help viewer beside the program is not the system's viewer:
// it is never loaded, and help asked for reaches no viewer outside the system folder.
// (The help file is taken away, so that the system's own viewer opens nothing.)
void test_help_viewer_from_system_only()
{
    std::string chm = DriverFolder(kPrinter) + "KR905SH.chm";
    DeleteFileA(chm.c_str());
    KitMonitor monitor;
    if (StartDialogsMonitor("dialogs_help_beside", &monitor, "hhctrl.ocx", ViewerPlace::BesideProgram)) {
        // Sent, not posted: each has been handled when the call returns.
        DWORD_PTR result = 0;
        ok(SendMessageTimeoutW(monitor.window, WM_COMMAND, CmdHelp, 0, SMTO_NORMAL, 10000, &result) &&
               SendMessageTimeoutW(monitor.window, WM_COMMAND, CtlHelpButton, 0, SMTO_NORMAL, 10000, &result),
           "help not handled: error %lu\n", GetLastError());
        std::string log = ReadWholeFile(HelpLog(monitor.kit));
        ok(log.empty(), "the viewer beside the program was asked: %s\n", log.c_str());
        ok(WaitMonitorExit(&monitor.run, 0) == STILL_ACTIVE, "the monitor ended\n");
        StopKitMonitor(&monitor);
    }
    CopyFileA((gKitFolder + "KR905SH.chm").c_str(), chm.c_str(), FALSE);
}

// The resource library holds only resources: the monitor maps it as data, so it is
// not among the process's loaded modules (whose code could run), while the
// analyzer is.
void test_resource_library_as_data()
{
    KitMonitor monitor;
    if (!StartDialogsMonitor("dialogs_resources", &monitor))
        return;
    bool analyzer = false, resources = false;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, monitor.run.id));
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot && Module32FirstW(snapshot.get(), &entry); more;
         more = Module32NextW(snapshot.get(), &entry)) {
        analyzer = analyzer || lstrcmpiW(entry.szModule, L"KR905AN.dll") == 0;
        resources = resources || lstrcmpiW(entry.szModule, L"KR905RS.dll") == 0;
    }
    ok(analyzer, "the analyzer is not among the monitor's modules: error %lu\n", GetLastError());
    ok(!resources, "the resource library is loaded as a module\n");
    // The window's resources came from it all the same: the window and its list are up.
    ok(SendMessageW(GetDlgItem(monitor.window, CtlStatusList), LVM_GETITEMCOUNT, 0, 0) > 0,
       "the status list is empty\n");
    StopKitMonitor(&monitor);
}

// ---- placement ----------------------------------------------------------------------

void test_placement()
{
    ForgetMonitorSettings(kPrinterW);
    // A first start is centred; its rectangle is saved at shutdown.
    KitMonitor monitor;
    if (!StartDialogsMonitor("dialogs_place", &monitor))
        return;
    RECT first = WindowRect(monitor.window);
    StopKitMonitor(&monitor);
    RECT saved = {};
    ok(ReadSavedRect(&saved) && EqualRect(&saved, &first), "saved (%ld,%ld)-(%ld,%ld)\n", saved.left, saved.top,
       saved.right, saved.bottom);
    long width = first.right - first.left, height = first.bottom - first.top;
    RECT desktop = WindowRect(GetDesktopWindow());

    const struct {
        long dx, dy;  // size of the saved rectangle against the window's
        bool restored;
    } cases[] = {
        {0, 0, true},
        {30, 0, true},  // one side the same: the saved rectangle, size and all
        {30, 20, false},
        {-30, -20, false},
    };
    for (const auto& c : cases) {
        RECT stored = {60, 50, 60 + width + c.dx, 50 + height + c.dy};
        ok(WriteMonitorSetting(kPrinterW, kWindowRectanglesKey, &stored, sizeof(stored)), "rectangle not stored\n");
        if (!StartDialogsMonitor("dialogs_place", &monitor))
            continue;
        RECT now = WindowRect(monitor.window);
        RECT centred = {(desktop.right - width) / 2, (desktop.bottom - height) / 2, 0, 0};
        centred.right = centred.left + width;
        centred.bottom = centred.top + height;
        ok(EqualRect(&now, c.restored ? &stored : &centred), "saved %ld x %ld: window (%ld,%ld)-(%ld,%ld)\n",
           width + c.dx, height + c.dy, now.left, now.top, now.right, now.bottom);
        // Placed hidden, then shown by the window mode.
        ok(IsWindowVisible(monitor.window) && !IsIconic(monitor.window), "saved %ld x %ld: window not shown\n",
           width + c.dx, height + c.dy);
        if (c.dx == 0 && c.dy == 0) {
            SaveScreenshot("placement-restored");
            // WindowMinimised at shutdown: the rectangle saved before stays.
            PostMessageW(monitor.window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            ok(WaitFor(WindowMinimised, monitor.window, 3000), "not minimised\n");
        }
        StopKitMonitor(&monitor);
        RECT after = {};
        ok(ReadSavedRect(&after), "no rectangle after the run\n");
        if (c.dx == 0 && c.dy == 0)
            ok(EqualRect(&after, &stored), "minimised shutdown stored (%ld,%ld)-(%ld,%ld)\n", after.left, after.top,
               after.right, after.bottom);
    }
    ForgetMonitorSettings(kPrinterW);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 8) {
        printf("usage: monitor_window_kit_dialogs_test KR905MON.exe kr905bench.exe stub-folder kit-folder "
               "viewer-folder KR905HOST.exe dpi|dialogs|<test>\n");
        return 2;
    }
    // Geometry is read in the monitor's own pixels, whatever DPI this process started with.
    typedef BOOL(WINAPI * SetAwarenessFn)(HANDLE);
    auto setAwareness = reinterpret_cast<SetAwarenessFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (setAwareness != nullptr)
        setAwareness(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // per monitor, version 2
    gKitFolder = FolderArgument(argv[4]);
    gViewer = FolderArgument(argv[5]);
    gHostProgram = argv[6];
    std::string part = argv[7];
    if (SetUpKitPrinters(gKitFolder, {{kPrinter, kPort}})) {
        // "dialogs" runs every test but the DPI one; a test's own name runs it alone.
        const struct {
            const char* name;
            void (*test)();
        } tests[] = {{"menus", test_menus},     {"target_command", test_target_command},
                     {"help", test_help},       {"help_missing", test_help_missing},
                     {"help_viewer_from_system_only", test_help_viewer_from_system_only},
                     {"resource_library_as_data", test_resource_library_as_data},
                     {"placement", test_placement}, {"dpi", test_dpi}};
        for (const auto& test : tests)
            if (part == test.name || (part == "dialogs" && strcmp(test.name, "dpi") != 0))
                win32_test::run(test.name, test.test);
    }
    PreferViewerFile(false);
    InstallSystemViewer(nullptr);
    std::string error;
    BenchStop(&error);
    return win32_test::finish();
}
