/*
 * Gathers what Win32 test programs need from the machine: text conversion, child runs with
 * captured output, spooler printers, USB device lookups, thread and GDI counts, and screen images.
 * Most calls are one-shot and hold their handles in owner objects, so early returns release them.
 * Failures come back as false, an empty result, null or -1, and the printer setup also words them
 * through Fail. A child run passes its output through two temporary files, which are read back and
 * deleted once the handles here are closed. The USB search chains interface listing, registry
 * lookups and a subkey search.
 */
#include "test_support.h"

#include <setupapi.h>
#include <tlhelp32.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "utf8_text.h"

namespace {

// InterfaceCarriesPort spells this same GUID as text in its registry path, so the two must change
// together.
const GUID kUsbInterfaceClass = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};

}  // namespace

// ---- programs, paths and arguments ---------------------------------------------

std::string ProgramPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string ProgramFolder()
{
    // Without a backslash rfind gives npos, and npos + 1 is 0, so the folder is "" rather than an
    // error.
    std::string path = ProgramPath();
    return path.substr(0, path.rfind('\\') + 1);
}

std::string WindowsPathOf(const char* path)
{
    std::string out = path;
    // This must come before the slashes are turned, since it looks for a leading '/'. "/tmp/a.exe"
    // becomes "Z:\tmp\a.exe", while the relative "out/a.exe" only becomes "out\a.exe".
    if (!out.empty() && out[0] == '/')
        out = "Z:" + out;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

bool ExpectArguments(int argc, char** argv, const char* usage)
{
    int wanted = 0;
    for (const char* p = usage; *p; p++)
        wanted += *p == '<';
    // argc counts the program itself, so "<a.dll> <b.exe>" wants 2 and needs argc of at least 3.
    // Extra arguments are accepted.
    if (argc > wanted)
        return true;
    std::string program = argc > 0 ? argv[0] : "test";
    printf("usage: %s %s\n", program.substr(program.find_last_of("/\\") + 1).c_str(), usage);
    fflush(stdout);
    return false;
}

std::wstring Wide(const std::string& utf8)
{
    // The length -1 makes the size include the terminator. If the conversion fails the size is 0,
    // and one character is still allocated so that &out[0] is valid; the result is then "".
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], size);
    out.resize(wcslen(out.c_str()));
    return out;
}

std::string Utf8(const wchar_t* text)
{
    return Utf8Of(text);
}

// ---- files and text --------------------------------------------------------------

std::string ReadWholeFile(const std::string& path)
{
    return ReadWholeFile(Wide(path));
}

std::string ReadWholeFile(const std::wstring& path)
{
    std::string text;
    // Sharing all three kinds of access lets a file be read while another process still has it
    // open for writing, as long as that process shares reading.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return text;
    char buffer[4096];
    DWORD count = 0;
    // A successful read of 0 bytes is the end of the file. A read error also ends the loop, and
    // the text gathered so far is returned.
    while (ReadFile(file.get(), buffer, sizeof(buffer), &count, nullptr) && count)
        text.append(buffer, count);
    return text;
}

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    // Room for a space, two digits and the terminator.
    char two[4];
    for (size_t i = 0; i < count; i++) {
        snprintf(two, sizeof(two), i ? " %02x" : "%02x", bytes[i]);
        text += two;
    }
    return text;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool Fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    // The constant false lets a caller report and leave in one statement: return Fail(error, ...).
    return false;
}

bool Fail(std::string* error, const std::string& what, DWORD code)
{
    return Fail(error, what + " failed with error " + std::to_string(code));
}

// ---- running programs ------------------------------------------------------------

UniqueHandle InheritableNul()
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    return UniqueHandle(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr));
}

