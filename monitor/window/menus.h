// The main window's menu bar (built from MenuTable), its system menu (with the
// about entry) and the static texts of a dialog's controls from a text table; every
// word comes from the message catalogue.
#pragma once

#include <windows.h>

#include "window_tables.h"

// Builds a menu bar from a table of rows (-1 closes and titles a pop-up, -2 adds a
// separator, any other id a command) and attaches it. False without a catalogue.
bool BuildMenuBar(HWND window, const CatalogueTableRow* table);

// Sets the text of each control of the table; missing controls are skipped. False
// without a catalogue.
bool SetItemTexts(HWND window, const CatalogueTableRow* table);

// Turns the system menu into Restore, Move, Minimize, separator, about (104),
// separator, Close. False at the first step that fails.
bool EditSystemMenu(HWND window);

// Command ids of the menus.
enum MenuCommand : UINT {
    CmdAbout = 104,
    CmdTopmost = 2013,
    CmdStartupOff = 40008,
    CmdStartupOn = 40009,
    CmdWindowMode = 40010,
    CmdTaskbarMode = 40011,
    CmdTrayMode = 40012,
    CmdHelp = 40014,
    CmdPrinterCommand10 = 40018,
    CmdTargetCommand = 40020,
    CmdPrinterCommand13 = 40021,
};
