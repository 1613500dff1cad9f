// The main window procedure's private messages on a stand-in main window with a
// fake analyzer: the menu tests over status replies (kind 3 with the lock byte,
// the DOC:/DSC: walk, a reply without DOC:), the cancel button, the job end that
// closes a language-monitor start, link states, display modes, a second start,
// and a shutdown dropped while a prompt is open and then carried out.
#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <vector>

#include "main_like_window.h"
#include "main_window.h"
#include "menus.h"
#include "monitor_context.h"
#include "status_display.h"
#include "tray_popup.h"
#include "window_delivery.h"
#include "win32_test.h"

namespace {

// Every test below works on this one window and on the global gMonitor, so what a test leaves
// behind is the starting point of the next one. Tests therefore set the fields and controls they
// depend on before they check anything.
HWND gWindow;
// Counts MsgShutdown even when Procedure swallows it. StartLikeLanguageMonitor sets it back to 0,
// so each scenario in TestJobEnd reads its own count.
int gShutdownsAsked;
bool gForwardShutdown;

// The fake analyzer hands out this summary for every call and counts the calls.
StatusEntry gEntries[2];
// Its entries pointer leads to gEntries, which has static storage, so a summary copied out of the
// fake stays readable after SetEntries has returned.
StatusSummary gNext;
// Indexed by the kind argument, 0 to 2. Status replies are expected under 0 and link states under
// 2. The counts run on through all tests, so checks compare with a value read just before.
int gAnalyses[3];
BYTE gLastLink = 0xFF;
DWORD gLastLength;
int gWakeUpSaves;

BOOL WINAPI FakeGetCommandData(HMODULE, DWORD kind, const void* data, DWORD length, StatusSummary* summary)
{
    // The bound keeps the index inside the three counters; kind is unsigned, so no lower bound is
    // needed.
    if (kind <= 2)
        ++gAnalyses[kind];
    // Only for kind 2 is the data read, as a single link state byte.
    if (kind == 2)
        gLastLink = *static_cast<const BYTE*>(data);
    gLastLength = length;
    *summary = gNext;
    return 1;
}

// Ignores the settings and only counts, so TestShutdown can demand exactly one save.
BOOL WINAPI FakeSetWakeUpMode(const wchar_t*, const WakeUpMode*)
{
    ++gWakeUpSaves;
    return 1;
}

// The main window procedure behind a plain window; shutdown requests are counted
// and passed on only when a test asks for it.
LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Counted before the forwarding test, so a request is seen although the window does not act on
    // it. With forwarding off the message ends here and the window and gMonitor stay usable for
    // the next test; with it on, control falls through to the range test below.
    if (message == MsgShutdown) {
        ++gShutdownsAsked;
        if (!gForwardShutdown)
            return 0;
    }
    if ((message >= WM_APP && message <= MsgLateStartFailure) || message == WM_COMMAND) {
        MainWindowProc(window, message, wParam, lParam);
        return 0;
    }
    // A nonzero result means the main window procedure has dealt with the command itself. On zero
    // the message goes on to DefWindowProcW, which does the standard minimise or restore.
    if (message == WM_SYSCOMMAND && MainWindowProc(window, message, wParam, lParam))
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

// One pop-up holds all the ids, whatever their place in a real menu: lookups with MF_BYCOMMAND
// search the sub-menus too. SetMenu ties the bar to the window, and DestroyWindow then frees both
// menus.
void AttachMenuBar()
{
    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    for (UINT id : {40008u, 40009u, 40010u, 40011u, 40012u, 2013u, 40018u, 40020u, 40021u})
        AppendMenuW(popup, MF_STRING, id, L"entry");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), L"menu");
    SetMenu(gWindow, bar);
}

