// The main window's parts on a plain window with the main window's controls, with
// no driver kit: the system menu edit, the layout scaled to 120 and 144 DPI, the
// control geometry with a menu bar, topmost and translucency, placement from a
// saved rectangle, the status list and texts, and the picture stepping with the
// change detection.
#include <windows.h>

#include <commctrl.h>

#include <initializer_list>

#include "main_like_window.h"
#include "monitor_context.h"
#include "menus.h"
#include "placement.h"
#include "status_display.h"
#include "tray_popup.h"
#include "win32_test.h"
#include "window_tables.h"

namespace {

// RunPartsTests creates this one window and every test here works on it in turn, so size, position
// and visibility carry over from one test to the next.
HWND gWindow;
RECT gSavedRect;
int gSavedRectAnswer;
int gStoreCalls;

// Stands in for the stored-rectangle reader: whatever name is asked for, it hands out gSavedRect
// and answers gSavedRectAnswer, so a test sets both before it calls PlaceWindow.
BOOL WINAPI FakeGetWindowPoint(const wchar_t*, RECT* rect, DWORD)
{
    *rect = gSavedRect;
    return gSavedRectAnswer;
}

// Keeps nothing of the rectangle; the call count alone shows whether SaveWindowPlacement stored or
// skipped.
BOOL WINAPI FakeSetWindowPoint(const wchar_t*, DWORD, const RECT*, DWORD)
{
    ++gStoreCalls;
    return 1;
}

void TestSystemMenu()
{
    ok(EditSystemMenu(gWindow), "EditSystemMenu failed");
    // FALSE returns the window's own, edited copy of the system menu; TRUE would reset it to the
    // default and throw away what EditSystemMenu did.
    HMENU menu = GetSystemMenu(gWindow, FALSE);
    // Entries are compared by position, so their order counts too. Zero stands for a separator,
    // which is checked by its state instead of its id. Size and Maximize are absent from the
    // expected menu.
    const UINT expected[] = {SC_RESTORE, SC_MOVE, SC_MINIMIZE, 0, CmdAbout, 0, SC_CLOSE};
    int count = GetMenuItemCount(menu);
    // Wine adds a separator and its own about entry (SC_ABOUTWINE) below Close.
    bool wineAbout = count == 9 && GetMenuItemID(menu, 8) == 0xF141;
    ok(count == 7 || wineAbout, "system menu has %d entries", count);
    // Bounded by both numbers, so a menu that came out too short fails the count check above
    // without being asked for entries it does not have.
    for (int i = 0; i < 7 && i < count; ++i) {
        UINT id = GetMenuItemID(menu, i);
        UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        if (expected[i] == 0)
            ok(state & MF_SEPARATOR, "entry %d is no separator (state %#x)", i, state);
        else
            ok(id == expected[i], "entry %d has id %#x, not %#x", i, id, expected[i]);
    }
}

void TestLayoutScaling()
{
    ok(ApplyLayout(96, 96, gWindow, MainLayout), "ApplyLayout at 96 DPI failed");
    RECT at96 = ClientRectOf(gWindow, CtlStatusList);
    ok(at96.left == 193 && at96.top == 11, "at 96 DPI the list moved to (%ld, %ld)", at96.left,
       at96.top);

    // Positions scale by 144/96 and halves round up: the list's left edge 193 becomes 289.5 and
    // then 290, its top 11 becomes 16.5 and then 17.
    ok(ApplyLayout(144, 144, gWindow, MainLayout), "ApplyLayout at 144 DPI failed");
    RECT list = ClientRectOf(gWindow, CtlStatusList);
    ok(list.left == 290 && list.top == 17 && list.right - list.left == 413 &&
           list.bottom - list.top == 243,
       "at 144 DPI the list is at (%ld, %ld) %ld x %ld", list.left, list.top,
       list.right - list.left, list.bottom - list.top);
    // The expected outer size is the 96 DPI layout plus its frame, scaled as a whole. Scaling only
    // the client area and adding an unscaled frame would give a different size.
    RECT frame = {0, 0, MainLayout.width, MainLayout.height};
    AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongW(gWindow, GWL_STYLE)), FALSE);
    RECT outer = {};
    GetWindowRect(gWindow, &outer);
    ok(outer.right - outer.left == ScaleToDpi(144, frame.right - frame.left) &&
           outer.bottom - outer.top == ScaleToDpi(144, frame.bottom - frame.top),
       "at 144 DPI the window is %ld x %ld", outer.right - outer.left, outer.bottom - outer.top);

    // Going down from 144 to 120 shows that each call starts from MainLayout and not from the
    // current positions: factors applied on top of each other would put the picture much further
    // out than (15, 14).
    ok(ApplyLayout(120, 120, gWindow, MainLayout), "ApplyLayout at 120 DPI failed");
    RECT picture = ClientRectOf(gWindow, CtlPicture);
    ok(picture.left == 15 && picture.top == 14 && picture.right - picture.left == 208 &&
           picture.bottom - picture.top == 101,
       "at 120 DPI the picture is at (%ld, %ld) %ld x %ld", picture.left, picture.top,
       picture.right - picture.left, picture.bottom - picture.top);
    ok(!ApplyLayout(120, 120, nullptr, MainLayout), "ApplyLayout without a window succeeded");
}

