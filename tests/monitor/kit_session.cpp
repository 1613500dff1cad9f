// The end-to-end sessions of the monitor's tests with the whole driver kit.
#include "kit_session.h"

#include "monitor_fixture.h"
#include "private_messages.h"
#include "status_display.h"
#include "test_support.h"
#include "win32_test.h"

// The folder is converted first, so the check sees its Windows form. The empty test must come
// before back(), which is undefined on an empty string. Callers append file names directly:
// "C:\kit" and "C:\kit\" both give "C:\kit\".
std::string FolderArgument(const char* argument)
{
    std::string folder = WindowsPath(argument);
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

// The list must hold at least one printer, because front() chooses the driver folder. The two
// files are copied once, into that printer's folder, as all the printers are added with the same
// driver name.
bool SetUpKitPrinters(const std::string& kitFolder, const std::vector<KitPrinter>& printers)
{
    std::string error;
    bool ready = BenchStart(gPaths.bench.c_str(), &error);
    // Once a step fails, the && chain skips the remaining bench calls, so `error` still holds the
    // text of the first failure when it is printed.
    for (const KitPrinter& p : printers)
        ready = ready && BenchAddUsb(p.port, "KR905 LP", nullptr, nullptr, &error) &&
                BenchSpoolerAdd(p.printer, p.port, "KR905 LP Driver", 0, &error);
    if (!ready) {
        ok(false, "bench: %s\n", error.c_str());
        return false;
    }
    std::string folder = DriverFolder(printers.front().printer);
    // An empty folder must stop the chain: otherwise the targets would be bare file names in the
    // current directory. FALSE lets a copy left by an earlier run be overwritten.
    bool copied = !folder.empty() &&
                  CopyFileA((kitFolder + "KR905RS.dll").c_str(), (folder + "KR905RS.dll").c_str(), FALSE) &&
                  CopyFileA((kitFolder + "KR905SH.chm").c_str(), (folder + "KR905SH.chm").c_str(), FALSE);
    ok(copied, "resource library and help file in the driver folder %s\n", folder.c_str());
    return copied;
}

// Each char is widened by itself, which is right only for ASCII names. OpenKitMonitor finds the
// window by this title, so it must match exactly.
std::wstring KitTitle(const std::string& printer, const std::string& port)
{
    return std::wstring(printer.begin(), printer.end()) + L" Status Monitor - " +
           std::wstring(port.begin(), port.end());
}

std::string UserStartLine(const std::string& printer, const std::string& port)
{
    return printer + ";" + port + ";drex;";
}

KitStart UserKitStart(const std::string& kit, const std::string& printer, const std::string& port)
{
    KitStart start;
    start.kit = kit;
    start.printer = printer;
    start.port = port;
    return start;
}

// The stages run in order: start, window, first line. Every failure after the start ends the run
// before returning, so the caller has nothing to close when this returns false.
bool OpenKitMonitor(const KitStart& start, KitMonitor* monitor, std::string* failure)
{
    *monitor = KitMonitor{};
    monitor->kit = start.kit;
    std::vector<std::string> settings = start.settings;
    if (start.dumpMenus) {
        monitor->menuDump = start.kit + "menus.txt";
        // A dump left by an earlier run is removed, so that it cannot be taken for this monitor's
        // menus.
        DeleteFileA(monitor->menuDump.c_str());
        settings.push_back("KR905_TEST_MENU_DUMP=" + monitor->menuDump);
    }
    std::string arguments = start.arguments.empty() ? UserStartLine(start.printer, start.port) : start.arguments;
    if (!StartMonitor(start.kit, arguments, &monitor->run, settings)) {
        *failure = "the monitor of " + start.printer + " did not start";
        return false;
    }
    monitor->window = WaitForWindow(KitTitle(start.printer, start.port), start.windowMs);
    if (monitor->window == nullptr) {
        *failure =
            "no window of " + start.printer + " (exit code " + std::to_string(WaitMonitorExit(&monitor->run, 0)) + ")";
        // The run is ended only after the message has read the exit code with a wait of 0, so the
        // text tells how the monitor stood by itself.
        EndMonitor(&monitor->run);
        return false;
    }
    monitor->list = GetDlgItem(monitor->window, CtlStatusList);
    if (start.firstLine == nullptr)
        return true;
    std::wstring line = WaitForFirstLine(monitor->list, start.firstLine, start.firstLineMs);
    // A prefix match compares only as many characters as firstLine has: "Ready" would accept
    // "Ready now" but not "Rea".
    bool shown =
        start.wholeLine ? line == start.firstLine : line.compare(0, wcslen(start.firstLine), start.firstLine) == 0;
    if (!shown) {
        *failure = start.printer + "'s first line: " + Utf8(line.c_str());
        CloseKitMonitor(monitor);
        return false;
    }
    return true;
}

bool StartKitMonitor_(const char* file, int line, const KitStart& start, KitMonitor* monitor)
{
    std::string failure;
    bool opened = OpenKitMonitor(start, monitor, &failure);
    ok_(file, line)(opened, "%s\n", failure.c_str());
    return opened;
}

DWORD CloseKitMonitor(KitMonitor* monitor, DWORD timeoutMs)
{
    DWORD code = ShutDownMonitor(monitor->window, &monitor->run, timeoutMs);
    // The handles are cleared because a destroyed window's handle value may be reused by Windows
    // for another window.
    monitor->window = monitor->list = nullptr;
    return code;
}

// Needs at least one argument, since the check's message prints arguments[0] even on success.
bool RunLanguageMonitor(const std::string& kitFolder, const std::vector<std::string>& arguments)
{
    ProgramRun run = RunProgram(kitFolder + "kr905lmsim.exe", arguments, 30000);
    ok(run.ended && run.exitCode == 0, "kr905lmsim %s: %lu %s\n", arguments[0].c_str(), run.exitCode,
       run.err.c_str());
    return run.ended && run.exitCode == 0;
}

// The caller owns the handle and must close it. Take it while the window still exists, as a
// destroyed window gives no process id; once open, it keeps the exit code readable after the
// process has ended.
HANDLE MonitorProcessOf(HWND window)
{
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    return id != 0 ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id) : nullptr;
}

