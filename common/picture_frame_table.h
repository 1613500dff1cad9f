// PictureFrameTable: for each status code, the bitmaps of the resource library
// that the main picture shows in turn (one frame steady, two frames blinking).
// The analyzer chooses its status codes from it and the monitor steps the frames.
// Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>

struct PictureFrameRow {
    uint32_t code;
    uint16_t frameCount;
    uint16_t frames[5];  // bitmap ids; those beyond frameCount are 0
};
static_assert(sizeof(PictureFrameRow) == 16, "a picture table row is 16 bytes");

// 205 rows and a last row whose code is 0.
extern const PictureFrameRow PictureFrameTable[];
constexpr size_t PictureFrameRowCount = 205;

// The row of `code`, or null when the table has none.
const PictureFrameRow* FindPictureFrames(uint32_t code);
