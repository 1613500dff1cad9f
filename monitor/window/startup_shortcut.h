// The start-at-logon choice: a shell shortcut in the user's Startup folder that
// runs the monitor with the printer's command line. Whether the file exists is the
// choice's only truth.
#pragma once

#include <windows.h>

// Results of StartupShortcutExists. A printer connection whose name holds no
// backslash gives no path; it counts as absent, and the commands change nothing.
enum ShortcutPresence : int {
    ShortcutUnusable = -1,  // the path cannot be formed, or memory is short
    ShortcutAbsent = 0,
    ShortcutPresent = 1,
    ShortcutPathTooLong = 2,  // the path would have 260 characters or more
};

// The size in bytes the shortcut path needs (0 when the printer or the Startup
// folder cannot be read, or the path cannot be formed); with a buffer of at least
// that size the path is written into it.
DWORD GetStartupShortcutPath(HWND window, wchar_t* buffer, DWORD bufferBytes);

ShortcutPresence StartupShortcutExists(HWND window);

// Writes a shell shortcut file; the HRESULT of the save (or of the step that failed).
HRESULT CreateShortcut(const wchar_t* target, const wchar_t* shortcutPath,
                       const wchar_t* description, const wchar_t* arguments);

// Menu commands 40009 (create the shortcut) and 40008 (remove it).
void CommandStartupOn(HWND window);
void CommandStartupOff(HWND window);
