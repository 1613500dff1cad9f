// The start-at-logon shortcut against the real spooler and shell: a local printer
// gets "<name>.lnk" in the Startup folder with the monitor's own path as target and
// "<printer>;<port>;drex;" as arguments (read back through IShellLinkW); removing
// it clears the choice, also when the file is already gone; a name that makes the
// path 260 characters or longer creates nothing and explains why in a message box;
// a name with characters a file name cannot hold still gives a shortcut inside the
// Startup folder.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "bench_spooler.h"
#include "main_like_window.h"
#include "menus.h"
#include "monitor_context.h"
#include "startup_shortcut.h"
#include "win32_test.h"

namespace {

HWND gWindow;

std::wstring StartupFolder()
{
    wchar_t folder[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, folder, CSIDL_STARTUP, TRUE);
    return folder;
}

bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Reads a shortcut's target and arguments back through the shell.
bool ReadShortcut(const std::wstring& path, std::wstring* target, std::wstring* arguments)
{
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* file = nullptr;
    bool read = false;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            wchar_t text[1024] = {};
            read = SUCCEEDED(link->GetPath(text, 1024, nullptr, 0));
            *target = text;
            text[0] = 0;
            read = read && SUCCEEDED(link->GetArguments(text, 1024));
            *arguments = text;
        }
        file->Release();
    }
    link->Release();
    return read;
}

bool UsePrinter(const std::wstring& name)
{
    std::string error;
    BenchSpoolerPrinter printer;
    printer.name = name;
    printer.port = L"LPT1:";
    printer.driver = L"KR905 shortcut test driver";
    bool added = AddBenchSpoolerPrinter(printer, &error);
    ok(added, "printer '%ls' not defined: %s", name.c_str(), error.c_str());
    gMonitor.printerName = name;
    return added;
}

