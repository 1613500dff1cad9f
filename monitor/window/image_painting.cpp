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

// A bitmap selected into a memory context compatible with a target context.
struct SelectedBitmap {
    UniqueMemoryDc memory;
    BITMAP size;
};

// Selects `bitmap` into a new memory context; the context is deleted by its owner
// with the bitmap still selected, which leaves the bitmap itself untouched.
bool SelectBitmap(HDC target, HBITMAP bitmap, SelectedBitmap& selected)
{
    selected.size = BITMAP{};
    if (bitmap == nullptr || !GetObjectW(bitmap, sizeof(selected.size), &selected.size))
        return false;
    selected.memory.reset(CreateCompatibleDC(target));
    return selected.memory && SelectObject(selected.memory.get(), bitmap) != nullptr;
}

// The device context of a control of `window` with its client rectangle; the
// caller releases it to the control.
HDC ControlDc(HWND window, int controlId, HWND* control, RECT* client)
{
    *control = GetDlgItem(window, controlId);
    if (*control == nullptr || !GetClientRect(*control, client))
        return nullptr;
    return GetDC(*control);
}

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
    HWND control = nullptr;
    RECT client = {};
    HDC target = ControlDc(window, controlId, &control, &client);
    if (target == nullptr)
        return false;
    auto release = ScopeExit([&] { ReleaseDC(control, target); });
    SelectedBitmap picture;
    if (!SelectBitmap(target, LoadSharedBitmap(bitmapId), picture))
        return false;
    int width = ScaleToDpi(gMonitor.dpiX, picture.size.bmWidth);
    int height = ScaleToDpi(gMonitor.dpiY, picture.size.bmHeight);
    return StretchWhole(target, (client.right - width) / 2, (client.bottom - height) / 2, width,
                        height, picture);
}

bool PaintIconFilled(HWND window, WORD iconId, int controlId)
{
    HWND control = nullptr;
    RECT client = {};
    HDC target = ControlDc(window, controlId, &control, &client);
    if (target == nullptr)
        return false;
    auto release = ScopeExit([&] { ReleaseDC(control, target); });
    HICON icon = static_cast<HICON>(LoadImageW(gMonitor.resourceLibrary, MAKEINTRESOURCEW(iconId),
                                               IMAGE_ICON, 0, 0, LR_SHARED));
    return icon != nullptr &&
           DrawIconEx(target, 0, 0, icon, client.right, client.bottom, 0, nullptr, DI_NORMAL);
}

bool PaintLevelBar(HWND window, int controlId, WORD percent)
{
    HWND control = nullptr;
    RECT bar = {};
    HDC target = ControlDc(window, controlId, &control, &bar);
    if (target == nullptr)
        return false;
    auto release = ScopeExit([&] { ReleaseDC(control, target); });
    bar.top += 1;
    bar.right -= 1;
    bar.bottom -= 1;
    int height = bar.bottom - bar.top;
    int split = LevelBarSplit(bar.right - bar.left, percent);
    {
        SelectedBitmap filled;
        if (!SelectBitmap(target, LoadSharedBitmap(LevelFilledBitmap), filled))
            return false;
        StretchWhole(target, bar.left, bar.top, split, height, filled);
    }
    SelectedBitmap remaining;
    if (!SelectBitmap(target, LoadSharedBitmap(LevelRemainingBitmap), remaining))
        return false;
    return StretchWhole(target, split, bar.top, bar.right - split, height, remaining);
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
        if (SelectBitmap(item->hDC, static_cast<HBITMAP>(bitmap.get()), face))
            StretchWhole(item->hDC, 0, 0, item->rcItem.right, item->rcItem.bottom, face);
    }
    if (item->itemState & ODS_FOCUS) {
        RECT focus = item->rcItem;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(item->hDC, &focus);
    }
    return true;
}
