// The main window's dialog procedure: start-up, the private messages from the poll
// worker and the window's own parts, the commands of menus and buttons, the job
// and cancel state, and the orderly shutdown. Everything runs on the UI thread.
#include "main_window.h"

#include <commctrl.h>

#include "acquisition_rules.h"
#include "catalog_text.h"
#include "driver_libraries.h"
#include "fault_guard.h"
#include "help.h"
#include "image_painting.h"
#include "main_title.h"
#include "menus.h"
#include "monitor_context.h"
#include "picture_frames.h"
#include "placement.h"
#include "poll_period.h"
#include "poll_worker.h"
#include "presentation_rules.h"
#include "reply_rules.h"
#include "secondary_dialogs.h"
#include "startup_shortcut.h"
#include "status_display.h"
#include "tray_popup.h"
#include "unique_owners.h"
#include "window_delivery.h"
#include "window_internal.h"

namespace {

// Keeps the monitor's dialog running: MainWindowProc routes window messages, timer ticks and
// private messages to the handlers above it. StartUp fills gMonitor step by step and starts the
// poll worker near its end. Replies are then analysed into gMonitor.summary, which is set against
// gMonitor.shownSummary to find what is new on the screen. Handlers post a message where an effect
// must wait until the current one is done. The end goes through EndMonitorWindow, which waits for
// open prompts, to ShutdownMonitor, which saves before it frees anything.
constexpr int CannotStartLimitBytes = 1024;
constexpr uint32_t CodeLinkFailed = 1301;
constexpr uint32_t CodeLinkWaiting = 1302;
// StartUp disables these controls as well as hiding them, so that they cannot be reached by
// keyboard while invisible.
constexpr int HiddenControls[] = {1013, 1020, 1014, 1021};

// GetCommandData under the fault guard; false when the analyzer faulted.
bool Analyse(CommandDataKind kind, const void* data, DWORD length)
{
    if (gMonitor.analyzerEntries.GetCommandData == nullptr)
        return false;
    return RunGuardedCall([&] {
        gMonitor.analyzerEntries.GetCommandData(gMonitor.resourceLibrary.get(), kind, data, length, &gMonitor.summary);
    });
}

bool AnalyseLinkState(BYTE link)
{
    // The state travels as a one-byte block at the address of this parameter, which is valid only
    // during the call.
    return Analyse(CommandLinkState, &link, 1);
}

void EnableMenuCommand(HWND window, UINT command, bool enabled)
{
    EnableMenuItem(GetMenu(window), command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// The text of a start that failed, in a message box.
void ShowCannotStart(HWND window, UINT icon)
{
    wchar_t text[CannotStartLimitBytes / 2 + 1] = {};
    GetCatalogText(TextCannotStart, text, CannotStartLimitBytes);
    MessageBoxW(window, text, gMonitor.printerName.c_str(), icon);
}

// A stored display mode or always-on-top value outside its set counts as the default.
void NormaliseWakeUpMode(WakeUpMode& mode)
{
    // The three mode ids are consecutive, 40010 to 40012, so two comparisons cover the set. A
    // stored 0 becomes 40010.
    if (mode.displayMode < CmdWindowMode || mode.displayMode > CmdTrayMode)
        mode.displayMode = CmdWindowMode;
    // The "on" value is the menu command id itself, 2013, and not 1.
    if (mode.topmost != 0 && mode.topmost != CmdTopmost)
        mode.topmost = 0;
}

// WM_INITDIALOG. A fatal failure late in the start posts WM_APP+14 and returns.
void StartUp(HWND window)
{
    gMonitor.mainWindow = window;
    gMonitor.lowestCounter = 0xFFFFFFFF;
    InitDpiScaling(window);
    gMonitor.directPort = nullptr;

    HICON icon = LoadIconW(gMonitor.resourceLibrary.get(), MAKEINTRESOURCEW(TrayIconId));
    if (icon == nullptr)
        return;  // the window stays up, empty, until the user closes it
    SetClassLongPtrW(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));

    if (!SetMainTitle(window)) {
        EndDialog(window, 1);
        return;
    }
    InitCommonControls();
    for (int id : HiddenControls) {
        EnableWindow(GetDlgItem(window, id), FALSE);
        ShowWindow(GetDlgItem(window, id), SW_HIDE);
    }
    EnableWindow(GetDlgItem(window, CtlCancelButton), FALSE);
    gMonitor.cancelEnabled = 0;

    if (!EditSystemMenu(window)) {
        EndDialog(window, 1);
        return;
    }
    BuildMenuBar(window, MenuTable);
    SetItemTexts(window, MainTextTable);
    DrawMenuBar(window);
    if (!BuildListColumn(window, false)) {
        EndDialog(window, 1);
        return;
    }

    gMonitor.summary = StatusSummary{};
    gMonitor.shownSummary = StatusSummary{};
    gMonitor.shownSummary.entries =
        static_cast<StatusEntry*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(StatusEntry)));
    AnalyseLinkState(LinkWaiting);
    SendDlgItemMessageW(window, CtlStatusList, LVM_SETITEMCOUNT, 50, 0);
    FillStatusList(window, gMonitor.summary);

