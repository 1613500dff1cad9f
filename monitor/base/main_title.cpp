// The main window's title, also formed by a later start to find the running monitor.
#include "main_title.h"

#include <string>

#include "catalog_text.h"
#include "monitor_context.h"

// Both the title and the search for it take text 4805 with the same limit, so the
// two always form the same string.
bool FormMainTitle(std::wstring* title)
{
    constexpr int LimitBytes = 128;
    wchar_t text[LimitBytes / 2 + 1] = {};
    if (!GetCatalogText(4805, text, LimitBytes))
        return false;
    *title = gMonitor.printerName;
    title->append(L" ").append(text).append(gMonitor.portName);
    return true;
}

bool SetMainTitle(HWND window)
{
    std::wstring title;
    return FormMainTitle(&title) && SetWindowTextW(window, title.c_str()) != 0;
}
