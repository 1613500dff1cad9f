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

// A bitmap of the resource library, loaded for one paint, selected into a memory
// context compatible with a target context. The context goes first (members end
// in reverse order), then the bitmap: every paint gives back what it loaded, since
// a bitmap loaded again is a new GDI object even when loaded as shared.
struct SelectedBitmap {
    UniqueGdiObject bitmap;
    UniqueMemoryDc memory;
    BITMAP size;
};

// Loads bitmap `id` of `library` and selects it into a new memory context.
bool SelectBitmap(HDC target, HMODULE library, WORD id, SelectedBitmap& selected)
{
    selected.size = BITMAP{};
    selected.bitmap.reset(LoadImageW(library, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    if (!selected.bitmap || !GetObjectW(selected.bitmap.get(), sizeof(selected.size), &selected.size))
        return false;
    selected.memory.reset(CreateCompatibleDC(target));
    return selected.memory && SelectObject(selected.memory.get(), selected.bitmap.get()) != nullptr;
}

// Runs paint(context, client rectangle) on a control's own device context and
// releases the context to the control; false when the control, its rectangle or
// its context is missing.
template <typename Paint>
bool PaintIntoControl(HWND window, int controlId, Paint paint)
{
    HWND control = GetDlgItem(window, controlId);
    RECT client = {};
    if (control == nullptr || !GetClientRect(control, &client))
        return false;
    HDC target = GetDC(control);
    if (target == nullptr)
        return false;
    auto release = ScopeExit([&] { ReleaseDC(control, target); });
    return paint(target, client);
}

bool StretchWhole(HDC target, int x, int y, int width, int height, const SelectedBitmap& source)
{
    return StretchBlt(target, x, y, width, height, source.memory.get(), 0, 0, source.size.bmWidth,
                      source.size.bmHeight, SRCCOPY) != FALSE;
}

}  // namespace

bool PaintBitmapCentered(HWND window, WORD bitmapId, int controlId)
{
    return PaintIntoControl(window, controlId, [&](HDC target, const RECT& client) {
        SelectedBitmap picture;
        if (!SelectBitmap(target, gMonitor.resourceLibrary.get(), bitmapId, picture))
            return false;
        int width = ScaleToDpi(gMonitor.dpiX, picture.size.bmWidth);
        int height = ScaleToDpi(gMonitor.dpiY, picture.size.bmHeight);
        return StretchWhole(target, (client.right - width) / 2, (client.bottom - height) / 2,
                            width, height, picture);
    });
}

bool PaintIconFilled(HWND window, WORD iconId, int controlId)
{
    return PaintIntoControl(window, controlId, [&](HDC target, const RECT& client) {
        HICON icon = static_cast<HICON>(
            LoadImageW(gMonitor.resourceLibrary.get(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, 0, 0, LR_SHARED));
        return icon != nullptr && DrawIconEx(target, 0, 0, icon, client.right, client.bottom, 0,
                                             nullptr, DI_NORMAL) != FALSE;
    });
}

bool PaintLevelBar(HWND window, int controlId, WORD percent)
{
    return PaintIntoControl(window, controlId, [&](HDC target, const RECT& client) {
        // The bar leaves the control's top row, right column and bottom row free.
        RECT bar = {client.left, client.top + 1, client.right - 1, client.bottom - 1};
        int height = bar.bottom - bar.top;
        int split = LevelBarSplit(bar.right - bar.left, percent);
        {
            SelectedBitmap filled;
            if (!SelectBitmap(target, gMonitor.resourceLibrary.get(), LevelFilledBitmap, filled))
                return false;
            StretchWhole(target, bar.left, bar.top, split, height, filled);
        }
        SelectedBitmap remaining;
        if (!SelectBitmap(target, gMonitor.resourceLibrary.get(), LevelRemainingBitmap, remaining))
            return false;
        return StretchWhole(target, split, bar.top, bar.right - split, height, remaining);
    });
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
    {
        SelectedBitmap face;
        if (SelectBitmap(item->hDC, library, bitmapId, face))
            StretchWhole(item->hDC, 0, 0, item->rcItem.right, item->rcItem.bottom, face);
    }
    if (item->itemState & ODS_FOCUS) {
        RECT focus = item->rcItem;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(item->hDC, &focus);
    }
    return true;
}