    int loaded = 0;
    if (gMonitor.analyzerEntries.GetWakeUpModeRegistratop != nullptr)
        RunGuardedCall([&] {
            loaded =
                gMonitor.analyzerEntries.GetWakeUpModeRegistratop(gMonitor.printerName.c_str(), &gMonitor.wakeUpMode);
        });
    if (!loaded) {
        gMonitor.wakeUpMode.startupChoice = CmdStartupOff;
        gMonitor.wakeUpMode.displayMode = CmdWindowMode;
    }
    NormaliseWakeUpMode(gMonitor.wakeUpMode);

    switch (StartupShortcutExists(window)) {
    case ShortcutPresent:
        gMonitor.wakeUpMode.startupChoice = CmdStartupOn;
        break;
    case ShortcutAbsent:
    case ShortcutPathTooLong:
        gMonitor.wakeUpMode.startupChoice = CmdStartupOff;
        break;
    default:
        PostMessageW(window, MsgLateStartFailure, 0, 0);
        return;
    }

    PlaceWindow(window);
    if (!ApplyStartDisplay(window)) {
        PostMessageW(window, MsgLateStartFailure, 0, 0);
        return;
    }
    HMENU menu = GetMenu(window);
    if (!CheckMenuRadioItem(menu, CmdStartupOff, CmdStartupOn, gMonitor.wakeUpMode.startupChoice,
                            MF_BYCOMMAND) ||
        !CheckMenuRadioItem(menu, CmdWindowMode, CmdTrayMode, gMonitor.wakeUpMode.displayMode,
                            MF_BYCOMMAND)) {
        PostMessageW(window, MsgLateStartFailure, 0, 0);
        return;
    }

    if (!StartPollWorker()) {
        ShowCannotStart(window, MB_ICONERROR);
        EndDialog(window, 1);
        return;
    }
    gMonitor.cancelState = Idle;
    SetTimer(window, TimerStatusCheck, MonitorCycleMs, nullptr);
    gMonitor.startCompleted = 1;
}

// The display choices and the window's place, once the start-up has run to its end.
void SaveSettings()
{
    if (!gMonitor.startCompleted)
        return;
    if (gMonitor.analyzerEntries.SetWakeUpModeRegistratop != nullptr)
        RunGuardedCall([&] {
            gMonitor.analyzerEntries.SetWakeUpModeRegistratop(gMonitor.printerName.c_str(), &gMonitor.wakeUpMode);
        });
    SaveWindowPlacement(gMonitor.printerName.c_str(), gMonitor.mainWindow);
}

// WM_APP+4, and the end of the session: put off as a whole while a prompt is
// open (the window keeps its icons, its tray icon and its once-a-second check).
void EndMonitorWindow(HWND window)
{
    if (gMonitor.promptOpen || gMonitor.modalDepth > 0) {
        gMonitor.shutdownWaiting = 1;
        return;
    }
    gMonitor.shutdownWaiting = 0;
    FreeLayoutIcons(window, MainLayout);
    KillTimer(window, TimerStatusCheck);
    ShutdownMonitor();
}

