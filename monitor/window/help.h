// Help: topics of the compiled help file in the printer's driver directory for the
// main window, the selected status entry and the target command dialog, and the
// pop-up help texts of the target command dialog's controls. The viewer is loaded
// at run time; when it or the file is missing, help fails quietly.
#pragma once

#include <windows.h>

#include "status_summary.h"

// Menu command 40014: the topic "/SOL_INFO.html".
void ShowMainHelp();

// The selected status entry's own topic (the first entry is selected when none
// is); an entry without a topic opens nothing and counts as success.
bool ShowEntryHelp(const StatusSummary& summary);

// Push button 1063 of the target command dialog: the topic "/SMU_CL_S.html".
bool ShowDialogHelp(HWND dialog);

// WM_HELP of the target command dialog: the control's pop-up text.
bool ShowPopupHelp(const HELPINFO* info, HWND dialog);

// WM_CONTEXTMENU of the target command dialog: the context menu that offers the
// pop-up text (coordinates -1, -1: the focused control, from the keyboard).
bool ShowContextHelp(LPARAM position, HWND dialog);
