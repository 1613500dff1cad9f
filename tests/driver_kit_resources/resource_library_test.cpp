// The resource library KR905RS.dll as the monitor loads it: every icon (each in 16,
// 32 and 48 pixels), every bitmap, the context help menu, and the three dialogs,
// whose controls must carry the ids, window classes and styles of the layout
// table and sit within 2 pixels of its 96-DPI geometry.
//   resource_library_test <KR905RS.dll>
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <cstring>

#include "kit_dialog_layouts.h"
#include "unique_owners.h"
#include "win32_test.h"

namespace {

// Checks a resource-only view of the library named on the command line: main loads it, puts its
// handle in gLibrary and then runs four tests that read everything through that handle. The icon,
// bitmap and menu tests compare resources with ids and sizes written here, while the dialog test
// creates real windows and measures them against the shared layout table. A failed check is
// reported through ok() and the run goes on, so code that needs a missing object skips ahead by
// itself. gLibrary must be set before the first test and is only borrowed; the owner in main keeps
// the module loaded until the tests are done.
HMODULE gLibrary = nullptr;

const int kIconIds[] = {129, 103, 104, 105, 106, 107, 108, 147, 117, 118, 120, 32513};
const int kIconSizes[] = {16, 32, 48};

const struct {
    int id;
    int width, height;
} kBitmaps[] = {
    // the printer's picture for control 1010 (166 x 81 at 96 DPI), blink frames included
    {113, 166, 81}, {114, 166, 81}, {116, 166, 81}, {156, 166, 81}, {10003, 166, 81}, {10004, 166, 81},
    // the help button's faces fill control 1008; the level bar's parts are stretched into 1040
    {157, 275, 30}, {158, 275, 30}, {168, 8, 10}, {169, 8, 10},
};

#pragma pack(push, 2)
// Two-byte packing makes an entry 14 bytes (4 + 4 + 4 + 2), as it is stored in the resource.
// Natural alignment would pad it to 16 and every entry after the first would be read from the
// wrong place.
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct IconGroupHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

// The sizes the icon group lists (an entry's width 0 stands for 256).
bool GroupHasSize(int id, int size, int* colourBits)
{
    HRSRC found = FindResourceW(gLibrary, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
    HGLOBAL loaded = found ? LoadResource(gLibrary, found) : nullptr;
    auto* header = loaded ? static_cast<const IconGroupHeader*>(LockResource(loaded)) : nullptr;
    // The size check guards the read of count; a resource that is not found takes the same path,
    // because header is then null.
    if (!header || SizeofResource(gLibrary, found) < sizeof(IconGroupHeader))
        return false;
    auto* entries = reinterpret_cast<const IconGroupEntry*>(header + 1);
    for (WORD i = 0; i < header->count; i++) {
        // The first entry of the right size wins, and colourBits is written only on success, so
        // the caller must initialise it.
        if (entries[i].width == size && entries[i].height == size) {
            *colourBits = entries[i].bitCount;
            return true;
        }
    }
    return false;
}

// The group listing is read as well as the loaded icon because LoadImageW stretches another image
// when the asked size is missing; a successful load alone would not prove that the size is there.
void test_every_icon_loads_in_three_sizes()
{
    for (int id : kIconIds) {
        for (int size : kIconSizes) {
            // Stays 0 when the size is missing, so the depth check below fails along with the
            // listing check.
            int bits = 0;
            ok(GroupHasSize(id, size, &bits), "icon %d has no %d-pixel image", id, size);
            ok(bits == 32, "icon %d, %d pixels: %d bits per pixel", id, size, bits);
            UniqueIcon icon(static_cast<HICON>(LoadImageW(gLibrary, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0)));
            ok(icon.IsValid(), "icon %d does not load at %d pixels: error %lu", id, size, GetLastError());
            ICONINFO info = {};
            if (!icon || !GetIconInfo(icon.get(), &info))
                continue;
            // GetIconInfo hands out new bitmaps that the caller must delete, so both get owners at
            // once, before anything can leave this pass of the loop.
            UniqueGdiObject colour(info.hbmColor), mask(info.hbmMask);
            BITMAP bitmap = {};
            ok(GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap) && bitmap.bmWidth == size &&
                   bitmap.bmHeight == size,
               "icon %d loaded at %d pixels is %ld x %ld", id, size, bitmap.bmWidth, bitmap.bmHeight);
        }
        // The monitor loads most icons at their natural size and shared, and shows
        // the layout's icons at half that size: 16 pixels at 96 DPI.
        HICON shared = static_cast<HICON>(LoadImageW(gLibrary, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_SHARED));
        ICONINFO info = {};
        BITMAP natural = {};
        // If the load or GetIconInfo fails, natural stays 0 x 0 and the check below reports it.
        // The shared icon itself belongs to the system and must not be destroyed, unlike its two
        // bitmap copies.
        if (shared && GetIconInfo(shared, &info)) {
            GetObjectW(info.hbmColor, sizeof(natural), &natural);
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
        ok(natural.bmWidth == 32 && natural.bmHeight == 32, "icon %d at its natural size: %ld x %ld", id,
           natural.bmWidth, natural.bmHeight);
    }
}

void test_every_bitmap_loads_at_its_size()
{
    for (const auto& b : kBitmaps) {
        // Zero width and height without LR_DEFAULTSIZE keep the bitmap's own size, so the
        // comparison below is exact, with no tolerance.
        UniqueGdiObject bitmap(LoadImageW(gLibrary, MAKEINTRESOURCEW(b.id), IMAGE_BITMAP, 0, 0, 0));
        ok(bitmap.IsValid(), "bitmap %d does not load: error %lu", b.id, GetLastError());
        BITMAP info = {};
        ok(bitmap && GetObjectW(bitmap.get(), sizeof(info), &info) && info.bmWidth == b.width &&
               info.bmHeight == b.height && info.bmBitsPixel >= 24,
           "bitmap %d is %ld x %ld, %u bits", b.id, info.bmWidth, info.bmHeight, info.bmBitsPixel);
    }
}

void test_context_help_menu_holds_its_entry()
{
    UniqueMenu menu(LoadMenuW(gLibrary, MAKEINTRESOURCEW(1064)));
    ok(menu.IsValid(), "menu 1064 does not load: error %lu", GetLastError());
    // The pop-up belongs to the loaded menu and goes away with it, so it gets no owner of its own.
    HMENU popup = menu ? GetSubMenu(menu.get(), 0) : nullptr;
    ok(popup != nullptr, "menu 1064 has no first pop-up");
    if (!popup)
        return;
    ok(GetMenuItemCount(popup) == 1 && GetMenuItemID(popup, 0) == 1065, "pop-up: %d entries, first %u",
       GetMenuItemCount(popup), GetMenuItemID(popup, 0));
    wchar_t text[64] = {};
    ok(GetMenuStringW(popup, 1065, text, 64, MF_BYCOMMAND) > 0, "entry 1065 has no text");
    // The entry has its own words, in English and in the catalogue's second language.
    for (WORD language : {MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)})
        ok(FindResourceExW(gLibrary, reinterpret_cast<LPCWSTR>(RT_MENU), MAKEINTRESOURCEW(1064), language) != nullptr,
           "menu 1064 has no version in language %04x", language);
}

// Returning TRUE for WM_INITDIALOG lets the system set the default focus; FALSE for other messages
// leaves them to the standard dialog handling.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// The control's rectangle in the dialog's client pixels.
RECT ClientRectOf(HWND dialog, HWND control)
{
    RECT r = {};
    GetWindowRect(control, &r);
    // A RECT is laid out as two POINTs, hence the count of 2; the null source window means the
    // input is in screen coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Accepts a difference of 2 either way: for an expected 100, 98 to 102 pass and 103 fails. The
// slack absorbs the rounding between dialog units and pixels.
bool Near(long actual, long expected)
{
    return labs(actual - expected) <= 2;
}

void CheckDialog(const KitLayout& layout)
{
    // Creation fails as a whole if a control's window class is not registered, which is why main
    // calls InitCommonControls first.
    HWND dialog = CreateDialogParamW(gLibrary, MAKEINTRESOURCEW(layout.dialogId), nullptr, PlainDialogProc, 0);
    ok(dialog != nullptr, "dialog %d cannot be created: error %lu", layout.dialogId, GetLastError());
    if (!dialog)
        return;
    auto destroy = ScopeExit([dialog] { DestroyWindow(dialog); });

    RECT client = {};
    GetClientRect(dialog, &client);
    // A client rectangle starts at (0, 0), so right and bottom are its width and height.
    ok(Near(client.right, layout.width) && Near(client.bottom, layout.height),
       "dialog %d: client %ld x %ld, the table says %d x %d", layout.dialogId, client.right, client.bottom,
       layout.width, layout.height);

    int children = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children++;
    ok(children == layout.count, "dialog %d has %d controls, the table %d", layout.dialogId, children, layout.count);

    HWND child = GetWindow(dialog, GW_CHILD);
    // The child pointer moves on in the loop header, so it stays in step with i even after a
    // continue; once the windows run out it stays null.
    for (int i = 0; i < layout.count; i++, child = child ? GetWindow(child, GW_HWNDNEXT) : nullptr) {
        const KitLayoutControl& c = layout.controls[i];
        // Controls come in the table's order; unnamed ones (-1) are found by position.
        HWND control = c.id != -1 ? GetDlgItem(dialog, c.id) : child;
        // Comparing with child checks the order too. If the table's third control is found by id
        // but is the second window, the lookup succeeds and this still fails.
        ok(control != nullptr && control == child, "dialog %d: control %d missing or out of order", layout.dialogId,
           c.id);
        if (!control)
            continue;
        char windowClass[64] = {};
        GetClassNameA(control, windowClass, sizeof(windowClass));
        ok(lstrcmpiA(windowClass, c.windowClass) == 0, "dialog %d, control %d: class %s, expected %s",
           layout.dialogId, c.id, windowClass, c.windowClass);
        DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
        // Extra style bits are allowed, but visibility must agree both ways: a control that the
        // table does not mark visible fails if it has WS_VISIBLE. The style bit is read because it
        // does not depend on whether the dialog itself is shown.
        ok((style & c.style) == c.style && ((style & WS_VISIBLE) != 0) == ((c.style & WS_VISIBLE) != 0),
           "dialog %d, control %d (%s): style %08lx lacks %08lx", layout.dialogId, c.id, c.kind, style, c.style);
        RECT r = ClientRectOf(dialog, control);
        ok(Near(r.left, c.x) && Near(r.top, c.y), "dialog %d, control %d at (%ld, %ld), the table says (%d, %d)",
           layout.dialogId, c.id, r.left, r.top, c.x, c.y);
        // Only controls without an icon have their size compared, since a static icon control
        // normally sizes itself to its icon; the others must report an icon handle instead.
        if (c.icon == 0)
            ok(Near(r.right - r.left, c.width) && Near(r.bottom - r.top, c.height),
               "dialog %d, control %d is %ld x %ld, the table says %d x %d", layout.dialogId, c.id, r.right - r.left,
               r.bottom - r.top, c.width, c.height);
        else
            ok(SendMessageW(control, STM_GETICON, 0, 0) != 0, "dialog %d, control %d shows no icon", layout.dialogId,
               c.id);
    }
}

void test_dialogs_match_the_layout_table_at_96_dpi()
{
    HDC screen = GetDC(nullptr);
    int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Dialog units scale with the dialog font and so with the DPI. The dialogs are still checked
    // after a failure here, and this message then explains the mismatches that follow.
    ok(dpiX == 96 && dpiY == 96, "the screen has %d x %d DPI; the templates are checked at 96", dpiX, dpiY);
    for (const KitLayout& layout : kKitDialogLayouts)
        CheckDialog(layout);
    // The status window carries the 38 controls the monitor lays out.
    ok(kKitDialogLayouts[0].dialogId == 101 && kKitDialogLayouts[0].count == 38 &&
           kKitDialogLayouts[0].width == 480 && kKitDialogLayouts[0].height == 371,
       "dialog 101's table: %d controls, %d x %d", kKitDialogLayouts[0].count, kKitDialogLayouts[0].width,
       kKitDialogLayouts[0].height);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        printf("usage: resource_library_test <KR905RS.dll>\n");
        return 2;
    }
    InitCommonControls();
    // A normal load, not a data-file one, so the dialogs can be created with this module as their
    // instance.
    UniqueModule library(LoadLibraryA(argv[1]));
    ok(library.IsValid(), "%s does not load: error %lu", argv[1], GetLastError());
    if (!library)
        return win32_test_finish();
    gLibrary = library.get();
    RUN_TEST(test_every_icon_loads_in_three_sizes);
    RUN_TEST(test_every_bitmap_loads_at_its_size);
    RUN_TEST(test_context_help_menu_holds_its_entry);
    RUN_TEST(test_dialogs_match_the_layout_table_at_96_dpi);
    return win32_test_finish();
}
