// Screenshots of the resource library's dialogs and pictures: the status window
// (dialog 101) once for each picture of the printer's states, the about dialog
// (131), the target command dialog (134), and sheets of every picture, icon, help
// button face and level bar at 96 DPI and at twice that size, the way a 192-DPI
// screen scales them. The windows are filled the way the monitor fills them
// (texts, list, icons at half their natural size, owner-drawn picture, indicators,
// level bar and help button), with sample texts in place of the catalogue's.
//   kit_screenshots <KR905RS.dll> <output folder>
#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit_dialog_layouts.h"
#include "png_file.h"
#include "unique_owners.h"
#include "win32_test.h"

namespace {

// Borrowed from the owner in main and set before the first test. The dialogs, icons and bitmaps
// are loaded from this module, so it has to stay loaded until the tests have ended.
HMODULE gLibrary = nullptr;
std::string gOutput;  // with its trailing backslash
int gDpi = 96;        // the screen's, as the monitor reads it
// Counts the PNG files written, including those that then fail the one-colour check.
int gShots = 0;

// Marks an indicator without an icon; DrawOwnerItem paints nothing for it.
constexpr WORD NoIcon = 0xFFFF;

// One state of the printer as the status window shows it.
struct MainState {
    // Resource id of the bitmap in control 1010. It also goes into the file name: 113 with "ready"
    // gives main_113_ready.png.
    int picture;
    const char* name;
    // A row of the status list. A null text ends the list, so the icon 0 beside it is never
    // loaded.
    struct Entry {
        int icon;
        const wchar_t* text;
    } entries[2];
    WORD indicators[4];  // controls 1015..1018
    // With -1 the text reads "- %" and the bar's control shows its background alone.
    int level;           // percent, -1 unknown
    // A total of 0 means no job: the page text in control 1031 is then left as the dialog has it.
    int done, total;     // pages
};

// The analyzer's lines and indicators for a few of the bench's states: indicators
// 1015 labels, 1016 cover, 1017 ink, 1018 connection.
const MainState kStates[] = {
    {113, "ready", {{117, L"Ready to print."}, {0, nullptr}}, {NoIcon, NoIcon, NoIcon, NoIcon}, 80, 0, 0},
    {156, "printing", {{117, L"Printing \"Shipping labels\" (3 of 10 labels)."}, {0, nullptr}},
     {NoIcon, NoIcon, NoIcon, NoIcon}, 80, 3, 10},
    {116, "ink_low", {{120, L"Ink is running low (10%). Have a new cartridge ready."}, {117, L"Ready to print."}},
     {NoIcon, NoIcon, 120, NoIcon}, 10, 0, 0},
    {114, "labels_out", {{118, L"Out of labels. Load a new roll and close the cover."}, {120, L"Job waiting."}},
     {118, NoIcon, NoIcon, NoIcon}, 60, 4, 10},
    {10003, "labels_out_blink", {{118, L"Out of labels. Load a new roll and close the cover."}, {0, nullptr}},
     {118, NoIcon, NoIcon, NoIcon}, 60, 0, 0},
    {10004, "cover_open_blink", {{118, L"The cover is open. Close it to go on printing."}, {0, nullptr}},
     {NoIcon, 118, NoIcon, NoIcon}, 60, 0, 0},
};

// Texts that are the same in each state, by control id. Controls 1031 (pages) and 1042 (level) are
// missing here because FillMainWindow makes their texts from the state.
const struct {
    int id;
    const wchar_t* text;
} kMainTexts[] = {
    {1036, L"Print job"}, {1037, L"Job number:"}, {1030, L"12"}, {1038, L"Labels:"},
    {1039, L"Labels printed:"}, {1032, L"128"}, {1046, L"Label roll:"}, {1035, L"Loaded"},
    {1047, L"Media type:"}, {1045, L"Labels"}, {1048, L"Progress"}, {1028, L"Cancel Printing"},
    {1033, L"Printer"}, {1041, L"Ink remaining"}, {1043, L"Empty"}, {1044, L"Full"},
};

// Serves this thread's message queue for at least the given time. The dialogs are modeless and no
// other message loop runs, so without it their posted messages and later paints would wait.
void Pump(DWORD milliseconds)
{
    // The elapsed time is an unsigned difference, which stays right even when the tick counter
    // wraps to zero during the wait.
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    } while (GetTickCount() - start < milliseconds);
}

