// The printer commands of the main window: cancel (button 1028), the reset
// commands 40018 and 40021 with their prompts, and the target command dialog
// (40020). When the printer is local or the status service runs, each one goes
// to the printer at once through the port library; only when it was not sent
// that way is it left for the pipe client's next request. Left first and taken
// back after the send, it would reach the printer twice whenever a poll cycle
// ran during the send (hundreds of ms on a network port).
#include "window_internal.h"

#include "catalog_text.h"
#include "direct_commands.h"
#include "monitor_context.h"
#include "poll_worker.h"
#include "secondary_dialogs.h"
#include "status_display.h"
#include "unique_owners.h"

namespace {

constexpr int PromptLimitBytes = 1024;
typedef wchar_t PromptText[PromptLimitBytes / 2 + 1];

// The printer's spooler data for a command; on failure the window is told that the
// link failed (WM_APP+7 with 0) and false comes back.
struct PrinterInfo {
    UniquePrinter printer;
    UniqueLocal info;
    bool IsLocal() const { return LocalAs<const PRINTER_INFO_2W>(info)->pServerName == nullptr; }
};

bool ReadPrinterInfo(PrinterInfo& data)
{
    bool read = ReadPrinterData(data.printer, data.info);
    if (!read)
        PostMessageW(gMonitor.mainWindow, MsgLinkState, ReportLinkFailed, 0);
    return read;
}

// Direct commands go out when the printer is local or the service runs.
bool SendsDirectly(const PrinterInfo& data)
{
    return data.IsLocal() || IsServiceRunning(KR905_STATUS_SERVICE_NAME);
}

int Prompt(HWND window, WORD message, WORD caption, UINT type)
{
    PromptText text = {}, title = {};
    GetCatalogText(message, text, PromptLimitBytes);
    GetCatalogText(caption, title, PromptLimitBytes);
    return ModalMessageBox(window, text, title, type);
}

}  // namespace

bool ReadPrinterData(UniquePrinter& printer, UniqueLocal& info)
{
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    DWORD needed = 0;
    if (!OpenPrinterW(gMonitor.printerName.data(), printer.put(), &defaults))
        return false;
    GetPrinterW(printer.get(), 2, nullptr, 0, &needed);
    if (needed == 0)
        return false;
    info = AllocateZeroed(needed);
    return info && GetPrinterW(printer.get(), 2, LocalAs<BYTE>(info), needed, &needed);
}

int ModalMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)
{
    ++gMonitor.modalDepth;
    int answer = MessageBoxW(owner, text, caption, type);
    --gMonitor.modalDepth;
    return answer;
}

void CommandCancel(HWND window)
{
    gMonitor.promptOpen = 1;
    if (Prompt(window, 4841, 4842, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
        gMonitor.cancelState = UserAnswered;
        gMonitor.promptOpen = 0;
        return;
    }
    PostMessageW(window, MsgCancelButton, CancelButtonOff, 0);
    PrinterInfo data;
    bool sent = ReadPrinterInfo(data) && SendsDirectly(data) && CancelJobAndReset(window);
    gMonitor.cancelState = sent ? CancelSent : CancelRequested;
    gMonitor.promptOpen = 0;
}

void CommandPrinter10(HWND window)
{
    PrinterInfo data;
    if (!ReadPrinterInfo(data))
        return;
    if (Prompt(window, 4843, 4846, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    if (!(SendsDirectly(data) && ResetPrinterPort(window, 10)))
        gMonitor.pendingCommand = 10;
}

void CommandTargetDialog(HWND window)
{
    PrinterInfo data;
    if (!ReadPrinterInfo(data))
        return;
    ++gMonitor.modalDepth;
    DialogBoxParamW(gMonitor.resourceLibrary.get(), MAKEINTRESOURCEW(134), window, TargetCommandDialogProc,
                    reinterpret_cast<LPARAM>(&gMonitor));
    --gMonitor.modalDepth;
}

void CommandPrinter13(HWND window)
{
    PrinterInfo data;
    if (!ReadPrinterInfo(data))
        return;
    gMonitor.promptOpen = 1;
    gMonitor.cancelState = UserAnswered;
    if (Prompt(window, 5614, 5615, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        if (!(SendsDirectly(data) && ResetPrinterPort(window, 13)))
            gMonitor.pendingCommand = 13;
    }
    gMonitor.promptOpen = 0;
}
