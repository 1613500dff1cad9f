// A printer client in a process of its own, using only what the status service
// uses: device setup, the registry and the device path for a USB printer; the LAN
// library loaded from the system directory for a network printer. No simulator
// code. For each argument it reads the printer's status once and prints one line:
//   usb:PORT  ->  "usb PORT device-id <id>" and "usb PORT status <bytes> kind <k>"
//   lan:PORT  ->  "lan PORT status <bytes> kind <k>"
// Exit code: 0 when every printer answered, 3 when a port was not found (USB) or
// did not open (LAN), 1 on another failure.
#include <windows.h>

#include <setupapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const GUID kUsbInterfaceClass = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
const DWORD kIoctlQueryDeviceId = 0x0016000C;
const DWORD kIoctlVendorSetCommand = 0x00220038;
const uint8_t kStatusRequest[8] = {0x40, 0, 0, 0, 0, 0, 0, 0};
const int kNotFound = 3;

struct HandleHolder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~HandleHolder()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

std::vector<std::string> PresentUsbInterfaces()
{
    std::vector<std::string> paths;
    HDEVINFO set = SetupDiGetClassDevsA(&kUsbInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    for (DWORD index = 0;; index++) {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbInterfaceClass, index, &data))
            break;
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
        std::vector<char> block(size + 1);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(block.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr))
            paths.push_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

bool ReadString(const std::string& keyPath, const char* name, std::string* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char text[512] = {};
    DWORD size = sizeof(text) - 1;
    bool found = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    *value = text;
    return found;
}

// Is `name` a subkey of `path`, one or two levels down?
bool HasSubKey(HKEY parent, const std::string& path, const std::string& name, int depth)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    bool found = false;
    for (DWORD index = 0; !found; index++) {
        char child[256] = {};
        DWORD length = sizeof(child) - 1;
        if (RegEnumKeyExA(key, index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        found = name == child || (depth > 1 && HasSubKey(key, child, name, depth - 1));
    }
    RegCloseKey(key);
    return found;
}

// The device path whose printer-class child carries the port name, or "".
std::string FindUsbPort(const std::string& port)
{
    for (const std::string& path : PresentUsbInterfaces()) {
        std::string keyName = path, instance, prefix;
        for (char& c : keyName)
            if (c == '\\')
                c = '#';
        if (ReadString("SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
                       "{a5dcbf10-6530-11d2-901f-00c04fb951ed}\\" + keyName,
                       "DeviceInstance", &instance) &&
            ReadString("SYSTEM\\CurrentControlSet\\Enum\\" + instance, "ParentIdPrefix", &prefix) &&
            HasSubKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USBPRINT", prefix + "&" + port, 2))
            return path;
    }
    return "";
}

bool Control(HANDLE device, DWORD code, const void* input, DWORD inputLength, void* output, DWORD outputLength,
             DWORD* bytes)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    BOOL done = DeviceIoControl(device, code, const_cast<void*>(input), inputLength, output, outputLength, bytes,
                                &overlapped);
    if (!done && GetLastError() == ERROR_IO_PENDING)
        done = GetOverlappedResult(device, &overlapped, bytes, TRUE);
    CloseHandle(overlapped.hEvent);
    return done != FALSE;
}

bool Read(HANDLE device, void* buffer, DWORD size, DWORD* bytes)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    BOOL done = ReadFile(device, buffer, size, bytes, &overlapped);
    if (!done && GetLastError() == ERROR_IO_PENDING)
        done = GetOverlappedResult(device, &overlapped, bytes, TRUE);
    CloseHandle(overlapped.hEvent);
    return done != FALSE;
}

int StatusKind(const std::vector<uint8_t>& reply)
{
    return reply.size() > 4 ? reply[4] : -1;
}

