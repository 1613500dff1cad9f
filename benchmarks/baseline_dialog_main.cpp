// The floor of the monitor's idle cost: a minimal Win32 dialog program (one modal
// dialog from a template with a report-style list, common controls initialised, the
// monitor's manifest) that sits idle until it is closed. The monitor benchmark
// compares the monitor's private memory and CPU with this program's under the same
// Wine.
//   kr905_baseline_dialog [window title]
#include <windows.h>

#include <commctrl.h>

namespace {

constexpr int BaselineDialog = 101;

char gTitle[256] = "KR905 baseline dialog";

INT_PTR CALLBACK BaselineDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowTextA(window, gTitle);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
            EndDialog(window, 1);
        return TRUE;
    case WM_CLOSE:
        EndDialog(window, 1);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    if (commandLine != nullptr && commandLine[0] != '\0')
        lstrcpynA(gTitle, commandLine, sizeof(gTitle));
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    return static_cast<int>(DialogBoxParamW(instance, MAKEINTRESOURCEW(BaselineDialog), nullptr, BaselineDialogProc, 0));
}