void TestControlGeometry()
{
    // A menu bar pushes the client area down inside the window. A control rectangle computed
    // without allowing for the bar would be off by its height, which the comparison with the
    // mapped rectangle brings out.
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_STRING, 1, L"Menu");
    SetMenu(gWindow, bar);
    for (int id : {CtlStatusList, CtlPicture, CtlLevelBar, CtlIndicator1018}) {
        RECT computed = {};
        ok(GetControlRect(id, &computed), "GetControlRect(%d) failed", id);
        RECT mapped = ClientRectOf(gWindow, id);
        ok(EqualRect(&computed, &mapped),
           "control %d: computed (%ld,%ld)-(%ld,%ld), mapped (%ld,%ld)-(%ld,%ld)", id,
           computed.left, computed.top, computed.right, computed.bottom, mapped.left, mapped.top,
           mapped.right, mapped.bottom);
    }
    RECT list = ClientRectOf(gWindow, CtlStatusList);
    // Edges count as inside: a rectangle from the origin that ends exactly on the list's top left
    // corner meets it. The next check ends one pixel short of the left edge and must miss,
    // although it reaches down the list's full height.
    ok(ControlIntersects(0, 0, list.left, list.top, CtlStatusList), "a touching corner misses");
    ok(!ControlIntersects(0, 0, list.left - 1, list.bottom, CtlStatusList), "a rectangle left of the list meets it");
    ok(!GetControlRect(4242, &list), "GetControlRect of a missing control succeeded");
    ok(InvalidateControl(CtlPicture), "InvalidateControl failed");
    // The menu is detached before it is destroyed, so the window never holds a dead handle. Once
    // detached it is no longer freed with the window, hence the explicit DestroyMenu.
    SetMenu(gWindow, nullptr);
    DestroyMenu(bar);
}