// After a command that may have opened a prompt or dialog: the shutdown put off
// while it was open.
void RunWaitingShutdown(HWND window)
{
    if (gMonitor.shutdownWaiting && !gMonitor.promptOpen && gMonitor.modalDepth == 0) {
        gMonitor.shutdownWaiting = 0;
        PostMessageW(window, MsgShutdown, 0, 0);
    }
}

// WM_APP+2: the job-end decision, the analysis, the menu tests and the texts.
void OnStatusReply(HWND window, const BYTE* reply, size_t length)
{
    if (reply == nullptr)
        length = 0;
    int kind = ReplyStatusKind(reply, length);
    if (kind != NoStatusKind) {
        JobState state = {};
        state.lastStatusKind = gMonitor.lastStatusKind;
        state.currentJobId = gMonitor.currentJobId;
        state.errorShown = gMonitor.errorShown != 0;
        state.promptOpen = gMonitor.promptOpen != 0;
        state.lmolMode = gMonitor.lmolMode != 0;
        state.cancelEnabled = gMonitor.cancelEnabled != 0;
        state.cancelState = static_cast<CancelState>(LONG{gMonitor.cancelState});
        state.startedByUser = gMonitor.startedByUser != 0;
        state.jobEndSeen = gMonitor.jobEndSeen != 0;
        JobEndActions actions = DecideJobEnd(state, kind, HasErrorEntry(&gMonitor.summary));
        if (actions.enableCancel)
            PostMessageW(window, MsgCancelButton, CancelButtonOn, 0);
        if (actions.disableCancel)
            PostMessageW(window, MsgCancelButton, CancelButtonOff, 0);
        if (actions.jobFinished) {
            gMonitor.cancelState = Idle;
            gMonitor.jobEndSeen = 0;
        }
        if (actions.closeMonitor)
            PostMessageW(window, MsgShutdown, 0, 0);
        gMonitor.lastStatusKind = static_cast<BYTE>(kind);
    }
    gMonitor.errorShown = HasErrorEntry(&gMonitor.summary);

    if (Analyse(CommandStatusReply, reply, static_cast<DWORD>(length))) {
        DWORD counter = gMonitor.summary.counter;
        if (gMonitor.lowestCounter == 0xFFFFFFFF || counter < gMonitor.lowestCounter)
            gMonitor.lowestCounter = counter;
    }

    ReplyMenuState menu = ReadReplyMenuState(reply, length);
    EnableMenuCommand(window, CmdPrinterCommand10, menu.targetCommandsAllowed);
    EnableMenuCommand(window, CmdTargetCommand, menu.targetCommandsAllowed);
    EnableMenuCommand(window, CmdPrinterCommand13, menu.maintenanceAllowed);
    DrawMenuBar(window);

    if (kind == KindReady || kind == KindOffline) {
        SetDlgItemTextW(window, CtlHeadline, L"");
        SetDlgItemTextW(window, CtlProgressText, L"");
        SendDlgItemMessageW(window, CtlProgress, PBM_SETPOS, 0, 0);
    } else if (kind != KindBusy) {
        ShowStatusTexts(window, gMonitor.summary);
        RelabelListLines(window, gMonitor.summary, gMonitor.shownSummary);
    }
}

