// The menu bar and text tables, the layout's scaling and the control geometry.
#include <gtest/gtest.h>

#include <vector>

#include "window_tables.h"

namespace {

// Checks the window's constant tables and its pure geometry functions against literal expected
// values, without creating a window. The table tests walk the rows up to the one whose id is 0, so
// both tables must keep that closing row. The layout test finds its entries through Control and
// scales them with ScaleToDpi, and the remaining tests pass in hand-made sizes and rectangles. No
// test leaves state behind, so they can run in any order.
TEST(MenuTable, FivePopupsTitledByTheirClosingRows)
{
    // A title row comes after its entries, so collecting starts with one open group, and each
    // title closes that group and opens the next.
    std::vector<std::vector<int32_t>> popups(1);
    std::vector<uint32_t> titles;
    const CatalogueTableRow* row = MenuTable;
    for (; row->id != 0; ++row) {
        if (row->id == MenuRowPopupTitle) {
            titles.push_back(row->textId);
            popups.emplace_back();
        } else {
            popups.back().push_back(row->id);
        }
    }
    // The last title opened a group that nothing fills. The count below is 12 entries plus 5
    // titles, so a stray row after the last title still fails the test.
    popups.pop_back();
    EXPECT_EQ(17, row - MenuTable);
    EXPECT_EQ((std::vector<uint32_t>{4815, 4818, 4823, 4830, 4827}), titles);
    std::vector<std::vector<int32_t>> expected = {
        {40008, 40009}, {40010, 40011, 40012, MenuRowSeparator, 2013}, {40018, 40020}, {40021},
        {40014, 104}};
    EXPECT_EQ(expected, popups);
}

TEST(MainTextTable, ControlsInOrder)
{
    std::vector<int32_t> controls;
    for (const CatalogueTableRow* row = MainTextTable; row->id != 0; ++row)
        controls.push_back(row->id);
    EXPECT_EQ((std::vector<int32_t>{1036, 1037, 1038, 1039, 1046, 1048, 1047, 1033, 1034, 1028,
                                    1008, 1041, 1044, 1043}),
              controls);
    // Rows 5 and 10 belong to controls 1048 and 1008 in the order above.
    EXPECT_EQ(4802u, MainTextTable[5].textId);
    EXPECT_EQ(4809u, MainTextTable[10].textId);
}

// Linear search by id; null when the layout lacks the control, so callers assert before
// dereferencing.
const LayoutControl* Control(int32_t id)
{
    for (uint32_t i = 0; i < MainLayout.count; ++i)
        if (MainLayout.controls[i].controlId == id)
            return &MainLayout.controls[i];
    return nullptr;
}

TEST(MainLayout, ScalesLikeMulDiv)
{
    EXPECT_EQ(38u, MainLayout.count);
    EXPECT_EQ(480, MainLayout.width);
    EXPECT_EQ(371, MainLayout.height);
    const LayoutControl* list = Control(1004);
    ASSERT_NE(nullptr, list);
    // At 144 DPI the factor is 1.5: 193 gives 289.5 and rounds up to 290, while 162 gives exactly
    // 243.
    EXPECT_EQ(290, ScaleToDpi(144, list->x));
    EXPECT_EQ(17, ScaleToDpi(144, list->y));
    EXPECT_EQ(413, ScaleToDpi(144, list->width));
    EXPECT_EQ(243, ScaleToDpi(144, list->height));
    const LayoutControl* picture = Control(1010);
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(15, ScaleToDpi(120, picture->x));
    EXPECT_EQ(14, ScaleToDpi(120, picture->y));
    EXPECT_EQ(208, ScaleToDpi(120, picture->width));
    EXPECT_EQ(101, ScaleToDpi(120, picture->height));
    EXPECT_EQ(-2, ScaleToDpi(144, -1));  // halves away from zero on both sides
    EXPECT_EQ(7, ScaleToDpi(96, 7));
    // Icon controls take their size from the icon.
    int icons = 0;
    for (uint32_t i = 0; i < MainLayout.count; ++i)
        if (MainLayout.controls[i].icon != 0) {
            ++icons;
            EXPECT_EQ(0, MainLayout.controls[i].width);
        }
    EXPECT_EQ(7, icons);
}

TEST(LayoutIconSize, HalfTheNaturalSizeScaled)
{
    IconSize at96 = LayoutIconSize(32, 32, 96, 96);
    EXPECT_EQ(16, at96.width);
    EXPECT_EQ(16, at96.height);
    IconSize at144 = LayoutIconSize(48, 32, 144, 144);
    EXPECT_EQ(36, at144.width);
    EXPECT_EQ(24, at144.height);
    // One oversized side zeroes both results, although the height alone would have halved to 16.
    IconSize large = LayoutIconSize(200, 32, 96, 96);  // 100 wide: natural size
    EXPECT_EQ(0, large.width);
    EXPECT_EQ(0, large.height);
}

TEST(ControlRectInClient, FromWindowRectangles)
{
    // A window at (100, 50), 8-pixel frame, 30-pixel caption and menu head.
    PixelRect window = {100, 50, 100 + 496, 50 + 409};
    // The sizes alone give the frame: (496 - 480) / 2 = 8 at each side, and 409 - 371 - 8 = 30 on
    // top. So left is 301 - 100 - 8 = 193.
    PixelRect client = {0, 0, 480, 371};
    PixelRect control = {100 + 8 + 193, 50 + 30 + 11, 100 + 8 + 193 + 275, 50 + 30 + 11 + 162};
    PixelRect in = ControlRectInClient(window, client, control);
    EXPECT_EQ(193, in.left);
    EXPECT_EQ(11, in.top);
    EXPECT_EQ(468, in.right);
    EXPECT_EQ(173, in.bottom);
    // Negative screen coordinates (a monitor left of the primary one) give the same.
    PixelRect shift = {-1600, -20, -1600, -20};
    auto moved = [&](PixelRect r) {
        return PixelRect{r.left + shift.left, r.top + shift.top, r.right + shift.right,
                         r.bottom + shift.bottom};
    };
    // Only the screen rectangles move; the client rectangle keeps its own origin.
    PixelRect again = ControlRectInClient(moved(window), client, moved(control));
    EXPECT_EQ(in.left, again.left);
    EXPECT_EQ(in.top, again.top);
    EXPECT_EQ(in.right, again.right);
    EXPECT_EQ(in.bottom, again.bottom);
}

TEST(RectMeetsControl, ClosedRanges)
{
    PixelRect control = {10, 10, 20, 20};
    // Edges count as inside: a rectangle starting at 20 meets the control, one starting at 21 does
    // not. Each miss fails on one axis only, so both must be tested.
    struct { int32_t l, t, r, b; bool meets; } cases[] = {
        {0, 0, 100, 100, true},  {12, 12, 14, 14, true},  {20, 20, 30, 30, true},
        {0, 0, 10, 10, true},    {21, 0, 30, 30, false},  {0, 21, 30, 30, false},
        {0, 0, 9, 100, false},   {0, 0, 100, 9, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.meets, RectMeetsControl(c.l, c.t, c.r, c.b, control))
            << c.l << "," << c.t << "," << c.r << "," << c.b;
}

}  // namespace
