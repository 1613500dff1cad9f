// Display modes, tray icon, change detection, pop-up and picture stepping.
#include "tray_popup.h"

#include "catalog_text.h"
#include "fault_guard.h"
#include "menus.h"
#include "monitor_context.h"
#include "picture_frames.h"
#include "placement.h"
#include "presentation_rules.h"
#include "status_display.h"
#include "unique_owners.h"
#include "window_internal.h"
#include "window_tables.h"

namespace {

constexpr int TrayLabelLimitBytes = 64;  // text 4807: at most 32 characters

#if !defined(_WIN64)
// AddTrayIcon passes this size as cbSize, by which the shell tells the versions of the record
// apart. The number holds for 32-bit builds only, since handles are wider in 64-bit ones.
static_assert(sizeof(NOTIFYICONDATAW) == 956, "the tray record is the full structure");
#endif

bool IsTrayMode()
{
    return gMonitor.wakeUpMode.displayMode == CmdTrayMode;
}

bool IsTopmostChosen()
{
    return gMonitor.wakeUpMode.topmost == CmdTopmost;
}

// The zeros for position and size are ignored because of the flags. SWP_NOACTIVATE is not given,
// so the call may also activate the window.
void SetZOrder(HWND window, HWND after)
{
    SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Raises the window above all others once; it stays topmost only when chosen.
void RaiseOnce(HWND window)
{
    // Leaving the topmost group puts the window in front of all ordinary windows, so it stays
    // visible after the second call but can be covered again.
    SetZOrder(window, HWND_TOPMOST);
    if (!IsTopmostChosen())
        SetZOrder(window, HWND_NOTOPMOST);
}

// The index of the entry the picture and the column title follow: the
// notification's item, or the list's selection mark; with none, the first item is
// selected and focused. -1 when there is no entry.
int SelectedIndex(const StatusSummary& summary, const NMLISTVIEW* notification)
{
    // The notification's index is returned unchecked and may be -1 or out of range; callers have
    // to test it before they index the entries.
    if (notification != nullptr)
        return notification->iItem;
    HWND list = GetDlgItem(gMonitor.mainWindow, CtlStatusList);
    int index = static_cast<int>(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
    if (index != -1)
        return index;
    if (summary.entryCount == 0)
        return -1;
    // A query can thus change the selection and move the keyboard focus to the list. As this also
    // sets the selection mark, the next call returns that mark instead.
    SelectFirstListItem(list);
    return 0;
}

}  // namespace

HMENU CopyPopupMenu(HMENU menu)
{
    int count = GetMenuItemCount(menu);
    if (count < 0)
        return nullptr;
    // The owner holds the new menu until release, so the early returns in the loop do not leak a
    // half-filled copy.
    UniqueMenu copy(CreatePopupMenu());
    if (!copy)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW item = {};
        item.cbSize = sizeof item;
        // The mask has no MIIM_SUBMENU, so an entry that opens a submenu is copied without it.
        item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_BITMAP;
        item.dwTypeData = text;
        // Set afresh for each entry: on input it is the buffer's capacity, and the query
        // overwrites it with the length of the text.
        item.cch = ARRAYSIZE(text);
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item))
            return nullptr;
        // Dropping the string flag keeps the entry's own type, so a separator is not inserted as
        // an empty text entry.
        if (item.cch == 0)  // a separator or an entry without text
            item.fMask &= ~MIIM_STRING;
        // Makes the insertion read this buffer, whatever the query left in the field.
        item.dwTypeData = text;
        if (!InsertMenuItemW(copy.get(), static_cast<UINT>(i), TRUE, &item))
            return nullptr;
    }
    return copy.release();
}

void SelectFirstListItem(HWND list)
{
    LVITEMW item = {};
    // The mask covers the four low state bits, so the cut and drop-highlight states are cleared
    // while selected and focused are set.
    item.stateMask = 0xF;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    // SelectedIndex reads the selection mark, not the item states, so the mark has to be set as
    // well.
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, 0);
    SetFocus(list);
}

