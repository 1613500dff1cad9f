// Status list, status texts and the main window's painting.
#include "status_display.h"

#include <commctrl.h>

#include <initializer_list>

#include "catalog_text.h"
#include "catalogue_pattern.h"
#include "fault_guard.h"
#include "image_painting.h"
#include "monitor_context.h"
#include "picture_frames.h"
#include "presentation_rules.h"
#include "tray_popup.h"

namespace {

// Patterns and titles are read with a limit of 128 bytes: 64 characters.
constexpr int PatternLimitBytes = 128;
// Room for 64 characters and the terminating null: 128 / 2 + 1 = 65. ReadPattern takes the array
// by reference, so a buffer of another size does not compile.
typedef wchar_t PatternText[PatternLimitBytes / 2 + 1];

constexpr WORD TextColumnTitle = 4810;
constexpr WORD TextAttentionTitle = 4811;
constexpr WORD TextHeadline = 4834;
constexpr WORD TextProgress = 4835;
constexpr WORD TextCounter = 4836;
constexpr WORD TextLabelFirst = 4838;
constexpr WORD TextLabelSecond = 4839;
constexpr WORD TextLabelValue = 4840;
constexpr WORD TextEntryValue = 4851;
constexpr WORD TextEntryPair = 4853;
// An entry with this code lets ShowStatusTexts go on although the headline value is 0.
constexpr uint32_t CodeTextsWithoutHeadline = 1201;

// The text is emptied before the read, so callers that ignore the result do not format
// uninitialised memory when the catalogue writes nothing.
bool ReadPattern(WORD number, PatternText& text)
{
    text[0] = 0;
    return GetCatalogText(number, text, PatternLimitBytes);
}

// The catalogue's patterns of a list line: an entry's value, the job's labels.
struct LinePatterns {
    PatternText value;
    PatternText pair;
    // Both patterns are read once per pass over the list, not once per line. A failed read is not
    // reported here.
    LinePatterns()
    {
        ReadPattern(TextEntryValue, value);
        ReadPattern(TextEntryPair, pair);
    }
};

// Sets a control's text to a pattern formatted with values, cut at 127 characters.
void SetFormattedText(HWND window, int controlId, WORD pattern, std::initializer_list<uint32_t> values)
{
    PatternText text;
    ReadPattern(pattern, text);
    wchar_t formatted[128];
    // The capacity here counts characters, while ReadPattern's limit counts bytes.
    FormatPattern(text, values.begin(), values.size(), formatted, 128);
    SetDlgItemTextW(window, controlId, formatted);
}

// The message answers with the new column's index, or -1 on failure, which becomes false here.
bool InsertColumn(HWND list, const wchar_t* title, int width)
{
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    // LVCOLUMNW also serves queries, so its text pointer is not const; an insertion only reads the
    // text.
    column.pszText = const_cast<wchar_t*>(title);
    column.iSubItem = 0;
    return SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)) != -1;
}

// The first value is the mask and the second the new bits. With both equal, only these two styles
// are set, the list's other extended styles stay, and repeating the call changes nothing.
void AddListStyle(HWND list)
{
    DWORD style = LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, style, style);
}

// Column steps of FillStatusList: the title, then the column at the client width
// (2 pixels less while the list scrolls).
bool ReplaceColumn(HWND list, const StatusSummary& summary)
{
    PatternText title;
    // The title and the client size are read before the old column is deleted, so a failure in
    // either leaves the list with the column it had.
    if (!ReadPattern(HasAttentionEntry(&summary) ? TextAttentionTitle : TextColumnTitle, title))
        return false;
    RECT client = {};
    if (!GetClientRect(list, &client))
        return false;
    int width = client.right;
    LRESULT items = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    LRESULT perPage = SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0);
    // Twelve items with room for ten in a client width of 300 give a column of 298. Ten items in
    // the same list do not scroll and give 300.
    if (items > perPage)
        width -= 2;
    SendMessageW(list, LVM_DELETECOLUMN, 0, 0);
    return InsertColumn(list, title, width);
}

}  // namespace

