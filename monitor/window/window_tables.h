// The main window's tables and geometry rules: the menu bar's rows, the control
// texts, the 96-DPI layout and its scaling, and the arithmetic that turns window
// rectangles into a control's place in the client area. Plain C++: no Windows.
#pragma once

#include <cstddef>
#include <cstdint>

// A row of a menu or text table: a command or control id and a catalogue text id
// (low 16 bits). A table ends with a row whose id is 0. 8 bytes.
struct CatalogueTableRow {
    int32_t id;
    uint32_t textId;
};
static_assert(sizeof(CatalogueTableRow) == 8, "a table row is 8 bytes");

// Ids of MenuTable that are no command: the row closes a pop-up and titles it, or
// adds a separator.
constexpr int32_t MenuRowPopupTitle = -1;
constexpr int32_t MenuRowSeparator = -2;

extern const CatalogueTableRow MenuTable[18];
extern const CatalogueTableRow MainTextTable[15];

// A control of a layout, in client pixels at 96 DPI; controls with an icon have no
// size of their own (the icon gives it).
struct LayoutControl {
    int32_t controlId;
    int32_t x, y, width, height;
    uint32_t icon;  // icon id in the resource library, 0 none
};

// A dialog's client size at 96 DPI and its controls.
struct LayoutTable {
    int32_t x, y;  // not used
    int32_t width, height;
    const LayoutControl* controls;
    uint32_t count;
};

extern const LayoutTable MainLayout;

// The target command dialog: its layout, its control texts and the pop-up help
// texts of its controls (control id -> catalogue text id).
extern const LayoutTable TargetCommandLayout;
extern const CatalogueTableRow TargetCommandTextTable[11];
extern const CatalogueTableRow TargetCommandHelpTable[10];

// A length at 96 DPI scaled to `dpi`, rounded to the nearest pixel (halves away
// from zero), as MulDiv(value, dpi, 96).
int ScaleToDpi(int dpi, int value);

// The size an icon control shows its icon at: half the natural size at 96 DPI,
// scaled; 0 (the natural size) when either side would reach 100 pixels.
struct IconSize {
    int width, height;
};
IconSize LayoutIconSize(int naturalWidth, int naturalHeight, int dpiX, int dpiY);

struct PixelRect {
    int32_t left, top, right, bottom;
};

// A control's rectangle in the client coordinates of its window, from the
// window's screen rectangle, its client rectangle and the control's screen
// rectangle; the frame is taken as equally wide left, right and below.
PixelRect ControlRectInClient(const PixelRect& window, const PixelRect& client,
                              const PixelRect& control);

// Whether the closed rectangle (left, top, right, bottom) meets `control`: edges that
// only touch count.
bool RectMeetsControl(int32_t left, int32_t top, int32_t right, int32_t bottom,
                      const PixelRect& control);