void TestTopmostAndTranslucency()
{
    // The kind of Windows decides whether topmost also brings translucency, so the test sets it by
    // hand for each case instead of relying on the system it runs on.
    gMonitor.osKind = OsKindNt6;
    ok(SetTopmost(gWindow), "SetTopmost failed");
    LONG style = GetWindowLongW(gWindow, GWL_EXSTYLE);
    ok((style & WS_EX_TOPMOST) && (style & WS_EX_LAYERED), "topmost style %#lx", style);
    BYTE alpha = 0;
    DWORD flags = 0;
    // An alpha of 204 out of 255 is 80 percent opacity. The call succeeds only for a layered
    // window whose attributes were set, so it also proves that the style bit was not added alone.
    ok(GetLayeredWindowAttributes(gWindow, nullptr, &alpha, &flags) && alpha == 204 &&
           (flags & LWA_ALPHA),
       "alpha %u flags %#lx", alpha, flags);
    ok(ClearTopmost(gWindow), "ClearTopmost failed");
    style = GetWindowLongW(gWindow, GWL_EXSTYLE);
    ok(!(style & WS_EX_TOPMOST) && !(style & WS_EX_LAYERED), "style after clearing %#lx", style);
    gMonitor.osKind = OsKindUnknown;  // an unknown Windows: topmost without translucency
    ok(SetTopmost(gWindow), "SetTopmost on kind 0 failed");
    style = GetWindowLongW(gWindow, GWL_EXSTYLE);
    ok((style & WS_EX_TOPMOST) && !(style & WS_EX_LAYERED), "kind 0 style %#lx", style);
    ClearTopmost(gWindow);

    // Command 2013 moves the menu mark only when the switch worked: a window
    // without extended styles cannot have its translucency cleared (the monitor's
    // dialog frame always has some, so this needs a bare window).
    gMonitor.osKind = OsKindNt6;
    HWND bare = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr, nullptr, nullptr);
    HMENU bar = CreateMenu();
    AppendMenuW(bar, MF_STRING | MF_CHECKED, CmdTopmost, L"on top");
    SetMenu(bare, bar);
    // The failure case depends on the extended style being exactly zero. If the system gave the
    // window any such style, clearing could succeed and the expectations below would not apply.
    if (GetWindowLongW(bare, GWL_EXSTYLE) != 0) {
        skip("the bare window has extended styles %#lx\n", GetWindowLongW(bare, GWL_EXSTYLE));
    } else {
        // Both the choice and the menu mark start as on, so this toggle is a switch off. The
        // choice goes to 0 although clearing fails, while the mark stays checked.
        gMonitor.wakeUpMode.topmost = CmdTopmost;
        ToggleTopmost(bare);
        ok(gMonitor.wakeUpMode.topmost == 0 && (GetMenuState(bar, CmdTopmost, MF_BYCOMMAND) & MF_CHECKED),
           "failed switch off: choice %lu, mark %#x", gMonitor.wakeUpMode.topmost,
           GetMenuState(bar, CmdTopmost, MF_BYCOMMAND));
        // The mark left over from the failed switch is removed by hand; otherwise the check after
        // the next toggle would pass on the old mark without ToggleTopmost having set it.
        CheckMenuItem(bar, CmdTopmost, MF_BYCOMMAND | MF_UNCHECKED);
        ToggleTopmost(bare);  // on: the raise adds a style, so the translucency takes
        ok(gMonitor.wakeUpMode.topmost == CmdTopmost && (GetMenuState(bar, CmdTopmost, MF_BYCOMMAND) & MF_CHECKED),
           "switch on: choice %lu, mark %#x", gMonitor.wakeUpMode.topmost,
           GetMenuState(bar, CmdTopmost, MF_BYCOMMAND));
    }
    // The menu is still attached, so it is destroyed together with the window. The two global
    // settings are then put back for the tests that follow.
    DestroyWindow(bare);
    gMonitor.wakeUpMode.topmost = 0;
    gMonitor.osKind = OsKindUnknown;
}

void TestPlacement()
{
    // The fakes replace the entry points through which placement is read and stored. They stay in
    // place until RunPartsTests resets gMonitor.
    gMonitor.analyzerEntries.GetWindowPoint = FakeGetWindowPoint;
    gMonitor.analyzerEntries.SetWindowPoint = FakeSetWindowPoint;
    RECT current = {};
    GetWindowRect(gWindow, &current);
    int width = current.right - current.left, height = current.bottom - current.top;

    // The height differs by 7 on purpose: an equal width is enough for the saved rectangle to be
    // taken over, height included.
    gSavedRect = RECT{30, 20, 30 + width, 20 + height + 7};  // same width: restored
    gSavedRectAnswer = 1;
    PlaceWindow(gWindow);
    RECT placed = {};
    GetWindowRect(gWindow, &placed);
    ok(EqualRect(&placed, &gSavedRect), "saved rectangle not restored: (%ld,%ld)-(%ld,%ld)",
       placed.left, placed.top, placed.right, placed.bottom);
    ShowWindow(gWindow, SW_SHOW);

    // The size is read again because the restore above made the window 7 pixels taller, and the
    // centring below is calculated from the present size.
    GetWindowRect(gWindow, &current);
    width = current.right - current.left;
    height = current.bottom - current.top;
    gSavedRect = RECT{30, 20, 30 + width + 5, 20 + height + 5};  // other size: centred
    PlaceWindow(gWindow);
    RECT desktop = {};
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(gWindow, &placed);
    // Centring uses the window's own size, not the saved one. For example, a window 400 wide on a
    // desktop 1024 wide would start at (1024 - 400) / 2 = 312.
    ok(placed.left == (desktop.right - width) / 2 && placed.top == (desktop.bottom - height) / 2,
       "not centred: (%ld,%ld)", placed.left, placed.top);

    gStoreCalls = 0;
    ok(SaveWindowPlacement(L"P", gWindow) && gStoreCalls == 1, "rectangle not stored");
    ShowWindow(gWindow, SW_MINIMIZE);
    // A minimised window still reports success but stores nothing, so the count stays at 1. Its
    // rectangle at that moment is not the place the user chose, and storing it would overwrite the
    // good one.
    ok(SaveWindowPlacement(L"P", gWindow) && gStoreCalls == 1, "stored while minimised");
    ShowWindow(gWindow, SW_RESTORE);
}

