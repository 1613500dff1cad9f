// Fixture of the monitor's Win32 tests.
#include "monitor_fixture.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "private_messages.h"
#include "test_support.h"
#include "unique_owners.h"
#include "win32_test.h"

// Builds a kit folder with a copy of the monitor, runs it as a separate process and watches it
// from outside through its windows, its stub log, its menu dump and the registry. ReadMonitorPaths
// must fill gPaths before PrepareKit, whose returned folder is what StartMonitor runs in. A
// MonitorRun then carries the process handle and log path to the log, wait and end functions. The
// waiting functions poll with a sleep between looks, and list view text is fetched through memory
// allocated in the monitor's own process.
MonitorPaths gPaths;

std::string WindowsPath(const char* path)
{
    std::string result(path);
    // Only a leading slash marks a Unix path: "/tmp/a" becomes "Z:\tmp\a", while a relative or
    // drive path comes back unchanged, its slashes included.
    if (!result.empty() && result[0] == '/') {
        for (char& c : result)
            if (c == '/')
                c = '\\';
        result = "Z:" + result;
    }
    return result;
}

namespace {

bool CopyInto(const std::string& from, const std::string& to)
{
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

// Counts the starts of this test process, so several runs in one kit folder get separate logs:
// stub-1.log, stub-2.log and so on.
int gRunNumber = 0;

}  // namespace

bool ReadMonitorPaths(int argc, char** argv)
{
    if (argc < 4)
        return false;
    gPaths.monitor = WindowsPath(argv[1]);
    gPaths.bench = WindowsPath(argv[2]);
    gPaths.stubs = WindowsPath(argv[3]);
    // PrepareKit joins a stub's name straight onto this folder, so it has to end in a backslash.
    if (gPaths.stubs.back() != '\\')
        gPaths.stubs += '\\';
    return true;
}

std::string PrepareKit(const char* name, const KitChoice& choice)
{
    std::string runs = ProgramFolder() + "runs\\";
    // The results of both folder creations are ignored because the folders usually exist already;
    // if one really cannot be made, the copies below fail and report it.
    CreateDirectoryA(runs.c_str(), nullptr);
    std::string kit = runs + name + "\\";
    CreateDirectoryA(kit.c_str(), nullptr);
    const struct {
        const char* stub;
        const char* loadedAs;
    } files[] = {{choice.analyzer, "KR905AN.dll"},
                 {choice.port, "KR905PC.dll"},
                 {choice.catalogue, "KR905DI.dll"},
                 {choice.resources, "KR905RS.dll"}};
    for (const auto& file : files) {
        std::string target = kit + file.loadedAs;
        // Deleting first matters for a library that is left out: a copy from an earlier run of the
        // same kit would otherwise still be loaded.
        DeleteFileA(target.c_str());
        std::string source = strchr(file.stub, '\\') != nullptr ? std::string(file.stub) : gPaths.stubs + file.stub;
        if (file.stub[0] != '\0' && !CopyInto(source, target))
            return std::string();
    }
    if (!CopyInto(gPaths.monitor, kit + "KR905MON.exe"))
        return std::string();
    return kit;
}

bool StartMonitor(const std::string& kit, const std::string& arguments, MonitorRun* run,
                  const std::vector<std::string>& settings)
{
    // The log path is set before the process starts, so the run can be asked for its log even when
    // the start fails. The run must not still hold an open process, since its handle is
    // overwritten below.
    run->log = kit + "stub-" + std::to_string(++gRunNumber) + ".log";
    DeleteFileA(run->log.c_str());

    // The monitor's environment: this process's, the log and the extra settings.
    std::string environment;
    char* own = GetEnvironmentStringsA();
    // The block is a row of zero-terminated entries closed by an empty one, so each step skips one
    // entry and its zero. Entries starting with the 11 characters KR905_STUB_ are dropped, in any
    // letter case, so that stub settings of the surrounding shell do not leak into the run; those
    // in `settings` are added later and do get through.
    for (const char* entry = own; *entry != '\0'; entry += strlen(entry) + 1)
        if (_strnicmp(entry, "KR905_STUB_", 11) != 0)
            environment.append(entry).push_back('\0');
    FreeEnvironmentStringsA(own);
    environment.append("KR905_STUB_LOG=" + run->log).push_back('\0');
    for (const std::string& setting : settings)
        environment.append(setting).push_back('\0');
    // This second zero after the last entry ends the whole block; without it the system would read
    // on past the string.
    environment.push_back('\0');

    std::string program = kit + "KR905MON.exe";
    // The program is quoted because the kit's path may contain spaces. The arguments follow
    // exactly as given, so a caller testing quoted arguments supplies the quotes.
    std::string commandLine = "\"" + program + "\"";
    if (!arguments.empty())
        commandLine += " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // The current directory is elsewhere: the monitor must find its libraries beside itself.
    std::string elsewhere = ProgramFolder();
    // Creation flags of 0 make the system take the environment block as 8-bit text, which is how
    // it was built above.
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, &environment[0],
                        elsewhere.c_str(), &startup, &info))
        return false;
    // Only the process handle is kept; it belongs to the run until WaitMonitorExit sees the end or
    // EndMonitor closes it.
    CloseHandle(info.hThread);
    run->process = info.hProcess;
    run->id = info.dwProcessId;
    return true;
}