// WM_APP+7 and WM_APP+11: no status came; the analyzer shows why.
void OnLinkState(HWND window, WPARAM reason, bool slowRead)
{
    uint32_t linkCode = CodeLinkFailed;
    if (slowRead) {
        AnalyseLinkState(LinkWaiting);
        linkCode = CodeLinkWaiting;
    } else {
        LinkState link = LinkFailed;
        // A reason that has no link state skips the analysis, and the summary stays as it was.
        if (LinkStateOfReport(static_cast<unsigned>(reason), &link))
            AnalyseLinkState(link);
    }
    // True only on the change into the link state: the new summary begins with the code and the
    // shown one does not yet. With 1301 in both, a repeated report repaints nothing.
    if (FirstEntryCode(&gMonitor.summary) == linkCode &&
        FirstEntryCode(&gMonitor.shownSummary) != linkCode) {
        ShowUnknownLevel(window);
        InvalidateRect(window, nullptr, TRUE);
    }
    // After a failed link the command stays grey until a status reply allows it again in
    // OnStatusReply. A slow read leaves the menu alone.
    if (!slowRead) {
        EnableMenuCommand(window, CmdPrinterCommand13, false);
        DrawMenuBar(window);
    }
}

void OnNotify(HWND window, const NMHDR* header)
{
    switch (header->code) {
    case LVN_ITEMCHANGED: {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        gMonitor.selectedEntry = change->iItem;
        // Moving the selection reports both the line that loses it and the line that gains it;
        // only the gaining line steps the picture and rebuilds the column.
        if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED)) {
            if (StepPicture(gMonitor.summary, change) == PictureSteady)
                InvalidateControl(CtlPicture);
            BuildListColumn(window, SelectedEntryAlerts(gMonitor.summary, change));
        }
        break;
    }
    case HDN_ENDTRACKW:
        // A width of 0 means the user dragged the column shut. The rebuild is posted so that the
        // header can finish its tracking first.
        if (SendDlgItemMessageW(window, CtlStatusList, LVM_GETCOLUMNWIDTH, 0, 0) == 0)
            PostMessageW(window, MsgRebuildColumn, 0, 0);
        break;
    case NM_DBLCLK:
        ShowEntryHelp(gMonitor.summary);
        break;
    default:
        break;
    }
}

void OpenAbout(HWND window)
{
    ++gMonitor.modalDepth;
    DialogBoxParamW(gMonitor.resourceLibrary.get(), MAKEINTRESOURCEW(131), window, AboutDialogProc, 0);
    --gMonitor.modalDepth;
}

void OnCommand(HWND window, WPARAM command)
{
    switch (command) {
    case CmdAbout:
        OpenAbout(window);
        break;
    case CtlHelpButton:
        ShowEntryHelp(gMonitor.summary);
        break;
    case CtlCancelButton:
        CommandCancel(window);
        break;
    case CmdTopmost:
        ToggleTopmost(window);
        break;
    case CmdStartupOff:
        CommandStartupOff(window);
        break;
    case CmdStartupOn:
        CommandStartupOn(window);
        break;
    case CmdWindowMode:
        SetDisplayMode(CmdWindowMode);
        break;
    case CmdTaskbarMode:
        PostMessageW(window, MsgDisplayMode, EnterTaskbarMode, 0);
        break;
    case CmdTrayMode:
        PostMessageW(window, MsgDisplayMode, EnterTrayMode, 0);
        break;
    case CmdHelp:
        ShowMainHelp();
        break;
    case CmdPrinterCommand10:
        CommandPrinter10(window);
        break;
    case CmdTargetCommand:
        CommandTargetDialog(window);
        break;
    case CmdPrinterCommand13:
        CommandPrinter13(window);
        break;
    case SC_CLOSE:  // the tray menu; the shutdown removes the icon when it runs
        PostMessageW(window, MsgShutdown, 0, 0);
        break;
    case SC_RESTORE:
        ShowWindow(window, SW_RESTORE);
        RemoveTrayIcon();
        break;
    default:
        break;
    }
}

// WM_SYSCOMMAND; TRUE only for a minimise in tray mode, which hides the window
// instead of minimising it.
INT_PTR OnSysCommand(HWND window, WPARAM command)
{
    if (command == CmdAbout) {
        OpenAbout(window);
        return FALSE;
    }
    DWORD mode = gMonitor.wakeUpMode.displayMode;
    switch (command & 0xFFF0) {
    case SC_MINIMIZE:
        PostMessageW(window, MsgDisplayMode, PlaceForDisplayMode, 0);
        return mode == CmdTrayMode ? TRUE : FALSE;
    case SC_RESTORE:
        if (mode == CmdTaskbarMode && gMonitor.wakeUpMode.topmost != 0)
            SetTopmost(window);
        if (mode == CmdTrayMode || mode == CmdTaskbarMode)
            ShowWindow(window, SW_RESTORE);
        return FALSE;
    case SC_CLOSE:
        PostMessageW(window, MsgShutdown, 0, 0);
        return FALSE;
    default:
        return FALSE;
    }
}

