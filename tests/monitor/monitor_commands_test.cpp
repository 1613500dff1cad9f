// The printer commands of the real monitor window, end to end under Wine: the
// whole driver kit, a bench printer, the status service. Each prompt is answered
// from here as a user would (the message box the window owns, its button
// pressed) and pictured; what reached the printer is read in the bench's log of
// control blocks. The printer is local, so a confirmed command goes out through
// the port library at once, and the pipe client's next request does not repeat
// it: one block, with the service running or not.
#include <windows.h>

#include <string>
#include <vector>

#include "kit_session.h"
#include "menus.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "service_fixture.h"
#include "status_display.h"
#include "test_support.h"
#include "win32_test.h"

namespace {

constexpr DWORD BlocksWaitMs = 5000;
const char kPrinter[] = "MonCmd P";
const char kPort[] = "USB003";
const wchar_t kPrinting[] = L"The printer is printing.";
const wchar_t kPaused[] = L"Printing is paused.";
const wchar_t kMaintenance[] = L"A maintenance run is in progress.";

std::string gHostProgram;
std::string gKitFolder;  // the driver kit's libraries, with a trailing '\\'

// The status service running or stopped, whichever it was before.
bool ServiceRuns(bool running)
{
    SERVICE_STATUS_PROCESS status = {};
    bool runs = QueryStatusService(&status) && status.dwCurrentState == SERVICE_RUNNING;
    if (runs == running)
        return true;
    return running ? StartStatusService() : StopStatusService();
}

// A user's monitor (it never closes by itself) on the printer, its window shown
// and the ready printer in its list.
bool OpenSession(KitMonitor* session, const std::vector<std::string>& settings = {})
{
    std::string error;
    BenchScenario(kPort, "recover", &error);
    KitStart start = UserKitStart(PrepareWholeKit("commands", gKitFolder), kPrinter, kPort);
    start.settings = settings;
    return StartKitMonitor(start, session);
}

void CloseSession(KitMonitor* session)
{
    if (session->run.process == nullptr)
        return;  // it did not start, or it ended already (checked there)
    DWORD code = CloseKitMonitor(session);
    ok(code == 1, "exit code %lu\n", code);
}

// Sends a command as its menu entry or button does and answers its prompt; the
// prompt must show `message` (a catalogue text) and is pictured as `shot`.
bool RunPrompt(HWND window, WPARAM command, const wchar_t* message, int answer, const char* shot)
{
    PostMessageW(window, WM_COMMAND, command, 0);
    HWND prompt = WaitForOwnedDialog(window, 5000);
    ok(prompt != nullptr, "command %u: no prompt\n", static_cast<unsigned>(command));
    if (prompt == nullptr)
        return false;
    std::wstring text = MessageBoxText(prompt);
    ok(text.compare(0, wcslen(message), message) == 0, "command %u prompt: %ls\n",
       static_cast<unsigned>(command), text.c_str());
    if (shot != nullptr)
        SaveScreenshot(shot);
    bool closed = AnswerPrompt(prompt, answer);
    ok(closed, "command %u: the prompt stays\n", static_cast<unsigned>(command));
    return closed;
}

// Sets the printer in a state, empties its log and lets the window see the state.
void PrinterIn(const char* steps, HWND list, const wchar_t* firstLine)
{
    std::string error;
    ok(BenchNow(kPort, steps, &error), "%s: %s\n", steps, error.c_str());
    std::wstring line = WaitForFirstLine(list, firstLine, TwoCyclesMs + 1000);
    ok(line.compare(0, wcslen(firstLine), firstLine) == 0, "%s: %ls\n", steps, line.c_str());
    TakeControlBlocks(kPort);
}

const wchar_t kCancelPrompt[] = L"Cancel the print job?";
const wchar_t kResumePrompt[] = L"Resume printing the paused job?";
const wchar_t kMaintenancePrompt[] = L"Start a maintenance run now?";

// Cancel, declined and confirmed, while the printer prints a long job: declined
// leaves the printer alone; confirmed resets it once through the port library
// (the job ends, the printer is ready again), not a second time through the
// service when it runs, and the cancel button goes off.
void test_cancel()
{
    struct {
        const char* name;
        bool serviceRuns;
        size_t resets;  // reset blocks 00 00 that reach the printer
    } cases[] = {
        {"cancel-with-service", true, 1},
        {"cancel-without-service", false, 1},
    };
    for (const auto& c : cases) {
        ok(ServiceRuns(c.serviceRuns), "%s: service\n", c.name);
        KitMonitor session;
        if (!OpenSession(&session)) {
            CloseSession(&session);
            continue;
        }
        std::string error;
        ok(BenchScenario(kPort, "start 60 pages at 1 page/s", &error), "print: %s\n", error.c_str());
        std::wstring printing = WaitForFirstLine(session.list, kPrinting, TwoCyclesMs + 1000);
        ok(printing.compare(0, wcslen(kPrinting), kPrinting) == 0, "%s: %ls\n", c.name, printing.c_str());
        ok(WaitFor(CancelEnabled, session.window, TwoCyclesMs), "%s: cancel stays off\n", c.name);
        TakeControlBlocks(kPort);

        std::string shot = std::string("commands-") + c.name + "-prompt";
        RunPrompt(session.window, CtlCancelButton, kCancelPrompt, IDNO, shot.c_str());
        std::vector<std::vector<uint8_t>> blocks = GatherBlocksOverStatusReads(kPort, PollCycleReads, PollCycleWaitMs);
        ok(blocks.empty(), "%s declined: %u control blocks reached the printer\n", c.name,
           static_cast<unsigned>(blocks.size()));
        ok(CancelEnabled(session.window), "%s declined: the cancel button went off\n", c.name);
        printing = WaitForFirstLine(session.list, kPrinting, 0);
        ok(printing.compare(0, wcslen(kPrinting), kPrinting) == 0, "%s declined: %ls\n", c.name, printing.c_str());

        RunPrompt(session.window, CtlCancelButton, kCancelPrompt, IDYES, nullptr);
        ok(!CancelEnabled(session.window), "%s confirmed: the cancel button stays on\n", c.name);
        blocks = GatherBlocks(kPort, 0, 0, c.resets, BlocksWaitMs);
        // the pipe request that follows sends no second reset
        for (auto& block : GatherBlocksOverStatusReads(kPort, PollCycleReads, PollCycleWaitMs))
            blocks.push_back(block);
        ok(CountBlocks(blocks, 0, 0) == c.resets && blocks.size() == c.resets, "%s: %u resets of %u blocks\n",
           c.name, static_cast<unsigned>(CountBlocks(blocks, 0, 0)), static_cast<unsigned>(blocks.size()));
        std::wstring line = WaitForFirstLine(session.list, kReady, TwoCyclesMs + 1000);
        ok(line == kReady, "%s: the job did not end: %ls\n", c.name, line.c_str());
        ok(!CancelEnabled(session.window), "%s: the cancel button came back\n", c.name);
        SaveScreenshot((std::string("commands-") + c.name + "-done").c_str());
        CloseSession(&session);
    }
}

// Menu commands 40018 (resume a paused printer: control 10, 06 02) and 40021 (a
// maintenance run: control 13, 20 00) with their prompts, declined and confirmed:
// each confirmed command reaches the printer once, with the service running.
void test_menu_commands()
{
    ok(ServiceRuns(true), "service\n");
    KitMonitor session;
    if (OpenSession(&session)) {
        PrinterIn("pause", session.list, kPaused);
        RunPrompt(session.window, CmdPrinterCommand10, kResumePrompt, IDNO, "commands-40018-prompt");
        ok(GatherBlocksOverStatusReads(kPort, PollCycleReads, PollCycleWaitMs).empty(),
           "40018 declined: a block reached the printer\n");
        std::wstring line = WaitForFirstLine(session.list, kPaused, 0);
        ok(line.compare(0, wcslen(kPaused), kPaused) == 0, "40018 declined: %ls\n", line.c_str());

        RunPrompt(session.window, CmdPrinterCommand10, kResumePrompt, IDYES, nullptr);
        auto blocks = GatherBlocks(kPort, 6, 2, 1, BlocksWaitMs);
        for (auto& block : GatherBlocksOverStatusReads(kPort, PollCycleReads, PollCycleWaitMs))
            blocks.push_back(block);
        ok(CountBlocks(blocks, 6, 2) == 1 && blocks.size() == 1, "40018: %u resumes of %u blocks\n",
           static_cast<unsigned>(CountBlocks(blocks, 6, 2)), static_cast<unsigned>(blocks.size()));
        line = WaitForFirstLine(session.list, kReady, TwoCyclesMs + 1000);
        ok(line == kReady, "40018: still paused: %ls\n", line.c_str());

        TakeControlBlocks(kPort);
        RunPrompt(session.window, CmdPrinterCommand13, kMaintenancePrompt, IDNO, "commands-40021-prompt");
        ok(GatherBlocksOverStatusReads(kPort, PollCycleReads, PollCycleWaitMs).empty(),
           "40021 declined: a block reached the printer\n");

        RunPrompt(session.window, CmdPrinterCommand13, kMaintenancePrompt, IDYES, nullptr);
        line = WaitForFirstLine(session.list, kMaintenance, TwoCyclesMs + 1000);
        ok(line.compare(0, wcslen(kMaintenance), kMaintenance) == 0, "40021: no maintenance run: %ls\n",
           line.c_str());
        SaveScreenshot("commands-40021-maintenance");
        blocks = GatherBlocks(kPort, 0x20, 0, 1, BlocksWaitMs);
        for (auto& block : GatherBlocksOverStatusReads(kPort, PollCycleReads, PollCycleWaitMs))
            blocks.push_back(block);
        ok(CountBlocks(blocks, 0x20, 0) == 1 && blocks.size() == 1, "40021: %u maintenance blocks of %u\n",
           static_cast<unsigned>(CountBlocks(blocks, 0x20, 0)), static_cast<unsigned>(blocks.size()));
    }
    CloseSession(&session);
}

const wchar_t kFeedPrompt[] = L"Feed the chosen number of blank labels now?";

// Command 40020: the target command dialog, four labels chosen (radio 1058), run
// and confirmed; the dialog is closed again.
bool RunFeedCommand(HWND window)
{
    PostMessageW(window, WM_COMMAND, CmdTargetCommand, 0);
    HWND dialog = WaitForOwnedDialog(window, 5000);
    ok(dialog != nullptr, "40020: no dialog\n");
    if (dialog == nullptr)
        return false;
    SendMessageW(GetDlgItem(dialog, 1058), BM_CLICK, 0, 0);
    PostMessageW(dialog, WM_COMMAND, 1061, 0);
    HWND prompt = WaitForOwnedDialog(dialog, 5000);
    ok(prompt != nullptr, "40020: no prompt\n");
    bool answered = prompt != nullptr && MessageBoxText(prompt) == kFeedPrompt && AnswerPrompt(prompt, IDYES);
    ok(answered, "40020: prompt not answered\n");
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    for (int waited = 0; IsWindow(dialog) && waited < 5000; waited += 50)
        Sleep(50);
    ok(!IsWindow(dialog), "40020: the dialog stays\n");
    return answered;
}

// A slow port library (every WRQOpenPort waits longer than a poll cycle) with
// the service running: a confirmed command goes out directly while the worker
// keeps asking the service, and still reaches the printer exactly once, try
// after try.
void test_commands_once_with_slow_port()
{
    struct {
        const char* name;
        const char* steps;            // the printer's state before the command
        const wchar_t* firstLine;     // the list's first line in that state
        WPARAM command;
        const wchar_t* prompt;
        uint8_t first, second;        // the block that reaches the printer
    } cases[] = {
        {"cancel", "start 60 pages at 1 page/s", kPrinting, CtlCancelButton, kCancelPrompt, 0, 0},
        {"40018", "pause", kPaused, CmdPrinterCommand10, kResumePrompt, 6, 2},
        {"40021", "recover", kReady, CmdPrinterCommand13, kMaintenancePrompt, 0x20, 0},
        {"40020", "pause", kPaused, CmdTargetCommand, kFeedPrompt, 6, 0},
    };
    constexpr int Tries = 3;
    ok(ServiceRuns(true), "service\n");
    KitMonitor session;
    if (OpenSession(&session, {"KR905_TEST_PC_OPEN_DELAY_MS=1500"})) {
        for (const auto& c : cases) {
            for (int attempt = 1; attempt <= Tries; ++attempt) {
                std::string error;
                ok(BenchNow(kPort, "cancel; recover", &error), "%s: %s\n", c.name, error.c_str());
                WaitForFirstLine(session.list, kReady, TwoCyclesMs + 1000);
                PrinterIn(c.steps, session.list, c.firstLine);
                if (c.command == CtlCancelButton)
                    ok(WaitFor(CancelEnabled, session.window, TwoCyclesMs), "%s: cancel stays off\n", c.name);
                TakeControlBlocks(kPort);
                if (c.command == CmdTargetCommand)
                    RunFeedCommand(session.window);
                else
                    RunPrompt(session.window, c.command, c.prompt, IDYES, nullptr);
                auto blocks = GatherBlocks(kPort, c.first, c.second, 1, BlocksWaitMs);
                // a pipe request that carried it too lands within a poll cycle
                for (auto& block : GatherBlocksOverStatusReads(kPort, PollCycleReads, PollCycleWaitMs))
                    blocks.push_back(block);
                ok(CountBlocks(blocks, c.first, c.second) == 1 && blocks.size() == 1,
                   "%s try %d: %u of its blocks among %u\n", c.name, attempt,
                   static_cast<unsigned>(CountBlocks(blocks, c.first, c.second)),
                   static_cast<unsigned>(blocks.size()));
            }
        }
    }
    CloseSession(&session);
}

// A cancel and command 40021 confirmed while the service is stopped reach the
// printer directly, once each; when the service starts, the first pipe requests
// do not send them again (which pending command a request carries when both are
// due is checked against a test pipe in monitor.parts). The labels are out so
// that no ready reply ends the job meanwhile.
void test_direct_commands_not_repeated()
{
    ok(ServiceRuns(false), "service stopped\n");
    KitMonitor session;
    if (OpenSession(&session)) {
        std::string error;
        ok(BenchScenario(kPort, "start 60 pages at 1 page/s", &error), "print: %s\n", error.c_str());
        Sleep(1500);
        PrinterIn("labels out", session.list, L"The printer is out of labels.");
        RunPrompt(session.window, CtlCancelButton, kCancelPrompt, IDYES, nullptr);
        RunPrompt(session.window, CmdPrinterCommand13, kMaintenancePrompt, IDYES, nullptr);
        auto blocks = GatherBlocks(kPort, 0x20, 0, 1, BlocksWaitMs);
        ok(CountBlocks(blocks, 0, 0) == 1 && CountBlocks(blocks, 0x20, 0) == 1,
           "direct: %u resets, %u maintenance blocks\n", static_cast<unsigned>(CountBlocks(blocks, 0, 0)),
           static_cast<unsigned>(CountBlocks(blocks, 0x20, 0)));

        ok(StartStatusService(), "service started\n");
        // The worker moves to the pipe and sends its requests.
        blocks = GatherBlocksOverStatusReads(kPort, 2 * PollCycleReads, 2 * PollCycleWaitMs);
        ok(blocks.empty(), "through the service: %u blocks again (%u maintenance, %u resets)\n",
           static_cast<unsigned>(blocks.size()), static_cast<unsigned>(CountBlocks(blocks, 0x20, 0)),
           static_cast<unsigned>(CountBlocks(blocks, 0, 0)));
        ok(BenchNow(kPort, "labels in", &error), "labels in: %s\n", error.c_str());
    }
    CloseSession(&session);
}

// With the service stopped the worker opens the port itself. A WRQOpenPort stuck
// far longer than the shutdown waits for the worker (a network port in its
// connect) does not keep the monitor from closing: it ends as a close does, soon
// after the shutdown gave up on the worker, and does not wait for the port.
void test_close_while_port_open_hangs()
{
    ok(ServiceRuns(false), "service stopped\n");
    std::string error;
    BenchScenario(kPort, "recover", &error);
    KitStart start = UserKitStart(PrepareWholeKit("commands", gKitFolder), kPrinter, kPort);
    start.settings = {"KR905_TEST_PC_OPEN_DELAY_MS=60000"};
    start.firstLine = nullptr;
    KitMonitor monitor;
    if (!StartKitMonitor(start, &monitor))
        return;
    Sleep(1500);  // the worker's first cycle, started with the window, is inside WRQOpenPort
    DWORD code = CloseKitMonitor(&monitor);
    ok(code == 1, "exit code %#lx (%s)\n", code, code == STILL_ACTIVE ? "still running" : "ended");
}

// The printer commands offered in the menu bar as the printer's replies allow:
// 40018 and 40020 at kind 3 with the lock byte 0; 40021 while the lock byte is 0,
// the kind is 0, 1, 3 or 4, every DOC item is a quiet one and the DSC byte is 0;
// a link failure grays 40021. Read inside the monitor through the analyzer's
// menu dump.
void test_menu_states()
{
    struct {
        const char* name;
        const char* steps;  // bench steps at once
        bool targetCommands;  // 40018 and 40020 enabled
        bool maintenance;     // 40021 enabled
        const wchar_t* firstLine = nullptr;  // the list's first line in that state, when it tells
        WPARAM menuKey = 0;                  // the pop-up opened for a picture ('p' Printer, 'm' Maintenance)
    } cases[] = {
        {"ready", "recover", false, true},
        {"paused", "pause", true, true, nullptr, 'p'},
        {"paused-locked", "lock 1", false, false},
        {"labels-out", "lock 0; resume; labels out", true, false, nullptr, 'm'},
        {"printing", "labels in; start 60 pages at 1 page/s", false, false},
        {"ready-dsc-1", "cancel; dsc 1", false, false},
        {"ready-foreign-doc-item", "dsc 0; doc 41 00", false, false},
        {"ready-again", "doc clear", false, true, nullptr, 'm'},
        {"unplugged", "unplug", false, false},
        {"replugged", "replug", false, true, kReady},
    };
    std::string menuDump = ProgramFolder() + "commands-menus.txt";
    DeleteFileA(menuDump.c_str());
    KitMonitor session;
    if (OpenSession(&session, {"KR905_TEST_MENU_DUMP=" + menuDump})) {
        for (const auto& c : cases) {
            MenuDump dump;
            ok(WaitForMenuDump(menuDump, 0, 3000, &dump), "%s: no menu dump\n", c.name);
            unsigned before = dump.number;
            std::string error;
            ok(BenchNow(kPort, c.steps, &error), "%s: %s\n", c.name, error.c_str());
            if (c.firstLine != nullptr) {
                // Shown once a reply of the new state was handled: the next dump has its menu.
                std::wstring line = WaitForFirstLine(session.list, c.firstLine, 10000);
                ok(line == c.firstLine, "%s: %ls\n", c.name, line.c_str());
                ok(WaitForMenuDump(menuDump, 0, 3000, &dump), "%s: no menu dump\n", c.name);
                before = dump.number;
            } else {
                // A reply in flight may still show the old state; the third analysis
                // from here shows the menu after a reply of the new one.
                before += 2;
            }
            ok(WaitForMenuDump(menuDump, before, 8000, &dump), "%s: no new menu dump\n", c.name);
            const MenuItemDump* items[] = {FindMenuCommand(dump, CmdPrinterCommand10),
                                           FindMenuCommand(dump, CmdTargetCommand),
                                           FindMenuCommand(dump, CmdPrinterCommand13)};
            bool expected[] = {c.targetCommands, c.targetCommands, c.maintenance};
            for (int i = 0; i < 3; ++i) {
                ok(items[i] != nullptr, "%s: menu item %d missing\n", c.name, i);
                if (items[i] != nullptr)
                    ok(((items[i]->state & MFS_GRAYED) == 0) == expected[i], "%s: item %u state %#x\n", c.name,
                       items[i]->id, items[i]->state);
            }
            if (c.menuKey != 0) {
                // The pop-up opened as its key opens it, pictured, and closed again.
                PostMessageW(session.window, WM_SYSCOMMAND, SC_KEYMENU, c.menuKey);
                Sleep(800);
                SaveScreenshot((std::string("commands-menu-") + c.name).c_str());
                PostMessageW(session.window, WM_KEYDOWN, VK_ESCAPE, 0);
                PostMessageW(session.window, WM_KEYDOWN, VK_ESCAPE, 0);
                Sleep(500);
            }
        }
    }
    CloseSession(&session);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 6) {
        printf("usage: kr905_monitor_commands_test KR905MON.exe kr905bench.exe stub-folder KR905HOST.exe "
               "kit-folder\n");
        return 2;
    }
    gHostProgram = argv[4];
    gKitFolder = FolderArgument(argv[5]);
    if (SetUpKitPrinters(gKitFolder, {{kPrinter, kPort}}) && RegisterStatusService(gHostProgram.c_str())) {
        win32_test::run("cancel", test_cancel);
        win32_test::run("menu_commands", test_menu_commands);
        win32_test::run("commands_once_with_slow_port", test_commands_once_with_slow_port);
        win32_test::run("direct_commands_not_repeated", test_direct_commands_not_repeated);
        win32_test::run("menu_states", test_menu_states);
        win32_test::run("close_while_port_open_hangs", test_close_while_port_open_hangs);
    }
    StopStatusService();
    DeleteStatusService();
    std::string error;
    BenchStop(&error);
    return win32_test::finish();
}