// Builds a list entry for the tests below; fields not named here stay zero, and without a mark the
// entry does not ask for attention.
StatusEntry Entry(uint32_t code, const wchar_t* text, uint16_t mark = 0)
{
    StatusEntry entry = {};
    entry.code = code;
    entry.mark = mark;
    entry.iconId = 117;
    entry.text = text;
    entry.helpTopic = L"";
    return entry;
}

void TestStatusListAndTexts()
{
    StatusEntry entries[2] = {Entry(120, L"Labels out", MarkAttention), Entry(1100, L"Ready")};
    StatusSummary summary = {};
    summary.entryCount = 2;
    summary.entries = entries;
    summary.headlineValue = 3;
    summary.progressDone = 4;
    summary.progressTotal = 10;
    summary.pairFirst = 1;
    summary.pairSecond = 2;
    // Without the catalogue the column title is missing (false), the lines are built.
    FillStatusList(gWindow, summary);
    HWND list = GetDlgItem(gWindow, CtlStatusList);
    ok(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 2, "list has %ld items",
       static_cast<long>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
    wchar_t text[128] = {};
    LVITEMW item = {};
    // The item index travels in wParam, and the zeroed iSubItem selects the first column.
    // cchTextMax counts characters, not bytes.
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
    ok(lstrcmpW(text, L"Labels out") == 0, "first line %ls", text);
    SendMessageW(list, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
    // The line for code 1100 ends in a space: the room for the pair is added, but without a
    // pattern the values 1 and 2 do not appear.
    ok(lstrcmpW(text, L"Ready ") == 0, "second line '%ls' (pair code, no pattern)", text);
    ok(gMonitor.listImages.IsValid(), "no image list");

    gMonitor.lowestCounter = 0xFFFFFFFF;
    ok(ShowStatusTexts(gWindow, summary) == 1, "texts not shown");
    HWND progress = GetDlgItem(gWindow, CtlProgress);
    // With FALSE as wParam, PBM_GETRANGE returns the upper limit, here progressTotal.
    ok(SendMessageW(progress, PBM_GETRANGE, FALSE, 0) == 10, "progress range");
    ok(SendMessageW(progress, PBM_GETPOS, 0, 0) == 4, "progress position");
    // A headline value of zero makes the call return 0 before it touches the progress bar.
    // progressDone is changed to 9 so that an unwanted update would show as 9 instead of the
    // earlier 4.
    summary.headlineValue = 0;
    summary.progressDone = 9;
    ok(ShowStatusTexts(gWindow, summary) == 0, "texts shown without headline");
    ok(SendMessageW(progress, PBM_GETPOS, 0, 0) == 4, "progress changed without headline");
}

void TestPictureSteppingAndChangeDetection()
{
    // Static because gMonitor.summary keeps a pointer to this array, and the global outlives the
    // function.
    static StatusEntry entries[2] = {Entry(120, L"Labels out", MarkAttention), Entry(1100, L"Ready")};
    gMonitor.summary = StatusSummary{};
    gMonitor.summary.entryCount = 2;
    gMonitor.summary.entries = entries;
    gMonitor.shownSummary = StatusSummary{};
    gMonitor.shownPicture = 113;
    HWND list = GetDlgItem(gWindow, CtlStatusList);
    FillStatusList(gWindow, gMonitor.summary);
    ok(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0) == -1, "an item is selected already");

    int step = StepPicture(gMonitor.summary, nullptr);
    ok(step == 0, "first step gave %d", step);
    ok(gMonitor.summary.pictureId == 10003, "picture %u", gMonitor.summary.pictureId);
    // A list view keeps the selection mark and the selected state separately, so one being right
    // does not prove the other; both are checked.
    ok(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0) == 0, "first item not marked");
    ok(SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED) & LVIS_SELECTED,
       "first item not selected");
    // Item 0, which StepPicture has just selected, is the entry carrying MarkAttention; the check
    // depends on that step having run.
    ok(SelectedEntryAlerts(gMonitor.summary, nullptr), "the selected entry does not alert");

    gMonitor.wakeUpMode.displayMode = CmdWindowMode;
    gMonitor.mainWindow = gWindow;
    ShowWindow(gWindow, SW_MINIMIZE);
    // shownSummary is still empty, so two entries against none count as a change, and the
    // attention entry brings the minimised window back.
    ok(DetectStatusChange(gMonitor.summary, gMonitor.shownSummary, gMonitor.trayIconData),
       "change detection failed");
    ok(!IsIconic(gWindow), "an attention entry did not pop the window up");
    // A window hidden in the tray comes up the same way.
    FreeShownEntries(gMonitor.shownSummary);
    // Emptying the shown summary makes the same entries count as new again, without which the
    // second call would find no change. The copied entries are freed first, while their pointer is
    // still known.
    gMonitor.shownSummary = StatusSummary{};
    ShowWindow(gWindow, SW_HIDE);
    DetectStatusChange(gMonitor.summary, gMonitor.shownSummary, gMonitor.trayIconData);
    ok(IsWindowVisible(gWindow), "an attention entry did not bring a hidden window up");
    // The shown summary must own its copy: an array shared with the current summary would change
    // along with it, and no difference could be found later.
    ok(gMonitor.shownSummary.entryCount == 2 && gMonitor.shownSummary.entries != nullptr &&
           gMonitor.shownSummary.entries != entries &&
           gMonitor.shownSummary.entries[1].code == 1100,
       "shown copy not made");
    FreeShownEntries(gMonitor.shownSummary);
    gMonitor.summary.entries = nullptr;
    // entryCount is still 2 here, so the refusal has to come from the missing array and not from
    // an empty count.
    ok(!DetectStatusChange(gMonitor.summary, gMonitor.shownSummary, gMonitor.trayIconData),
       "change detection ran without entries");
}

}  // namespace

void RunPartsTests()
{
    gWindow = CreateMainLikeWindow(nullptr);
    ok(gWindow != nullptr, "window not created");
    if (gWindow == nullptr)
        return;
    // Functions such as GetControlRect and StepPicture are called without a window handle, so the
    // shared context is filled in before the first test runs.
    gMonitor.mainWindow = gWindow;
    gMonitor.printerName = L"P";
    gMonitor.portName = L"USB001";
    gMonitor.dpiX = gMonitor.dpiY = 96;
    win32_test::run("system_menu", TestSystemMenu);
    win32_test::run("layout_scaling", TestLayoutScaling);
    win32_test::run("control_geometry", TestControlGeometry);
    win32_test::run("topmost_translucency", TestTopmostAndTranslucency);
    win32_test::run("placement", TestPlacement);
    win32_test::run("status_list_texts", TestStatusListAndTexts);
    win32_test::run("picture_change_detection", TestPictureSteppingAndChangeDetection);
    // Messages still queued by the tests are handled while the window and its context exist. Only
    // then is the window destroyed and gMonitor reset, which also drops the stale handle and the
    // fake entry points.
    PumpMessages();
    DestroyWindow(gWindow);
    gMonitor = MonitorContext{};
}