DWORD WaitMonitorExit(MonitorRun* run, DWORD timeoutMs)
{
    if (run->process == nullptr)
        return STILL_ACTIVE;
    if (WaitForSingleObject(run->process, timeoutMs) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(run->process, &code);
    CloseHandle(run->process);
    // Clearing the handle makes a following EndMonitor do nothing, but it also means that the exit
    // code is given once: a second wait returns STILL_ACTIVE.
    run->process = nullptr;
    return code;
}

void EndMonitor(MonitorRun* run)
{
    if (run->process == nullptr)
        return;
    TerminateProcess(run->process, 99);
    // Termination completes asynchronously, and until then the kit's files can stay locked against
    // the next PrepareKit.
    WaitForSingleObject(run->process, 5000);
    CloseHandle(run->process);
    run->process = nullptr;
}

DWORD ShutDownMonitor(HWND window, MonitorRun* run, DWORD timeoutMs)
{
    if (window != nullptr)
        PostMessageW(window, MsgShutdown, 0, 0);
    // The code is taken before the forced end, so a monitor that had to be killed shows as
    // STILL_ACTIVE and not as 99.
    DWORD code = WaitMonitorExit(run, timeoutMs);
    EndMonitor(run);
    return code;
}

void CloseMonitor(HWND window, MonitorRun* run, const char* what)
{
    DWORD code = ShutDownMonitor(window, run, 20000);
    ok(code == 1, "%s: exit code %lu after the shutdown, expected 1\n", what, code);
}

HWND WaitForWindow(const std::wstring& title, DWORD timeoutMs, const wchar_t* className)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindWindowW(className, title.c_str());
        // The look comes before the time check, so a time-out of 0 still looks once. The unsigned
        // difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (window != nullptr || GetTickCount() - start >= timeoutMs)
            return window;
        Sleep(50);
    }
}

std::wstring MessageBoxText(HWND box)
{
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    return text;
}

std::vector<std::string> ReadStubLog(const MonitorRun& run)
{
    return ReadLogLines(run.log);
}

std::vector<std::string> ReadLogLines(const std::string& path)
{
    std::vector<std::string> lines;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return lines;
    char line[1024];
    // A line of more than 1023 characters arrives as several entries.
    while (fgets(line, sizeof line, file) != nullptr) {
        std::string text(line);
        // The file is opened in binary mode, so both the carriage return and the line feed are
        // still there to strip.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    fclose(file);
    return lines;
}

size_t WaitForLogLine(const MonitorRun& run, const char* prefix, size_t atLeast, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        // Each pass reads the whole log again, so the count starts over. After a time-out the
        // result is below `atLeast`, which callers have to check.
        size_t found = 0;
        for (const std::string& line : ReadStubLog(run))
            found += line.compare(0, strlen(prefix), prefix) == 0;
        if (found >= atLeast || GetTickCount() - start >= timeoutMs)
            return found;
        Sleep(100);
    }
}

