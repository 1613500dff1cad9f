// The menu bar and control text tables, the main window's layout at 96 DPI and the
// geometry rules.
#include "window_tables.h"

#include <cstdint>

// The rows of a pop-up stand before the row that closes and titles it: 40008 and 40009 go under
// text 4815, and the rows from 40010 to 2013, separator included, under 4818. Moving a title row
// moves commands to another pop-up.
const CatalogueTableRow MenuTable[18] = {
    {40008, 4816}, {40009, 4817}, {MenuRowPopupTitle, 4815},
    {40010, 4819}, {40011, 4820}, {40012, 4821}, {MenuRowSeparator, 0}, {2013, 4822},
    {MenuRowPopupTitle, 4818},
    {40018, 4824}, {40020, 4826}, {MenuRowPopupTitle, 4823},
    {40021, 4831}, {MenuRowPopupTitle, 4830},
    {40014, 4828}, {104, 4829}, {MenuRowPopupTitle, 4827},
    {0, 0},
};

// The row with id 0 ends the table. A new row needs a larger bound here and in the header, or the
// array does not compile.
const CatalogueTableRow MainTextTable[15] = {
    {1036, 4796}, {1037, 4797}, {1038, 4798}, {1039, 4799}, {1046, 4800},
    {1048, 4802}, {1047, 4801}, {1033, 4803}, {1034, 4804}, {1028, 4808},
    {1008, 4809}, {1041, 4812}, {1044, 4813}, {1043, 4814},
    {0, 0},
};

namespace {

// Rows with an icon have width and height 0, such as 1020 with icon 108. There is no end row:
// MainLayout takes the count from the array's size.
const LayoutControl MainLayoutControls[] = {
    {1010, 12, 11, 166, 81, 0},   {1004, 193, 11, 275, 162, 0}, {1036, 12, 108, 173, 233, 0},
    {1037, 25, 131, 105, 12, 0},  {1038, 25, 155, 67, 12, 0},   {1006, 25, 276, 152, 23, 0},
    {1008, 193, 182, 275, 30, 0}, {1033, 193, 224, 275, 63, 0}, {1013, 102, 81, 19, 38, 0},
    {1014, 49, 81, 19, 38, 0},    {1018, 427, 239, 19, 38, 0},  {1017, 364, 239, 19, 38, 0},
    {1016, 301, 239, 19, 38, 0},  {1015, 238, 239, 19, 38, 0},  {1028, 25, 308, 152, 23, 0},
    {1030, 128, 131, 53, 12, 0},  {1031, 103, 155, 77, 12, 0},  {1020, 96, 48, 0, 0, 108},
    {1021, 44, 48, 0, 0, 107},    {1025, 389, 242, 0, 0, 103},  {1024, 326, 242, 0, 0, 104},
    {1023, 263, 242, 0, 0, 105},  {1022, 200, 242, 0, 0, 106},  {1019, 75, 81, 19, 38, 0},
    {1026, 70, 48, 0, 0, 147},    {1034, 37, 35, 98, 95, 0},    {1041, 193, 306, 203, 17, 0},
    {1042, 436, 321, 35, 14, 0},  {1040, 231, 324, 182, 11, 0}, {1039, 25, 177, 96, 12, 0},
    {1032, 128, 177, 53, 12, 0},  {1043, 193, 321, 35, 17, 0},  {1044, 415, 323, 25, 17, 0},
    {1046, 25, 200, 105, 12, 0},  {1047, 25, 224, 96, 12, 0},   {1035, 128, 203, 53, 12, 0},
    {1045, 128, 227, 53, 12, 0},  {1048, 126, 254, 49, 12, 0},
};

const LayoutControl TargetCommandControls[] = {
    {1054, 12, 11, 277, 162, 0}, {1055, 12, 182, 138, 15, 0}, {1056, 12, 209, 138, 15, 0},
    {1057, 51, 233, 100, 15, 0}, {1058, 51, 263, 100, 15, 0}, {1059, 51, 293, 100, 15, 0},
    {1060, 51, 323, 100, 15, 0}, {1061, 12, 365, 88, 21, 0},  {1062, 107, 365, 88, 21, 0},
    {1063, 201, 365, 88, 21, 0},
};

// MulDiv's rounding: to the nearest integer, halves away from zero.
int MulDivRound(int value, int numerator, int denominator)
{
    // MulDiv answers -1 here as well; the calls below divide by 96 or 192 and do not get to it.
    if (denominator == 0)
        return -1;
    int64_t product = static_cast<int64_t>(value) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    int64_t a = product < 0 ? -product : product;
    int64_t d = denominator < 0 ? -static_cast<int64_t>(denominator) : denominator;
    // Adding half the divisor to the magnitude rounds to the nearest: 2 at 120 DPI is 240 / 96,
    // and (240 + 48) / 96 gives 3. With the sign set apart, -2 gives -3.
    int64_t rounded = (a + d / 2) / d;
    return static_cast<int>(negative ? -rounded : rounded);
}

}  // namespace

