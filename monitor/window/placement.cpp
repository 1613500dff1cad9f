// DPI scaling, placement, always on top and translucency of the main window.
#include "placement.h"

#include "fault_guard.h"
#include "library_loading.h"
#include "menus.h"
#include "monitor_context.h"
#include "unique_owners.h"

namespace {

// Sizes, places and raises the main window. InitDpiScaling stores the screen's DPI in gMonitor and
// lays out the controls and their icons with it; PlaceWindow then compares the saved rectangle
// with the size that results, so scaling has to come first. Always on top is a window position
// plus, on some Windows classes, a layered style with an opacity. Saved places and system
// functions are reached through entry points that may be missing, and each method copes with that.
constexpr BYTE TopmostOpacity = 80;  // percent

// The Windows classes on which an always-on-top window is made translucent.
bool ShowsTranslucency()
{
    LONG kind = gMonitor.osKind;
    return kind == OsKindNt5 || kind == OsKindNt50 || kind == OsKindNt60 || kind == OsKindNt6;
}

void RaiseWithoutMoving(HWND window, HWND after)
{
    SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// The natural size of an icon resource: the size of its colour (or mask) bitmap.
bool MeasureIcon(HMODULE library, UINT iconId, int* width, int* height)
{
    UniqueIcon icon(static_cast<HICON>(
        LoadImageW(library, MAKEINTRESOURCEW(iconId), IMAGE_ICON, 0, 0, 0)));
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon.get(), &info))
        return false;
    // GetIconInfo hands out new bitmaps that the caller must delete, so both get an owner before
    // any return.
    UniqueGdiObject color(info.hbmColor);
    UniqueGdiObject mask(info.hbmMask);
    BITMAP bitmap = {};
    if (color) {
        if (!GetObjectW(color.get(), sizeof(bitmap), &bitmap))
            return false;
        *height = bitmap.bmHeight;
    } else {
        // A monochrome icon: the mask holds the AND and XOR halves one above the other.
        if (!mask || !GetObjectW(mask.get(), sizeof(bitmap), &bitmap))
            return false;
        *height = bitmap.bmHeight / 2;
    }
    *width = bitmap.bmWidth;
    return true;
}

}  // namespace

void InitDpiScaling(HWND window)
{
    gMonitor.dpiX = 96;
    gMonitor.dpiY = 96;
    if (HDC screen = GetDC(nullptr)) {
        gMonitor.dpiX = GetDeviceCaps(screen, LOGPIXELSX);
        gMonitor.dpiY = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    ApplyLayout(gMonitor.dpiX, gMonitor.dpiY, window, MainLayout);
    SetLayoutIcons(gMonitor.dpiX, gMonitor.dpiY, gMonitor.resourceLibrary.get(), window, MainLayout);
}

bool ApplyLayout(int dpiX, int dpiY, HWND window, const LayoutTable& layout)
{
    if (dpiX == 96 && dpiY == 96)
        return true;
    if (window == nullptr || layout.controls == nullptr)
        return false;
    // The layout gives the client size, which is widened by the frame and then scaled as a whole.
    // No menu is counted: StartUp calls this before it builds the menu bar.
    RECT frame = {0, 0, layout.width, layout.height};
    if (!AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE))
        return false;
    if (!SetWindowPos(window, nullptr, 0, 0, ScaleToDpi(dpiX, frame.right - frame.left),
                      ScaleToDpi(dpiY, frame.bottom - frame.top), SWP_NOZORDER | SWP_NOMOVE))
        return false;
    for (uint32_t i = 0; i < layout.count; ++i) {
        const LayoutControl& control = layout.controls[i];
        // Moves without repainting. A missing control makes the call fail and ends the layout
        // there, with the earlier controls already moved.
        if (!MoveWindow(GetDlgItem(window, control.controlId), ScaleToDpi(dpiX, control.x),
                        ScaleToDpi(dpiY, control.y), ScaleToDpi(dpiX, control.width),
                        ScaleToDpi(dpiY, control.height), FALSE))
            return false;
    }
    return true;
}

bool SetLayoutIcons(int dpiX, int dpiY, HMODULE library, HWND window, const LayoutTable& layout)
{
    if (library == nullptr || window == nullptr || layout.controls == nullptr)
        return false;
    for (uint32_t i = 0; i < layout.count; ++i) {
        const LayoutControl& control = layout.controls[i];
        if (control.icon == 0)
            continue;
        int width = 0, height = 0;
        if (!MeasureIcon(library, control.icon, &width, &height))
            return false;
        // The icon is loaded at its final size, worked out from its natural one.
        IconSize size = LayoutIconSize(width, height, dpiX, dpiY);
        HANDLE icon = LoadImageW(library, MAKEINTRESOURCEW(control.icon), IMAGE_ICON, size.width,
                                 size.height, 0);
        if (icon == nullptr)
            return false;
        // The control returns the icon it held before. Icons loaded without LR_SHARED belong to
        // the program, so the old one is destroyed here, and the new one later by FreeLayoutIcons.
        HICON previous = reinterpret_cast<HICON>(SendDlgItemMessageW(
            window, control.controlId, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0));
        if (previous != nullptr && previous != icon)
            DestroyIcon(previous);
    }
    return true;
}

