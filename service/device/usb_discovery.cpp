// Finding the USB device behind a printer port: the present USB device
// interfaces, the registry chain from an interface to the printer-class child
// that carries the port name, and the model check against the spooler's driver
// name. What an open found is remembered while the device registry stays as it
// was (usb_resolution_cache.h): a later open of the same printer and port then
// replays only the model checks instead of walking every device again.
#include <windows.h>

#include <setupapi.h>
#include <winspool.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_id.h"
#include "unique_owners.h"
#include "usb_change_watch.h"
#include "usb_port.h"
#include "usb_request.h"
#include "usb_resolution_cache.h"

namespace {

const GUID kUsbDeviceInterfaceClass = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
const char kDeviceClassesKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{a5dcbf10-6530-11d2-901f-00c04fb951ed}\\";
const char kEnumKey[] = "SYSTEM\\CurrentControlSet\\Enum\\";
const char kUsbPrintKey[] = "SYSTEM\\CurrentControlSet\\Enum\\USBPRINT";
// Room for a key name as RegEnumKeyExA delivers it, terminator included.
const DWORD kKeyNameRoom = 255;

char* CopyText(const char* text)
{
    size_t length = strlen(text);
    char* copy = static_cast<char*>(LocalAlloc(LPTR, length + 1));
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}

// Reads a string value in two steps (size, then text). The text is always
// terminated, also when the stored value is not. Null on any failure or an
// empty value; the caller releases the text with LocalFree.
char* ReadStringValue(HKEY key, const char* name)
{
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return nullptr;
    UniqueLocal text = AllocateZeroed(size + 1);
    if (!text || RegQueryValueExA(key, name, nullptr, nullptr, LocalAs<BYTE>(text), &size) != ERROR_SUCCESS)
        return nullptr;
    return static_cast<char*>(text.release());
}

// Substring test in the system code page: a double-byte character of the
// driver name is stepped over as one unit, so the model never matches from
// its second byte.
bool DriverNameHoldsModel(const char* driverName, const char* model)
{
    size_t modelLength = strlen(model);
    for (const char* p = driverName;; ) {
        if (strncmp(p, model, modelLength) == 0)
            return true;
        if (!*p)
            return false;
        p += IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] ? 2 : 1;
    }
}

}  // namespace

LONG OpenJoinedKey(HKEY rootKey, const char* prefix, const char* tail, REGSAM access, HKEY* key)
{
    *key = nullptr;
    size_t prefixLength = strlen(prefix), tailLength = strlen(tail);
    UniqueLocal path = AllocateZeroed(prefixLength + tailLength + 1);
    if (!path)
        return ERROR_NOT_ENOUGH_MEMORY;
    memcpy(LocalAs<char>(path), prefix, prefixLength);
    memcpy(LocalAs<char>(path) + prefixLength, tail, tailLength);
    return RegOpenKeyExA(rootKey, LocalAs<char>(path), 0, access, key);
}