bool AddTrayIcon(HWND window, NOTIFYICONDATAW& data)
{
    HICON icon = static_cast<HICON>(
        LoadImageW(gMonitor.resourceLibrary.get(), MAKEINTRESOURCEW(TrayIconId), IMAGE_ICON, 0, 0, LR_SHARED));
    if (icon == nullptr)
        return false;
    data = NOTIFYICONDATAW{};
    data.cbSize = sizeof(NOTIFYICONDATAW);
    data.hWnd = window;
    data.uID = TrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = MsgTrayNotify;
    data.hIcon = icon;
    wchar_t label[TrayLabelLimitBytes / 2 + 1] = {};
    if (GetCatalogText(4807, label, TrayLabelLimitBytes)) {
        wchar_t tip[TrayTipCapacity];
        BuildTrayTip(gMonitor.printerName.c_str(), label, gMonitor.portName.c_str(), tip);
        lstrcpynW(data.szTip, tip, ARRAYSIZE(data.szTip));
    }
    Shell_NotifyIconW(NIM_ADD, &data);
    return true;
}

void RemoveTrayIcon()
{
    Shell_NotifyIconW(NIM_DELETE, &gMonitor.trayIconData);
}

// Window mode falls to the default and does nothing here. In tray mode the window is hidden, which
// also takes it off the taskbar, and the icon becomes the way back to it.
int ApplyMinimizeMode()
{
    switch (gMonitor.wakeUpMode.displayMode) {
    case CmdTrayMode:
        ShowWindow(gMonitor.mainWindow, SW_HIDE);
        AddTrayIcon(gMonitor.mainWindow, gMonitor.trayIconData);
        break;
    case CmdTaskbarMode:
        ShowWindow(gMonitor.mainWindow, SW_MINIMIZE);
        break;
    default:
        break;
    }
    return 1;
}

void PopUpForError(NOTIFYICONDATAW& data)
{
    HWND window = gMonitor.mainWindow;
    RECT rect = {};
    // A minimised window is parked far off the screen, at about -32000 in both directions, so all
    // four edges are negative. The test must come before the restore, which moves the window back.
    if (IsWindowVisible(window) && GetWindowRect(window, &rect) && rect.left < 0 && rect.top < 0 && rect.right < 0 &&
        rect.bottom < 0 && gMonitor.wakeUpMode.topmost != 0)
        SetTopmost(window);
    ShowWindow(window, SW_RESTORE);
    RaiseOnce(window);
    // The icon follows the window, not the choice: a window hidden in the tray
    // keeps its icon when another mode was chosen meanwhile. Removing an icon
    // that is not there is harmless.
    Shell_NotifyIconW(NIM_DELETE, &data);
}

void FreeShownEntries(StatusSummary& shown)
{
    StatusEntry* entries = shown.entries;
    // The pointer is cleared before the memory is freed, so a second call, or one after a fault,
    // finds null and does not free the block again.
    shown.entries = nullptr;
    if (entries != nullptr)
        RunGuardedCall([&] { LocalFree(entries); });
}

// One pass: step the picture, compare, refresh what differs, then make the current summary the
// shown one. False means there were no entries and the shown copy is untouched; true means only
// that a comparison was made, not that something changed.
bool DetectStatusChange(StatusSummary& current, StatusSummary& shown, NOTIFYICONDATAW& data)
{
    if (current.entries == nullptr)
        return false;
    // Runs on each pass, before the comparison, so the picture advances even while the status
    // stays the same.
    StepPicture(current, nullptr);
    SummaryChange change = CompareSummaries(current, shown);
    if (change.popUp)
        PopUpForError(data);
    // A rebuild writes the lines anew, so relabelling is needed only without one. RelabelListLines
    // also reads the old shown entries, so this must come before they are freed below.
    if (change.rebuild)
        FillStatusList(gMonitor.mainWindow, current);
    else if (change.relabel)
        RelabelListLines(gMonitor.mainWindow, current, shown);
    if (change.icon1018)
        InvalidateControl(CtlIndicator1018);
    if (change.icon1017)
        InvalidateControl(CtlIndicator1017);
    if (change.icon1016)
        InvalidateControl(CtlIndicator1016);
    if (change.icon1015)
        InvalidateControl(CtlIndicator1015);
    // PaintMainWindow draws the bar only when the text's area needs painting, so the bar and the
    // text are invalidated together.
    if (change.level) {
        InvalidateControl(CtlLevelBar);
        InvalidateControl(CtlLevelText);
    }

    // The shown copy: the record, and its own copy of the entries. Without memory
    // the copy keeps no entries and the next tick compares (and refreshes) again.
    FreeShownEntries(shown);
    shown = current;
    // The assignment copied the pointer of the current entries. It is cleared so that the two
    // records do not share a block, which FreeShownEntries would later free under the current
    // summary.
    shown.entries = nullptr;
    SIZE_T bytes = static_cast<SIZE_T>(current.entryCount) * sizeof(StatusEntry);
    // Dividing back detects a product that wrapped. Were an entry 16 bytes, 268435457 entries
    // would need 4294967312 bytes, which wraps to 16 in 32 bits; 16 / 16 = 1 is not the count, so
    // nothing is copied.
    if (current.entryCount != 0 && bytes / sizeof(StatusEntry) == current.entryCount) {
        auto* entries = static_cast<StatusEntry*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, bytes));
        if (entries != nullptr)
            CopyMemory(entries, current.entries, bytes);
        shown.entries = entries;
    }
    return true;
}

