// A printer client in a process of its own, using only what the status service
// uses: device setup, the registry and the device path for a USB printer; the LAN
// library loaded from the system directory for a network printer. No simulator
// code. For each argument it reads the printer's status once and prints one line:
//   usb:PORT  ->  "usb PORT device-id <id>" and "usb PORT status <bytes> kind <k>"
//   lan:PORT  ->  "lan PORT status <bytes> kind <k>"
// Exit code: 0 when every printer answered, 3 when a port was not found (USB) or
// did not open (LAN), 1 on another failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "unique_owners.h"

namespace {

// Asks each printer named on the command line for one status and reports it as text and as an exit
// code. main chooses QueryUsb or QueryLan by the prefix of the argument and folds the outcomes
// into one result. Over USB the request is a control call and the reply is read from the same
// device handle in passes. Over the LAN two bytes are written on one channel and the reply is
// taken from a second channel in one read. Control and Read make overlapped device calls behave
// like blocking ones.
const DWORD kIoctlQueryDeviceId = 0x0016000C;
const DWORD kIoctlVendorSetCommand = 0x00220038;
const uint8_t kStatusRequest[8] = {0x40, 0, 0, 0, 0, 0, 0, 0};
const int kNotFound = 3;

// QueryUsb opens the device for overlapped use, so every request needs an OVERLAPPED; this wrapper
// supplies one and returns only when the request is finished.
bool Control(HANDLE device, DWORD code, const void* input, DWORD inputLength, void* output, DWORD outputLength,
             DWORD* bytes)
{
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.get();
    // DeviceIoControl declares its input buffer as not constant, hence the cast.
    BOOL done = DeviceIoControl(device, code, const_cast<void*>(input), inputLength, output, outputLength, bytes,
                                &overlapped);
    // ERROR_IO_PENDING means the request has started, not that it failed. The wait has no time
    // limit, and it keeps the event and the OVERLAPPED, both local to this call, alive until the
    // request is done.
    if (!done && GetLastError() == ERROR_IO_PENDING)
        done = GetOverlappedResult(device, &overlapped, bytes, TRUE);
    return done != FALSE;
}

bool Read(HANDLE device, void* buffer, DWORD size, DWORD* bytes)
{
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event.get();
    BOOL done = ReadFile(device, buffer, size, bytes, &overlapped);
    // As in Control, a pending read is waited for, so bytes holds the final count on success.
    if (!done && GetLastError() == ERROR_IO_PENDING)
        done = GetOverlappedResult(device, &overlapped, bytes, TRUE);
    return done != FALSE;
}

int StatusKind(const std::vector<uint8_t>& reply)
{
    // The kind is the fifth byte, so a reply needs at least 5 bytes; a shorter or empty one gives
    // -1, which no byte value can equal.
    return reply.size() > 4 ? reply[4] : -1;
}

int QueryUsb(const std::string& port)
{
    std::string path = FindUsbInterfaceOfPort(port);
    if (path.empty()) {
        printf("usb %s not found\n", port.c_str());
        return kNotFound;
    }
    // The share mode 0 asks for sole use, so this open fails while another process has the device
    // open.
    UniqueHandle device(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr));
    // CreateFileA reports failure as INVALID_HANDLE_VALUE and not as null, so this check depends
    // on UniqueHandle treating that value as empty.
    if (!device) {
        printf("usb %s open failed %lu\n", port.c_str(), GetLastError());
        return 1;
    }
    char id[512] = {};
    DWORD bytes = 0;
    // One byte less than the zeroed buffer is offered, so the id stays null-terminated for printf
    // even when it fills all the room.
    if (!Control(device.get(), kIoctlQueryDeviceId, nullptr, 0, id, sizeof(id) - 1, &bytes)) {
        printf("usb %s device-id failed %lu\n", port.c_str(), GetLastError());
        return 1;
    }
    printf("usb %s device-id %s\n", port.c_str(), id);
    if (!Control(device.get(), kIoctlVendorSetCommand, kStatusRequest, 8, nullptr, 0, &bytes)) {
        printf("usb %s status request failed %lu\n", port.c_str(), GetLastError());
        return 1;
    }
    std::vector<uint8_t> reply;
    for (;;) {
        uint8_t buffer[4096];
        if (!Read(device.get(), buffer, sizeof(buffer), &bytes)) {
            printf("usb %s read failed %lu\n", port.c_str(), GetLastError());
            return 1;
        }
        reply.insert(reply.end(), buffer, buffer + bytes);
        // Only a short pass ends the reply. One of exactly 4096 bytes therefore needs another
        // read, which returns 0 bytes.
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

int QueryLan(HMODULE library, const std::string& port)
{
    OpenPortFn open = BindEntryPoint<OpenPortFn>(library, "WRXOpenPortLAN");
    CloseFn close = BindEntryPoint<CloseFn>(library, "WRXCloseHandleLAN");
    ReadFn read = BindEntryPoint<ReadFn>(library, "WRXReadLAN");
    WriteFn write = BindEntryPoint<WriteFn>(library, "WRXWriteLAN");
    TimeoutsFn timeouts = BindEntryPoint<TimeoutsFn>(library, "WRXSetTimeoutsLAN");
    if (!open || !close || !read || !write || !timeouts) {
        printf("lan %s: the LAN library lacks an entry point\n", port.c_str());
        return 1;
    }
    // Widens each char by itself, which gives the right name for ASCII port names.
    std::wstring wide(port.begin(), port.end());
    HANDLE writer = open(wide.c_str(), 1, 0, 0);
    // The second open is tried only after the first succeeded, so on failure the write channel is
    // the only one that may need closing.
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
    // One read takes up to 8192 bytes. Unlike the USB path there is no loop, so the size printed
    // is what this single call delivered.
    std::vector<uint8_t> reply(8192);
    count = 0;
    bool gotReply = read(reader, reply.data(), static_cast<DWORD>(reply.size()), &count, nullptr, nullptr) != FALSE;
    // Shrinks the buffer to the bytes received, so StatusKind does not take the zero filling for
    // part of the reply.
    reply.resize(count);
    // Both channels are closed before the results are judged, so the failure path below needs no
    // cleanup of its own.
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
    UniqueModule library;
    int result = 0;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        // Starts as a failure, so an unknown argument or a library that does not load counts as 1
        // without further code.
        int outcome = 1;
        if (argument.compare(0, 4, "usb:") == 0) {
            outcome = QueryUsb(argument.substr(4));
        } else if (argument.compare(0, 4, "lan:") == 0) {
            // Loaded at the first lan: argument and kept for the later ones; a run with only USB
            // printers does not need the library at all.
            if (!library)
                library.reset(LoadLibraryA((std::string(directory) + "\\wrxnwif_nus.dll").c_str()));
            if (library)
                outcome = QueryLan(library.get(), argument.substr(4));
            else
                printf("lan: wrxnwif_nus.dll not loaded: error %lu\n", GetLastError());
        } else {
            printf("unknown argument %s\n", argument.c_str());
        }
        // The first failure is kept, except that 3 replaces an earlier 1. Outcomes of 1, 0, 3 give
        // 3, and so do 3, 1; later successes do not clear a failure.
        if (outcome != 0 && (result == 0 || outcome == kNotFound))
            result = outcome;
    }
    fflush(stdout);
    return result;
}