int QueryUsb(const std::string& port)
{
    std::string path = FindUsbPort(port);
    if (path.empty()) {
        printf("usb %s not found\n", port.c_str());
        return kNotFound;
    }
    HandleHolder device;
    device.handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (device.handle == INVALID_HANDLE_VALUE) {
        printf("usb %s open failed %lu\n", port.c_str(), GetLastError());
        return 1;
    }
    char id[512] = {};
    DWORD bytes = 0;
    if (!Control(device.handle, kIoctlQueryDeviceId, nullptr, 0, id, sizeof(id) - 1, &bytes)) {
        printf("usb %s device-id failed %lu\n", port.c_str(), GetLastError());
        return 1;
    }
    printf("usb %s device-id %s\n", port.c_str(), id);
    if (!Control(device.handle, kIoctlVendorSetCommand, kStatusRequest, 8, nullptr, 0, &bytes)) {
        printf("usb %s status request failed %lu\n", port.c_str(), GetLastError());
        return 1;
    }
    std::vector<uint8_t> reply;
    for (;;) {
        uint8_t buffer[4096];
        if (!Read(device.handle, buffer, sizeof(buffer), &bytes)) {
            printf("usb %s read failed %lu\n", port.c_str(), GetLastError());
            return 1;
        }
        reply.insert(reply.end(), buffer, buffer + bytes);
        if (bytes != sizeof(buffer))
            break;
    }
    printf("usb %s status %u kind %d\n", port.c_str(), static_cast<unsigned>(reply.size()), StatusKind(reply));
    return 0;
}

typedef HANDLE(WINAPI* OpenPortFn)(const wchar_t*, DWORD, DWORD, DWORD);
typedef BOOL(WINAPI* CloseFn)(HANDLE);
typedef BOOL(WINAPI* ReadFn)(HANDLE, void*, DWORD, DWORD*, void*, void*);
typedef BOOL(WINAPI* WriteFn)(HANDLE, const void*, DWORD, DWORD*, void*, void*);
typedef BOOL(WINAPI* TimeoutsFn)(HANDLE, COMMTIMEOUTS*);

template <typename Function>
Function Bind(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

int QueryLan(HMODULE library, const std::string& port)
{
    OpenPortFn open = Bind<OpenPortFn>(library, "WRXOpenPortLAN");
    CloseFn close = Bind<CloseFn>(library, "WRXCloseHandleLAN");
    ReadFn read = Bind<ReadFn>(library, "WRXReadLAN");
    WriteFn write = Bind<WriteFn>(library, "WRXWriteLAN");
    TimeoutsFn timeouts = Bind<TimeoutsFn>(library, "WRXSetTimeoutsLAN");
    if (!open || !close || !read || !write || !timeouts) {
        printf("lan %s: the LAN library lacks an entry point\n", port.c_str());
        return 1;
    }
    std::wstring wide(port.begin(), port.end());
    HANDLE writer = open(wide.c_str(), 1, 0, 0);
    HANDLE reader = writer ? open(wide.c_str(), 2, 0, 0) : nullptr;
    if (!writer || !reader) {
        if (writer)
            close(writer);
        printf("lan %s did not open\n", port.c_str());
        return kNotFound;
    }
    COMMTIMEOUTS limits = {};
    limits.ReadTotalTimeoutConstant = 3000;
    limits.WriteTotalTimeoutConstant = 3000;
    timeouts(writer, &limits);
    timeouts(reader, &limits);
    const uint8_t data[] = {0x1B, 0x40};
    DWORD count = 0;
    bool written = write(writer, data, sizeof(data), &count, nullptr, nullptr) && count == sizeof(data);
    std::vector<uint8_t> reply(8192);
    count = 0;
    bool gotReply = read(reader, reply.data(), static_cast<DWORD>(reply.size()), &count, nullptr, nullptr) != FALSE;
    reply.resize(count);
    close(writer);
    close(reader);
    if (!written || !gotReply) {
        printf("lan %s: write %d read %d\n", port.c_str(), written, gotReply);
        return 1;
    }
    printf("lan %s status %u kind %d\n", port.c_str(), static_cast<unsigned>(reply.size()), StatusKind(reply));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    char directory[MAX_PATH] = {};
    GetSystemDirectoryA(directory, MAX_PATH);
    HMODULE library = nullptr;
    int result = 0;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        int outcome = 1;
        if (argument.compare(0, 4, "usb:") == 0) {
            outcome = QueryUsb(argument.substr(4));
        } else if (argument.compare(0, 4, "lan:") == 0) {
            if (!library)
                library = LoadLibraryA((std::string(directory) + "\\wrxnwif_nus.dll").c_str());
            if (library)
                outcome = QueryLan(library, argument.substr(4));
            else
                printf("lan: wrxnwif_nus.dll not loaded: error %lu\n", GetLastError());
        } else {
            printf("unknown argument %s\n", argument.c_str());
        }
        if (outcome != 0 && (result == 0 || outcome == kNotFound))
            result = outcome;
    }
    if (library)
        FreeLibrary(library);
    fflush(stdout);
    return result;
}
