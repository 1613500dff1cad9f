// Menu bar, system menu and control texts from the catalogue.
#include "menus.h"

#include "catalog_text.h"
#include "catalogue_session.h"
#include "unique_owners.h"

// Builds menus and fills control texts from tables that end with an id of 0, using one catalogue
// session per call. BuildMenuBar gathers rows in a loose pop-up until a title row hangs it under
// the bar, so a title stands after its items in the table. Owner objects destroy whatever no
// parent has taken over. EditSystemMenu changes the existing system menu by position, so its steps
// depend on their order.
bool BuildMenuBar(HWND window, const CatalogueTableRow* table)
{
    CatalogueSession catalogue;
    if (!OpenCatalogue(catalogue))
        return false;
    UniqueMenu bar(CreateMenu());
    UniqueMenu popup(CreatePopupMenu());
    for (const CatalogueTableRow* row = table; bar && popup && row->id != 0; ++row) {
        if (row->id == MenuRowSeparator) {
            AppendMenuW(popup.get(), MF_SEPARATOR, 0, nullptr);
            continue;
        }
        UniqueLocal text = ReadCatalogueText(catalogue, LOWORD(row->textId));
        if (row->id == MenuRowPopupTitle) {
            HMENU filled = popup.get();
            if (AppendMenuW(bar.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(filled),
                            CatalogueTextOf(text)))
                (void)popup.release();  // the bar owns it now
            // Later rows fill this new pop-up; the one left over after the last title is destroyed
            // by its owner.
            popup.reset(CreatePopupMenu());
        } else {
            AppendMenuW(popup.get(), MF_STRING, static_cast<UINT_PTR>(row->id),
                        CatalogueTextOf(text));
        }
    }
    if (bar && SetMenu(window, bar.get()))
        (void)bar.release();  // the window owns it now
    return CloseCatalogue(catalogue);
}

bool SetItemTexts(HWND window, const CatalogueTableRow* table)
{
    CatalogueSession catalogue;
    if (!OpenCatalogue(catalogue))
        return false;
    for (const CatalogueTableRow* row = table; row->id != 0; ++row) {
        UniqueLocal text = ReadCatalogueText(catalogue, LOWORD(row->textId));
        if (GetDlgItem(window, row->id) != nullptr)
            SetDlgItemTextW(window, row->id, CatalogueTextOf(text));
    }
    return CloseCatalogue(catalogue);
}

bool EditSystemMenu(HWND window)
{
    // FALSE gives this window its own copy to edit.
    HMENU menu = GetSystemMenu(window, FALSE);
    if (menu == nullptr)
        return false;
    // Size, then Maximize (position 3 once Size is gone), and a separator for the
    // about entry.
    if (!DeleteMenu(menu, 2, MF_BYPOSITION) || !DeleteMenu(menu, 3, MF_BYPOSITION) ||
        !InsertMenuW(menu, 3, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr))
        return false;
    // 1024 bytes are 512 characters; the 513th element stays null.
    wchar_t about[1024 / 2 + 1] = {};
    GetCatalogText(4850, about, 1024);
    return InsertMenuW(menu, 4, MF_BYPOSITION | MF_STRING, CmdAbout, about) != FALSE;
}
