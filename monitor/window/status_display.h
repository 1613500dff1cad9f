// The status display of the main window: the status list with its icons and its
// one column, the status texts and progress bar, and the WM_PAINT processing that
// paints the picture, the indicator icons and the level bar.
#pragma once

#include <windows.h>

#include "status_summary.h"

// Control ids of the main window.
enum MainControl : int {
    CtlStatusList = 1004,
    CtlProgress = 1006,
    CtlHelpButton = 1008,
    CtlPicture = 1010,
    CtlIndicator1015 = 1015,
    CtlIndicator1016 = 1016,
    CtlIndicator1017 = 1017,
    CtlIndicator1018 = 1018,
    CtlCancelButton = 1028,
    CtlHeadline = 1030,
    CtlProgressText = 1031,
    CtlCounter = 1032,
    CtlLabelChoice = 1035,
    CtlLevelBar = 1040,
    CtlLevelText = 1042,
    CtlLabelValue = 1045,
};

// Rebuilds the list from the summary: lines, icons and the column.
bool FillStatusList(HWND window, const StatusSummary& summary);

// Rewrites in place the list lines whose text `summary` gives otherwise (the job's
// labels of the pair codes, the values of the value codes), while the list shows
// the entries of `shown` and they are the summary's. The selection and the scroll
// position stay; run for each reply, so the list tells the labels of the same reply
// as the job box.
void RelabelListLines(HWND window, const StatusSummary& summary, const StatusSummary& shown);

// Shows the headline, progress, counter and label texts; 0 when it showed nothing.
int ShowStatusTexts(HWND window, StatusSummary summary);

// Recreates the list's column at the list's full width, titled for attention or not.
bool BuildListColumn(HWND window, bool attention);

// WM_PAINT of the main window.
void PaintMainWindow(HWND window);

// Sets control 1042 to "- %".
void ShowUnknownLevel(HWND window);