// Saves what the screen shows of the window. False when nothing could be read.
bool CaptureWindow(HWND window, const char* name)
{
    // The pixels are read from the screen, not from the window, so a window lying over this one
    // would end up in the picture; hence topmost. SWP_NOSIZE makes the two zero sizes ignored.
    SetWindowPos(window, HWND_TOPMOST, 20, 20, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    // RDW_UPDATENOW has the window and its children painted before the call returns; the wait
    // after it lets messages that are still queued take effect.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump(400);
    RECT r = {};
    GetWindowRect(window, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    // The DC of the whole screen, so that the caption and frame are copied along with the client
    // area.
    HDC screen = GetDC(nullptr);
    UniqueMemoryDc memory(CreateCompatibleDC(screen));
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows need no padding, so the loop below can run through the pixels
    // with one index.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    UniqueGdiObject dib(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    bool copied = false;
    if (memory && dib && bits) {
        HGDIOBJ old = SelectObject(memory.get(), dib.get());
        copied = BitBlt(memory.get(), 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != FALSE;
        // The DC's own bitmap goes back in before the owners clean up: dib is destroyed before
        // memory, and a bitmap still selected into a DC cannot be deleted.
        SelectObject(memory.get(), old);
    }
    ReleaseDC(nullptr, screen);
    if (!copied)
        return false;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    const uint8_t* source = static_cast<const uint8_t*>(bits);
    bool uniform = true;
    // The DIB holds blue, green, red and an unused byte; WritePngFile wants red, green, blue. The
    // bytes 10 20 30 00 become 30 20 10.
    for (size_t i = 0; i < static_cast<size_t>(width) * height; i++) {
        rgb[i * 3] = source[i * 4 + 2];
        rgb[i * 3 + 1] = source[i * 4 + 1];
        rgb[i * 3 + 2] = source[i * 4];
        uniform = uniform && source[i * 4] == source[0] && source[i * 4 + 1] == source[1];
    }
    std::string path = gOutput + name + ".png";
    bool written = WritePngFile(path, width, height, rgb);
    ok(written, "%s cannot be written", path.c_str());
    // Checked after the write, so a blank picture fails the test but is still there to look at.
    ok(!uniform, "%s shows nothing but one colour", name);
    gShots += written;
    return written && !uniform;
}

// Loaded without LR_SHARED, so each call makes an icon that the caller has to destroy.
HICON LoadIconSized(int id, int size)
{
    return static_cast<HICON>(LoadImageW(gLibrary, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
}

// The icon at half its natural size, as the monitor sets the layout's icons.
HICON LoadLayoutIcon(int id)
{
    // Sizes of 0 without LR_DEFAULTSIZE load the image at the resource's own size. This icon only
    // serves for measuring and is released on return.
    UniqueIcon natural(static_cast<HICON>(LoadImageW(gLibrary, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, 0)));
    ICONINFO info = {};
    BITMAP bitmap = {};
    if (!natural || !GetIconInfo(natural.get(), &info))
        return nullptr;
    // GetIconInfo hands out copies of both bitmaps, which the caller must delete; the owners do
    // so.
    UniqueGdiObject colour(info.hbmColor), mask(info.hbmMask);
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    // A 32-pixel icon gives 32 * 96 / 192 = 16 pixels at 96 DPI and the full 32 at 192 DPI.
    return LoadIconSized(id, MulDiv(bitmap.bmWidth, gDpi, 192));
}

// Fills the given rectangle with the whole bitmap, whatever its own size. LR_SHARED lets repeated
// paints reuse one loaded bitmap, which must not be deleted here. When the bitmap cannot be
// loaded, nothing is drawn.
void DrawBitmapStretched(HDC dc, int id, int x, int y, int width, int height)
{
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(gLibrary, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_SHARED));
    BITMAP info = {};
    UniqueMemoryDc memory(CreateCompatibleDC(dc));
    if (!bitmap || !memory || !GetObjectW(bitmap, sizeof(info), &info))
        return;
    HGDIOBJ old = SelectObject(memory.get(), bitmap);
    StretchBlt(dc, x, y, width, height, memory.get(), 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // A bitmap can be selected into one memory DC at a time, so the shared one has to be released
    // for the next draw.
    SelectObject(memory.get(), old);
}

// The level bar: the filled part up to `percent`, the remaining part after it.
void DrawLevelBar(HDC dc, RECT control, int percent)
{
    // Starts at x 0 and leaves one pixel free at the top, right and bottom. A control of 182 x 11
    // gives a bar 181 wide and 9 high.
    RECT bar = {0, control.top + 1, control.right - 1, control.bottom - 1};
    // Cut down to whole pixels: 35 % of 181 is 63.35, so 63 pixels are filled and 118 remain. At
    // 100 % the remaining part has no width. As the bar starts at 0, the split is both a width and
    // an x position.
    int split = static_cast<int>((bar.right - bar.left) * (percent / 100.0));
    DrawBitmapStretched(dc, 168, bar.left, bar.top, split, bar.bottom - bar.top);
    DrawBitmapStretched(dc, 169, split, bar.top, bar.right - split, bar.bottom - bar.top);
}

// Paints one owner-drawn control, chosen by its id; other ids are left alone. Each control's
// rectangle is taken to start at 0, 0, so its right and bottom serve as width and height.
void DrawOwnerItem(const MainState& state, const DRAWITEMSTRUCT& item)
{
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    int id = static_cast<int>(item.CtlID);
    if (id == 1010) {
        // Bitmaps are drawn scaled to the screen's DPI, centred in the control.
        int width = MulDiv(166, gDpi, 96), height = MulDiv(81, gDpi, 96);
        // The picture need not cover the control, so the background is filled first.
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        DrawBitmapStretched(dc, state.picture, (r.right - width) / 2, (r.bottom - height) / 2, width, height);
    } else if (id >= 1015 && id <= 1018) {
        // The range test above keeps the index within 0 to 3. Control 1017, for example, reads
        // indicators[2], which is icon 120 in the "ink_low" state.
        WORD icon = state.indicators[id - 1015];
        if (icon != NoIcon)
            DrawIconEx(dc, 0, 0, static_cast<HICON>(LoadImageW(gLibrary, MAKEINTRESOURCEW(icon), IMAGE_ICON, 0, 0,
                                                                LR_SHARED)),
                       r.right, r.bottom, 0, nullptr, DI_NORMAL);
    } else if (id == 1040) {
        // Filled even when the level is unknown, so that the control then shows a plain
        // background.
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        if (state.level >= 0)
            DrawLevelBar(dc, r, state.level);
    } else if (id == 1008) {
        // Bitmap 157 is the pressed face, 158 the one at rest.
        DrawBitmapStretched(dc, (item.itemState & ODS_SELECTED) ? 157 : 158, 0, 0, r.right, r.bottom);
        // Comes after the face because DrawFocusRect inverts what is already there; the face would
        // otherwise cover it.
        if (item.itemState & ODS_FOCUS) {
            RECT focus = {r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
            DrawFocusRect(dc, &focus);
        }
    }
}

// Above 96 DPI the monitor sizes the window and moves every control from the
// 96-DPI table, since the dialog font does not scale exactly with the screen.
void ApplyLayoutAtDpi(HWND dialog, const KitLayout& layout)
{
    if (gDpi == 96)
        return;
    // The layout gives the client size, while SetWindowPos takes the outer size, so the caption
    // and borders of the dialog's style are added first.
    RECT frame = {0, 0, layout.width, layout.height};
    AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE);
    SetWindowPos(dialog, nullptr, 0, 0, MulDiv(frame.right - frame.left, gDpi, 96),
                 MulDiv(frame.bottom - frame.top, gDpi, 96), SWP_NOZORDER | SWP_NOMOVE);
    for (int i = 0; i < layout.count; i++) {
        const KitLayoutControl& c = layout.controls[i];
        // An id of -1 does not identify a single control for GetDlgItem, so such controls keep the
        // template's place. For the others, an x of 10 becomes 15 at 144 DPI. No repaint is asked
        // for here, as CaptureWindow redraws the whole window later.
        if (c.id != -1)
            MoveWindow(GetDlgItem(dialog, c.id), MulDiv(c.x, gDpi, 96), MulDiv(c.y, gDpi, 96),
                       MulDiv(c.width, gDpi, 96), MulDiv(c.height, gDpi, 96), FALSE);
    }
}

void FillMainWindow(HWND dialog, const MainState& state)
{
    // Comes first because the list's column below takes its width from the list's final size.
    ApplyLayoutAtDpi(dialog, kKitDialogLayouts[0]);
    SetWindowTextW(dialog, L"KR905 LP Front desk Status Monitor USB001");
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(LoadIconSized(129, 16)));
    for (const auto& t : kMainTexts)
        SetDlgItemTextW(dialog, t.id, t.text);
    if (state.total) {
        wchar_t pages[32];
        wsprintfW(pages, L"%u / %u", state.done, state.total);
        SetDlgItemTextW(dialog, 1031, pages);
    }
    wchar_t level[16];
    // wsprintfW ignores the surplus argument of the second format, so a level of -1 shows as "- %"
    // and 80 as "80%".
    wsprintfW(level, state.level >= 0 ? L"%d%%" : L"- %%", state.level);
    SetDlgItemTextW(dialog, 1042, level);
    // These icons stay this program's property; the test collects them from the controls and
    // destroys them after the capture.
    for (const KitLayoutControl& c : kKitDialog101Controls)
        if (c.icon)
            SendDlgItemMessageW(dialog, c.id, STM_SETICON, reinterpret_cast<WPARAM>(LoadLayoutIcon(c.icon)), 0);
    HWND progress = GetDlgItem(dialog, 1006);
    // The range has to be set before the position, which the control limits to its range. Low word
    // 0 and high word 10 with position 3 fill the bar to 30 %.
    SendMessageW(progress, PBM_SETRANGE, 0, MAKELPARAM(0, state.total));
    SendMessageW(progress, PBM_SETPOS, state.done, 0);

    HWND list = GetDlgItem(dialog, 1004);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR8, 2, 1);
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT,
                 LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    RECT client = {};
    GetClientRect(list, &client);
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    // The single column takes the full client width, so the list needs no horizontal scrolling.
    column.cx = client.right;
    // The first entry decides the heading: "ink_low" starts with icon 120 and so asks to check,
    // although its second entry is 117.
    column.pszText = const_cast<wchar_t*>(state.entries[0].icon == 117 ? L"Printer status" : L"Printer status - please check");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < 2 && state.entries[i].text; i++) {
        HICON icon = static_cast<HICON>(
            LoadImageW(gLibrary, MAKEINTRESOURCEW(state.entries[i].icon), IMAGE_ICON, 0, 0, LR_SHARED));
        // Index -1 appends, which makes row i use image i. The image list keeps a copy, so the
        // shared icon needs no further care.
        ImageList_ReplaceIcon(images, -1, icon);
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = i;
        item.iImage = i;
        item.pszText = const_cast<wchar_t*>(state.entries[i].text);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // The mask 0xF covers focused, selected, cut and drop-highlighted: the first two are set on
    // the first row, the other two cleared.
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, 0xF);
}

// The state travels as the creation parameter and is kept as a pointer to the kStates entry, which
// outlives the dialog.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // Stored before the filling, since WM_DRAWITEM brings no state of its own and finds it
        // only here.
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        FillMainWindow(dialog, *reinterpret_cast<const MainState*>(lParam));
        return TRUE;
    }
    if (message == WM_DRAWITEM) {
        auto* state = reinterpret_cast<const MainState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
        // Null until WM_INITDIALOG has stored the state; a draw request before that paints
        // nothing.
        if (state)
            DrawOwnerItem(*state, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    return FALSE;
}

void test_status_window_in_each_state()
{
    for (const MainState& state : kStates) {
        HWND dialog = CreateDialogParamW(gLibrary, MAKEINTRESOURCEW(101), nullptr, MainDialogProc,
                                         reinterpret_cast<LPARAM>(&state));
        // A state whose dialog cannot be created fails here, and the loop goes on with the next
        // one.
        ok(dialog != nullptr, "dialog 101 cannot be created: error %lu", GetLastError());
        if (!dialog)
            continue;
        std::string name = std::string("main_") + std::to_string(state.picture) + "_" + state.name;
        CaptureWindow(dialog, name.c_str());
        HIMAGELIST images = reinterpret_cast<HIMAGELIST>(
            SendDlgItemMessageW(dialog, 1004, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
        // The icons have to be fetched while the controls still exist, thus before DestroyWindow.
        for (const KitLayoutControl& c : kKitDialog101Controls)
            if (c.icon)
                DestroyIcon(reinterpret_cast<HICON>(SendDlgItemMessageW(dialog, c.id, STM_GETICON, 0, 0)));
        DestroyWindow(dialog);
        ImageList_Destroy(images);
    }
}

// Sets texts only; unlike the other two dialogs, this one keeps its template's layout at any DPI.
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    SetWindowTextW(dialog, L"About KR905 Status Monitor");
    SetDlgItemTextW(dialog, 1, L"OK");
    SetDlgItemTextW(dialog, 1026,
                    L"Microsoft Windows 7 / 8.1 / 10\nKR905 Label Printer Status Monitor\nVersion 1.00\n"
                    L"\u00a9 2026 KR905 Printing Systems");
    return TRUE;
}

INT_PTR CALLBACK TargetDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    const struct {
        int id;
        const wchar_t* text;
    } texts[] = {
        {1054, L"Sends the feed command to the printer.\n\nChoose whether it applies to every target or to one "
               L"of the four, then press Run. The printer carries out the command at once; the status window "
               L"shows its progress."},
        {1055, L"All targets"}, {1056, L"One target:"}, {1057, L"Target 8"}, {1058, L"Target 4"},
        {1059, L"Target 2"}, {1060, L"Target 1"}, {1061, L"Run"}, {1062, L"Close"}, {1063, L"Help"},
    };
    ApplyLayoutAtDpi(dialog, kKitDialogLayouts[2]);
    SetWindowTextW(dialog, L"Target command");
    for (const auto& t : texts)
        SetDlgItemTextW(dialog, t.id, t.text);
    // CheckDlgButton changes just the named button, so "All targets" and "Target 4" are both shown
    // as chosen.
    CheckDlgButton(dialog, 1055, BST_CHECKED);
    CheckDlgButton(dialog, 1058, BST_CHECKED);
    return TRUE;
}

void test_about_and_target_command_dialogs()
{
    const struct {
        int id;
        DLGPROC procedure;
        const char* name;
    } dialogs[] = {{131, AboutDialogProc, "about_131"}, {134, TargetDialogProc, "target_command_134"}};
    for (const auto& d : dialogs) {
        HWND dialog = CreateDialogParamW(gLibrary, MAKEINTRESOURCEW(d.id), nullptr, d.procedure, 0);
        ok(dialog != nullptr, "dialog %d cannot be created: error %lu", d.id, GetLastError());
        if (!dialog)
            continue;
        CaptureWindow(dialog, d.name);
        DestroyWindow(dialog);
    }
}

// ---- sheets of every image, at 96 DPI and as a 192-DPI screen scales them --------

const struct {
    int id;
    const wchar_t* name;
} kPictures[] = {{113, L"113 at rest"}, {156, L"156 at work"}, {116, L"116 notice"},
                 {114, L"114 error"}, {10003, L"10003 blink: labels out"}, {10004, L"10004 blink: cover open"}};
// The sheet's width in test_image_sheets counts these twelve icons by number, so both have to
// change together.
const int kSheetIcons[] = {129, 103, 104, 105, 106, 107, 108, 147, 117, 120, 118, 32513};

// Paints the whole sheet from the scale kept in the window's user data. The positions follow the
// same sizes and gaps as the window size computed in test_image_sheets; a change to one needs the
// other.
LRESULT CALLBACK SheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    int scale = static_cast<int>(GetWindowLongPtrW(window, GWLP_USERDATA));
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT all;
    GetClientRect(window, &all);
    // The window class has no background brush, so nothing else clears the sheet.
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    // The extra 22 pixels of a cell hold the caption. At scale 1 a cell is 178 x 103.
    int margin = 12, cellWidth = 166 * scale + margin, cellHeight = 81 * scale + 22;
    // Three pictures to a row, two rows. At scale 1, picture 4 stands at x = 12 + 1 * 178 = 190
    // and y = 12 + 1 * 103 = 115. The 6 is the length of kPictures.
    for (int i = 0; i < 6; i++) {
        int x = margin + (i % 3) * cellWidth, y = margin + (i / 3) * cellHeight;
        DrawBitmapStretched(dc, kPictures[i].id, x, y, 166 * scale, 81 * scale);
        TextOutW(dc, x, y + 81 * scale + 3, kPictures[i].name, lstrlenW(kPictures[i].name));
    }
    int y = margin + 2 * cellHeight + 4;
    // Icons: at 96 DPI the monitor shows 16 (list) and the layout's half-size 16; at
    // 192 DPI 32; the 48-pixel image serves larger screens and the shell.
    int x = margin;
    for (int id : kSheetIcons) {
        int size = 16 * scale;
        UniqueIcon small(LoadIconSized(id, size)), large(LoadIconSized(id, 48));
        // The small icon stands on the same base line as the 48-pixel one: at scale 1 it starts 32
        // pixels lower.
        DrawIconEx(dc, x, y + 48 - size, small.get(), size, size, 0, nullptr, DI_NORMAL);
        DrawIconEx(dc, x + size + 4, y, large.get(), 48, 48, 0, nullptr, DI_NORMAL);
        // Of the 14 pixels, 4 lie between the two icons and 10 before the next pair.
        x += size + 48 + 14;
    }
    y += 48 + margin;
    // The indicators stretch the status icons into 19 x 38.
    x = margin;
    for (int id : {117, 120, 118, 32513}) {
        HICON icon = static_cast<HICON>(LoadImageW(gLibrary, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_SHARED));
        DrawIconEx(dc, x, y, icon, 19 * scale, 38 * scale, 0, nullptr, DI_NORMAL);
        x += 19 * scale + 12;
    }
    DrawBitmapStretched(dc, 158, x + 8, y, 275 * scale, 30 * scale);
    y += 38 * scale + margin;
    DrawBitmapStretched(dc, 157, margin, y, 275 * scale, 30 * scale);
    // Level bars of 35 % and 100 %, each drawn from its control's own origin.
    x = margin + 275 * scale + margin;
    for (int percent : {35, 100}) {
        POINT old;
        // DrawLevelBar draws from x 0, so the origin is moved instead. It is put back after each
        // bar, as the drawing that follows counts from the window's corner.
        SetViewportOrgEx(dc, x, y, &old);
        DrawLevelBar(dc, {0, 0, 182 * scale, 11 * scale}, percent);
        SetViewportOrgEx(dc, old.x, old.y, nullptr);
        y += 11 * scale + 6;
    }
    SelectObject(dc, oldFont);
    EndPaint(window, &paint);
    return 0;
}

void test_image_sheets()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = SheetProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KitImageSheet";
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    RegisterClassW(&windowClass);
    // Both sheets are made whatever the screen's DPI, since SheetProc works from the scale and not
    // from gDpi.
    for (int scale : {1, 2}) {
        int width = 24 + 3 * (166 * scale + 12) - 12;
        int height = 24 + 2 * (81 * scale + 22) + 4 + 48 + 12 + 38 * scale + 12 + 30 * scale;
        int icons = 12 * (16 * scale + 48 + 14) + 24, indicators = 4 * (19 * scale + 12) + 20 + 275 * scale + 24;
        // The widest row decides. At scale 1 the pictures need 546 pixels, the icons 12 * 78 + 24
        // = 960 and the indicators with the button 443, so the client area is 960 wide and 374
        // high.
        int minimum = icons > indicators ? icons : indicators;
        RECT r = {0, 0, width > minimum ? width : minimum, height};
        AdjustWindowRect(&r, WS_POPUP | WS_CAPTION, FALSE);
        HWND sheet = CreateWindowW(L"KitImageSheet", scale == 1 ? L"Images at 96 DPI" : L"Images at 192 DPI",
                                   WS_POPUP | WS_CAPTION, 20, 20, r.right - r.left, r.bottom - r.top, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
        ok(sheet != nullptr, "no sheet window");
        if (!sheet)
            continue;
        // The window is created hidden, so the scale is in place before CaptureWindow shows it and
        // the first WM_PAINT reads it.
        SetWindowLongPtrW(sheet, GWLP_USERDATA, scale);
        CaptureWindow(sheet, scale == 1 ? "images_96dpi" : "images_192dpi");
        DestroyWindow(sheet);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        printf("usage: kit_screenshots <KR905RS.dll> <output folder>\n");
        return 2;
    }
    // Brings the folder into the form that CaptureWindow puts file names behind: "/tmp/out"
    // becomes "Z:\tmp\out\".
    gOutput = argv[2];
    if (!gOutput.empty() && gOutput[0] == '/')
        gOutput = "Z:" + gOutput;
    for (char& c : gOutput)
        if (c == '/')
            c = '\\';
    if (gOutput.empty() || gOutput.back() != '\\')
        gOutput += '\\';
    // Makes the last folder of the path only. The result is not looked at, because the call also
    // fails when the folder exists; a folder that cannot be used shows up when the first picture
    // is written.
    CreateDirectoryA(gOutput.c_str(), nullptr);
    HDC screen = GetDC(nullptr);
    gDpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    // Registers the list view and progress bar classes. A dialog with a control of an unregistered
    // class cannot be created, so this precedes the tests.
    InitCommonControls();
    UniqueModule library(LoadLibraryA(argv[1]));
    ok(library.IsValid(), "%s does not load: error %lu", argv[1], GetLastError());
    if (!library)
        return win32_test_finish();
    gLibrary = library.get();
    RUN_TEST(test_status_window_in_each_state);
    RUN_TEST(test_about_and_target_command_dialogs);
    RUN_TEST(test_image_sheets);
    trace("%d screenshots in %s\n", gShots, gOutput.c_str());
    return win32_test_finish();
}