void OnTimer(HWND window, UINT_PTR timer)
{
    switch (timer) {
    case TimerTrayRestore:
        RemoveTrayIcon();
        // Windows timers repeat until killed; this one is meant to fire once.
        KillTimer(window, TimerTrayRestore);
        break;
    case TimerTrayStart:
        OnTrayStartTimer(window);
        break;
    case TimerStatusCheck:
        DetectStatusChange(gMonitor.summary, gMonitor.shownSummary, gMonitor.trayIconData);
        break;
    default:
        break;
    }
}

// WM_APP+1: a language-monitor notification block; the analyzer is given its own
// length field.
void OnJobNotification(const BYTE* notification)
{
    DWORD length = NotificationLengthField(notification);
    // The length comes from inside the block, so it is capped: the analyzer is never told more
    // than NotificationBlockSize.
    if (length > NotificationBlockSize)
        length = NotificationBlockSize;
    if (gMonitor.analyzerEntries.SetWindowHandle != nullptr)
        RunGuardedCall([&] { gMonitor.analyzerEntries.SetWindowHandle(gMonitor.mainWindow); });
    Analyse(CommandJobNotification, notification, length);
}

}  // namespace

// Only moves the menu mark and records the mode. The window does not change until OnSysCommand or
// the minimise handling reads the mode.
void SetDisplayMode(DWORD mode)
{
    CheckMenuRadioItem(GetMenu(gMonitor.mainWindow), CmdWindowMode, CmdTrayMode, mode, MF_BYCOMMAND);
    gMonitor.wakeUpMode.displayMode = mode;
}

