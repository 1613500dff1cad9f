// A test-only stand-in for the HTML Help viewer library (hhctrl.ocx), put beside a
// copy of KR905MON so that its LoadLibraryW("hhctrl.ocx") finds this one first.
// Wine's own viewer cannot show which topic it was asked for, so this one writes
// every HtmlHelpW call to the file named by KR905_TEST_HELP_LOG, one line each:
//   topic<TAB>owner<TAB>address           (HH_DISPLAY_TOPIC)
//   popup<TAB>owner<TAB>x<TAB>y<TAB>text  (HH_DISPLAY_TEXT_POPUP)
// where the owner is "-" for none, "#<id>" for a control, else its title,
// and shows what was asked in a plain window, for the screenshots. Like the real
// viewer it gives null for a help file that does not exist. Never shipped.
#include <windows.h>

#include <string>

#include "html_help_records.h"

namespace {


std::string Utf8(const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? static_cast<size_t>(size) : 1u, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    result.resize(result.size() - 1);
    return result;
}

void Log(const std::wstring& line)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"KR905_TEST_HELP_LOG", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text = Utf8(line) + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// The owner as a line names it: "-" for none, "#<id>" for a control, else its title.
std::wstring OwnerOf(HWND window)
{
    wchar_t title[256] = {};
    if (window == nullptr)
        return L"-";
    if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)
        return L"#" + std::to_wstring(GetDlgCtrlID(window));
    GetWindowTextW(window, title, 256);
    return title;
}

HWND gTopicWindow = nullptr;

HWND ShowTopic(const wchar_t* address)
{
    if (gTopicWindow == nullptr || !IsWindow(gTopicWindow))
        gTopicWindow = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE | SS_LEFT, 20,
                                       700, 900, 90, nullptr, nullptr, nullptr, nullptr);
    SetWindowTextW(gTopicWindow, address);
    return gTopicWindow;
}

HWND gPopupWindow = nullptr;

HWND ShowPopup(const HelpPopup& popup)
{
    // One pop-up at a time, like the real one; shown without taking the focus
    // from the dialog that asked.
    if (gPopupWindow != nullptr && IsWindow(gPopupWindow))
        DestroyWindow(gPopupWindow);
    HWND window = gPopupWindow = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC",
                                  popup.pszText ? popup.pszText : L"", WS_POPUP | WS_BORDER | SS_LEFT, popup.pt.x,
                                  popup.pt.y, 360, 40, nullptr, nullptr, nullptr, nullptr);
    if (window != nullptr)
        ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

}  // namespace

extern "C" HWND WINAPI HtmlHelpW(HWND owner, const wchar_t* file, UINT command, DWORD_PTR data)
{
    if (command == HelpDisplayTopic) {
        std::wstring address = file ? file : L"";
        Log(L"topic\t" + OwnerOf(owner) + L"\t" + address);
        std::wstring chm = address.substr(0, address.find(L"::"));
        if (GetFileAttributesW(chm.c_str()) == INVALID_FILE_ATTRIBUTES)
            return nullptr;
        return ShowTopic(address.c_str());
    }
    if (command == HelpDisplayTextPopup && data != 0) {
        const HelpPopup& popup = *reinterpret_cast<const HelpPopup*>(data);
        Log(L"popup\t" + OwnerOf(owner) + L"\t" + std::to_wstring(popup.pt.x) + L"\t" + std::to_wstring(popup.pt.y) +
            L"\t" + (popup.pszText ? popup.pszText : L""));
        return ShowPopup(popup);
    }
    Log(L"other\t" + std::to_wstring(command));
    return nullptr;
}
