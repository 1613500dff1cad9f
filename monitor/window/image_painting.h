// Painting of the main window's images into their own controls: the state picture,
// the indicator icons, the level bar and the owner-drawn help button. Images are
// bitmaps and icons of the resource library, loaded for each paint.
#pragma once

#include <windows.h>

// The bitmap scaled to the screen's DPI and centred in the control.
bool PaintBitmapCentered(HWND window, WORD bitmapId, int controlId);

// The icon stretched over the whole control.
bool PaintIconFilled(HWND window, WORD iconId, int controlId);

// The level bar: bitmap 168 for the filled part, 169 for the rest.
bool PaintLevelBar(HWND window, int controlId, WORD percent);

// WM_DRAWITEM of the help button 1008: bitmap 157 while pressed, 158 otherwise,
// and the focus rectangle 3 pixels inside its edge.
bool DrawHelpButton(HMODULE library, HWND window, int controlId, const DRAWITEMSTRUCT* item);