// A null handle gives STILL_ACTIVE at once, the same answer as a timeout.
DWORD WaitProcessExit(HANDLE process, DWORD timeoutMs)
{
    DWORD code = STILL_ACTIVE;
    if (process != nullptr && WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    return code;
}

namespace {

struct DialogSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindOwnedDialog(HWND candidate, LPARAM context)
{
    auto* search = reinterpret_cast<DialogSearch*>(context);
    wchar_t name[16] = {};
    GetClassNameW(candidate, name, 16);
    // #32770 is the system's window class for dialogs and message boxes alike. The owner test
    // keeps out dialogs of other windows, and the visibility test those not yet shown.
    if (lstrcmpW(name, L"#32770") == 0 && GetWindow(candidate, GW_OWNER) == search->owner &&
        IsWindowVisible(candidate)) {
        search->found = candidate;
        // FALSE stops the enumeration at the first match; TRUE moves on to the next top-level
        // window.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND WaitForOwnedDialog(HWND owner, DWORD timeoutMs)
{
    DialogSearch search = {owner, nullptr};
    DWORD start = GetTickCount();
    // The search runs before the time is tested, so even a timeout of 0 looks once.
    do {
        EnumWindows(FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr)
            return search.found;
        Sleep(100);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

bool AnswerPrompt(HWND prompt, int button)
{
    // Posted, so the call does not block while the button's handler runs; the loop below then
    // allows about 5 seconds (50 times 100 ms) for the box to close.
    PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    for (int i = 0; i < 50 && IsWindow(prompt); ++i)
        Sleep(100);
    return !IsWindow(prompt);
}

void ChooseDisplayMode(HWND window, UINT command)
{
    DWORD_PTR result = 0;
    // The 5000 ms limit keeps a hung monitor from blocking the test. A timeout is not reported, so
    // callers must check the resulting window state themselves.
    SendMessageTimeoutW(window, WM_COMMAND, command, 0, SMTO_NORMAL, 5000, &result);
}

bool WaitFor(bool (*condition)(HWND), HWND window, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!condition(window)) {
        // The unsigned difference stays right when the tick count wraps to 0: from 0xFFFFFFF0 to
        // 0x10 is 32 ms.
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(100);
    }
    return true;
}

bool CancelEnabled(HWND window)
{
    return IsWindowEnabled(GetDlgItem(window, CtlCancelButton)) != FALSE;
}

bool WindowUp(HWND window)
{
    // A minimised window still counts as visible to Windows, hence the second test.
    return IsWindowVisible(window) != FALSE && !IsIconic(window);
}

bool WindowHidden(HWND window)
{
    return !IsWindowVisible(window);
}

bool WindowMinimised(HWND window)
{
    return IsIconic(window) != FALSE;
}

bool WindowGone(HWND window)
{
    return !IsWindow(window);
}

bool TrayIconGone(HWND window)
{
    return !TrayIconPresent(window);
}

namespace {

// The printer's log since it was last taken (the log is emptied); false (checked)
// when the bench did not give it.
bool TakeLog(const char* port, std::vector<BenchLogEntry>* entries)
{
    std::string error;
    bool taken = BenchLogRaw(port, true, entries, &error);
    ok(taken, "log of %s: %s\n", port, error.c_str());
    return taken;
}

// Appends without clearing, so the blocks of successive takes add up in order of arrival. Refused
// control entries are left out.
void AddControlBlocks(const std::vector<BenchLogEntry>& entries, std::vector<std::vector<uint8_t>>* blocks)
{
    for (const BenchLogEntry& e : entries)
        if (e.kind == "control" && !e.refused)
            blocks->push_back(e.bytes);
}

}  // namespace

// Taking empties the log, so a block is returned once only and the caller must keep what it needs.
// A call just before an action also drops older blocks.
std::vector<std::vector<uint8_t>> TakeControlBlocks(const char* port)
{
    std::vector<BenchLogEntry> entries;
    TakeLog(port, &entries);
    std::vector<std::vector<uint8_t>> blocks;
    AddControlBlocks(entries, &blocks);
    return blocks;
}

size_t CountBlocks(const std::vector<std::vector<uint8_t>>& blocks, uint8_t first, uint8_t second)
{
    size_t count = 0;
    // The size test guards the two reads, and each match adds 1. For 1 and 2, the blocks {1,2,0},
    // {1,3,0} and {1} count as 1.
    for (const auto& block : blocks)
        count += block.size() >= 2 && block[0] == first && block[1] == second;
    return count;
}

std::vector<std::vector<uint8_t>> GatherBlocks(const char* port, uint8_t first, uint8_t second, size_t count,
                                               DWORD timeoutMs)
{
    std::vector<std::vector<uint8_t>> blocks;
    DWORD start = GetTickCount();
    for (;;) {
        for (auto& block : TakeControlBlocks(port))
            blocks.push_back(std::move(block));
        // The count covers everything gathered so far, not just the last take, so blocks arriving
        // in separate polls still add up. It is tested before the time, so a late success still
        // ends the wait.
        if (CountBlocks(blocks, first, second) >= count || GetTickCount() - start >= timeoutMs)
            return blocks;
        Sleep(200);
    }
}

std::vector<std::vector<uint8_t>> GatherBlocksOverStatusReads(const char* port, size_t statusReads, DWORD timeoutMs)
{
    // What the log holds already came before the call: its blocks are gathered,
    // its status reads not counted.
    std::vector<std::vector<uint8_t>> blocks = TakeControlBlocks(port);
    size_t reads = 0;
    DWORD start = GetTickCount();
    while (reads < statusReads && GetTickCount() - start < timeoutMs) {
        Sleep(100);
        std::vector<BenchLogEntry> entries;
        // Stopping here avoids a further failed check every 100 ms; the blocks gathered so far are
        // still returned.
        if (!TakeLog(port, &entries))
            break;
        // Blocks are added before the reads are counted, so those logged together with the final
        // status read are kept. One take may hold several reads, and `reads` can pass statusReads.
        AddControlBlocks(entries, &blocks);
        for (const BenchLogEntry& e : entries)
            reads += e.kind == "status-request";
    }
    return blocks;
}