bool FreeLayoutIcons(HWND window, const LayoutTable& layout)
{
    if (window == nullptr)
        return false;
    for (uint32_t i = 0; i < layout.count; ++i) {
        const LayoutControl& control = layout.controls[i];
        if (control.icon == 0)
            continue;
        HICON icon = reinterpret_cast<HICON>(
            SendDlgItemMessageW(window, control.controlId, STM_GETICON, 0, 0));
        if (icon != nullptr) {
            // The control lets go of the icon first, so that it cannot draw a destroyed one.
            SendDlgItemMessageW(window, control.controlId, STM_SETICON, 0, 0);
            DestroyIcon(icon);
        }
    }
    return true;
}

void PlaceWindow(HWND window)
{
    RECT current = {};
    GetWindowRect(window, &current);
    int width = current.right - current.left;
    int height = current.bottom - current.top;
    RECT saved = {};
    int found = 0;
    if (gMonitor.analyzerEntries.GetWindowPoint != nullptr)
        RunGuardedCall([&] {
            found = gMonitor.analyzerEntries.GetWindowPoint(gMonitor.printerName.c_str(), &saved, sizeof(saved));
        });
    if (found && (saved.right - saved.left == width || saved.bottom - saved.top == height)) {
        SetWindowPos(window, nullptr, saved.left, saved.top, saved.right - saved.left,
                     saved.bottom - saved.top, SWP_HIDEWINDOW);
        return;
    }
    RECT desktop = {};
    GetWindowRect(GetDesktopWindow(), &desktop);
    SetWindowPos(window, nullptr, (desktop.right - width) / 2, (desktop.bottom - height) / 2, width,
                 height, SWP_NOREDRAW);
}

bool SaveWindowPlacement(const wchar_t* printerName, HWND window)
{
    // A minimised window reports a place off the screen. Skipping it keeps the earlier saved place
    // and counts as success.
    if (IsIconic(window))
        return true;
    RECT rect = {};
    if (!GetWindowRect(window, &rect) || gMonitor.analyzerEntries.SetWindowPoint == nullptr)
        return false;
    int stored = 0;
    RunGuardedCall([&] { stored = gMonitor.analyzerEntries.SetWindowPoint(printerName, 3, &rect, sizeof(rect)); });
    return stored != 0;
}

bool SetLayeredAlpha(HWND window, BYTE alpha)
{
    typedef BOOL(WINAPI * SetLayeredWindowAttributesFn)(HWND, COLORREF, BYTE, DWORD);
    UniqueModule user(LoadSystemLibrary(L"user32.dll"));
    if (!user)
        return false;
    // Looked up at run time, so a system without this function gives false instead of failing to
    // load the program.
    auto setAttributes = reinterpret_cast<SetLayeredWindowAttributesFn>(
        reinterpret_cast<void*>(GetProcAddress(user.get(), "SetLayeredWindowAttributes")));
    return setAttributes != nullptr && setAttributes(window, 0, alpha, LWA_ALPHA);
}

bool SetTranslucent(HWND window, BYTE percent)
{
    LONG style = GetWindowLongW(window, GWL_EXSTYLE);
    if (style == 0)
        return false;
    // SetWindowLongW returns the former value, and 0 can mean either that or a failure. Clearing
    // the last error first makes the two distinguishable.
    SetLastError(0);
    if (SetWindowLongW(window, GWL_EXSTYLE, style | WS_EX_LAYERED) == 0 && GetLastError() != 0)
        return false;
    // Needs the layered style set just above. 80 percent gives 80 * 255 / 100 = 204; the product
    // is computed as int, so it does not overflow a BYTE.
    return SetLayeredAlpha(window, static_cast<BYTE>(percent * 255 / 100));
}

bool ClearTranslucent(HWND window)
{
    LONG style = GetWindowLongW(window, GWL_EXSTYLE);
    if (style == 0)
        return false;
    SetLastError(0);
    if (SetWindowLongW(window, GWL_EXSTYLE, style & ~WS_EX_LAYERED) == 0 && GetLastError() != 0)
        return false;
    // Without the layered style the window has to draw itself again, so all of it is invalidated.
    return RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE) != FALSE;
}

bool SetTopmost(HWND window)
{
    RaiseWithoutMoving(window, HWND_TOPMOST);
    return ShowsTranslucency() ? SetTranslucent(window, TopmostOpacity) : true;
}

bool ClearTopmost(HWND window)
{
    // HWND_NOTOPMOST does nothing to a window that is not topmost. Making it topmost first means
    // it always ends in front of the ordinary windows.
    RaiseWithoutMoving(window, HWND_TOPMOST);
    RaiseWithoutMoving(window, HWND_NOTOPMOST);
    return ShowsTranslucency() ? ClearTranslucent(window) : true;
}

bool MarkTopmostEntry(HWND window, bool checked)
{
    MENUITEMINFOW item = {};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_STATE | MIIM_ID;
    item.fState = checked ? MFS_CHECKED : 0;
    item.wID = CmdTopmost;
    return SetMenuItemInfoW(GetMenu(window), CmdTopmost, FALSE, &item) != FALSE;
}

void ToggleTopmost(HWND window)
{
    bool switchOn = gMonitor.wakeUpMode.topmost == 0;
    // The command id serves as the stored "on" value, the only one besides 0 that
    // NormaliseWakeUpMode keeps.
    gMonitor.wakeUpMode.topmost = switchOn ? DWORD{CmdTopmost} : DWORD{0};
    bool switched = switchOn ? SetTopmost(window) : ClearTopmost(window);
    if (switched)
        MarkTopmostEntry(window, switchOn);
}