bool FillStatusList(HWND window, const StatusSummary& summary)
{
    HWND list = GetDlgItem(window, CtlStatusList);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    uint32_t count = summary.entries != nullptr ? summary.entryCount : 0;

    // The list takes the new images before the old ones go.
    UniqueImageList old = std::move(gMonitor.listImages);
    gMonitor.listImages.reset(ImageList_Create(16, 16, ILC_COLOR8, static_cast<int>(count), 1));
    HIMAGELIST images = gMonitor.listImages.get();
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    old.reset();
    if (images != nullptr) {
        // One slot per entry, so that entry i keeps image i when an icon is missing.
        ImageList_SetImageCount(images, count);
        for (uint32_t i = 0; i < count; ++i) {
            HICON icon = static_cast<HICON>(LoadImageW(gMonitor.resourceLibrary.get(),
                                                       MAKEINTRESOURCEW(summary.entries[i].iconId), IMAGE_ICON, 0, 0,
                                                       LR_SHARED));
            if (icon != nullptr)
                ImageList_ReplaceIcon(images, static_cast<int>(i), icon);
        }
    }

    AddListStyle(list);
    SendMessageW(list, LVM_SETITEMCOUNT, count, 0);
    LinePatterns patterns;
    for (uint32_t i = 0; i < count; ++i) {
        wchar_t line[ListLineCapacity];
        BuildListLine(summary.entries[i], summary, patterns.value, patterns.pair, line);
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = static_cast<int>(i);
        item.pszText = line;
        item.iImage = static_cast<int>(i);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }

    bool replaced = true;
    if (!RunGuardedCall([&] { replaced = ReplaceColumn(list, summary); }))
        return true;
    return replaced;
}

void RelabelListLines(HWND window, const StatusSummary& summary, const StatusSummary& shown)
{
    HWND list = GetDlgItem(window, CtlStatusList);
    uint32_t count = summary.entries != nullptr ? summary.entryCount : 0;
    // Lines are matched to entries by index alone, so nothing is written unless both summaries
    // hold the same codes and the list has exactly that many items.
    if (count == 0 || !SameEntryCodes(summary, shown) ||
        SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) != static_cast<LRESULT>(count))
        return;
    LinePatterns patterns;
    for (uint32_t i = 0; i < count; ++i) {
        wchar_t line[ListLineCapacity];
        BuildListLine(summary.entries[i], summary, patterns.value, patterns.pair, line);
        wchar_t listed[ListLineCapacity] = {};
        LVITEMW item = {};
        item.iSubItem = 0;
        item.pszText = listed;
        // The same capacity as the line built above, so the comparison is not cut short by a
        // smaller buffer.
        item.cchTextMax = ListLineCapacity;
        SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        if (lstrcmpW(listed, line) == 0)
            continue;  // a line rewritten unchanged would flicker
        item.pszText = line;
        SendMessageW(list, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
    }
}

// Unlike ReplaceColumn, this deletes the old column before it reads the title, so after a failed
// read the list has no column. It takes the attention choice from the caller and makes no
// allowance for scrolling.
bool BuildListColumn(HWND window, bool attention)
{
    HWND list = GetDlgItem(window, CtlStatusList);
    if (list == nullptr)
        return false;
    SendMessageW(list, LVM_DELETECOLUMN, 0, 0);
    PatternText title;
    if (!ReadPattern(attention ? TextAttentionTitle : TextColumnTitle, title))
        return false;
    AddListStyle(list);
    RECT client = {};
    GetClientRect(list, &client);
    return InsertColumn(list, title, client.right);
}