int StepPicture(StatusSummary& summary, const NMLISTVIEW* notification)
{
    if (summary.entries == nullptr)
        return PictureNoEntry;
    int index = SelectedIndex(summary, notification);
    if (index == -1)
        return PictureNoEntry;
    // Only a changed frame invalidates the picture's area; the drawing itself follows in
    // PaintMainWindow.
    PictureStep step = StepPictureFrame(summary, index, gMonitor.shownPicture);
    if (step == PictureChanged)
        InvalidateControl(CtlPicture);
    return step;
}

bool SelectedEntryAlerts(const StatusSummary& summary, const NMLISTVIEW* notification)
{
    if (summary.entries == nullptr)
        return false;
    int index = SelectedIndex(summary, notification);
    // The list's mark and the summary can be out of step: index 5 with three entries gives false
    // instead of a read past the array.
    if (index < 0 || static_cast<uint32_t>(index) >= summary.entryCount)
        return false;
    uint16_t mark = summary.entries[index].mark;
    return mark == MarkAttention || mark == MarkNotice;
}

bool ShowTrayMenu(HWND window)
{
    // FALSE gives the window's own system menu, so the states set below stay in it after the
    // pop-up closes.
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu == nullptr)
        return false;
    // EnableMenuItem returns the entry's former state, or -1 when the menu has no such entry; only
    // the latter counts as failure.
    if (EnableMenuItem(menu, SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED) == -1 ||
        EnableMenuItem(menu, SC_MOVE, MF_BYCOMMAND | MF_GRAYED) == -1 ||
        EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | MF_ENABLED) == -1)
        return false;
    POINT cursor = {};
    if (!GetCursorPos(&cursor))
        return false;
    // Tracked as the system menu, the entries would get the states of a hidden,
    // not minimised window (Restore grayed, Move and Minimize enabled) and the
    // choice would come as WM_SYSCOMMAND: a plain copy keeps the states set here
    // and sends WM_COMMAND.
    UniqueMenu copy(CopyPopupMenu(menu));
    if (!copy)
        return false;
    // A menu tracked for a window that is not in the foreground would not close when the user
    // clicks elsewhere.
    SetForegroundWindow(window);
    // Without TPM_RETURNCMD the result tells whether the menu was shown, not what was chosen; the
    // choice reaches the window as a message.
    return TrackPopupMenuEx(copy.get(), TPM_BOTTOMALIGN, cursor.x, cursor.y, window, nullptr) != FALSE;
}

void RestoreFromTray(HWND window)
{
    RaiseOnce(window);
    ShowWindow(window, SW_RESTORE);
    // The icon is not deleted here but left to this timer, half a second later. A second restore
    // within that time restarts the same timer.
    SetTimer(window, TimerTrayRestore, 500, nullptr);
}

void OnTrayNotify(HWND window, WPARAM iconId, LPARAM mouseMessage)
{
    if (iconId != TrayIconId)
        return;
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        RestoreFromTray(window);
    } else if (mouseMessage == WM_RBUTTONDOWN) {
        // If the menu cannot be shown, the window is restored, so a right click still leads back
        // to it.
        if (!ShowTrayMenu(window))
            RestoreFromTray(window);
    }
}

