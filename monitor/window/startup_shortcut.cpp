// The Startup-folder shortcut of the monitor: its path, presence, creation and
// removal.
#include "startup_shortcut.h"

#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "catalog_text.h"
#include "catalogue_pattern.h"
#include "menus.h"
#include "monitor_context.h"
#include "shortcut_name.h"
#include "unique_owners.h"
#include "window_internal.h"

namespace {

constexpr size_t LongestPath = 259;  // characters; MAX_PATH with its terminator

// The parts of the shortcut path: the Startup folder, what stands between it and
// the name, and the name taken from the printer.
struct ShortcutParts {
    wchar_t folder[MAX_PATH + 1];
    const wchar_t* server;  // connection: the server's name after its first backslash
    const wchar_t* name;    // the printer name, or its part after the last backslash
    DWORD sizeBytes;
    bool noQueueName;       // a connection whose printer name holds no backslash
};

// Reads the printer and the Startup folder and computes the path's size; `info`
// keeps the printer's data alive while the parts point into it.
bool ReadShortcutParts(HWND window, ShortcutParts& parts, UniqueLocal& info)
{
    UniquePrinter printer;
    if (!ReadPrinterData(printer, info))
        return false;
    if (!SHGetSpecialFolderPathW(window, parts.folder, CSIDL_STARTUP, TRUE))
        return false;
    const PRINTER_INFO_2W* data = LocalAs<const PRINTER_INFO_2W>(info);
    size_t folder = lstrlenW(parts.folder);
    if (data->pServerName == nullptr) {
        parts.server = nullptr;
        parts.name = gMonitor.printerName.c_str();
        parts.sizeBytes = static_cast<DWORD>((folder + gMonitor.printerName.size() + 1) * 2 + 10);
        return true;
    }
    // A connection: "\server_queue.lnk". A printer name without a backslash gives no
    // queue name, so no usable path.
    const wchar_t* printerName = data->pPrinterName != nullptr ? data->pPrinterName : L"";
    wchar_t* lastSlash = wcsrchr(const_cast<wchar_t*>(printerName), L'\\');
    if (lastSlash == nullptr || data->pServerName[0] == 0) {
        parts.noQueueName = true;
        return false;
    }
    parts.server = data->pServerName + 1;
    parts.name = lastSlash + 1;
    parts.sizeBytes = static_cast<DWORD>((folder + lstrlenW(printerName)) * 2 + 10);
    return true;
}

// The shortcut path in a new block, or an empty owner; `nameLength` receives the
// length of the printer's part of it.
UniqueLocal ShortcutPath(HWND window, size_t* nameLength)
{
    DWORD size = GetStartupShortcutPath(window, nullptr, 0);
    if (size == 0)
        return UniqueLocal();
    UniqueLocal path = AllocateZeroed(size);
    if (!path || GetStartupShortcutPath(window, LocalAs<wchar_t>(path), size) == 0)
        return UniqueLocal();
    if (nameLength != nullptr) {
        ShortcutParts parts = {};
        UniqueLocal info;
        *nameLength = ReadShortcutParts(window, parts, info) ? lstrlenW(parts.name) : 0;
    }
    return path;
}

void MarkStartupChoice(HWND window, DWORD choice)
{
    CheckMenuRadioItem(GetMenu(window), CmdStartupOff, CmdStartupOn, choice, MF_BYCOMMAND);
    gMonitor.wakeUpMode.startupChoice = choice;
}

}  // namespace

