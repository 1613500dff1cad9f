// Launch and single instance: command line, printer checks, driver libraries, the
// per-printer mutex, the hand-over to a running monitor, the mailslot and the main
// dialog.
#include "launch.h"

#include <cstring>
#include <string>

#include "catalog_text.h"
#include "command_line.h"
#include "driver_libraries.h"
#include "kernel_object_names.h"
#include "main_title.h"
#include "main_window.h"
#include "menus.h"
#include "monitor_context.h"
#include "poll_worker.h"
#include "unique_owners.h"
#include "user_owned_mutex.h"

namespace {

// The UTF-16 form of an 8-bit string in the system code page, one character per
// byte at most; false when the code page cannot convert it.
bool WidenAnsi(const std::string& text, std::wstring* wide)
{
    wide->assign(text.size(), L'\0');
    if (text.empty())
        return true;
    int length = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.data(), static_cast<int>(text.size()), wide->data(),
                                     static_cast<int>(text.size()));
    if (length == 0)
        return false;
    wide->resize(static_cast<size_t>(length));
    return true;
}

std::u16string_view AsU16(const std::wstring& text)
{
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// A later start: tell the running monitor's window (found by its title) who started.
int HandOver()
{
    std::wstring title;
    if (!FormMainTitle(&title))
        return 1;  // no window can be found without the title; the monitor runs all the same
    HWND window = FindWindowW(nullptr, title.c_str());
    if (window != nullptr)
        PostMessageW(window, MsgSecondStart, gMonitor.startedByUser, 0);
    return 1;
}

// What a monitor that ran its window ends with.
constexpr int NormalClose = 1;

void UnloadPortLibrary()
{
    gMonitor.portEntries = PortLibraryEntryPoints{};
    gMonitor.portLibrary.reset();
}

}  // namespace

bool ParseCommandLine(const char* commandLine)
{
    CommandLineFields fields;
    if (!SplitCommandLine(commandLine, std::strlen(commandLine), &fields))
        return false;
    gMonitor.startedByUser = fields.startedByUser ? 1 : 0;
    gMonitor.lmolMode = fields.lmolMode ? 1 : 0;
    gMonitor.printerNameA = fields.printerName;
    gMonitor.portNameA = fields.portName;
    return WidenAnsi(fields.printerName, &gMonitor.printerName) && WidenAnsi(fields.portName, &gMonitor.portName);
}

DWORD ReadStartFlag(HANDLE printer)
{
    DWORD type = 0, value = 0, needed = 0;
    DWORD error = GetPrinterDataW(printer, const_cast<wchar_t*>(L"APUI_DWSTMONSTARTFLAG"), &type,
                                  reinterpret_cast<BYTE*>(&value), sizeof value, &needed);
    if (error != ERROR_SUCCESS || needed != sizeof value)
        return 1;
    return value;
}

bool ClassifyWindowsVersion()
{
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)
#endif
    if (!GetVersionExW(&version))
        return false;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (version.dwMajorVersion == 5)
            gMonitor.osKind = version.dwMinorVersion == 0 ? OsKindNt50 : OsKindNt5;
        else if (version.dwMajorVersion == 6)
            gMonitor.osKind = version.dwMinorVersion == 0 ? OsKindNt60 : OsKindNt6;
    }
    return true;
}

HANDLE CreateNotificationMailslot(HWND owner)
{
    std::u16string name = BuildMailslotName(AsU16(gMonitor.printerName), AsU16(gMonitor.portName));
    HANDLE mailslot = CreateMailslotW(reinterpret_cast<const wchar_t*>(name.c_str()), 0,
                                      MAILSLOT_WAIT_FOREVER, nullptr);
    if (mailslot != INVALID_HANDLE_VALUE)
        return mailslot;
    constexpr int LimitBytes = 1024;
    wchar_t text[LimitBytes / 2 + 1] = {};
    GetCatalogText(TextCannotStart, text, LimitBytes);
    MessageBoxW(owner, text, gMonitor.printerName.c_str(), MB_ICONERROR);
    return nullptr;
}

int RunMonitorLaunch(const char* commandLine)
{
    gMonitor = MonitorContext{};
    gMonitor.wakeUpMode.startupChoice = CmdStartupOff;
    gMonitor.wakeUpMode.topmost = 0;
    gMonitor.wakeUpMode.displayMode = CmdWindowMode;

    if (commandLine == nullptr || *commandLine == '\0' || !ParseCommandLine(commandLine))
        return 0;

    {
        UniquePrinter printer;
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
        if (!OpenPrinterW(gMonitor.printerName.data(), printer.put(), &defaults))
            return 0;
        if (ReadStartFlag(printer.get()) != 0)
            return 0;
    }

    if (!BindAnalyzer())
        return 0;
    if (!LoadResourceLibrary())
        return 0;

    // The instance name is visible to every user of the computer: a mutex that
    // another user made first is no monitor of ours, and nothing is handed to it.
    std::u16string instance = BuildInstanceName(AsU16(gMonitor.printerName), AsU16(gMonitor.portName));
    NamedObjectVerdict verdict = NamedObjectUnavailable;
    UniqueHandle mutex(CreateUserOwnedMutex(reinterpret_cast<const wchar_t*>(instance.c_str()), &verdict));
    if (!mutex)
        return 0;
    if (verdict == NamedObjectOurs)
        return HandOver();

    if (!BindPortLibrary())
        return 0;
    ClassifyWindowsVersion();
    gMonitor.mailslot.reset(CreateNotificationMailslot(nullptr));
    if (!gMonitor.mailslot) {
        UnloadPortLibrary();
        return 0;
    }

    DialogBoxParamW(gMonitor.resourceLibrary.get(), MAKEINTRESOURCEW(101), nullptr, MainWindowProc, 0);
    if (PortLibraryInUse()) {
        // A worker that did not stop, or a port read that never returned, still
        // runs inside the port library: it stays loaded, and the process ends here
        // without the teardown (static objects, library detach) that would pull
        // things from under it.
        TerminateProcess(GetCurrentProcess(), NormalClose);
    }
    UnloadPortLibrary();
    return NormalClose;
}
