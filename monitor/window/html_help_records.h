// The HTML Help viewer's commands and pop-up record as its W entry point
// (HtmlHelpW) takes them; the viewer is bound by name at run time.
#pragma once

#include <windows.h>

constexpr UINT HelpDisplayTopic = 0;       // HH_DISPLAY_TOPIC
constexpr UINT HelpDisplayTextPopup = 14;  // HH_DISPLAY_TEXT_POPUP

struct HelpPopup {
    int cbStruct;
    HINSTANCE hinst;
    UINT idString;
    const wchar_t* pszText;
    POINT pt;
    COLORREF clrForeground;
    COLORREF clrBackground;
    RECT rcMargins;
    const wchar_t* pszFont;
};
#if defined(_WIN64)
static_assert(sizeof(HelpPopup) == 72, "the pop-up record is 72 bytes at 64 bits");
#else
static_assert(sizeof(HelpPopup) == 52, "the pop-up record is 52 bytes");
#endif

typedef HWND(WINAPI* HtmlHelpFn)(HWND caller, const wchar_t* file, UINT command, DWORD_PTR data);