int32_t FindRegistrySubKey(HKEY parentKey, const char* subKeyPath, const char* name, int32_t depth)
{
    UniqueKey key;
    if (RegOpenKeyExA(parentKey, subKeyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return 0;
    for (DWORD index = 0;; index++) {
        char child[kKeyNameRoom] = {};
        DWORD length = kKeyNameRoom;
        LONG status = RegEnumKeyExA(key.get(), index, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || !child[0])
            continue;
        // Exact byte comparison: letter case counts, double-byte characters are
        // equal only as whole units.
        if (strcmp(child, name) == 0)
            return 1;
        if (depth > 1 && FindRegistrySubKey(key.get(), child, name, depth - 1))
            return 1;
    }
    return 0;
}

int32_t MatchParentIdPrefix(const char* deviceInstanceId, const char* portName)
{
    UniqueLocal prefixText;
    {
        UniqueKey device;
        if (OpenJoinedKey(HKEY_LOCAL_MACHINE, kEnumKey, deviceInstanceId, KEY_READ, device.put()) != ERROR_SUCCESS)
            return 0;
        prefixText.reset(ReadStringValue(device.get(), "ParentIdPrefix"));
    }
    if (!prefixText)
        return 0;
    // The child of a USB printer is named "<prefix>&<port name>".
    const char* prefix = LocalAs<char>(prefixText);
    size_t prefixLength = strlen(prefix), portLength = strlen(portName);
    UniqueLocal childName = AllocateZeroed(prefixLength + 1 + portLength + 1);
    if (!childName)
        return 0;
    memcpy(LocalAs<char>(childName), prefix, prefixLength);
    LocalAs<char>(childName)[prefixLength] = '&';
    memcpy(LocalAs<char>(childName) + prefixLength + 1, portName, portLength);
    return FindRegistrySubKey(HKEY_LOCAL_MACHINE, kUsbPrintKey, LocalAs<char>(childName), 2);
}

int32_t MatchInterfacePath(const char* devicePath, const char* portName)
{
    // The interface's key under DeviceClasses is its path with '\' written as '#'.
    UniqueLocal keyName(CopyText(devicePath));
    if (!keyName)
        return 0;
    for (char* p = LocalAs<char>(keyName); *p; p++)
        if (*p == '\\')
            *p = '#';
    UniqueLocal instanceId;
    {
        UniqueKey interfaceKey;
        if (OpenJoinedKey(HKEY_LOCAL_MACHINE, kDeviceClassesKey, LocalAs<char>(keyName), KEY_READ,
                          interfaceKey.put()) != ERROR_SUCCESS)
            return 0;
        instanceId.reset(ReadStringValue(interfaceKey.get(), "DeviceInstance"));
    }
    if (!instanceId)
        return 0;
    return MatchParentIdPrefix(LocalAs<char>(instanceId), portName);
}

uint32_t GetPrinterDriverName(const char* printerName, char* buffer, uint32_t bufferSize)
{
    UniquePrinter printer;
    if (!printerName || !OpenPrinterA(const_cast<char*>(printerName), printer.put(), nullptr))
        return 0;
    // Most printers' records fit in the first block, so one query usually does;
    // a larger record is asked for again at its size.
    DWORD needed = 4096;
    UniqueLocal info = AllocateZeroed(needed);
    if (!info)
        return 0;
    if (!GetPrinterA(printer.get(), 2, LocalAs<BYTE>(info), needed, &needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
            return 0;
        info = AllocateZeroed(needed);
        if (!info || !GetPrinterA(printer.get(), 2, LocalAs<BYTE>(info), needed, &needed))
            return 0;
    }
    const char* driverName = LocalAs<PRINTER_INFO_2A>(info)->pDriverName;
    if (!driverName)
        return 0;
    uint32_t result = static_cast<uint32_t>(strlen(driverName) + 1);
    if (buffer && bufferSize >= result)
        memcpy(buffer, driverName, result);
    return result;
}

namespace {

// The printer's driver name from the spooler, read once per walk: an empty
// `driverName` is read now, a filled one (read earlier in the walk, or
// remembered with a resolution) is taken as it is. False when it cannot be read.
bool ReadDriverNameOnce(const char* printerName, std::string* driverName)
{
    if (!driverName->empty())
        return true;
    // A driver name that fits the local buffer takes one spooler query.
    char shortName[256] = {};
    uint32_t size = GetPrinterDriverName(printerName, shortName, sizeof(shortName));
    if (size == 0)
        return false;
    if (size <= sizeof(shortName)) {
        *driverName = shortName;
        return true;
    }
    UniqueLocal longName = AllocateZeroed(size);
    if (!longName || GetPrinterDriverName(printerName, LocalAs<char>(longName), size) == 0)
        return false;
    *driverName = LocalAs<char>(longName);
    return true;
}

// The model check on a device opened in overlapped mode, so that the query is
// bounded: its IEEE 1284 ID (into `deviceIdRead` when it answered with at least
// one byte) names a model that the printer's driver name holds.
bool CheckModelOfDevice(HANDLE device, const char* printerName, std::string* driverName, std::string* deviceIdRead)
{
    // One byte more than asked for, so that a full answer is still terminated.
    char deviceId[UsbDeviceIdBufferSize + 1] = {};
    DWORD bytes = 0;
    {
        UsbRequest request(true);
        if (!request.Ready())
            return false;
        BOOL started = DeviceIoControl(device, IoctlParQueryDeviceId, nullptr, 0, deviceId, UsbDeviceIdBufferSize,
                                       &bytes, request.Record());
        if (FinishUsbRequest(device, &request, started, bytes, &bytes) == UsbRequestFailed || bytes == 0)
            return false;
    }

    if (deviceIdRead)
        *deviceIdRead = deviceId;
    DeviceIdFields fields;
    ParseDeviceId(deviceId, &fields);
    if (!ReadDriverNameOnce(printerName, driverName))
        return false;
    return fields.model && DriverNameHoldsModel(driverName->c_str(), fields.model);
}

// The model check on a device opened for it alone.
int32_t CheckPrinterModel(const char* devicePath, const char* printerName, std::string* driverName,
                          std::string* deviceIdRead)
{
    UniqueHandle device(
        CreateFileA(devicePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!device)
        return 0;
    return CheckModelOfDevice(device.get(), printerName, driverName, deviceIdRead) ? 1 : 0;
}

}  // namespace

int32_t MatchPrinterModel(const char* devicePath, const char* printerName)
{
    std::string driverName;
    return CheckPrinterModel(devicePath, printerName, &driverName, nullptr);
}

void FreeInterfaceList(InterfaceList* list)
{
    for (int i = 0; i < UsbInterfaceListUsable && list->slots[i]; i++) {
        LocalFree(list->slots[i]);
        list->slots[i] = nullptr;
    }
}

int32_t EnumerateUsbInterfaces(InterfaceList* list)
{
    UniqueDeviceInfoSet set(SetupDiGetClassDevsA(&kUsbDeviceInterfaceClass, nullptr, nullptr,
                                                 DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set)
        return 0;
    // The last slot stays null: it ends the used part of a full list. Interfaces
    // beyond the usable slots are not looked at.
    for (DWORD index = 0; index < static_cast<DWORD>(UsbInterfaceListUsable); index++) {
        SP_DEVICE_INTERFACE_DATA interfaceData = {};
        interfaceData.cbSize = sizeof(interfaceData);
        if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &kUsbDeviceInterfaceClass, index, &interfaceData))
            return GetLastError() == ERROR_NO_MORE_ITEMS ? static_cast<int32_t>(index) : 0;

        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(set.get(), &interfaceData, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            return 0;
        UniqueLocal block = AllocateZeroed(size);
        if (!block)
            return 0;
        auto* detail = LocalAs<SP_DEVICE_INTERFACE_DETAIL_DATA_A>(block);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA deviceData = {};
        deviceData.cbSize = sizeof(deviceData);
        if (!SetupDiGetDeviceInterfaceDetailA(set.get(), &interfaceData, detail, size, nullptr, &deviceData))
            return 0;
        list->slots[index] = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(block.release());
    }
    return UsbInterfaceListUsable;
}

namespace {

// Remembered resolutions of all connections, and the lock around them (held
// only to look up and store, never across device work).
UsbResolutionCache resolutions;
SRWLOCK resolutionsLock = SRWLOCK_INIT;

struct ExclusiveLock {
    SRWLOCK* lock;
    explicit ExclusiveLock(SRWLOCK* l) : lock(l) { AcquireSRWLockExclusive(lock); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(lock); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
};

// The generation under which a walk begins; a change seen now forgets everything.
uint64_t CurrentGeneration()
{
    ExclusiveLock hold(&resolutionsLock);
    if (UsbDeviceChangeSeen())
        ForgetUsbResolutions(&resolutions);
    return resolutions.generation;
}

bool ArgumentsUsable(const char* portName, UsbPort** port)
{
    if (!port)
        return false;
    *port = nullptr;
    return portName && portName[0] && strlen(portName) <= UsbPortNameMaxLength;
}

// Opens a device path for input and output as the port asks.
HANDLE OpenDeviceForPort(const char* path, uint32_t overlapped)
{
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       overlapped ? FILE_FLAG_OVERLAPPED : FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Hands an opened device over in a new record in `port`; 0 and null (the device
// closed) when the record cannot be made.
int32_t AdoptDevice(UniqueHandle device, uint32_t portType, uint32_t overlapped, UsbPort** port)
{
    UniqueLocal recordBlock = AllocateZeroed(sizeof(UsbPort));
    if (!recordBlock || !device)
        return 0;
    auto* record = LocalAs<UsbPort>(recordBlock);
    record->device = device.release();
    record->portType = portType;
    record->overlapped = overlapped;
    *port = static_cast<UsbPort*>(recordBlock.release());
    return 1;
}

// A model check made earlier in the same open: a walk that reaches the path
// again takes its verdict instead of asking the device a second time.
struct CheckedPath {
    std::string path;
    bool passed;
    std::string deviceId;
};

int32_t CheckOnce(const char* path, const char* printerName, const std::vector<CheckedPath>& checked,
                  std::string* driverName, std::string* deviceId)
{
    for (const CheckedPath& c : checked)
        if (c.path == path) {
            *deviceId = c.deviceId;
            return c.passed ? 1 : 0;
        }
    return CheckPrinterModel(path, printerName, driverName, deviceId);
}

// The walk over every present device. `found` receives the paths that carried
// the port up to the chosen one, the chosen one's ID and the driver name that
// the checks read (or took from `found` as it came in).
int32_t WalkAndOpen(const char* printerName, uint32_t portType, uint32_t overlapped, UsbPort** port,
                    const std::vector<CheckedPath>& checked, UsbResolution* found)
{
    UniqueLocal listBlock = AllocateZeroed(sizeof(InterfaceList));
    if (!listBlock)
        return 0;
    auto* list = LocalAs<InterfaceList>(listBlock);
    const char* chosen = nullptr;
    if (EnumerateUsbInterfaces(list) > 0) {
        for (int i = 0; i < UsbInterfaceListUsable && list->slots[i] && !chosen; i++) {
            const char* path = list->slots[i]->DevicePath;
            if (!MatchInterfacePath(path, found->portName.c_str()))
                continue;
            found->candidates.push_back(path);
            if (CheckOnce(path, printerName, checked, &found->driverName, &found->deviceId))
                chosen = path;
        }
    }
    // Only the chosen device is opened: when that fails, later candidates are
    // not tried.
    int32_t opened =
        chosen ? AdoptDevice(UniqueHandle(OpenDeviceForPort(chosen, overlapped)), portType, overlapped, port) : 0;
    FreeInterfaceList(list);
    return opened;
}

// Replays a remembered resolution: the model checks of its paths in order, each
// kept in `checked`, with the driver name it remembers. UsbReplayOpen means the
// fresh walk would choose its last path; `opened` then holds that device when
// its check could run on the open for input and output (overlapped ports only,
// whose query is bounded), so that the device is opened once.
UsbReplayStep ReplayResolution(const UsbResolution& resolution, const char* printerName, uint32_t overlapped,
                               std::vector<CheckedPath>* checked, UniqueHandle* opened)
{
    std::string driverName = resolution.driverName;
    for (size_t i = 0; i < resolution.candidates.size(); i++) {
        CheckedPath c = {resolution.candidates[i], false, std::string()};
        bool last = i + 1 == resolution.candidates.size();
        UniqueHandle device(last && overlapped ? OpenDeviceForPort(c.path.c_str(), overlapped) : nullptr);
        // A device that does not open for input and output may still open for the
        // check alone, as in a fresh walk.
        if (device)
            c.passed = CheckModelOfDevice(device.get(), printerName, &driverName, &c.deviceId);
        else
            c.passed = CheckPrinterModel(c.path.c_str(), printerName, &driverName, &c.deviceId) != 0;
        checked->push_back(c);
        // A check that passed has read the ID.
        UsbReplayStep step = JudgeUsbReplay(resolution, i, c.passed, c.passed ? c.deviceId.c_str() : nullptr);
        if (step == UsbReplayOpen)
            *opened = std::move(device);
        if (step != UsbReplayNext)
            return step;
    }
    return UsbReplayFresh;
}

}  // namespace

int32_t OpenUsbPortUncached(const char* printerName, const char* portName, uint32_t portType,
                            uint32_t overlapped, UsbPort** port)
{
    if (!ArgumentsUsable(portName, port))
        return 0;
    UsbResolution found;
    found.portName = portName;
    return WalkAndOpen(printerName, portType, overlapped, port, {}, &found);
}

int32_t OpenUsbPort(const char* printerName, const char* portName, uint32_t portType, uint32_t overlapped,
                    UsbPort** port)
{
    if (!ArgumentsUsable(portName, port))
        return 0;
    const char* printer = printerName ? printerName : "";

    uint64_t generation = CurrentGeneration();
    UsbResolution remembered;
    std::vector<CheckedPath> checked;
    bool known;
    {
        ExclusiveLock hold(&resolutionsLock);
        known = generation == resolutions.generation &&
                FindUsbResolution(resolutions, printer, portName, &remembered);
    }
    if (known) {
        UniqueHandle device;
        if (ReplayResolution(remembered, printerName, overlapped, &checked, &device) == UsbReplayOpen) {
            // The fresh walk would open this path too; when it does not open,
            // the fresh walk would fail as well.
            if (!device)
                device.reset(OpenDeviceForPort(remembered.candidates.back().c_str(), overlapped));
            int32_t opened = AdoptDevice(std::move(device), portType, overlapped, port);
            if (!opened) {
                ExclusiveLock hold(&resolutionsLock);
                DropUsbResolution(&resolutions, printer, portName);
            }
            return opened;
        }
        ExclusiveLock hold(&resolutionsLock);
        DropUsbResolution(&resolutions, printer, portName);
    }

    UsbResolution found;
    found.printerName = printer;
    found.portName = portName;
    // The walk takes the verdicts of the checks just replayed: the result is what
    // one walk from the start would have found.
    // Within one generation the printer's driver name stays as it was read.
    if (known)
        found.driverName = remembered.driverName;
    int32_t opened = WalkAndOpen(printerName, portType, overlapped, port, checked, &found);
    if (opened) {
        ExclusiveLock hold(&resolutionsLock);
        // A change during the walk may have made what it saw stale.
        if (UsbDeviceChangeSeen())
            ForgetUsbResolutions(&resolutions);
        KeepUsbResolution(&resolutions, generation, found);
    }
    return opened;
}
