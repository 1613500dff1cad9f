// A test switch of the analyzer: with KR905_TEST_MENU_DUMP naming a file in the
// monitor's environment, every GetCommandData call rewrites that file with the
// items of the monitor window's menu bar and system menu. Menus belong to the
// process that made them, so a test reads their state here, on the window's own
// thread, instead of from its own process. Without the variable nothing happens.
#include "menu_state_dump.h"

#include <string>

#include "unique_owners.h"
#include "utf8_text.h"

namespace {

unsigned gDumpNumber = 0;  // lets a test wait for a dump newer than one it read

BOOL CALLBACK FindMenuWindow(HWND window, LPARAM context)
{
    if (!GetMenu(window))
        return TRUE;
    *reinterpret_cast<HWND*>(context) = window;
    return FALSE;
}

// One line per item: where ("bar" or "system"), the pop-up's index in the bar
// (-1 for the bar's own items and the system menu), the item's index, id, state,
// type, item count of its sub-menu (-1 without one) and its text.
void AppendMenu(std::string* out, const char* where, int popup, HMENU menu)
{
    int count = GetMenuItemCount(menu);
    for (int index = 0; index < count; index++) {
        wchar_t text[512] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = ARRAYSIZE(text) - 1;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(index), TRUE, &info))
            continue;
        char head[160];
        wsprintfA(head, "%s\t%d\t%d\t%u\t0x%x\t0x%x\t%d\t", where, popup, index, info.wID, info.fState,
                  info.fType, info.hSubMenu ? GetMenuItemCount(info.hSubMenu) : -1);
        *out += head;
        *out += Utf8Of(text);
        *out += "\n";
        if (info.hSubMenu && popup < 0 && where[0] == 'b')
            AppendMenu(out, where, index, info.hSubMenu);
    }
}

}  // namespace

void DumpMenuStatesForTest(HWND window)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"KR905_TEST_MENU_DUMP", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    if (!window || !IsWindow(window) || !GetMenu(window)) {
        window = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), FindMenuWindow, reinterpret_cast<LPARAM>(&window));
    }
    if (!window)
        return;

    std::string dump = "dump\t" + std::to_string(++gDumpNumber) + "\n";
    AppendMenu(&dump, "bar", -1, GetMenu(window));
    if (HMENU system = GetSystemMenu(window, FALSE))
        AppendMenu(&dump, "system", -1, system);
    dump += "end\n";

    // Written beside the file and moved over it, so a reader never sees half a dump.
    std::wstring partial = std::wstring(path) + L".part";
    {
        UniqueHandle file(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file || !WriteFile(file.get(), dump.data(), static_cast<DWORD>(dump.size()), &written, nullptr) ||
            written != dump.size())
            return;
    }
    MoveFileExW(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING);
}
