// The four painters of the main window's images.
#include "image_painting.h"

#include "monitor_context.h"
#include "presentation_rules.h"
#include "unique_owners.h"
#include "window_tables.h"

namespace {

constexpr WORD LevelFilledBitmap = 168;
constexpr WORD LevelRemainingBitmap = 169;
constexpr WORD HelpPressedBitmap = 157;
constexpr WORD HelpBitmap = 158;
constexpr int HelpButtonId = 1008;

// A control's own device context, released to the control.
struct ControlDc {
    HWND control;
    HDC dc;
    ControlDc(HWND window, int controlId) : control(GetDlgItem(window, controlId)), dc(nullptr)
    {
        if (control != nullptr)
            dc = GetDC(control);
    }
    ~ControlDc()
    {
        if (dc != nullptr)
            ReleaseDC(control, dc);
    }
    ControlDc(const ControlDc&) = delete;
    ControlDc& operator=(const ControlDc&) = delete;
};

// A bitmap selected into a memory context compatible with `target`; the old
// selection comes back before the context is deleted.
struct SelectedBitmap {
    UniqueMemoryDc memory;
    HGDIOBJ previous = nullptr;
    BITMAP size = {};
    ~SelectedBitmap()
    {
        if (memory && previous != nullptr)
            SelectObject(memory.get(), previous);
    }
    bool Select(HDC target, HBITMAP bitmap)
    {
        if (bitmap == nullptr || !GetObjectW(bitmap, sizeof(size), &size))
            return false;
        memory.reset(CreateCompatibleDC(target));
        if (!memory)
            return false;
        previous = SelectObject(memory.get(), bitmap);
        return previous != nullptr;
    }
};

HBITMAP LoadSharedBitmap(WORD id)
{
    return static_cast<HBITMAP>(LoadImageW(gMonitor.resourceLibrary, MAKEINTRESOURCEW(id),
                                           IMAGE_BITMAP, 0, 0, LR_SHARED));
}

bool StretchWhole(HDC target, int x, int y, int width, int height, const SelectedBitmap& source)
{
    return StretchBlt(target, x, y, width, height, source.memory.get(), 0, 0, source.size.bmWidth,
                      source.size.bmHeight, SRCCOPY) != FALSE;
}

}  // namespace

bool PaintBitmapCentered(HWND window, WORD bitmapId, int controlId)
{
    ControlDc target(window, controlId);
    RECT client = {};
    if (target.dc == nullptr || !GetClientRect(target.control, &client))
        return false;
    SelectedBitmap picture;
    if (!picture.Select(target.dc, LoadSharedBitmap(bitmapId)))
        return false;
    int width = ScaleToDpi(gMonitor.dpiX, picture.size.bmWidth);
    int height = ScaleToDpi(gMonitor.dpiY, picture.size.bmHeight);
    return StretchWhole(target.dc, (client.right - width) / 2, (client.bottom - height) / 2, width,
                        height, picture);
}

bool PaintIconFilled(HWND window, WORD iconId, int controlId)
{
    ControlDc target(window, controlId);
    RECT client = {};
    if (target.dc == nullptr || !GetClientRect(target.control, &client))
        return false;
    HICON icon = static_cast<HICON>(LoadImageW(gMonitor.resourceLibrary, MAKEINTRESOURCEW(iconId),
                                               IMAGE_ICON, 0, 0, LR_SHARED));
    return icon != nullptr &&
           DrawIconEx(target.dc, 0, 0, icon, client.right, client.bottom, 0, nullptr, DI_NORMAL);
}

bool PaintLevelBar(HWND window, int controlId, WORD percent)
{
    ControlDc target(window, controlId);
    RECT bar = {};
    if (target.dc == nullptr || !GetClientRect(target.control, &bar))
        return false;
    bar.top += 1;
    bar.right -= 1;
    bar.bottom -= 1;
    int height = bar.bottom - bar.top;
    int split = LevelBarSplit(bar.right - bar.left, percent);
    {
        SelectedBitmap filled;
        if (!filled.Select(target.dc, LoadSharedBitmap(LevelFilledBitmap)))
            return false;
        StretchWhole(target.dc, bar.left, bar.top, split, height, filled);
    }
    SelectedBitmap remaining;
    if (!remaining.Select(target.dc, LoadSharedBitmap(LevelRemainingBitmap)))
        return false;
    return StretchWhole(target.dc, split, bar.top, bar.right - split, height, remaining);
}

bool DrawHelpButton(HMODULE library, HWND window, int controlId, const DRAWITEMSTRUCT* item)
{
    if (item == nullptr || item->CtlType != ODT_BUTTON || controlId != HelpButtonId ||
        static_cast<int>(item->CtlID) != HelpButtonId)
        return false;
    WORD bitmapId;
    if (item->itemState & ODS_SELECTED)
        bitmapId = HelpPressedBitmap;
    else if ((item->itemAction & (ODA_DRAWENTIRE | ODA_FOCUS)) || (item->itemState & ODS_FOCUS))
        bitmapId = HelpBitmap;
    else
        return true;
    UniqueGdiObject bitmap(
        LoadImageW(library, MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, 0));
    {
        SelectedBitmap face;
        if (face.Select(item->hDC, static_cast<HBITMAP>(bitmap.get())))
            StretchWhole(item->hDC, 0, 0, item->rcItem.right, item->rcItem.bottom, face);
    }
    if (item->itemState & ODS_FOCUS) {
        RECT focus = item->rcItem;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(item->hDC, &focus);
    }
    return true;
}