bool ChoiceMarked(UINT id)
{
    return (GetMenuState(GetMenu(gWindow), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

void TestCreateAndRemove()
{
    if (!UsePrinter(L"KR905 Shortcut"))
        return;
    std::wstring path = StartupFolder() + L"\\KR905 Shortcut.lnk";
    DeleteFileW(path.c_str());
    ok(StartupShortcutExists(gWindow) == ShortcutAbsent, "a shortcut counts as present");

    CommandStartupOn(gWindow);
    ok(FileExists(path), "no shortcut at %ls", path.c_str());
    ok(gMonitor.wakeUpMode.startupChoice == CmdStartupOn && ChoiceMarked(CmdStartupOn),
       "the choice does not follow the new shortcut");
    std::wstring target, arguments;
    ok(ReadShortcut(path, &target, &arguments), "the shortcut cannot be read back");
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    ok(lstrcmpiW(target.c_str(), program) == 0, "target '%ls'", target.c_str());
    ok(arguments == L"KR905 Shortcut;USB001;drex;", "arguments '%ls'", arguments.c_str());
    ok(StartupShortcutExists(gWindow) == ShortcutPresent, "the shortcut is not found");

    CommandStartupOff(gWindow);
    ok(!FileExists(path), "the shortcut is still there");
    ok(gMonitor.wakeUpMode.startupChoice == CmdStartupOff && ChoiceMarked(CmdStartupOff),
       "the choice does not follow the removal");

    // Removing an absent file still clears the choice.
    CheckMenuRadioItem(GetMenu(gWindow), CmdStartupOff, CmdStartupOn, CmdStartupOn, MF_BYCOMMAND);
    gMonitor.wakeUpMode.startupChoice = CmdStartupOn;
    CommandStartupOff(gWindow);
    ok(gMonitor.wakeUpMode.startupChoice == CmdStartupOff && ChoiceMarked(CmdStartupOff),
       "removing an absent shortcut left the choice");
    std::string error;
    RemoveBenchSpoolerPrinter(L"KR905 Shortcut", &error);
}

// Printer names with characters a file name cannot hold: the shortcut still lands
// in the Startup folder itself, under the name with those characters as '_'.
void TestNamesOutOfTheFolder()
{
    const struct {
        const wchar_t* printer;
        const wchar_t* file;
    } cases[] = {
        // A printer name holds no backslash (the spooler's separator); "../" and a
        // drive colon would still lead the link out of the folder or into a stream.
        {L"KR905 ../x:y", L"KR905 .._x_y.lnk"},
        {L"KR905 a*b?c<d>e|f\"g/h", L"KR905 a_b_c_d_e_f_g_h.lnk"},
    };
    for (const auto& c : cases) {
        if (!UsePrinter(c.printer))
            continue;
        std::wstring path = StartupFolder() + L"\\" + c.file;
        DeleteFileW(path.c_str());
        CommandStartupOn(gWindow);
        ok(FileExists(path), "'%ls': no shortcut at %ls", c.printer, path.c_str());
        ok(gMonitor.wakeUpMode.startupChoice == CmdStartupOn, "'%ls': the choice did not follow", c.printer);
        ok(StartupShortcutExists(gWindow) == ShortcutPresent, "'%ls': the shortcut is not found", c.printer);
        std::wstring target, arguments;
        ok(ReadShortcut(path, &target, &arguments) && arguments == std::wstring(c.printer) + L";USB001;drex;",
           "'%ls': arguments '%ls'", c.printer, arguments.c_str());
        CommandStartupOff(gWindow);
        ok(!FileExists(path), "'%ls': the shortcut is still there", c.printer);
        ok(gMonitor.wakeUpMode.startupChoice == CmdStartupOff, "'%ls': the removal left the choice", c.printer);
        std::string error;
        ok(RemoveBenchSpoolerPrinter(c.printer, &error), "'%ls': the printer stays: %s", c.printer,
           error.c_str());
    }
}

// Answers the message box of a too-long path and reports that it came.
DWORD WINAPI AnswerMessageBox(void* seen)
{
    for (int i = 0; i < 100; ++i) {
        HWND box = FindWindowW(L"#32770", nullptr);
        if (box != nullptr && GetWindowThreadProcessId(box, nullptr) != GetCurrentThreadId()) {
            *static_cast<volatile LONG*>(seen) = 1;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return 0;
        }
        Sleep(50);
    }
    return 0;
}

void TestPathTooLong()
{
    // Folder + "\" + name + ".lnk" of 260 characters or more.
    size_t folder = StartupFolder().size();
    std::wstring name = L"KR905 ";
    name.append(260 - folder - 5 - name.size(), L'x');
    if (!UsePrinter(name))
        return;
    std::wstring path = StartupFolder() + L"\\" + name + L".lnk";
    ok(StartupShortcutExists(gWindow) == ShortcutPathTooLong, "a 260-character path is usable");
    gMonitor.wakeUpMode.startupChoice = CmdStartupOff;
    volatile LONG seen = 0;
    HANDLE answer = CreateThread(nullptr, 0, AnswerMessageBox, const_cast<LONG*>(&seen), 0, nullptr);
    CommandStartupOn(gWindow);
    WaitForSingleObject(answer, 10000);
    CloseHandle(answer);
    ok(seen == 1, "no message box for a path that is too long");
    ok(!FileExists(path), "a shortcut was written");
    ok(gMonitor.wakeUpMode.startupChoice == CmdStartupOff, "the choice changed");
    std::string error;
    RemoveBenchSpoolerPrinter(name, &error);
}

}  // namespace

void RunShortcutTests()
{
    CoInitialize(nullptr);
    gMonitor = MonitorContext{};
    gWindow = CreateMainLikeWindow(nullptr);
    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, CmdStartupOff, L"off");
    AppendMenuW(popup, MF_STRING, CmdStartupOn, L"on");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), L"start");
    SetMenu(gWindow, bar);
    gMonitor.mainWindow = gWindow;
    gMonitor.portName = L"USB001";
    win32_test::run("shortcut_create_remove", TestCreateAndRemove);
    win32_test::run("shortcut_names_out_of_the_folder", TestNamesOutOfTheFolder);
    win32_test::run("shortcut_path_too_long", TestPathTooLong);
    DestroyWindow(gWindow);
    gMonitor = MonitorContext{};
    CoUninitialize();
}
