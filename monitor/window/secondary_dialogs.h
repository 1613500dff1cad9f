// The monitor's two dialogs of its own: the about box (template 131) and the target
// command dialog (template 134), which sends one printer command aimed at all
// targets or at one of four.
#pragma once

#include <windows.h>

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TargetCommandDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Push button 1061: asks, then hands command 12 with the chosen target to the pipe
// client and, when the printer is local or the service runs, sends it directly.
bool RunTargetCommand(HWND dialog);

// A catalogue text (at most 64 characters) as the text of a control, or of the
// window itself for control id 0.
bool SetTextFromCatalogue(HWND window, WORD textId, int controlId);
