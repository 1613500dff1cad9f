// The display modes (window, taskbar, tray), the tray icon with its tip and menu,
// the once-a-second change detection that refreshes the status display and pops
// the window up on an error, the picture animation, and the geometry of the main
// window's controls.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include "status_summary.h"

// Timers of the main window.
enum MainTimer : UINT_PTR {
    TimerTrayRestore = 1000,  // removes the tray icon after a restore from the tray
    TimerTrayStart = 4000,    // hides the window once at a start in tray mode
    TimerStatusCheck = 5000,  // the once-a-second change detection
};

constexpr UINT TrayIconId = 129;

bool AddTrayIcon(HWND window, NOTIFYICONDATAW& data);
void RemoveTrayIcon();

// What minimising does in the current display mode; always 1.
int ApplyMinimizeMode();

// Restores and raises the window for an error that appeared (and removes the tray
// icon, whatever the mode).
void PopUpForError(NOTIFYICONDATAW& data);

// The once-a-second comparison of the current summary with the one last shown:
// the list rebuilt when its entries changed, else its lines relabelled in place;
// the window popped up when an error appeared, then left where the user puts it.
bool DetectStatusChange(StatusSummary& current, StatusSummary& shown, NOTIFYICONDATAW& data);

// Frees the entry array of the shown copy (a fault while freeing is ignored).
void FreeShownEntries(StatusSummary& shown);

// Steps the picture of the selected entry (the notification's, or the list's
// selection mark; the first item is selected when none is). 0 repaint asked, 1
// nothing new, 2 no entry.
int StepPicture(StatusSummary& summary, const NMLISTVIEW* notification);

// Whether the selected entry carries mark 114 or 116.
bool SelectedEntryAlerts(const StatusSummary& summary, const NMLISTVIEW* notification);

// The tray icon's pop-up: the window's system menu with Minimize and Move grayed
// and Restore enabled, shown at the cursor as a plain copy.
bool ShowTrayMenu(HWND window);
// A plain pop-up menu with the entries (texts, ids, states, bitmaps) of `menu`;
// null on failure. The caller destroys it.
HMENU CopyPopupMenu(HMENU menu);
void RestoreFromTray(HWND window);

// WM_APP+6: the tray icon's mouse messages.
void OnTrayNotify(HWND window, WPARAM iconId, LPARAM mouseMessage);
// WM_APP+5 from a later start: a user start brings the window up and stops the
// automatic close.
void OnSecondStart(HWND window, WPARAM startedByUser);
// Timer 4000 at a start in tray mode.
void OnTrayStartTimer(HWND window);
// The display mode and always on top at the end of the start; false when the
// translucency that always on top asks for fails.
bool ApplyStartDisplay(HWND window);
// A modal dialog is shown normally by the dialog manager once its queue first
// runs empty, which would restore the window that a start in taskbar or tray mode
// has just minimised. WM_QUERYOPEN asks this: true refuses that one restore. The
// start is over (and later restores go through) after the first WM_QUERYOPEN, or
// once the window handles a timer, a command or a tray or second-start message
// (EndMinimisedStart), whichever comes first.
bool RefuseStartRestore();
void EndMinimisedStart();

bool GetControlRect(int controlId, RECT* rect);
bool InvalidateControl(int controlId);
bool ControlIntersects(int left, int top, int right, int bottom, int controlId);