// GetMenuState answers an unknown id with all bits set, which would read as grayed here, so an id
// asked for must be among those AttachMenuBar adds.
bool Grayed(UINT id)
{
    return (GetMenuState(GetMenu(gWindow), id, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

// Builds a 64-byte reply: the kind at offset 4, the lock byte at 24 and the tagged records from
// 28. With both records DOC: takes 28 to 35 and DSC: 36 to 40; without DOC: the DSC: record moves
// up to 28. A negative dscValue leaves DSC: out. The zero padding comes last, because the records
// are appended to the end.
std::vector<BYTE> Reply(BYTE kind, BYTE lock, bool withDoc, int dscValue)
{
    std::vector<BYTE> reply(28, 0);
    reply[4] = kind;
    reply[24] = lock;
    if (withDoc)
        reply.insert(reply.end(), {'D', 'O', 'C', ':', 0x40, 1, 0x43, 80});
    if (dscValue >= 0)
        reply.insert(reply.end(), {'D', 'S', 'C', ':', static_cast<BYTE>(dscValue)});
    reply.resize(64, 0);
    return reply;
}

// The reply handed to the window as the poll worker hands it, and handled.
void SendReply(const std::vector<BYTE>& reply, size_t length)
{
    ok(DeliverBytesToWindow(gWindow, MsgStatusReply, reply.data(), length, StatusBlockSize), "reply delivered\n");
    // Runs whatever the delivery has put in the queue, so callers can check menus and gMonitor as
    // soon as SendReply returns.
    PumpMessages();
}

void SendReply(const std::vector<BYTE>& reply)
{
    SendReply(reply, reply.size());
}

// Resets both the entry and the summary, so no field of an earlier test shines through. Only the
// first entry is filled, which fits the count of 1 the tests pass. Icon 118 serves as the error
// entry, 117 as the harmless one.
void SetEntries(uint32_t count, uint16_t icon, uint32_t code = 2)
{
    gEntries[0] = StatusEntry{};
    gEntries[0].code = code;
    gEntries[0].iconId = icon;
    gEntries[0].text = L"entry";
    gEntries[0].helpTopic = L"";
    gNext = StatusSummary{};
    gNext.entryCount = count;
    gNext.entries = gEntries;
}

void TestReplyMenus()
{
    SetEntries(1, 117);
    const struct {
        const char* name;
        std::vector<BYTE> reply;
        // The length delivered, kept apart from the vector's size. With 3 the delivered part ends
        // before the kind byte at offset 4, so the reply must gray everything although its buffer
        // says kind 3 and unlocked.
        size_t length;
        // The expected menu state: target stands for 40018 and 40020, which must change together,
        // maintenance for 40021. Kind 1 with DOC: and a DSC: value of 0 enables 40021 alone; a
        // DSC: value of 1 takes that away.
        bool target, maintenance;
    } cases[] = {
        {"stopped, unlocked", Reply(3, 0, true, 0), 64, true, true},
        {"stopped, locked", Reply(3, 1, true, 0), 64, false, false},
        {"busy", Reply(1, 0, true, 0), 64, false, true},
        {"busy, no DOC:", Reply(1, 0, false, 0), 64, false, false},
        {"busy, maintenance running", Reply(1, 0, true, 1), 64, false, false},
        {"printing", Reply(2, 0, true, 0), 64, false, false},
        {"three bytes", Reply(3, 0, true, 0), 3, false, false},
    };
    for (const auto& c : cases) {
        int before = gAnalyses[0];
        SendReply(c.reply, c.length);
        // Even the three-byte reply must reach the analyzer, once and with its true length, not
        // the size of the block it travelled in.
        ok(gAnalyses[0] == before + 1 && gLastLength == c.length, "%s: not analysed", c.name);
        ok(Grayed(CmdPrinterCommand10) == !c.target && Grayed(CmdTargetCommand) == !c.target, "%s: 40018/40020 %s",
           c.name, Grayed(CmdPrinterCommand10) ? "grayed" : "enabled");
        ok(Grayed(CmdPrinterCommand13) == !c.maintenance, "%s: 40021 %s", c.name,
           Grayed(CmdPrinterCommand13) ? "grayed" : "enabled");
    }
}

void TestCancelButton()
{
    HWND button = GetDlgItem(gWindow, CtlCancelButton);
    // Starts from a disabled button, so the enabled state checked next can only come from the kind
    // 1 reply.
    SendMessageW(gWindow, MsgCancelButton, CancelButtonOff, 0);
    SendReply(Reply(1, 0, true, 0));
    ok(IsWindowEnabled(button) && gMonitor.cancelEnabled == 1, "busy did not enable cancel");
    SendReply(Reply(4, 0, true, 0));
    ok(!IsWindowEnabled(button) && gMonitor.cancelEnabled == 0, "cancelling did not disable it");
    // A value the message does not define must leave the button as it was, here disabled by the
    // kind 4 reply.
    SendMessageW(gWindow, MsgCancelButton, 7, 0);
    ok(!IsWindowEnabled(button), "MsgCancelButton with 7 changed the button");
}

// Sets the conditions under which a finished job closes the monitor: no user start, no spooler job
// id and no error shown. Each scenario of TestJobEnd then changes one of them and expects the
// window to stay.
void StartLikeLanguageMonitor()
{
    gMonitor.startedByUser = 0;
    gMonitor.lmolMode = 0;
    gMonitor.currentJobId = 0;
    // A kind other than 0 makes the next ready reply a change, and so the end of a job. Once that
    // reply has set it to 0, another ready reply must not count as a second end.
    gMonitor.lastStatusKind = 2;
    gMonitor.errorShown = 0;
    gMonitor.cancelState = Idle;
    gMonitor.summary = StatusSummary{};
    gShutdownsAsked = 0;
    SetEntries(1, 117);
}

void TestJobEnd()
{
    StartLikeLanguageMonitor();
    // Text is put in first, as an already empty headline would prove nothing.
    SetDlgItemTextW(gWindow, CtlHeadline, L"busy");
    SendReply(Reply(0, 0, true, 0));
    ok(gShutdownsAsked == 1, "the finished job did not close the monitor (%d)", gShutdownsAsked);
    ok(gMonitor.cancelState == Idle && gMonitor.lastStatusKind == 0, "job state not reset");
    wchar_t text[16] = L"x";
    GetDlgItemTextW(gWindow, CtlHeadline, text, 16);
    ok(text[0] == 0, "headline not emptied");
    SendReply(Reply(0, 0, true, 0));
    ok(gShutdownsAsked == 1, "a second ready reply finished the job again");

    StartLikeLanguageMonitor();
    SetEntries(1, 118);
    gMonitor.summary = gNext;  // an error entry shown before this reply
    // The cancel state must fall back to Idle at the job's end even when the error entry keeps the
    // window open.
    gMonitor.cancelState = CancelSent;
    SendReply(Reply(0, 0, true, 0));
    ok(gShutdownsAsked == 0, "closed with an error entry shown");
    ok(gMonitor.cancelState == Idle, "cancel state not back to idle");

    StartLikeLanguageMonitor();
    gMonitor.startedByUser = 1;
    SendReply(Reply(0, 0, true, 0));
    ok(gShutdownsAsked == 0, "a user start closed itself");

    StartLikeLanguageMonitor();
    SendMessageW(gWindow, MsgCancelButton, CancelButtonOff, 0);
    // wParam carries the job id and lParam the mode, so 5 and 1 must turn up in currentJobId and
    // lmolMode. The button was switched off just before to show that the id enables it.
    SendMessageW(gWindow, MsgJobId, 5, 1);
    PumpMessages();
    ok(gMonitor.currentJobId == 5 && gMonitor.lmolMode == 1, "job id not taken");
    ok(IsWindowEnabled(GetDlgItem(gWindow, CtlCancelButton)), "job id did not enable cancel");
    SendReply(Reply(0, 0, true, 0));
    ok(gShutdownsAsked == 0, "closed while the spooler job runs");
    gMonitor.currentJobId = 0;
}

void TestLinkStates()
{
    SetEntries(1, 117);
    // Enables 40021 first, so the graying checked below is the work of the link message.
    SendReply(Reply(1, 0, true, 0));
    ok(!Grayed(CmdPrinterCommand13), "40021 not enabled before the link test");
    int before = gAnalyses[2];
    SendMessageW(gWindow, MsgLinkState, 5, 0);
    // An undefined link value skips the analyzer but still grays the command.
    ok(gAnalyses[2] == before, "wParam 5 was analysed");
    ok(Grayed(CmdPrinterCommand13), "wParam 5 did not gray 40021");

    gMonitor.shownSummary = StatusSummary{};
    SetEntries(1, 118, 1301);
    SetDlgItemTextW(gWindow, CtlLevelText, L"50%");
    // wParam 0 must reach the analyzer as LinkFailed and 2 as LinkBusy, while MsgSlowRead gives
    // LinkWaiting. The level is no longer known after a failure, so the 50% set above has to give
    // way to a dash.
    SendMessageW(gWindow, MsgLinkState, 0, 0);
    ok(gAnalyses[2] == before + 1 && gLastLink == LinkFailed, "link failure not analysed (%u)",
       gLastLink);
    wchar_t text[16] = {};
    GetDlgItemTextW(gWindow, CtlLevelText, text, 16);
    ok(lstrcmpW(text, L"- %") == 0, "level text '%ls'", text);
    SendMessageW(gWindow, MsgLinkState, 2, 0);
    ok(gLastLink == LinkBusy, "busy gave link %u", gLastLink);
    SendMessageW(gWindow, MsgSlowRead, 0, 0);
    ok(gLastLink == LinkWaiting, "slow read gave link %u", gLastLink);
}

void TestDisplayModes()
{
    gMonitor.wakeUpMode.displayMode = CmdWindowMode;
    SendMessageW(gWindow, MsgDisplayMode, EnterTrayMode, 0);
    ok(gMonitor.wakeUpMode.displayMode == CmdTrayMode, "tray mode not taken");
    ok(GetMenuState(GetMenu(gWindow), CmdTrayMode, MF_BYCOMMAND) & MF_CHECKED, "40012 not marked");
    SendMessageW(gWindow, MsgDisplayMode, 4, 0);
    ok(gMonitor.wakeUpMode.displayMode == CmdTrayMode, "MsgDisplayMode with 4 changed the mode");
    // Called directly, not through SendMessageW, because Procedure would hide the return value:
    // TRUE keeps the default minimise from running.
    ok(MainWindowProc(gWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0) == TRUE,
       "minimise in tray mode not taken over");
    PumpMessages();
    ok(!IsWindowVisible(gWindow) && !IsIconic(gWindow), "tray mode minimise did not hide");

    gMonitor.startedByUser = 0;
    // wParam tells who started the second instance: 0 must leave the hidden window alone, 1 must
    // show it and turn the run into a user start.
    SendMessageW(gWindow, MsgSecondStart, 0, 0);
    ok(gMonitor.startedByUser == 0 && !IsWindowVisible(gWindow), "a language-monitor start acted");
    SendMessageW(gWindow, MsgSecondStart, 1, 0);
    ok(gMonitor.startedByUser == 1 && IsWindowVisible(gWindow), "a user start did not bring it up");

    SendMessageW(gWindow, MsgDisplayMode, EnterTaskbarMode, 0);
    ok(gMonitor.wakeUpMode.displayMode == CmdTaskbarMode, "taskbar mode not taken");
    ok(MainWindowProc(gWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0) == FALSE,
       "minimise in taskbar mode taken over");
    PumpMessages();
    ok(IsIconic(gWindow), "taskbar mode minimise did not minimise");
    ShowWindow(gWindow, SW_RESTORE);
    SendMessageW(gWindow, WM_COMMAND, CmdWindowMode, 0);
    ok(gMonitor.wakeUpMode.displayMode == CmdWindowMode, "window mode not taken");
}

void TestShutdown()
{
    gForwardShutdown = true;
    // The long interval keeps the timer from firing during the test; only its existence matters.
    SetTimer(gWindow, TimerStatusCheck, 60000, nullptr);
    gMonitor.promptOpen = 1;
    SendMessageW(gWindow, MsgShutdown, 0, 0);
    ok(gWakeUpSaves == 0 && !gMonitor.printerName.empty(), "shut down under an open prompt");
    // KillTimer succeeds only if the timer still exists, so it serves as the probe. It also
    // removes the timer, which is why it is set again for the second half.
    ok(KillTimer(gWindow, TimerStatusCheck), "the one-second check stopped under an open prompt");

    SetTimer(gWindow, TimerStatusCheck, 60000, nullptr);
    gMonitor.promptOpen = 0;
    SendMessageW(gWindow, MsgShutdown, 0, 0);
    ok(gWakeUpSaves == 1, "settings saved %d times", gWakeUpSaves);
    ok(gMonitor.printerName.empty() && gMonitor.portName.empty(), "names not released");
    ok(!KillTimer(gWindow, TimerStatusCheck), "the one-second check still runs");
    ok(gMonitor.shownSummary.entries == nullptr && !gMonitor.listImages, "shown entries or images kept");
    gForwardShutdown = false;
}

}  // namespace

// The fakes and names are in place before the first message is sent. TestShutdown has to stay
// last, since it empties the names and drops the images and entries.
void RunMessageTests()
{
    gMonitor = MonitorContext{};
    gWindow = CreateMainLikeWindow(Procedure);
    ok(gWindow != nullptr, "window not created");
    if (gWindow == nullptr)
        return;
    gMonitor.mainWindow = gWindow;
    gMonitor.printerName = L"P";
    gMonitor.portName = L"USB001";
    gMonitor.dpiX = gMonitor.dpiY = 96;
    gMonitor.analyzerEntries.GetCommandData = FakeGetCommandData;
    gMonitor.analyzerEntries.SetWakeUpModeRegistratop = FakeSetWakeUpMode;
    gMonitor.wakeUpMode = WakeUpMode{CmdStartupOff, 0, CmdWindowMode};
    gMonitor.startCompleted = 1;  // the window stands for one whose start-up ran through
    AttachMenuBar();
    win32_test::run("reply_menus", TestReplyMenus);
    win32_test::run("cancel_button", TestCancelButton);
    win32_test::run("job_end", TestJobEnd);
    win32_test::run("link_states", TestLinkStates);
    win32_test::run("display_modes", TestDisplayModes);
    win32_test::run("shutdown", TestShutdown);
    DestroyWindow(gWindow);
}