namespace {

// Creates or empties the file a child writes its output to. The handle is inheritable, but reaches
// only a child created with handle inheritance on.
UniqueHandle InheritableFile(const std::string& path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    return UniqueHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
}

// The caller's environment block with `extra` entries put first (they win).
std::vector<char> EnvironmentWith(const std::vector<std::string>& extra)
{
    // An environment block is a run of NUL-terminated strings closed by one more NUL, hence size()
    // + 1 for each entry and the final push_back.
    std::vector<char> block;
    for (const std::string& entry : extra)
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    char* current = GetEnvironmentStringsA();
    for (const char* p = current; p && *p; p += strlen(p) + 1) {
        std::string entry = p;
        bool replaced = false;
        // Compares names without regard to case, up to and including the '='. "PATH=x" compares 5
        // characters, so it replaces "Path=..." but leaves "PATHEXT=..." alone. An extra entry
        // must contain '=': without it npos + 1 gives a length of 0, which matches every inherited
        // variable.
        for (const std::string& e : extra)
            replaced = replaced || _strnicmp(e.c_str(), p, e.find('=') + 1) == 0;
        if (!replaced)
            block.insert(block.end(), p, p + entry.size() + 1);
    }
    if (current)
        FreeEnvironmentStringsA(current);
    block.push_back('\0');
    return block;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, DWORD limitMs,
                      const std::vector<std::string>& environment)
{
    // The process id keeps apart test programs running at once, and the interlocked counter keeps
    // apart calls and threads within one. Process 1234 gets "kr905_run_1234_1.out" on its first
    // call.
    static LONG serial = 0;
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string stem = std::string(temp) + "kr905_run_" + std::to_string(GetCurrentProcessId()) + "_" +
                       std::to_string(InterlockedIncrement(&serial));
    std::string outPath = stem + ".out", errPath = stem + ".err";
    std::string windowsProgram = WindowsPathOf(program.c_str());
    // The quotes keep spaces inside one argument. Nothing is escaped, so a quote within an
    // argument, or a backslash at its end, changes how the child splits the line.
    std::string line = "\"" + windowsProgram + "\"";
    for (const std::string& argument : arguments)
        line += " \"" + argument + "\"";
    std::wstring wideLine = Wide(line);
    // CreateProcessW may write into the command line, so it gets a terminated, writable copy.
    std::vector<wchar_t> text(wideLine.begin(), wideLine.end());
    text.push_back(L'\0');
    std::vector<char> block = EnvironmentWith(environment);

    ProgramRun run;
    {
        // This scope closes both handles before the files are read and deleted. They are opened
        // without delete sharing, so DeleteFileA would fail while they are open.
        UniqueHandle out = InheritableFile(outPath), err = InheritableFile(errPath);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        PROCESS_INFORMATION process = {};
        // Inheritance must be on (TRUE) for the two output handles to reach the child. A null
        // environment gives it the caller's own; otherwise the block is passed as ANSI text, which
        // is what CreateProcessW expects without CREATE_UNICODE_ENVIRONMENT.
        run.started =
            out && err &&
            CreateProcessW(Wide(windowsProgram).c_str(), text.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                           environment.empty() ? nullptr : block.data(), nullptr, &startup, &process);
        if (run.started) {
            UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
            run.ended = WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0;
            // After a timeout `ended` stays false, which tells this case from a child that itself
            // exits with 255. TerminateProcess only starts the ending, so the second wait gives
            // the exit code time to settle.
            if (!run.ended) {
                TerminateProcess(process.hProcess, 255);
                WaitForSingleObject(process.hProcess, 5000);
            }
            GetExitCodeProcess(process.hProcess, &run.exitCode);
        }
    }
    // Also reached when the start failed; a file that was not created reads as "".
    run.out = ReadWholeFile(outPath);
    run.err = ReadWholeFile(errPath);
    DeleteFileA(outPath.c_str());
    DeleteFileA(errPath.c_str());
    return run;
}

// ---- spooler printers ----------------------------------------------------------

bool AddSpoolerPrinter(const wchar_t* printer, const wchar_t* driver, std::string* error, const wchar_t* port)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::wstring driverFile = Wide(std::string(temp) + "kr905test.drv");
    {
        // Opened with no sharing, so it has to be closed by the end of this scope before the
        // spooler can open it.
        UniqueHandle file(CreateFileW(driverFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        if (!file || !WriteFile(file.get(), "KR905", 5, &written, nullptr))
            return Fail(error, "writing the driver file", GetLastError());
    }
    DRIVER_INFO_3W info = {};
    info.cVersion = 3;
    info.pName = const_cast<wchar_t*>(driver);
    // One file stands in for the driver, its data and its configuration.
    info.pDriverPath = info.pDataFile = info.pConfigFile = const_cast<wchar_t*>(driverFile.c_str());
    // Cleared so that the code tested below comes from this call and not an earlier one.
    SetLastError(ERROR_SUCCESS);
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&info)) &&
        GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED)
        return Fail(error, "AddPrinterDriverW(" + Utf8(driver) + ")", GetLastError());
    PRINTER_INFO_2W p = {};
    p.pPrinterName = const_cast<wchar_t*>(printer);
    p.pPortName = const_cast<wchar_t*>(port);
    p.pDriverName = const_cast<wchar_t*>(driver);
    p.pPrintProcessor = const_cast<wchar_t*>(L"WinPrint");
    p.pDatatype = const_cast<wchar_t*>(L"RAW");
    // The owner closes only the handle when the function returns; the printer itself stays in the
    // spooler.
    UniquePrinter added(AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&p)));
    if (!added && GetLastError() != ERROR_PRINTER_ALREADY_EXISTS)
        return Fail(error, "AddPrinterW(" + Utf8(printer) + ")", GetLastError());
    return true;
}

