// The painters of the main window against an image library of solid-coloured
// icons and bitmaps, checked by pixel: the level bar split (35 % of a 182-pixel bar:
// 0..62 filled, 63..180 remaining), the state picture centred and scaled at 144
// DPI, an indicator icon stretched over its control, the help button's two faces
// and its focus rectangle; also the tray icon's record and the list's images. A
// screenshot of the painted window is saved beside the program.
#include <windows.h>

#include <commctrl.h>

#include <string>

#include "image_painting.h"
#include "main_like_window.h"
#include "monitor_context.h"
#include "status_display.h"
#include "test_support.h"
#include "tray_popup.h"
#include "unique_owners.h"
#include "win32_test.h"

namespace {

// The painters are called directly on this window, and their results are read back from its
// controls.
HWND gWindow;

// The six colours all differ, so a single pixel tells which image was drawn there.
const COLORREF Filled = RGB(0, 160, 0);       // bitmap 168
const COLORREF Remaining = RGB(0, 0, 200);    // bitmap 169
const COLORREF Picture = RGB(255, 0, 255);    // bitmap 114
const COLORREF Pressed = RGB(255, 0, 0);      // bitmap 157
const COLORREF Face = RGB(255, 255, 0);       // bitmap 158
const COLORREF Indicator = RGB(40, 40, 200);  // icon 117

// Coordinates are relative to the control's client area. GetPixel gives CLR_INVALID for a point
// outside the visible region, so a covered window would fail the checks for equality. The DC is
// released on each call.
COLORREF PixelOf(int controlId, int x, int y)
{
    HWND control = GetDlgItem(gWindow, controlId);
    HDC dc = GetDC(control);
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(control, dc);
    return colour;
}

// 35 % of 182 is 63.7, and the fill ends after 63 whole columns, which is why 62 and 63 are probed
// as the two sides of the split.
void TestLevelBar()
{
    ok(PaintLevelBar(gWindow, CtlLevelBar, 35), "level bar not painted");
    const struct {
        int x;
        COLORREF colour;
    } points[] = {{0, Filled}, {62, Filled}, {63, Remaining}, {180, Remaining}};
    for (const auto& point : points)
        ok(PixelOf(CtlLevelBar, point.x, 5) == point.colour, "35 %%: pixel %d is %#lx", point.x,
           PixelOf(CtlLevelBar, point.x, 5));
    // The last column and the top row belong to the bar's edge and must keep their own look.
    ok(PixelOf(CtlLevelBar, 181, 5) != Remaining, "the bar reaches the last column");
    ok(PixelOf(CtlLevelBar, 10, 0) != Filled, "the bar reaches the top row");
    // The two ends of the range: at 0 not even column 0 may be filled, at 100 the fill must reach
    // column 180, the last one painted.
    ok(PaintLevelBar(gWindow, CtlLevelBar, 0) && PixelOf(CtlLevelBar, 0, 5) == Remaining,
       "0 %% is not all remaining");
    ok(PaintLevelBar(gWindow, CtlLevelBar, 100) && PixelOf(CtlLevelBar, 180, 5) == Filled,
       "100 %% is not all filled");
    PaintLevelBar(gWindow, CtlLevelBar, 35);
}

void TestPicture()
{
    // At 144 DPI the 100 x 60 bitmap is drawn 150 x 90, centred in the 166 x 81
    // control: columns 8..157.
    gMonitor.dpiX = gMonitor.dpiY = 144;
    ok(PaintBitmapCentered(gWindow, 114, CtlPicture), "picture not painted");
    ok(PixelOf(CtlPicture, 8, 40) == Picture && PixelOf(CtlPicture, 157, 40) == Picture,
       "the scaled picture does not span 8..157");
    ok(PixelOf(CtlPicture, 7, 40) != Picture && PixelOf(CtlPicture, 158, 40) != Picture,
       "the scaled picture is wider than 150");
    // At this scale the picture is 60 * 144 / 96 = 90 high in a control of 81. The 9 rows too many
    // are split between top and bottom, so both row 0 and row 80 show the picture.
    ok(PixelOf(CtlPicture, 80, 0) == Picture && PixelOf(CtlPicture, 80, 80) == Picture,
       "a picture taller than its control is not clipped at both edges");
    // Back to 96, because the scaling reads gMonitor and the later tests expect unscaled sizes.
    gMonitor.dpiX = gMonitor.dpiY = 96;
    ok(!PaintBitmapCentered(gWindow, 4242, CtlPicture), "a missing bitmap painted");
    // Erases the wide picture first, so the smaller one is not judged on top of its remains.
    InvalidateRect(GetDlgItem(gWindow, CtlPicture), nullptr, TRUE);
    UpdateWindow(gWindow);
    ok(PaintBitmapCentered(gWindow, 10003, CtlPicture), "picture not painted at 96 DPI");
    // A picture 100 wide starts at (166 - 100) / 2 = 33, so column 32 must still be background.
    ok(PixelOf(CtlPicture, 33, 11) == RGB(0, 255, 255) && PixelOf(CtlPicture, 32, 11) != RGB(0, 255, 255),
       "the picture is not centred at 96 DPI");
}

void TestIndicatorIcon()
{
    // Two points far apart are probed, since an icon drawn at its own size could cover one of them
    // by chance.
    ok(PaintIconFilled(gWindow, 117, CtlIndicator1015), "indicator not painted");
    ok(PixelOf(CtlIndicator1015, 9, 30) == Indicator && PixelOf(CtlIndicator1015, 18, 37) == Indicator,
       "the icon is not stretched over the control");
    ok(!PaintIconFilled(gWindow, NoIndicatorIcon, CtlIndicator1016), "icon 0xFFFF painted");
}

// Fills a DRAWITEMSTRUCT by hand in place of a real WM_DRAWITEM, then walks it through draw,
// press, focus and plain selection change. All steps share one DC, so each has to paint over the
// one before.
void TestHelpButton()
{
    HWND button = GetDlgItem(gWindow, CtlHelpButton);
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.CtlID = CtlHelpButton;
    item.hwndItem = button;
    item.hDC = GetDC(button);
    GetClientRect(button, &item.rcItem);

    item.itemAction = ODA_DRAWENTIRE;
    ok(DrawHelpButton(gMonitor.resourceLibrary.get(), gWindow, CtlHelpButton, &item), "face not drawn");
    ok(GetPixel(item.hDC, 10, 10) == Face && GetPixel(item.hDC, 270, 25) == Face, "not the face");

    item.itemAction = ODA_SELECT;
    item.itemState = ODS_SELECTED;
    DrawHelpButton(gMonitor.resourceLibrary.get(), gWindow, CtlHelpButton, &item);
    ok(GetPixel(item.hDC, 10, 10) == Pressed, "not the pressed face");

    item.itemAction = ODA_FOCUS;
    item.itemState = ODS_FOCUS;
    DrawHelpButton(gMonitor.resourceLibrary.get(), gWindow, CtlHelpButton, &item);
    ok(GetPixel(item.hDC, 10, 10) == Face && GetPixel(item.hDC, 2, 2) == Face, "focus face");
    // A focus rectangle is a dotted line, so one of two neighbouring pixels may keep the face
    // colour; it is enough that either differs.
    ok(GetPixel(item.hDC, 3, 3) != Face || GetPixel(item.hDC, 4, 3) != Face,
       "no focus rectangle 3 pixels inside the edge");

    item.itemAction = ODA_SELECT;
    item.itemState = 0;
    ok(DrawHelpButton(gMonitor.resourceLibrary.get(), gWindow, CtlHelpButton, &item),
       "a plain selection change is not served");
    // The control id still matches here, so the refusal has to come from the control type.
    item.CtlType = ODT_STATIC;
    ok(!DrawHelpButton(gMonitor.resourceLibrary.get(), gWindow, CtlHelpButton, &item),
       "a static was served as the help button");
    ReleaseDC(button, item.hDC);
    // The face again for the screenshot.
    item.CtlType = ODT_BUTTON;
    // The old DC was given back above, so the record needs a new one before it can be drawn with
    // again.
    item.hDC = GetDC(button);
    item.itemAction = ODA_DRAWENTIRE;
    DrawHelpButton(gMonitor.resourceLibrary.get(), gWindow, CtlHelpButton, &item);
    ReleaseDC(button, item.hDC);
}

// Every paint gives back the GDI objects it made: a picture that blinks for hours
// and a level bar repainted on each change must not run the process out of them.
void TestPaintsKeepGdiObjectsFlat()
{
    auto paintAll = [] {
        PaintBitmapCentered(gWindow, 114, CtlPicture);
        PaintLevelBar(gWindow, CtlLevelBar, 35);
        PaintIconFilled(gWindow, 117, CtlIndicator1015);
    };
    paintAll();  // the first paint may keep what the system shares
    long before = CountGdiObjects(GetCurrentProcessId());
    // A negative count means the system gives no number; the test is then skipped, not failed.
    if (before < 0) {
        skip("the process's GDI objects cannot be counted here");
        return;
    }
    for (int i = 0; i < 200; i++)
        paintAll();
    long after = CountGdiObjects(GetCurrentProcessId());
    // One object lost in each round would add 200, far over the limit of 20, which leaves room for
    // a few the system keeps for itself.
    ok(after - before < 20, "GDI objects %ld before 200 paints, %ld after", before, after);
}

void TestTrayIconAndListImages()
{
    NOTIFYICONDATAW data = {};
    ok(AddTrayIcon(gWindow, data), "tray icon not added");
    ok(data.uID == TrayIconId && data.uFlags == (NIF_MESSAGE | NIF_ICON | NIF_TIP) &&
           data.uCallbackMessage == MsgTrayNotify && data.hWnd == gWindow && data.hIcon != nullptr,
       "tray record id %u flags %u message %#x", data.uID, data.uFlags, data.uCallbackMessage);
    ok(data.szTip[0] == 0, "a tip without the catalogue");
    // The icon is found by the window and id in the record, so it has to go while both are still
    // valid.
    Shell_NotifyIconW(NIM_DELETE, &data);

    StatusEntry entries[2] = {};
    entries[0].iconId = 117;
    entries[0].text = L"with icon";
    entries[1].iconId = 4242;  // missing: its slot stays, the next entry keeps its index
    entries[1].text = L"without icon";
    StatusSummary summary = {};
    summary.entryCount = 2;
    summary.entries = entries;
    FillStatusList(gWindow, summary);
    // The count is 2 although one icon is missing, because list rows refer to images by index. The
    // list is tested before it is asked, so a missing one is reported as -1.
    ok(gMonitor.listImages && ImageList_GetImageCount(gMonitor.listImages.get()) == 2, "list images: %d",
       gMonitor.listImages ? ImageList_GetImageCount(gMonitor.listImages.get()) : -1);
}

}  // namespace

