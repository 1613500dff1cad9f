/*
 * Gives Win32 test programs their argument check, a walk from a printer port to its USB interface
 * through device setup and the registry, thread and GDI counts for a process, and screen captures.
 * The port search lists the present interfaces and follows registry keys for each, with one string
 * reader and one recursive subkey search doing the lookups. The captures share one screen reader,
 * whose callers choose the pixel format and size the buffer to match. Failures come back as false,
 * an empty result, null, 0 or -1, and no check is recorded here.
 */
#include "test_support.h"

#include <setupapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The same GUID is spelled as text in the DeviceClasses key that InterfaceCarriesPort builds; the
// two must stay equal, or listed interfaces would not be found in the registry.
const GUID kUsbInterfaceClass = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};

}  // namespace

// ---- arguments -------------------------------------------------------------------

bool ExpectArguments(int argc, char** argv, const char* usage)
{
    int wanted = 0;
    for (const char* p = usage; *p; p++)
        wanted += *p == '<';
    // argv[0] counts too, so "<a.dll> <b.exe>" wants 2 and passes from argc 3 on; extra arguments
    // are accepted.
    if (argc > wanted)
        return true;
    std::string program = argc > 0 ? argv[0] : "test";
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // printed.
    printf("usage: %s %s\n", program.substr(program.find_last_of("/\\") + 1).c_str(), usage);
    fflush(stdout);
    return false;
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
        // This call has no buffer and is there only to fetch the needed size; its failure is
        // expected.
        SetupDiGetDeviceInterfaceDetailA(set.get(), &data, nullptr, 0, &size, nullptr);
        std::vector<char> block(size + 1);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(block.data());
        // cbSize takes the size of the fixed structure, not of the block allocated; device setup
        // rejects other values.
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
    bool found = RegQueryValueExA(key.get(), name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0;
    // The extra zeroed byte ends the text even when the value was stored without a terminator,
    // which the registry permits.
    std::vector<char> text(size + 1);
    found = found && RegQueryValueExA(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size) ==
                         ERROR_SUCCESS;
    if (found)
        *value = text.data();
    return found;
}

// The comparison is exact, including case. Depth 1 looks at direct children only; depth 2 also
// opens each child and looks at its children. A key that cannot be opened counts as not holding
// the name.
bool HasSubKey(HKEY parent, const std::string& path, const std::string& name, int depth)
{
    UniqueKey key;
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    bool found = false;
    for (DWORD index = 0; !found; index++) {
        char child[256] = {};
        // RegEnumKeyExA overwrites the length with that of the name found, so it is set again for
        // each index.
        DWORD length = 255;
        LONG status = RegEnumKeyExA(key.get(), index, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || !child[0])
            continue;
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
    // The order matters, as each lookup supplies the next one's key. With prefix "7&1a&0" and port
    // "USB001" the search is for "7&1a&0&USB001", and depth 2 reaches it below the device key
    // under USBPRINT.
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
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // comparison in the loop.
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
    auto releaseScreen = ScopeExit([screen] { ReleaseDC(nullptr, screen); });
    UniqueMemoryDc memory(CreateCompatibleDC(screen));
    UniqueGdiObject bitmap(CreateCompatibleBitmap(screen, width, height));
    if (!memory || !bitmap)
        return false;
    HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GetDIBits requires a bitmap that is not selected into a device context, so the old one goes
    // back first.
    SelectObject(memory.get(), old);
    // The result is the number of rows copied, and anything but the full height is a failure. The
    // height passed is positive even when biHeight is negative for top-down rows.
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
    // At 32 bits a row needs no padding, so pixel (x, y) is at y * width + x.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!ReadScreenBits(rect, info, pixels.data()))
        return {};
    // The top byte of a BI_RGB pixel has no defined meaning; clearing it lets pixels be compared
    // as plain colours.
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
    // A positive height means rows from the bottom up, the usual order in a BMP file.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
    DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<BYTE> pixels(static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
    if (!ReadScreenBits(rect, info, pixels.data()))
        return false;

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    UniqueHandle out(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!out)
        return false;
    DWORD written = 0;
    return WriteFile(out.get(), &file, sizeof(file), &written, nullptr) &&
           WriteFile(out.get(), &info, sizeof(info), &written, nullptr) &&
           WriteFile(out.get(), pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
}

// Searches before it checks the time, so a timeout of 0 still looks once. With 120 it looks at 0,
// 50, 100 and 150 ms of sleep, then gives up.
HWND WaitForOwnDialog(DWORD timeoutMs)
{
    // Visible: a dialog is shown only once its WM_INITDIALOG has filled it in.
    for (DWORD waited = 0;; waited += 50) {
        for (HWND dialog = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); dialog;
             dialog = FindWindowExW(nullptr, dialog, L"#32770", nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(dialog, &pid);
            if (pid == GetCurrentProcessId() && IsWindowVisible(dialog))
                return dialog;
        }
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
    // Has a pending repaint done before the copy. The pixels come from the screen, so a window
    // lying on top appears in the image.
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
    // A count of 0 is taken as no answer and leads to the table scan below.
    DWORD objects = GetGuiResources(process.get(), GR_GDIOBJECTS);
    if (objects != 0)
        return static_cast<long>(objects);

    // The type byte follows object, owner and unique: 8 + 4 + 2 = 14. The table is 24 * 65536 =
    // 1572864 bytes, the exact region size looked for.
    const size_t entrySize = 24, entries = 0x10000, firstUsed = 32, typeOffset = 14;
    std::vector<BYTE> table(entrySize * entries);
    MEMORY_BASIC_INFORMATION region = {};
    const BYTE* address = nullptr;
    while (VirtualQueryEx(process.get(), address, &region, sizeof(region)) == sizeof(region)) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE && region.RegionSize == table.size() &&
            region.AllocationBase == region.BaseAddress) {
            SIZE_T read = 0;
            // Size alone could match some other block, so the first 32 entries (768 bytes) must be
            // zero and the type of entry 32, at byte 782, must be set.
            if (ReadProcessMemory(process.get(), region.BaseAddress, table.data(), table.size(), &read) &&
                read == table.size() && table[firstUsed * entrySize + typeOffset] != 0 &&
                std::all_of(table.begin(), table.begin() + firstUsed * entrySize, [](BYTE b) { return b == 0; })) {
                long used = 0;
                for (size_t i = 0; i < entries; i++)
                    used += table[i * entrySize + typeOffset] != 0;
                return used;
            }
        }
        // Steps to the end of this region; an address that does not grow has wrapped round and
        // ends the walk.
        const BYTE* next = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize;
        if (next <= address)
            break;
        address = next;
    }
    return -1;
}