bool DeleteSpoolerPrinter(const wchar_t* printer, const wchar_t* driver)
{
    // Deleting a printer needs more than the default access, so it is asked for when opening.
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    UniquePrinter handle;
    // A printer that cannot be opened counts as gone, so the result is false only when
    // DeletePrinter itself fails.
    bool deleted = !OpenPrinterW(const_cast<wchar_t*>(printer), handle.put(), &defaults) || DeletePrinter(handle.get());
    // The spooler finishes deleting a printer once its handles are closed, so this must precede
    // the driver's removal. That call's result is ignored because another printer may still use
    // the driver.
    handle.reset();
    DeletePrinterDriverW(nullptr, nullptr, const_cast<wchar_t*>(driver));
    return deleted;
}

// ---- USB printers, processes and windows -----------------------------------------

std::vector<std::string> PresentUsbInterfaces()
{
    std::vector<std::string> paths;
    UniqueDeviceInfoSet set(
        SetupDiGetClassDevsA(&kUsbInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set)
        return paths;
    for (DWORD index = 0;; index++) {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &kUsbInterfaceClass, index, &data))
            break;
        DWORD size = 0;
        // This call is expected to fail: it only fetches the size, which varies with the length of
        // the path.
        SetupDiGetDeviceInterfaceDetailA(set.get(), &data, nullptr, 0, &size, nullptr);
        std::vector<char> block(size + 1);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(block.data());
        // cbSize takes the size of the fixed structure, not of the whole block; any other value
        // makes the call below fail.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA info = {};
        info.cbSize = sizeof(info);
        if (SetupDiGetDeviceInterfaceDetailA(set.get(), &data, detail, size, nullptr, &info))
            paths.push_back(detail->DevicePath);
    }
    return paths;
}

