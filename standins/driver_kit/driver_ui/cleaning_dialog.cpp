// KR905UI.dll: CleaningInkPassRef, the driver's modal cleaning dialog. Start
// sends the printer's maintenance command (a cleaning run of the print head)
// through the port library KR905PC.dll, reached by plain name like the monitor
// reaches it, on the port the spooler gives for the printer.
#include <windows.h>
#include <winspool.h>

#include <string>
#include <vector>

#include "cleaning_dialog.h"
#include "driver_kit_binding.h"
#include "library_loading.h"
#include "unique_owners.h"

namespace {

HINSTANCE gModule;

struct CleaningRequest {
    const wchar_t* printerName;
};

std::string Ansi(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

bool PortOfPrinter(const wchar_t* printerName, std::wstring* port)
{
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    UniquePrinter printer;
    if (!OpenPrinterW(const_cast<wchar_t*>(printerName), printer.put(), &defaults))
        return false;
    DWORD needed = 0;
    GetPrinterW(printer.get(), 2, nullptr, 0, &needed);
    if (!needed)
        return false;
    std::vector<BYTE> data(needed);
    if (!GetPrinterW(printer.get(), 2, data.data(), needed, &needed))
        return false;
    const PRINTER_INFO_2W* info = reinterpret_cast<const PRINTER_INFO_2W*>(data.data());
    if (!info->pPortName || !*info->pPortName)
        return false;
    *port = info->pPortName;
    return true;
}

// The maintenance command 20 00 ... on the printer's port; true when it was sent.
bool SendCleaning(const wchar_t* printerName)
{
    std::wstring port;
    if (!PortOfPrinter(printerName, &port))
        return false;
    // The port library beside this one (the driver's folder) or in the system folder.
    UniqueModule library(LoadDriverLibrary(L"KR905PC.dll", gModule));
    if (!library)
        return false;
    PortLibraryEntryPoints portLibrary;
    if (!BindPortLibraryEntryPoints(library.get(), &portLibrary) || !portLibrary.WRQVenderReqest)
        return false;
    HANDLE handle = nullptr;
    if (portLibrary.WRQOpenPort(Ansi(printerName).c_str(), Ansi(port.c_str()).c_str(), 2, 1, &handle) <= 0)
        return false;
    const BYTE block[8] = {0x20, 0, 0, 0, 0, 0, 0, 0};
    DWORD transferred = 0;
    bool sent = portLibrary.WRQVenderReqest(handle, 0, block, sizeof(block), nullptr, 0, &transferred) > 0;
    portLibrary.WRQClosePort(&handle);
    return sent;
}

void ShowString(HWND dialog, int control, UINT id, const wchar_t* argument)
{
    wchar_t pattern[256] = L"";
    LoadStringW(gModule, id, pattern, 256);
    wchar_t text[512];
    if (argument)
        wsprintfW(text, pattern, argument);
    else
        lstrcpynW(text, pattern, 512);
    SetDlgItemTextW(dialog, control, text);
}

INT_PTR CALLBACK CleaningDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        auto* request = reinterpret_cast<CleaningRequest*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        wchar_t name[200];
        lstrcpynW(name, request->printerName, 200);  // wsprintfW writes at most 1024 characters
        ShowString(dialog, IDC_CLEANING_PRINTER, IDS_CLEANING_CONFIRM, name);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_CLEANING_START: {
            auto* request = reinterpret_cast<CleaningRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
            HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // the wait cursor
            bool sent = SendCleaning(request->printerName);
            SetCursor(old);
            ShowString(dialog, IDC_CLEANING_RESULT, sent ? IDS_CLEANING_SENT : IDS_CLEANING_FAILED, nullptr);
            if (sent)
                EnableWindow(GetDlgItem(dialog, IDC_CLEANING_START), FALSE);
            return TRUE;
        }
        case IDCANCEL:
        case IDOK:
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

extern "C" {

// Shows the cleaning dialog for the printer, owned by `owner`; returns when it
// is closed: 1 when the dialog ran, 0 when it could not be shown.
BOOL WINAPI CleaningInkPassRef(HWND owner, const wchar_t* printerName)
{
    if (!printerName || !*printerName)
        return FALSE;
    CleaningRequest request = {printerName};
    return DialogBoxParamW(gModule, MAKEINTRESOURCEW(IDD_CLEANING), owner, CleaningDialogProc,
                           reinterpret_cast<LPARAM>(&request)) >= 0
               ? TRUE
               : FALSE;
}

static_assert(EntryPointMatches<CleaningInkPassRefFn>(CleaningInkPassRef), "CleaningInkPassRef");

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        gModule = module;
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

}  // extern "C"