DWORD GetStartupShortcutPath(HWND window, wchar_t* buffer, DWORD bufferBytes)
{
    ShortcutParts parts = {};
    UniqueLocal info;
    if (!ReadShortcutParts(window, parts, info))
        return 0;
    if (buffer == nullptr || bufferBytes < parts.sizeBytes)
        return parts.sizeBytes;
    size_t capacity = bufferBytes / sizeof(wchar_t);
    buffer[0] = 0;
    auto append = [&](const wchar_t* text) {
        size_t used = lstrlenW(buffer);
        if (used + 1 < capacity)
            lstrcpynW(buffer + used, text, static_cast<int>(capacity - used));
    };
    // The names from the printer become one file name: none of their characters may
    // lead out of the Startup folder or into a stream. Same length, so the size holds.
    auto appendFileName = [&](const wchar_t* name) {
        std::u16string fileName = ShortcutFileName(reinterpret_cast<const char16_t*>(name));
        append(reinterpret_cast<const wchar_t*>(fileName.c_str()));
    };
    append(parts.folder);
    if (parts.server == nullptr) {
        append(L"\\");
    } else {
        // "\server_": the separator always ours, the server's name a file name.
        append(L"\\");
        appendFileName(parts.server[0] == L'\\' ? parts.server + 1 : parts.server);
        append(L"_");
    }
    appendFileName(parts.name);
    append(L".lnk");
    return parts.sizeBytes;
}

ShortcutPresence StartupShortcutExists(HWND window)
{
    UniqueLocal path = ShortcutPath(window, nullptr);
    if (!path) {
        // A connection without a queue name can have no shortcut: none is there, and
        // the monitor still starts.
        ShortcutParts parts = {};
        UniqueLocal info;
        ReadShortcutParts(window, parts, info);
        return parts.noQueueName ? ShortcutAbsent : ShortcutUnusable;
    }
    if (static_cast<size_t>(lstrlenW(LocalAs<wchar_t>(path))) > LongestPath)
        return ShortcutPathTooLong;
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW(LocalAs<wchar_t>(path), &found);
    if (search == INVALID_HANDLE_VALUE)
        return ShortcutAbsent;
    FindClose(search);
    return ShortcutPresent;
}

HRESULT CreateShortcut(const wchar_t* target, const wchar_t* shortcutPath,
                       const wchar_t* description, const wchar_t* arguments)
{
    HRESULT initialized = CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, reinterpret_cast<void**>(&link));
    if (SUCCEEDED(result)) {
        link->SetPath(target);
        link->SetDescription(description != nullptr ? description : L"");
        link->SetArguments(arguments);
        IPersistFile* file = nullptr;
        result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (SUCCEEDED(result)) {
            result = file->Save(shortcutPath, TRUE);
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(initialized))
        CoUninitialize();
    return result;
}

void CommandStartupOn(HWND window)
{
    wchar_t program[512 + 1] = {};
    GetModuleFileNameW(nullptr, program, 512);
    size_t nameLength = 0;
    UniqueLocal path = ShortcutPath(window, &nameLength);
    if (!path)
        return;
    size_t pathLength = lstrlenW(LocalAs<wchar_t>(path));
    if (pathLength > LongestPath) {
        // The longest printer name that would still fit.
        wchar_t pattern[2000 / 2 + 1] = {};
        GetCatalogText(4848, pattern, 2000);
        uint32_t fits = static_cast<uint32_t>(static_cast<int32_t>(LongestPath) -
                                              static_cast<int32_t>(pathLength - nameLength));
        wchar_t text[1024];
        FormatPattern(pattern, &fits, 1, text, ARRAYSIZE(text));
        MessageBoxW(gMonitor.mainWindow, text, gMonitor.printerName.c_str(), MB_OK);
        return;
    }
    HRESULT initialized = CoInitialize(nullptr);
    if (FAILED(initialized))
        return;
    std::wstring arguments = gMonitor.printerName + L";" + gMonitor.portName + L";drex;";
    HRESULT created = CreateShortcut(program, LocalAs<wchar_t>(path), nullptr, arguments.c_str());
    CoUninitialize();
    if (created == S_OK)
        MarkStartupChoice(window, CmdStartupOn);
}

void CommandStartupOff(HWND window)
{
    UniqueLocal path = ShortcutPath(window, nullptr);
    if (!path || static_cast<size_t>(lstrlenW(LocalAs<wchar_t>(path))) > LongestPath)
        return;
    if (DeleteFileW(LocalAs<wchar_t>(path)) || GetLastError() == ERROR_FILE_NOT_FOUND)
        MarkStartupChoice(window, CmdStartupOff);
}