void RunPaintingTests()
{
    gMonitor = MonitorContext{};
    UniqueModule images(LoadLibraryW(L"window_test_images.dll"));
    ok(static_cast<bool>(images), "the test image library is missing (%lu)", GetLastError());
    if (!images)
        return;
    // Ownership moves to gMonitor, which keeps the library loaded while the painters take images
    // from it.
    gMonitor.resourceLibrary = std::move(images);
    gMonitor.dpiX = gMonitor.dpiY = 96;
    gMonitor.printerName = L"P";
    gMonitor.portName = L"USB001";
    gWindow = CreateMainLikeWindow(nullptr);
    gMonitor.mainWindow = gWindow;
    // The pixels are read back from the screen, so the window is kept above others and painted
    // once before the first test.
    SetWindowPos(gWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(gWindow);
    PumpMessages();
    win32_test::run("paint_level_bar", TestLevelBar);
    win32_test::run("paint_picture", TestPicture);
    win32_test::run("paint_indicator", TestIndicatorIcon);
    win32_test::run("paint_help_button", TestHelpButton);
    win32_test::run("paints_keep_gdi_objects_flat", TestPaintsKeepGdiObjectsFlat);
    win32_test::run("tray_icon_list_images", TestTrayIconAndListImages);
    // Brings the bar and the indicator back to a known state for the screenshot.
    PaintLevelBar(gWindow, CtlLevelBar, 35);
    PaintIconFilled(gWindow, 117, CtlIndicator1015);
    ok(SaveWindowImage(gWindow, Wide(ProgramFolder()) + L"monitor_window_painting.bmp"),
       "screenshot not saved");
    // The list view lets go of the image list before the reset below destroys it, so the control
    // never holds a dead handle.
    SendDlgItemMessageW(gWindow, CtlStatusList, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    gMonitor.listImages.reset();
    DestroyWindow(gWindow);
    // A fresh context drops the image library and the window handle, so nothing of this run
    // reaches later tests.
    gMonitor = MonitorContext{};
}