namespace {

// A block of memory in the list's process, for the list view's in-out records.
struct RemoteBlock {
    HANDLE process = nullptr;
    void* address = nullptr;
    RemoteBlock(HWND window, size_t size)
    {
        // The id stays 0 for a window that does not exist; no process opens then, and `address`
        // stays null, which is the one sign of failure users of the block test.
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
        if (process != nullptr)
            address = VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    // A copy would release the same memory and handle twice.
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;
    ~RemoteBlock()
    {
        // The memory goes first, because releasing it needs the process handle.
        if (address != nullptr)
            VirtualFreeEx(process, address, 0, MEM_RELEASE);
        if (process != nullptr)
            CloseHandle(process);
    }
    bool Write(const void* bytes, size_t size, size_t offset = 0)
    {
        return WriteProcessMemory(process, static_cast<BYTE*>(address) + offset, bytes, size, nullptr) != 0;
    }
    bool Read(void* bytes, size_t size, size_t offset = 0)
    {
        return ReadProcessMemory(process, static_cast<BYTE*>(address) + offset, bytes, size, nullptr) != 0;
    }
};

constexpr size_t RemoteTextChars = 512;

}  // namespace

int ListItemCount(HWND list)
{
    // This message carries no pointer, so it crosses processes without a RemoteBlock.
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

std::wstring ListItemText(HWND list, int item)
{
    // One block holds the record and, directly behind it, room for 512 characters (1024 bytes).
    RemoteBlock block(list, sizeof(LVITEMW) + RemoteTextChars * sizeof(wchar_t));
    if (block.address == nullptr)
        return L"<no remote memory>";
    LVITEMW record = {};
    record.iSubItem = 0;
    record.cchTextMax = RemoteTextChars;
    // This address is valid only in the list's process and must not be followed here. List view
    // messages are not translated between processes, so the record and its text buffer both have
    // to lie over there.
    record.pszText = reinterpret_cast<wchar_t*>(static_cast<BYTE*>(block.address) + sizeof(LVITEMW));
    if (!block.Write(&record, sizeof record))
        return L"<no remote write>";
    SendMessageW(list, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(block.address));
    // One character more than is read, so the text ends in a zero even when all 512 are filled.
    // New remote memory is zeroed, so a list that writes nothing gives an empty text.
    wchar_t text[RemoteTextChars + 1] = {};
    block.Read(text, RemoteTextChars * sizeof(wchar_t), sizeof(LVITEMW));
    return text;
}

std::wstring ListColumnTitle(HWND list)
{
    RemoteBlock block(list, sizeof(LVCOLUMNW) + RemoteTextChars * sizeof(wchar_t));
    if (block.address == nullptr)
        return L"<no remote memory>";
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT;
    column.cchTextMax = RemoteTextChars;
    column.pszText = reinterpret_cast<wchar_t*>(static_cast<BYTE*>(block.address) + sizeof(LVCOLUMNW));
    if (!block.Write(&column, sizeof column))
        return L"<no remote write>";
    SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(block.address));
    wchar_t text[RemoteTextChars + 1] = {};
    block.Read(text, RemoteTextChars * sizeof(wchar_t), sizeof(LVCOLUMNW));
    return text;
}

bool SetListItemState(HWND list, int item, UINT state, UINT mask)
{
    RemoteBlock block(list, sizeof(LVITEMW));
    LVITEMW record = {};
    record.state = state;
    // Only bits in the mask change: state 0 with LVIS_SELECTED in the mask deselects, and other
    // bits keep their values.
    record.stateMask = mask;
    return block.address != nullptr && block.Write(&record, sizeof record) &&
           SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(block.address));
}

void SaveScreenshot(const char* name)
{
    std::string folder = ProgramFolder() + "shots\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SaveScreenArea(screen, Wide(folder + name + ".bmp"));
}

std::string DriverFolder(const char* printerName)
{
    HANDLE printer = nullptr;
    if (!OpenPrinterA(const_cast<char*>(printerName), &printer, nullptr))
        return std::string();
    UniquePrinter owner(printer);
    DWORD needed = 0;
    // This call is meant to fail; it only reports how many bytes the driver record and its strings
    // need.
    GetPrinterDriverA(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> data(needed ? needed : 1);
    std::string folder;
    if (needed != 0 && GetPrinterDriverA(printer, nullptr, 2, data.data(), needed, &needed)) {
        folder = reinterpret_cast<DRIVER_INFO_2A*>(data.data())->pDriverPath;
        // Keeps everything up to the last backslash: "C:\drv\X.dll" has it at 6 and is cut to 7
        // characters, "C:\drv\". Without a backslash, npos + 1 is 0 and the folder becomes empty.
        folder.resize(folder.rfind('\\') + 1);
    }
    return folder;
}

std::string PrepareWholeKit(const char* name, const std::string& kitFolder)
{
    // The test variants of the analyzer, which writes the menu dump
    // (KR905_TEST_MENU_DUMP), and of the port library, whose open can be slowed down
    // (KR905_TEST_PC_OPEN_DELAY_MS).
    std::string analyzer = kitFolder + "test_switches\\KR905AN.dll", catalogue = kitFolder + "KR905DI.dll",
                port = kitFolder + "test_switches\\KR905PC.dll";
    // The choice holds bare pointers into the three strings above, which must therefore live until
    // PrepareKit returns. `kitFolder` needs its trailing backslash, as the names are joined on
    // directly.
    KitChoice choice;
    choice.analyzer = analyzer.c_str();
    choice.catalogue = catalogue.c_str();
    choice.port = port.c_str();
    choice.resources = "";
    return PrepareKit(name, choice);
}

RECT ClientRectOfControl(HWND window, int id)
{
    RECT rect = {};
    GetWindowRect(GetDlgItem(window, id), &rect);
    // Converts two points, the rectangle's corners, from screen coordinates to those of the
    // window's client area.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::wstring WaitForFirstStatus(HWND list, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    do {
        std::wstring line = ListItemCount(list) > 0 ? ListItemText(list, 0) : std::wstring();
        // Compares only the start, so the waiting line counts as waiting even with more text after
        // it.
        if (!line.empty() && line.compare(0, wcslen(kWaiting), kWaiting) != 0)
            return line;
        Sleep(100);
    } while (GetTickCount() - start < timeoutMs);
    return std::wstring();
}