// Acts only on the exact value 1. In tray mode just a hidden window is brought back; a minimised
// one counts as visible and stays as it is. In the other modes the window is always restored.
void OnSecondStart(HWND window, WPARAM startedByUser)
{
    if (startedByUser != 1)
        return;
    gMonitor.startedByUser = 1;
    if (!IsTrayMode()) {
        if (gMonitor.wakeUpMode.topmost != 0)
            SetTopmost(window);
        ShowWindow(window, SW_RESTORE);
        RemoveTrayIcon();  // hidden in the tray before another mode was chosen
    } else if (!IsWindowVisible(window)) {
        ShowWindow(window, SW_RESTORE);
        RemoveTrayIcon();
    }
}

void OnTrayStartTimer(HWND window)
{
    // An attention entry at the head of the list keeps the window from being hidden at the start.
    if (!FirstEntryIsAttention(&gMonitor.summary))
        ShowWindow(window, SW_HIDE);
    // A Windows timer repeats until it is killed, so it ends here whether or not the window was
    // hidden.
    KillTimer(window, TimerTrayStart);
}

bool ApplyStartDisplay(HWND window)
{
    DWORD mode = gMonitor.wakeUpMode.displayMode;
    if (mode == CmdWindowMode) {
        SetZOrder(window, HWND_TOPMOST);
        SetZOrder(window, HWND_NOTOPMOST);
        ShowWindow(window, SW_RESTORE);
    }
    if (IsTopmostChosen()) {
        MarkTopmostEntry(window, true);
        if (!SetTranslucent(window, 80))
            return false;
        SetZOrder(window, HWND_TOPMOST);
    }
    if (mode == CmdTaskbarMode) {
        gMonitor.minimisedStart = 1;
        SendMessageW(window, MsgDisplayMode, EnterTaskbarMode, 0);
        SendMessageW(window, MsgDisplayMode, PlaceForDisplayMode, 0);
    } else if (mode == CmdTrayMode) {
        PostMessageW(window, MsgDisplayMode, EnterTrayMode, 0);
        gMonitor.minimisedStart = 1;
        ShowWindow(window, SW_SHOWMINIMIZED);
        SetTimer(window, TimerTrayStart, 500, nullptr);
        AddTrayIcon(window, gMonitor.trayIconData);
    }
    return true;
}

bool RefuseStartRestore()
{
    bool refuse = gMonitor.minimisedStart != 0;
    gMonitor.minimisedStart = 0;
    return refuse;
}

void EndMinimisedStart()
{
    gMonitor.minimisedStart = 0;
}

// Window rectangles come in screen coordinates, so the outer and client rectangles of the main
// window are needed to place the control in the client area. On failure *rect is not written.
bool GetControlRect(int controlId, RECT* rect)
{
    HWND window = gMonitor.mainWindow;
    RECT outer = {}, client = {}, control = {};
    HWND item = GetDlgItem(window, controlId);
    if (item == nullptr || !GetWindowRect(window, &outer) || !GetClientRect(window, &client) ||
        !GetWindowRect(item, &control))
        return false;
    auto pixels = [](const RECT& r) { return PixelRect{r.left, r.top, r.right, r.bottom}; };
    PixelRect inClient = ControlRectInClient(pixels(outer), pixels(client), pixels(control));
    *rect = RECT{inClient.left, inClient.top, inClient.right, inClient.bottom};
    return true;
}

// Only marks the area, with its background to be erased; the drawing waits for WM_PAINT. False
// also when the control does not exist.
bool InvalidateControl(int controlId)
{
    RECT rect = {};
    return GetControlRect(controlId, &rect) && InvalidateRect(gMonitor.mainWindow, &rect, TRUE);
}

bool ControlIntersects(int left, int top, int right, int bottom, int controlId)
{
    RECT rect = {};
    // A control whose rectangle cannot be read counts as not touched, so PaintMainWindow passes
    // over it.
    if (!GetControlRect(controlId, &rect))
        return false;
    return RectMeetsControl(left, top, right, bottom,
                            PixelRect{rect.left, rect.top, rect.right, rect.bottom});
}
