// PictureFrameTable: the bitmaps that the main picture control shows in turn for a
// status code, and the stepping through them. Plain C++: no Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "status_summary.h"

// One row: a status code, its frame count and up to five bitmap ids of the
// resource library (0 beyond the count). 16 bytes.
struct PictureFrameRow {
    uint32_t code;
    uint16_t count;
    uint16_t frames[5];
};
static_assert(sizeof(PictureFrameRow) == 16, "a picture row is 16 bytes");

// Rows with a code; the table ends with one more row whose code is 0.
constexpr size_t PictureFrameRowCount = 205;
extern const PictureFrameRow PictureFrameTable[PictureFrameRowCount + 1];

// The row of a status code, or nullptr when the table has none.
const PictureFrameRow* FindPictureRow(uint32_t code);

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