bool ShutdownMonitor()
{
    if (gMonitor.shutdownDone)
        return true;
    if (gMonitor.promptOpen || gMonitor.modalDepth > 0)
        return false;
    SaveSettings();
    FreeShownEntries(gMonitor.shownSummary);

    // The worker first: what it uses goes only once it has ended. A worker still
    // inside an outside call keeps the names, the port library and the pipe; the
    // launch then ends the process without its teardown.
    if (StopPollWorker()) {
        gMonitor.workerThread.reset();
        gMonitor.servicePipe.reset();
        gMonitor.printerName = {};
        gMonitor.printerNameA = {};
        gMonitor.portName = {};
        gMonitor.portNameA = {};
    }
    // The analyzer and the resources serve only this thread: its entries before
    // its library, the summary's entries (the analyzer's) with it.
    gMonitor.analyzerEntries = AnalyzerEntryPoints{};
    gMonitor.analyzerLibrary.reset();
    gMonitor.summary.entries = nullptr;
    gMonitor.summary.entryCount = 0;
    gMonitor.resourceLibrary.reset();
    // Whatever the mode now: the window may have been hidden in the tray before
    // another mode was chosen.
    RemoveTrayIcon();
    // The list lets go of its images before they go.
    SendDlgItemMessageW(gMonitor.mainWindow, CtlStatusList, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    gMonitor.listImages.reset();
    gMonitor.shutdownDone = 1;
    EndDialog(gMonitor.mainWindow, 1);
    return true;
}

INT_PTR CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // What can restore the window ends a minimised start's guard against the
    // dialog manager's first show.
    if (message == WM_TIMER || message == WM_COMMAND || message == WM_SYSCOMMAND || message == MsgSecondStart ||
        message == MsgTrayNotify)
        EndMinimisedStart();
    switch (message) {
    case WM_INITDIALOG:
        StartUp(window);
        return FALSE;
    case MsgJobNotification: {
        size_t count = 0;
        UniqueLocal block = TakeDelivery(message, wParam, &count);
        if (block)
            OnJobNotification(LocalAs<BYTE>(block));
        return FALSE;
    }
    case MsgStatusReply: {
        size_t count = 0;
        UniqueLocal block = TakeDelivery(message, wParam, &count);
        if (block)
            OnStatusReply(window, LocalAs<BYTE>(block), count);
        return FALSE;
    }
    case MsgCancelButton:
        if (wParam == CancelButtonOff || wParam == CancelButtonOn) {
            EnableWindow(GetDlgItem(window, CtlCancelButton), wParam == CancelButtonOn);
            gMonitor.cancelEnabled = wParam == CancelButtonOn ? 1 : 0;
        }
        return FALSE;
    case MsgShutdown:
        EndMonitorWindow(window);
        return FALSE;
    case MsgSecondStart:
        OnSecondStart(window, wParam);
        return FALSE;
    case MsgTrayNotify:
        OnTrayNotify(window, wParam, lParam);
        return FALSE;
    case MsgLinkState:
        OnLinkState(window, wParam, false);
        return FALSE;
    case MsgJobId:
        gMonitor.jobEndSeen =
            JobEndReportedAfter(gMonitor.currentJobId, static_cast<uint32_t>(wParam), gMonitor.jobEndSeen != 0);
        gMonitor.currentJobId = static_cast<DWORD>(wParam);
        gMonitor.lmolMode = static_cast<LONG>(lParam);
        if (wParam != 0 && !gMonitor.cancelEnabled)
            PostMessageW(window, MsgCancelButton, CancelButtonOn, 0);
        return FALSE;
    case MsgDisplayMode:
        if (wParam == PlaceForDisplayMode)
            ApplyMinimizeMode();
        else if (wParam == EnterTaskbarMode)
            SetDisplayMode(CmdTaskbarMode);
        else if (wParam == EnterTrayMode)
            SetDisplayMode(CmdTrayMode);
        return FALSE;
    case MsgRebuildColumn:
        BuildListColumn(window, HasAttentionEntry(&gMonitor.summary));
        return FALSE;
    case MsgSlowRead:
        OnLinkState(window, 0, true);
        return FALSE;
    case MsgLateStartFailure:
        ShowCannotStart(window, MB_OK);
        PostMessageW(window, MsgShutdown, 0, 0);
        return FALSE;
    case WM_TIMER:
        OnTimer(window, wParam);
        return FALSE;
    case WM_COMMAND:
        OnCommand(window, wParam);
        RunWaitingShutdown(window);
        return FALSE;
    case WM_SYSCOMMAND: {
        INT_PTR answer = OnSysCommand(window, wParam);
        RunWaitingShutdown(window);
        return answer;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE)
            InvalidateRect(window, nullptr, TRUE);
        return FALSE;
    case WM_PAINT:
        PaintMainWindow(window);
        return FALSE;
    case WM_DRAWITEM:
        if (wParam == CtlHelpButton)
            DrawHelpButton(gMonitor.resourceLibrary.get(), window, static_cast<int>(wParam),
                           reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return FALSE;
    case WM_NOTIFY:
        OnNotify(window, reinterpret_cast<const NMHDR*>(lParam));
        return FALSE;
    case WM_QUERYOPEN:
        if (!RefuseStartRestore())
            return FALSE;
        SetWindowLongPtrW(window, DWLP_MSGRESULT, FALSE);
        return TRUE;
    case WM_QUERYENDSESSION:
        // Another program may still refuse the end of the session: the monitor
        // saves now and ends only at WM_ENDSESSION.
        SaveSettings();
        SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_ENDSESSION:
        if (wParam)
            EndMonitorWindow(window);
        return FALSE;
    case WM_POWERBROADCAST:
        if (LOWORD(wParam) == PBT_APMSUSPEND)
            HoldPollWorker(true);
        else if (LOWORD(wParam) == PBT_APMRESUMESUSPEND)
            HoldPollWorker(false);
        return FALSE;
    default:
        return FALSE;
    }
}
