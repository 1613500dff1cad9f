// The about box and the target command dialog.
#include "secondary_dialogs.h"

#include "catalog_text.h"
#include "direct_commands.h"
#include "help.h"
#include "menus.h"
#include "monitor_context.h"
#include "placement.h"
#include "poll_worker.h"
#include "unique_owners.h"
#include "window_internal.h"
#include "window_tables.h"

namespace {

// Handles the messages of two dialogs that take their wording from the catalogue and close through
// EndDialog. The target dialog gets its layout, icons and texts on WM_INITDIALOG and gives the
// icons back on WM_DESTROY. Its command button leads to RunTargetCommand, which asks first, then
// sends the command at once or leaves it in gMonitor for the pipe.
constexpr wchar_t ProductText[] =
    L"Microsoft Windows 7 / 8.1 / 10\n"
    L"KR905 Status Monitor\n"
    L"Version 1.00\n"
    L"Copyright (C) 2026 KR905";

// The radio buttons of one target and the value each one aims at.
const struct {
    int controlId;
    BYTE target;
} TargetButtons[] = {{1057, 8}, {1058, 4}, {1059, 2}, {1060, 1}};

void InitTargetCommandDialog(HWND dialog)
{
    ApplyLayout(gMonitor.dpiX, gMonitor.dpiY, dialog, TargetCommandLayout);
    SetLayoutIcons(gMonitor.dpiX, gMonitor.dpiY, gMonitor.resourceLibrary.get(), dialog, TargetCommandLayout);
    SetItemTexts(dialog, TargetCommandTextTable);
    wchar_t title[2048 / 2 + 1] = {};
    GetCatalogText(4791, title, 2048);
    SetWindowTextW(dialog, title);
    SendDlgItemMessageW(dialog, 1055, BM_SETCHECK, BST_CHECKED, 0);
    for (const auto& button : TargetButtons)
        SendDlgItemMessageW(dialog, button.controlId, BM_SETCHECK, BST_UNCHECKED, 0);
}

}  // namespace

bool SetTextFromCatalogue(HWND window, WORD textId, int controlId)
{
    // The size passed on is in bytes: 128 stands for 64 characters, and the array has one zeroed
    // element more for the terminator.
    wchar_t text[128 / 2 + 1] = {};
    GetCatalogText(textId, text, 128);
    if (controlId == 0)
        return SetWindowTextW(window, text) != FALSE;
    return SetDlgItemTextW(window, controlId, text) != FALSE;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetTextFromCatalogue(dialog, 4832, 0);
        SetTextFromCatalogue(dialog, 4833, IDOK);
        SetDlgItemTextW(dialog, 1026, ProductText);
        return FALSE;
    case WM_COMMAND:
        // The whole wParam is compared, so the notification code in its high word must be 0, which
        // is BN_CLICKED.
        if (wParam == IDOK)
            EndDialog(dialog, 1);
        return FALSE;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of this wParam itself, so they are masked off before the
        // comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            EndDialog(dialog, 1);
        return FALSE;
    default:
        return FALSE;
    }
}

bool RunTargetCommand(HWND dialog)
{
    wchar_t text[1024 / 2 + 1] = {}, caption[1024 / 2 + 1] = {};
    GetCatalogText(4845, text, 1024);
    GetCatalogText(4846, caption, 1024);
    if (ModalMessageBox(dialog, text, caption, MB_ICONWARNING | MB_YESNO) != IDYES)
        return true;
    BYTE target = 0;
    for (const auto& button : TargetButtons) {
        if (SendDlgItemMessageW(dialog, button.controlId, BM_GETCHECK, 0, 0) == BST_CHECKED) {
            target = button.target;
            break;
        }
    }

    UniquePrinter printer;
    UniqueLocal info;
    bool read = ReadPrinterData(printer, info);
    bool sent = false;
    if (read && (LocalAs<const PRINTER_INFO_2W>(info)->pServerName == nullptr ||
                 IsServiceRunning(KR905_STATUS_SERVICE_NAME))) {
        const BYTE block[8] = {6, 0, target, 0, 0, 0, 0, 0};
        DWORD transferred = 0;
        sent = SendVendorRequest(0, block, sizeof(block), nullptr, 0, &transferred) != 0;
    }
    // Only a command not sent directly waits, with its parameter, for the next
    // pipe request; one left there during the send would reach the printer twice.
    if (!sent) {
        gMonitor.commandParameter = target;
        gMonitor.pendingCommand = 12;
    }
    return read;
}

INT_PTR CALLBACK TargetCommandDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        InitTargetCommandDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDCANCEL:
        case 1062:
            EndDialog(dialog, 0);
            break;
        case 1061:
            RunTargetCommand(dialog);
            break;
        case 1063:
            ShowDialogHelp(dialog);
            break;
        default:
            break;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return FALSE;
    case WM_DESTROY:
        FreeLayoutIcons(dialog, TargetCommandLayout);
        return FALSE;
    case WM_HELP:
        ShowPopupHelp(reinterpret_cast<const HELPINFO*>(lParam), dialog);
        return TRUE;
    case WM_CONTEXTMENU:
        ShowContextHelp(lParam, dialog);
        return FALSE;
    default:
        return FALSE;
    }
}