const LayoutTable MainLayout = {
    0, 0, 480, 371, MainLayoutControls,
    static_cast<uint32_t>(sizeof(MainLayoutControls) / sizeof(MainLayoutControls[0])),
};

const LayoutTable TargetCommandLayout = {
    0, 0, 299, 396, TargetCommandControls,
    static_cast<uint32_t>(sizeof(TargetCommandControls) / sizeof(TargetCommandControls[0])),
};

const CatalogueTableRow TargetCommandTextTable[11] = {
    {1054, 4932}, {1055, 4933}, {1056, 4934}, {1057, 4935}, {1058, 4936},
    {1059, 4937}, {1060, 4938}, {1061, 4939}, {1062, 4940}, {1063, 4941},
    {0, 0},
};

// 1054 has a text in the table above but no help row.
const CatalogueTableRow TargetCommandHelpTable[10] = {
    {1055, 5382}, {1056, 5383}, {1057, 5384}, {1058, 5385}, {1059, 5386},
    {1060, 5387}, {1061, 5388}, {1062, 5389}, {1063, 5390},
    {0, 0},
};

int ScaleToDpi(int dpi, int value)
{
    return dpi == 96 ? value : MulDivRound(value, dpi, 96);
}

IconSize LayoutIconSize(int naturalWidth, int naturalHeight, int dpiX, int dpiY)
{
    // Dividing by 192, twice 96, halves and scales with a single rounding: 48 pixels give 24 at 96
    // DPI and 36 at 144.
    IconSize size = {MulDivRound(naturalWidth, dpiX, 192), MulDivRound(naturalHeight, dpiY, 192)};
    // One side at the limit clears both: 200 by 40 at 96 DPI comes to 100 by 20 and becomes 0 by
    // 0.
    if (size.width >= 100 || size.height >= 100)
        size = {0, 0};
    return size;
}

PixelRect ControlRectInClient(const PixelRect& window, const PixelRect& client,
                              const PixelRect& control)
{
    // A client rectangle starts at 0, so its right edge is its width. A window from 100 to 596
    // with a client width of 480 has 16 pixels of frame, 8 on each side.
    int32_t side = (window.right - client.right - window.left) / 2;
    // The height left after the client area and the lower frame lies above the client area: a
    // window from 50 to 460 with a client height of 371 and a side of 8 leaves 31.
    int32_t head = window.bottom - client.bottom - window.top - side;
    return {control.left - window.left - side, control.top - window.top - head,
            control.right - window.left - side, control.bottom - window.top - head};
}

bool RectMeetsControl(int32_t left, int32_t top, int32_t right, int32_t bottom,
                      const PixelRect& control)
{
    // Two spans meet when the start of either lies within the other: 0 to 10 meets 10 to 20, but
    // not 11 to 20.
    bool horizontal = (control.left >= left && control.left <= right) ||
                      (left >= control.left && left <= control.right);
    bool vertical = (control.top >= top && control.top <= bottom) ||
                    (top >= control.top && top <= control.bottom);
    return horizontal && vertical;
}