// Without a headline value nothing is shown, unless an entry has code 1201; then the other texts
// appear and the headline keeps its old text. A value of 0 likewise leaves its own control
// untouched.
int ShowStatusTexts(HWND window, StatusSummary summary)
{
    if (summary.headlineValue != 0) {
        SetFormattedText(window, CtlHeadline, TextHeadline, {summary.headlineValue});
    } else {
        bool textsWithoutHeadline = false;
        for (uint32_t i = 0; summary.entries != nullptr && i < summary.entryCount; ++i)
            textsWithoutHeadline |= summary.entries[i].code == CodeTextsWithoutHeadline;
        if (!textsWithoutHeadline)
            return 0;
    }
    if (summary.progressTotal != 0)
        SetFormattedText(window, CtlProgressText, TextProgress,
                         {summary.progressDone, summary.progressTotal});
    // The counter is shown relative to the lowest one: 15 with a lowest of 12 shows 3.
    if (summary.counter != 0 && summary.counter != gMonitor.lowestCounter)
        SetFormattedText(window, CtlCounter, TextCounter, {summary.counter - gMonitor.lowestCounter});

    HWND progress = GetDlgItem(window, CtlProgress);
    // With FALSE the bar returns its upper limit, so the range is sent only when the total has
    // changed.
    if (SendMessageW(progress, PBM_GETRANGE, FALSE, 0) != summary.progressTotal)
        SendMessageW(progress, PBM_SETRANGE, 0, MAKELPARAM(0, summary.progressTotal));
    // The position follows the range because the bar clips it to the range in force. Going from a
    // range of 10 to 30 of 40, the reverse order would stop at 10.
    SendMessageW(progress, PBM_SETPOS, summary.progressDone, 0);

    // The result is 1 here too, since the texts above were already handled.
    if (summary.labelValue == 0)
        return 1;
    PatternText label;
    ReadPattern(summary.labelChoice != 0 ? TextLabelFirst : TextLabelSecond, label);
    SetDlgItemTextW(window, CtlLabelChoice, label);
    SetFormattedText(window, CtlLabelValue, TextLabelValue, {summary.labelValue});
    return 1;
}

void ShowUnknownLevel(HWND window)
{
    SetDlgItemTextW(window, CtlLevelText, L"- %");
}

// Paints only the controls that the update rectangle touches, in the order picture, indicators,
// level. A step that fails ends the painting, and the later ones are left out.
void PaintMainWindow(HWND window)
{
    PAINTSTRUCT paint = {};
    if (BeginPaint(window, &paint) == nullptr)
        return;
    const RECT& area = paint.rcPaint;
    const StatusSummary& summary = gMonitor.summary;
    auto meets = [&](int controlId) {
        return ControlIntersects(area.left, area.top, area.right, area.bottom, controlId);
    };
    // Each exit after a successful BeginPaint goes through this, because BeginPaint must be paired
    // with EndPaint.
    auto done = [&] { EndPaint(window, &paint); };

    if (meets(CtlPicture)) {
        // A stale picture falls back to the summary's own before it is drawn; otherwise the frame
        // that StepPicture last reached is drawn.
        if (PictureIsStale(&summary, gMonitor.selectedEntry, gMonitor.shownPicture))
            gMonitor.shownPicture = summary.pictureId;
        if (!PaintBitmapCentered(window, gMonitor.shownPicture, CtlPicture))
            return done();
    }
    const struct {
        int controlId;
        WORD icon;
    } indicators[] = {
        {CtlIndicator1015, summary.icon1015},
        {CtlIndicator1016, summary.icon1016},
        {CtlIndicator1017, summary.icon1017},
        {CtlIndicator1018, summary.icon1018},
    };
    for (const auto& indicator : indicators) {
        // The painting is tried even for NoIndicatorIcon, where a failure is accepted and the loop
        // goes on. A failure with another icon ends the painting.
        if (meets(indicator.controlId) &&
            !PaintIconFilled(window, indicator.icon, indicator.controlId) &&
            indicator.icon != NoIndicatorIcon)
            return done();
    }
    if (meets(CtlLevelText)) {
        // An unknown level changes only the text; the bar is not drawn.
        if (summary.levelCode == LevelCodeUnknown) {
            ShowUnknownLevel(window);
        } else {
            int percent = LevelPercent(summary.levelCode);
            if (percent < 0)
                return done();
            PaintLevelBar(window, CtlLevelBar, static_cast<WORD>(percent));
            wchar_t text[16];
            // The doubled percent sign prints one: 75 gives "75%". A non-negative int has at most
            // ten digits, so with the sign and the null it needs 12 of the 16 characters.
            wsprintfW(text, L"%d%%", percent);
            SetDlgItemTextW(window, CtlLevelText, text);
        }
    }
    done();
}
