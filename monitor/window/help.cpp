// Help topics and pop-up help through the platform's HTML Help viewer.
#include "help.h"

#include "catalogue_session.h"
#include "fault_guard.h"
#include "html_help_records.h"
#include "library_loading.h"
#include "monitor_context.h"
#include "status_display.h"
#include "unique_owners.h"
#include "window_internal.h"
#include "window_tables.h"

namespace {

// Joins the directory to the topic; the viewer expects the topic's path inside the compiled file
// after the "::".
constexpr wchar_t HelpFile[] = L"\\KR905SH.chm::";
constexpr size_t PopupCapacity = 1024;  // characters, terminator included
constexpr UINT ContextHelpMenu = 1064;
constexpr UINT ContextHelpEntry = 1065;

// HtmlHelpW from the viewer's library, loaded on first use and kept (the viewer's
// windows live on); null when the viewer is missing.
HtmlHelpFn HtmlHelpEntry()
{
    static HtmlHelpFn entry = nullptr;
    // Set before the load, so a missing viewer is looked for once and later calls get null at
    // once.
    static bool tried = false;
    if (!tried) {
        tried = true;
        // The system's viewer only: a file of that name elsewhere is not loaded.
        HMODULE viewer = LoadSystemLibrary(L"hhctrl.ocx");
        if (viewer != nullptr)
            entry = reinterpret_cast<HtmlHelpFn>(
                reinterpret_cast<void*>(GetProcAddress(viewer, "HtmlHelpW")));
    }
    return entry;
}

HWND CallHtmlHelp(HWND caller, const wchar_t* file, UINT command, DWORD_PTR data)
{
    HtmlHelpFn htmlHelp = HtmlHelpEntry();
    // Stays null when the viewer is missing or the call delivers no window, so callers need only
    // one test for failure.
    HWND opened = nullptr;
    if (htmlHelp != nullptr)
        RunGuardedCall([&] { opened = htmlHelp(caller, file, command, data); });
    return opened;
}

// "<driver directory>\KR905SH.chm::<topic>" in a new block; an empty owner when the
// directory cannot be had (unless `evenWithoutDirectory`, which keeps the address
// formed so far).
UniqueLocal HelpAddress(const wchar_t* topic, bool evenWithoutDirectory)
{
    if (gMonitor.analyzerEntries.GetDriverFilePath == nullptr)
        return UniqueLocal();
    DWORD size = 0;
    RunGuardedCall(
        [&] { gMonitor.analyzerEntries.GetDriverFilePath(gMonitor.printerName.c_str(), nullptr, 0, &size); });
    size_t topicLength = lstrlenW(topic);
    if (size > 64 * 1024)
        return UniqueLocal();
    SIZE_T bytes = size + (lstrlenW(HelpFile) + topicLength + 2) * sizeof(wchar_t);
    UniqueLocal address = AllocateZeroed(bytes);
    if (!address)
        return UniqueLocal();
    int filled = 0;
    DWORD capacity = size;
    RunGuardedCall([&] {
        filled = gMonitor.analyzerEntries.GetDriverFilePath(gMonitor.printerName.c_str(), LocalAs<wchar_t>(address),
                                                            capacity, &size);
    });
    if (!filled && !evenWithoutDirectory)
        return UniqueLocal();
    wchar_t* text = LocalAs<wchar_t>(address);
    text[capacity / sizeof(wchar_t)] = 0;  // whatever the directory call left there
    lstrcatW(text, HelpFile);
    lstrcatW(text, topic);
    return address;
}

// Finds the table row of a control, or null. The table ends with a row whose id is 0, so every
// table walk here depends on that last row.
const CatalogueTableRow* HelpRowOf(int controlId)
{
    for (const CatalogueTableRow* row = TargetCommandHelpTable; row->id != 0; ++row)
        if (row->id == controlId)
            return row;
    return nullptr;
}

bool IsVisibleAndEnabled(HWND control)
{
    return IsWindowVisible(control) && IsWindowEnabled(control);
}

// Reads a row's pop-up text into the buffer, cut to fit.
void ReadPopupText(const CatalogueSession& catalogue, const CatalogueTableRow& row,
                   wchar_t (&popup)[PopupCapacity])
{
    // Only the low 16 bits of the row's textId select the catalogue text.
    UniqueLocal text = ReadCatalogueText(catalogue, LOWORD(row.textId));
    lstrcpynW(popup, CatalogueTextOf(text), PopupCapacity);
}

void ShowPopup(HWND owner, const wchar_t* text, POINT at)
{
    // Zeroed first: with idString 0 the viewer takes the text from pszText instead of a string
    // resource.
    HelpPopup popup = {};
    popup.cbStruct = sizeof(popup);
    popup.pszText = text;
    popup.pt = at;
    // The value -1 asks the viewer for its default colours, and in the rectangle below for its
    // default margins.
    popup.clrForeground = static_cast<COLORREF>(-1);
    popup.clrBackground = static_cast<COLORREF>(-1);
    popup.rcMargins = RECT{-1, -1, -1, -1};
    CallHtmlHelp(owner, nullptr, HelpDisplayTextPopup, reinterpret_cast<DWORD_PTR>(&popup));
}

}  // namespace