bool ReadMachineString(const std::string& keyPath, const char* name, std::string* value)
{
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    // The first query gets the size only. An empty value of 0 bytes counts as not found, and
    // *value is left untouched whenever the result is false.
    bool found = RegQueryValueExA(key.get(), name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0;
    // Registry strings may be stored without a terminator; the extra zeroed byte supplies one.
    std::vector<char> text(size + 1);
    found = found && RegQueryValueExA(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size) ==
                         ERROR_SUCCESS;
    if (found)
        *value = text.data();
    return found;
}

bool HasSubKey(HKEY parent, const std::string& path, const std::string& name, int depth)
{
    UniqueKey key;
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    bool found = false;
    for (DWORD index = 0; !found; index++) {
        char child[256] = {};
        // RegEnumKeyExA overwrites the length with that of the name found, so it is set again for
        // each child. 255 characters is the longest key name, and the buffer has one more for the
        // terminator.
        DWORD length = 255;
        LONG status = RegEnumKeyExA(key.get(), index, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        // An entry that cannot be read is passed over, and the search goes on with the next index.
        if (status != ERROR_SUCCESS || !child[0])
            continue;
        // The match is exact and minds case. With depth 2 each child is compared first and then
        // its own children; with depth 1 there is no descent.
        found = name == child || (depth > 1 && HasSubKey(key.get(), child, name, depth - 1));
    }
    return found;
}

bool InterfaceCarriesPort(std::string path, const std::string& portName)
{
    for (char& c : path)
        if (c == '\\')
            c = '#';
    std::string interfaceKey =
        "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{a5dcbf10-6530-11d2-901f-00c04fb951ed}\\" + path;
    std::string instance, prefix;
    // Each step needs the text the one before it read, and && stops at the first that is missing.
    // With prefix "6&1a" and port "USB001" the key sought is "6&1a&USB001", either directly under
    // USBPRINT or one level below.
    return ReadMachineString(interfaceKey, "DeviceInstance", &instance) &&
           ReadMachineString("SYSTEM\\CurrentControlSet\\Enum\\" + instance, "ParentIdPrefix", &prefix) &&
           HasSubKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USBPRINT", prefix + "&" + portName, 2);
}

std::string FindUsbInterfaceOfPort(const std::string& portName)
{
    for (const std::string& path : PresentUsbInterfaces())
        if (InterfaceCarriesPort(path, portName))
            return path;
    return "";
}

DWORD CountProcessThreads(DWORD processId)
{
    // A thread snapshot covers the whole system whatever process id it is given, so the loop
    // filters by owner.
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        return 0;
    DWORD count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        count += entry.th32OwnerProcessID == processId;
    return count;
}

namespace {

// Copies what the screen shows in `rect` into `pixels`, in the format `info` asks for.
bool ReadScreenBits(const RECT& rect, BITMAPINFOHEADER& info, void* pixels)
{
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    // Declared before the memory DC and the bitmap, so it runs after both are destroyed, and on
    // the early return too.
    auto releaseScreen = ScopeExit([screen] { ReleaseDC(nullptr, screen); });
    UniqueMemoryDc memory(CreateCompatibleDC(screen));
    UniqueGdiObject bitmap(CreateCompatibleBitmap(screen, width, height));
    if (!memory || !bitmap)
        return false;
    HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a DC, and a selected bitmap could
    // not be deleted afterwards.
    SelectObject(memory.get(), old);
    // Only a full set of rows counts as success. `pixels` must have room for all of them in the
    // format of `info`.
    return GetDIBits(memory.get(), static_cast<HBITMAP>(bitmap.get()), 0, static_cast<UINT>(height), pixels,
                     reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == height;
}

}  // namespace

std::vector<uint32_t> ScreenPixels(const RECT& rect)
{
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = -height;  // rows from the top
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    // Rows of 32-bit pixels are already multiples of 4 bytes, so no padding is needed and pixel
    // (x, y) is at y * width + x.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!ReadScreenBits(rect, info, pixels.data()))
        return {};
    // The top byte of a 32-bit BI_RGB pixel carries no defined value; clearing it lets callers
    // compare colours directly.
    for (uint32_t& pixel : pixels)
        pixel &= 0xFFFFFF;
    return pixels;
}

bool SaveScreenArea(const RECT& rect, const std::wstring& path)
{
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    // A positive height asks for rows from the bottom up, the usual order in a BMP file, so the
    // pixels can be written as they come.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 + 3 = 18, rounded down
    // to 16, and a width of 4 stays at 12.
    DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<BYTE> pixels(static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
    if (!ReadScreenBits(rect, info, pixels.data()))
        return false;

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    // Created only after the capture worked, so a failed capture leaves an existing file as it
    // was.
    UniqueHandle out(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!out)
        return false;
    DWORD written = 0;
    return WriteFile(out.get(), &file, sizeof(file), &written, nullptr) &&
           WriteFile(out.get(), &info, sizeof(info), &written, nullptr) &&
           WriteFile(out.get(), pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
}

HWND WaitForOwnDialog(DWORD timeoutMs)
{
    // Visible: a dialog is shown only once its WM_INITDIALOG has filled it in.
    for (DWORD waited = 0;; waited += 50) {
        // Every process's dialogs share this class, so the search steps on from the last one found
        // until the process id matches.
        for (HWND dialog = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); dialog;
             dialog = FindWindowExW(nullptr, dialog, L"#32770", nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(dialog, &pid);
            if (pid == GetCurrentProcessId() && IsWindowVisible(dialog))
                return dialog;
        }
        // Tested after the search, so a timeout of 0 still looks once. With 120 it looks at 0, 50,
        // 100 and 150 ms and then gives up.
        if (waited >= timeoutMs)
            return nullptr;
        Sleep(50);
    }
}

bool SaveWindowImage(HWND window, const std::wstring& path)
{
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return false;
    // Makes the window paint any pending area first. The image is taken from the screen, so a
    // window lying over this one appears in it.
    UpdateWindow(window);
    return SaveScreenArea(rect, path);
}

// Windows answers GetGuiResources for another process; Wine does not. Wine keeps
// each process's GDI handles in a table of its own: one private block of 65536
// entries of 24 bytes (object 8, owner 4, unique 2, type 1, flags 1, user pointer 8)
// whose first 32 entries stay unused and whose entry 32 is the first stock object;
// a free entry has type 0. Wine 8 does not publish the table's address in the
// 32-bit PEB, so it is found by its size and shape.
long CountGdiObjects(DWORD pid)
{
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process)
        return -1;
    // A zero is ambiguous, no objects or no answer, so it leads to the table search rather than
    // being returned.
    DWORD objects = GetGuiResources(process.get(), GR_GDIOBJECTS);
    if (objects != 0)
        return static_cast<long>(objects);

    // The type follows the object, owner and unique fields: 8 + 4 + 2 = 14. The whole table is 24
    // * 65536 = 1572864 bytes.
    const size_t entrySize = 24, entries = 0x10000, firstUsed = 32, typeOffset = 14;
    std::vector<BYTE> table(entrySize * entries);
    MEMORY_BASIC_INFORMATION region = {};
    const BYTE* address = nullptr;
    while (VirtualQueryEx(process.get(), address, &region, sizeof(region)) == sizeof(region)) {
        // These cheap tests come first, so that only a region of exactly the table's size,
        // standing as an allocation of its own, is copied over.
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE && region.RegionSize == table.size() &&
            region.AllocationBase == region.BaseAddress) {
            SIZE_T read = 0;
            // The size alone could match by chance. The first 32 * 24 = 768 bytes must also be
            // zero, and the type of entry 32, at offset 782, must not be.
            if (ReadProcessMemory(process.get(), region.BaseAddress, table.data(), table.size(), &read) &&
                read == table.size() && table[firstUsed * entrySize + typeOffset] != 0 &&
                std::all_of(table.begin(), table.begin() + firstUsed * entrySize, [](BYTE b) { return b == 0; })) {
                long used = 0;
                for (size_t i = 0; i < entries; i++)
                    used += table[i * entrySize + typeOffset] != 0;
                return used;
            }
        }
        const BYTE* next = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize;
        // Stops if the address wraps at the top of the address space, where the walk would
        // otherwise start over.
        if (next <= address)
            break;
        address = next;
    }
    return -1;
}
