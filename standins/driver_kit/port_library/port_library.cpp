// The port library KR905PC.dll: lets the status monitor reach its printer itself,
// on USB or over the network, while the status service is not in use. It is a
// thin layer over the service's own device access (USB discovery and I/O, LAN
// ports): a handle names the printer and its port; every read, reset and vendor
// request opens the device, does its work and closes it again, holding the port
// against every other user of this library on the machine meanwhile.
//
// Result codes: WRQOpenPort 1 (handle set), 0 (no such printer or port, bad
// arguments), -2 (the port stayed in use, or its lock is another user's);
// WRQReadPort 1 (the reply read, count set), 0 (failed), -1 (the port stayed in
// use); the others nonzero on success.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver_kit_entry_points.h"
#include "lan_port.h"
#include "port_records.h"
#include "unique_owners.h"
#include "usb_port.h"
#include "user_owned_mutex.h"

namespace {

// A second user of the port waits this long for the first to finish its request
// before it is told that the port is in use. Ordinary requests take milliseconds;
// a printer slow to answer holds the port for the length of its reply.
constexpr DWORD PortWaitMs = 1000;

constexpr uint32_t PortHandleMagic = 0x4B525043;  // "KRPC"
constexpr size_t NameChars = 260;

constexpr int32_t ResultPortInUse = -1;      // WRQReadPort
constexpr int32_t ResultOpenPortInUse = -2;  // WRQOpenPort

// What a handle of this library stands for.
struct OpenPortRecord {
    uint32_t magic;
    PortKind kind;
    uint32_t overlapped;        // USB devices are opened for overlapped I/O (bounded waits)
    char printerName[NameChars];
    char portName[NameChars];
    HANDLE portLock;            // the machine-wide mutex of the port
};

// The handles this library gave out and has not closed: a handle is looked up
// here before it is read, so a stranger's handle is refused, never dereferenced.
SRWLOCK gHandlesLock = SRWLOCK_INIT;
std::vector<OpenPortRecord*> gHandles;

OpenPortRecord* HandleOf(HANDLE handle)
{
    auto* record = static_cast<OpenPortRecord*>(handle);
    AcquireSRWLockShared(&gHandlesLock);
    bool known = record && std::find(gHandles.begin(), gHandles.end(), record) != gHandles.end();
    ReleaseSRWLockShared(&gHandlesLock);
    return known && record->magic == PortHandleMagic ? record : nullptr;
}

bool AddHandle(OpenPortRecord* record)
{
    AcquireSRWLockExclusive(&gHandlesLock);
    bool added = true;
    try {
        gHandles.push_back(record);
    } catch (...) {
        added = false;
    }
    ReleaseSRWLockExclusive(&gHandlesLock);
    return added;
}

// True when the handle was one of ours; it is one no longer.
bool RemoveHandle(OpenPortRecord* record)
{
    AcquireSRWLockExclusive(&gHandlesLock);
    auto found = std::find(gHandles.begin(), gHandles.end(), record);
    bool known = found != gHandles.end();
    if (known)
        gHandles.erase(found);
    ReleaseSRWLockExclusive(&gHandlesLock);
    return known;
}

bool CopyName(char* destination, const char* source)
{
    if (!source || !source[0] || strlen(source) >= NameChars)
        return false;
    strcpy(destination, source);
    return true;
}

// The port's mutex: one per port name on the machine, so that monitors of several
// printers on one port, and a monitor's window and its poll worker, take turns.
// It lives in the global namespace and belongs to the user who made it: one made
// by another user is refused (the port counts as in use), and there is no
// session-local stand-in, which would let two sessions drive one device at once.
HANDLE CreatePortLock(const char* portName)
{
    wchar_t name[NameChars + 32] = L"Global\\KR905PC.Port.";
    size_t start = wcslen(name);
    int room = static_cast<int>(sizeof(name) / sizeof(name[0]) - start - 1);
    int length = MultiByteToWideChar(CP_ACP, 0, portName, -1, name + start, room);
    if (length == 0)
        return nullptr;
    for (wchar_t* c = name + start; *c; c++)
        if (*c == L'\\')
            *c = L'_';  // a backslash would name a namespace
    return CreateUserOwnedMutex(name, nullptr);
}

// Waits for the port; false when it stayed in use. A user that ended while
// holding the port has left it free (abandoned). The caller releases the mutex.
bool TakePort(const OpenPortRecord* port)
{
    DWORD wait = WaitForSingleObject(port->portLock, PortWaitMs);
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

// The device behind the handle, open for one request: exactly one of the two
// records is set when this succeeds.
struct OpenDevice {
    UsbPort* usb;
    LanPort* lan;
};

bool OpenDeviceOf(const OpenPortRecord* port, OpenDevice* device)
{
    *device = OpenDevice{nullptr, nullptr};
    if (port->kind == PortKindUsb)
        return OpenUsbPort(port->printerName, port->portName, 1, port->overlapped, &device->usb) == 1;
    return OpenLanPort(port->portName, port->kind, 1, &device->lan) != 0;
}

void CloseDevice(OpenDevice* device)
{
    if (device->usb)
        CloseUsbPort(&device->usb);
    if (device->lan)
        CloseLanPort(&device->lan);
}

// Runs `work` on the handle's device while holding the port: `busy` when the port
// stayed in use, 0 when the device cannot be opened, otherwise what `work` gives.
template <typename Work>
int32_t OnDevice(const OpenPortRecord* port, int32_t busy, Work work)
{
    if (!TakePort(port))
        return busy;
    auto release = ScopeExit([port] { ReleaseMutex(port->portLock); });
    OpenDevice device;
    bool opened = OpenDeviceOf(port, &device);
    auto close = ScopeExit([&device] { CloseDevice(&device); });
    return opened ? work(device) : 0;
}

// Test switch of the test variant only: KR905_TEST_PC_OPEN_DELAY_MS makes
// WRQOpenPort wait that many milliseconds before it looks for the device, as a
// network port stuck in its connect does. Unloading the library while such a wait
// goes on waits for it, as a library that closes its connections at unload does.
volatile LONG gOpensDelayed = 0;

void DelayOpenForTest()
{
#if defined(KR905PC_TEST_SWITCHES)
    char text[16] = {};
    DWORD length = GetEnvironmentVariableA("KR905_TEST_PC_OPEN_DELAY_MS", text, sizeof text);
    if (length == 0 || length >= sizeof text)
        return;
    DWORD delayMs = strtoul(text, nullptr, 10);
    InterlockedIncrement(&gOpensDelayed);
    Sleep(delayMs);
    InterlockedDecrement(&gOpensDelayed);
#endif
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved)
{
    // reserved is null for FreeLibrary; at process exit the other threads are gone.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        while (gOpensDelayed > 0)
            Sleep(10);
    return TRUE;
}

// Names a printer's port for the calls below. `access` (2: read and write) is
// accepted as given; `flags` 1 asks for overlapped USB input/output, whose waits
// are bounded, 0 for plain blocking calls. The device is looked for at once, so
// a printer that is not there fails here.
int32_t WINAPI WRQOpenPort(const char* printerName, const char* portName, DWORD access, DWORD flags,
                           HANDLE* handle)
{
    (void)access;
    if (!handle)
        return 0;
    *handle = nullptr;
    DelayOpenForTest();
    UniqueLocal block = AllocateZeroed(sizeof(OpenPortRecord));
    auto* port = LocalAs<OpenPortRecord>(block);
    if (!port || !CopyName(port->printerName, printerName) || !CopyName(port->portName, portName))
        return 0;
    UniqueHandle lock(CreatePortLock(port->portName));
    if (!lock)
        return ResultOpenPortInUse;
    port->portLock = lock.get();
    port->overlapped = flags & 1;
    port->kind = ResolvePortKind(port->portName);
    int32_t found = OnDevice(port, ResultOpenPortInUse, [](const OpenDevice&) { return 1; });
    if (found != 1)
        return found;
    port->magic = PortHandleMagic;
    if (!AddHandle(port))
        return 0;
    (void)lock.release();
    *handle = block.release();
    return 1;
}

// Sends the printer the status request and reads its reply: at most `size` bytes
// into `buffer`, their number in `count`.
int32_t WINAPI WRQReadPort(HANDLE handle, void* buffer, DWORD size, DWORD* count)
{
    if (count)
        *count = 0;
    OpenPortRecord* port = HandleOf(handle);
    if (!port || !buffer || !count)
        return 0;
    return OnDevice(port, ResultPortInUse, [&](const OpenDevice& device) {
        uint32_t read = 0;
        int32_t result = device.usb ? ReadUsbPort(device.usb, buffer, size, &read)
                                    : ReadLanPort(device.lan, static_cast<uint8_t*>(buffer), size, &read);
        *count = read;
        return result ? 1 : 0;
    });
}

// Ends the handle; `*handle` becomes null.
BOOL WINAPI WRQClosePort(HANDLE* handle)
{
    OpenPortRecord* port = handle ? HandleOf(*handle) : nullptr;
    if (!port || !RemoveHandle(port))
        return FALSE;
    CloseHandle(port->portLock);
    port->magic = 0;
    LocalFree(port);
    *handle = nullptr;
    return TRUE;
}

// Sends a printer command by its control code: 0 resets the printer after a
// cancelled job, 10 and 13 are the monitor's two printer commands.
BOOL WINAPI WRQResetPort(HANDLE handle, DWORD code)
{
    OpenPortRecord* port = HandleOf(handle);
    if (!port)
        return FALSE;
    return OnDevice(port, FALSE, [code](const OpenDevice& device) {
        int32_t sent = device.usb ? SendUsbControl(device.usb, code) : SendLanControl(device.lan, code);
        return sent ? 1 : 0;
    });
}

// Direction 0 sends the vendor command block `command`; any other direction
// fetches up to `replySize` bytes into `reply` (USB only). `transferred` gets the
// bytes moved.
BOOL WINAPI WRQVenderReqest(HANDLE handle, DWORD direction, const void* command, DWORD commandLength,
                            void* reply, DWORD replySize, DWORD* transferred)
{
    OpenPortRecord* port = HandleOf(handle);
    if (!port || (!command && !reply) || !transferred)
        return FALSE;
    *transferred = 0;
    return OnDevice(port, FALSE, [&](const OpenDevice& device) {
        uint32_t moved = 0;
        int32_t done = device.usb
                           ? UsbVendorRequest(device.usb, direction, command, commandLength, reply, replySize, &moved)
                           : LanVendorRequest(device.lan, static_cast<int32_t>(direction),
                                              static_cast<const uint8_t*>(command), commandLength,
                                              static_cast<uint8_t*>(reply), replySize, &moved);
        *transferred = moved;
        return done ? 1 : 0;
    });
}

}  // extern "C"

static_assert(EntryPointMatches<WRQOpenPortFn>(WRQOpenPort), "WRQOpenPort");
static_assert(EntryPointMatches<WRQReadPortFn>(WRQReadPort), "WRQReadPort");
static_assert(EntryPointMatches<WRQClosePortFn>(WRQClosePort), "WRQClosePort");
static_assert(EntryPointMatches<WRQResetPortFn>(WRQResetPort), "WRQResetPort");
static_assert(EntryPointMatches<WRQVenderReqestFn>(WRQVenderReqest), "WRQVenderReqest");
