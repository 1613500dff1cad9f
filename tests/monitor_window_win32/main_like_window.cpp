// The stand-in main window of the Win32 tests and the program's entry.
#include "main_like_window.h"

#include <commctrl.h>

#include "monitor_context.h"
#include "status_display.h"
#include "win32_test.h"
#include "window_tables.h"

// One class name serves all callers, so a different procedure means registering the class again.
// Destroy earlier windows before changing procedures: Windows won't unregister a class that still
// has windows.
HWND CreateMainLikeWindow(WNDPROC procedure)
{
    static const wchar_t* const className = L"KR905MainLikeWindow";
    static WNDPROC registered = nullptr;
    WNDPROC use = procedure != nullptr ? procedure : DefWindowProcW;
    // The first call always registers, since `registered` starts null and `use` cannot be null.
    if (registered != use) {
        UnregisterClassW(className, GetModuleHandleW(nullptr));
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = use;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        // A class brush given as a system colour must be the colour index plus one, so that index
        // 0 differs from no brush.
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        RegisterClassW(&windowClass);
        registered = use;
    }
    // The layout's size is for the client area; the frame grows outwards from it, leaving left and
    // top negative, hence the subtractions below.
    RECT frame = {0, 0, MainLayout.width, MainLayout.height};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExW(0, className, L"parts", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 40,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    for (uint32_t i = 0; window != nullptr && i < MainLayout.count; ++i) {
        const LayoutControl& c = MainLayout.controls[i];
        const wchar_t* cls = L"STATIC";
        DWORD style = WS_CHILD | WS_VISIBLE;
        if (c.controlId == CtlStatusList) {
            cls = WC_LISTVIEWW;
            style |= LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL;
        } else if (c.controlId == CtlProgress) {
            cls = PROGRESS_CLASSW;
        } else if (c.controlId == CtlCancelButton || c.controlId == CtlHelpButton) {
            cls = L"BUTTON";
        } else if (c.icon != 0) {
            style |= SS_ICON;
        }
        // For a child window the menu argument carries the control's id, by which GetDlgItem finds
        // it in ClientRectOf.
        CreateWindowExW(0, cls, L"", style, c.x, c.y, c.width, c.height, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.controlId)),
                        GetModuleHandleW(nullptr), nullptr);
    }
    return window;
}

RECT ClientRectOf(HWND window, int controlId)
{
    RECT rect = {};
    GetWindowRect(GetDlgItem(window, controlId), &rect);
    // Null stands for the screen; the rectangle is converted as two corner points.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Returns once the thread's queue is empty instead of waiting for more; WM_QUIT does not end the
// loop early.
void PumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int main()
{
    // Registers the list view and progress bar classes, without which CreateMainLikeWindow could
    // not create those controls.
    InitCommonControls();
    RunPartsTests();
    RunMessageTests();
    RunShortcutTests();
    RunPaintingTests();
    return win32_test::finish();
}
