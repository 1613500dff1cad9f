// The stepping of the main picture through the frames that PictureFrameTable
// gives a status code. Plain C++: no Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture_frame_table.h"
#include "status_summary.h"

// The frame after `shown` in the row (the first frame when `shown` is not in it,
// or after the last one).
uint16_t NextPictureFrame(const PictureFrameRow& row, uint16_t shown);

// The picture for a summary whose selected code has no row: walking the entries,
// an entry with icon 120 gives its own mark while nothing is chosen yet and 114
// afterwards, icon 117 gives 116, an error icon gives 114 and ends the walk, any
// other icon gives 114. `fallback` without entries.
uint16_t DefaultPicture(const StatusSummary& summary, uint16_t fallback);

// Results of StepPictureFrame.
enum PictureStep : int {
    PictureChanged = 0,    // the next frame differs from the one shown: repaint
    PictureSteady = 1,     // nothing new to paint (or the code has no row)
    PictureNoEntry = 2,    // no entry to step for; nothing changed
};

// Steps the picture of the entry at `index`: stores the next frame (or the default
// picture for a code without a row) in summary.pictureId. An index outside the
// entries changes nothing.
PictureStep StepPictureFrame(StatusSummary& summary, int index, uint16_t shownPicture);

// Whether the paint must take summary.pictureId into the shown picture: the entry
// at `index` has a row and its next frame differs from `shownPicture`.
bool PictureIsStale(const StatusSummary* summary, int index, uint16_t shownPicture);