void ShowMainHelp()
{
    // Unlike the other topics, this one is tried even when the directory call fails, and nothing
    // reports the outcome.
    UniqueLocal address = HelpAddress(L"/SOL_INFO.html", true);
    if (address)
        CallHtmlHelp(gMonitor.mainWindow, LocalAs<wchar_t>(address), HelpDisplayTopic, 0);
}

bool ShowDialogHelp(HWND dialog)
{
    UniqueLocal address = HelpAddress(L"/SMU_CL_S.html", false);
    return address &&
           CallHtmlHelp(dialog, LocalAs<wchar_t>(address), HelpDisplayTopic, 0) != nullptr;
}

bool ShowEntryHelp(const StatusSummary& summary)
{
    HWND list = GetDlgItem(gMonitor.mainWindow, CtlStatusList);
    // The selection mark is -1 when the list has none. Otherwise it is used directly as an index
    // into summary.entries, so the list rows must stand in the same order as the entries.
    int index = static_cast<int>(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
    if (index == -1) {
        if (summary.entries == nullptr || summary.entryCount == 0)
            return false;
        SelectFirstListItem(list);
        index = 0;
    }
    // The list and the summary are separate, so the mark is checked against the current entry
    // count before it is used.
    if (summary.entries == nullptr || index < 0 || static_cast<uint32_t>(index) >= summary.entryCount)
        return false;
    const wchar_t* topic = summary.entries[index].helpTopic;
    if (topic == nullptr || topic[0] == 0)
        return true;
    UniqueLocal address = HelpAddress(topic, false);
    return address && CallHtmlHelp(gMonitor.mainWindow, LocalAs<wchar_t>(address),
                                   HelpDisplayTopic, 0) != nullptr;
}

bool ShowPopupHelp(const HELPINFO* info, HWND dialog)
{
    CatalogueSession catalogue;
    // A null info is rejected before the catalogue is opened. After this point every way out has
    // to close it.
    if (info == nullptr || !OpenCatalogue(catalogue))
        return false;
    HWND control = GetDlgItem(dialog, info->iCtrlId);
    RECT rect = {};
    if (control == nullptr || !GetWindowRect(control, &rect)) {
        CloseCatalogue(catalogue);
        return false;
    }
    // Static, so the text handed to the viewer outlives this call; the next line clears what an
    // earlier call left.
    static wchar_t popup[PopupCapacity];
    popup[0] = 0;
    const CatalogueTableRow* row = HelpRowOf(info->iCtrlId);
    // Without a row, or for a hidden or disabled control, the text stays empty and the pop-up is
    // still requested.
    if (row != nullptr && IsVisibleAndEnabled(control))
        ReadPopupText(catalogue, *row, popup);
    // Placed 15 pixels below the control's top edge: a control at top 200 gets its pop-up at 215.
    ShowPopup(static_cast<HWND>(info->hItemHandle), popup, POINT{rect.left, rect.top + 15});
    return CloseCatalogue(catalogue);
}

bool ShowContextHelp(LPARAM position, HWND dialog)
{
    CatalogueSession catalogue;
    if (!OpenCatalogue(catalogue))
        return false;
    const CatalogueTableRow* found = nullptr;
    HWND control = nullptr;
    POINT at = {};
    // Signed screen coordinates (a monitor left of or above the primary one). From
    // the keyboard both are -1, which a 64-bit window may get as (LPARAM)-1 or with
    // only the low 32 bits set: the coordinates are compared, not the whole value.
    POINT cursor = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    if (cursor.x == -1 && cursor.y == -1) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(dialog, focus)) {
            const CatalogueTableRow* row = HelpRowOf(GetDlgCtrlID(focus));
            RECT rect = {};
            if (row != nullptr && GetWindowRect(focus, &rect)) {
                found = row;
                control = focus;
                at = POINT{rect.left, rect.top};
            }
        }
    } else {
        for (const CatalogueTableRow* row = TargetCommandHelpTable; row->id != 0; ++row) {
            HWND candidate = GetDlgItem(dialog, row->id);
            RECT rect = {};
            if (candidate != nullptr && GetWindowRect(candidate, &rect) && PtInRect(&rect, cursor) &&
                IsVisibleAndEnabled(candidate)) {
                found = row;
                control = candidate;
                at = cursor;
                break;
            }
        }
    }
    if (found != nullptr && IsVisibleAndEnabled(control)) {
        static wchar_t popup[PopupCapacity];
        ReadPopupText(catalogue, *found, popup);
        UniqueMenu menu(LoadMenuW(gMonitor.resourceLibrary.get(), MAKEINTRESOURCEW(ContextHelpMenu)));
        HMENU entries = menu ? GetSubMenu(menu.get(), 0) : nullptr;
        if (entries != nullptr &&
            TrackPopupMenu(entries, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, dialog,
                           nullptr) == static_cast<BOOL>(ContextHelpEntry))
            ShowPopup(nullptr, popup, at);
    }
    CloseCatalogue(catalogue);
    return found != nullptr;
}