std::wstring WaitForFirstLine(HWND list, const wchar_t* text, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    std::wstring line;
    do {
        // Read anew each pass, so after a time-out the caller gets the latest first line, or ""
        // for an empty list, and must compare it again itself.
        line = ListItemCount(list) > 0 ? ListItemText(list, 0) : std::wstring();
        if (line.compare(0, wcslen(text), text) == 0)
            break;
        Sleep(100);
    } while (GetTickCount() - start < timeoutMs);
    return line;
}

bool ReadMenuDump(const std::string& path, MenuDump* dump)
{
    std::string text = ReadWholeFile(path);
    // The closing "end" line shows that the analyzer has finished writing; a half-written file
    // counts as no dump and leaves `dump` untouched.
    if (text.compare(0, 5, "dump\t") != 0 || text.find("\nend\n") == std::string::npos)
        return false;
    *dump = MenuDump{};
    dump->number = static_cast<unsigned>(strtoul(text.c_str() + 5, nullptr, 10));
    size_t start = text.find('\n') + 1;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (line == "end")
            break;
        char where[16] = {};
        MenuItemDump item;
        int used = 0;
        // The %n is not counted among the seven fields; it stores where the text begins. For
        // "bar", 0, 2, 40, 0, 0, -1 and "Open", separated by tabs, that is offset 18. State and
        // type are hexadecimal. After a malformed line `dump` keeps the items read before it.
        if (sscanf(line.c_str(), "%15[^\t]\t%d\t%d\t%u\t%x\t%x\t%d\t%n", where, &item.popup, &item.index, &item.id,
                   &item.state, &item.type, &item.subItems, &used) < 7)
            return false;
        item.where = where;
        item.text = Wide(line.substr(static_cast<size_t>(used)));
        dump->items.push_back(item);
    }
    return true;
}

bool WaitForMenuDump(const std::string& path, unsigned after, DWORD timeoutMs, MenuDump* dump)
{
    DWORD start = GetTickCount();
    do {
        // With `after` set to the last number seen, say 3, the old dump still in the file is
        // passed over until number 4 appears. On a time-out `dump` may hold that older one.
        if (ReadMenuDump(path, dump) && dump->number > after)
            return true;
        Sleep(50);
    } while (GetTickCount() - start < timeoutMs);
    return false;
}

const MenuItemDump* FindMenuCommand(const MenuDump& dump, UINT id)
{
    // Entries that open a sub-menu are skipped, as are the bar's own items. The result points into
    // `dump` and is valid only while its items stay unchanged.
    for (const MenuItemDump& item : dump.items)
        if (item.where == "bar" && item.popup >= 0 && item.id == id && item.subItems < 0)
            return &item;
    return nullptr;
}

bool TrayIconPresent(HWND owner)
{
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = 129;
    data.uFlags = 0;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

const wchar_t kDisplayChoicesKey[] = L"Software\\KR905\\Status Monitor\\Display Choices";
const wchar_t kWindowRectanglesKey[] = L"Software\\KR905\\Status Monitor\\Window Rectangles";

bool WriteMonitorSetting(const wchar_t* printer, const wchar_t* keyPath, const void* data, DWORD size)
{
    UniqueKey key;
    // The key is created when missing, and the value carries the printer's name, so one key serves
    // several printers.
    return RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) ==
               ERROR_SUCCESS &&
           RegSetValueExW(key.get(), printer, 0, REG_BINARY, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool ReadMonitorSetting(const wchar_t* printer, const wchar_t* keyPath, void* data, DWORD size)
{
    // Goes in as the buffer's size and comes back as the stored size. When 12 bytes are asked for,
    // a 16-byte value fails the call, while an 8-byte one is read into `data` and then refused by
    // the comparison.
    DWORD got = size;
    return RegGetValueW(HKEY_CURRENT_USER, keyPath, printer, RRF_RT_REG_BINARY, nullptr, data, &got) ==
               ERROR_SUCCESS &&
           got == size;
}

void ForgetMonitorSettings(const wchar_t* printer)
{
    for (const wchar_t* keyPath : {kDisplayChoicesKey, kWindowRectanglesKey}) {
        UniqueKey key;
        // Opens without creating, so forgetting a printer that has no settings leaves no empty key
        // behind; a missing key or value is no error.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
            RegDeleteValueW(key.get(), printer);
    }
}
