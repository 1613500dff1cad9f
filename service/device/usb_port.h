// USB printers of the service: finding the USB device behind a printer port
// (enumeration, registry chain, model check) and the input/output on the opened
// device through the USB printer class driver.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <cstdint>

// One open USB printer. Its three fields have the order and widths of the first
// three of LanPort, so that one pointer can hold an open port of either kind.
struct UsbPort {
    HANDLE device;        // opened device path; null when nothing is open
    uint32_t portType;    // as the opener gave it (1)
    uint32_t overlapped;  // nonzero: the device was opened for overlapped input/output
};

// Device paths of the present USB device interfaces, in enumeration order: slots
// are filled from 0 upwards and the first null slot ends the used part, so at
// most UsbInterfaceListUsable paths are kept (further interfaces are not looked at).
constexpr int UsbInterfaceListSlots = 128;
constexpr int UsbInterfaceListUsable = UsbInterfaceListSlots - 1;
struct InterfaceList {
    SP_DEVICE_INTERFACE_DETAIL_DATA_A* slots[UsbInterfaceListSlots];
};

// The printer-class child is named "<prefix>&<port name>" and key names are read
// with room for 254 characters, so with a prefix of at least one character a
// longer port name can never match; such names are refused at once.
constexpr size_t UsbPortNameMaxLength = 252;

// IEEE 1284 device ID buffer of the model check, in bytes.
constexpr uint32_t UsbDeviceIdBufferSize = 256;
// Reads go in passes of this size; writes in chunks of at most UsbWriteChunkSize.
constexpr uint32_t UsbReadPassSize = 4096;
constexpr uint32_t UsbWriteChunkSize = 0x80000;

// Control codes of the USB printer class driver.
constexpr DWORD IoctlParQueryDeviceId = 0x0016000C;
constexpr DWORD IoctlUsbprintVendorSetCommand = 0x00220038;
constexpr DWORD IoctlUsbprintVendorGetCommand = 0x0022003C;

// --- Discovery -----------------------------------------------------------------

// 1 and a new UsbPort in `port` when a present USB device carries a printer-class
// child for `portName` and its model occurs in the driver name of `printerName`
// (the first such device in enumeration order); else 0 and null in `port`.
// While no USB device interface came or went and the registry chain stayed as it
// was, a printer and port opened before are found again without walking every
// device: only the model checks of the paths that carried the port run again,
// and anything that differs (a device that does not open or answers another
// ID) makes it walk afresh. The result is always the fresh walk's.
int32_t OpenUsbPort(const char* printerName, const char* portName, uint32_t portType,
                    uint32_t overlapped, UsbPort** port);
// The same, always walking every present device; nothing is remembered.
int32_t OpenUsbPortUncached(const char* printerName, const char* portName, uint32_t portType,
                            uint32_t overlapped, UsbPort** port);

// Number of device paths stored in `list` (all slots null at the start), or 0 on
// any failure; blocks stored before a failure stay for FreeInterfaceList.
int32_t EnumerateUsbInterfaces(InterfaceList* list);
void FreeInterfaceList(InterfaceList* list);

// 1 when the device behind the interface has a printer-class child for `portName`.
int32_t MatchInterfacePath(const char* devicePath, const char* portName);
int32_t MatchParentIdPrefix(const char* deviceInstanceId, const char* portName);
// 1 when a key called `name` lies within `depth` levels below `subKeyPath`.
int32_t FindRegistrySubKey(HKEY parentKey, const char* subKeyPath, const char* name, int32_t depth);
// Opens `prefix` + `tail` below `rootKey`; the registry status of the open.
LONG OpenJoinedKey(HKEY rootKey, const char* prefix, const char* tail, REGSAM access, HKEY* key);

// 1 when the model in the device's IEEE 1284 ID occurs in the printer's driver name.
int32_t MatchPrinterModel(const char* devicePath, const char* printerName);
// Size in bytes of the printer's driver name with its terminator, or 0; copies the
// name into `buffer` when one is given that is large enough.
uint32_t GetPrinterDriverName(const char* printerName, char* buffer, uint32_t bufferSize);

// --- Input and output ----------------------------------------------------------
//
// In overlapped mode every wait for the driver is bounded by UsbWaitLimitMs
// (usb_request.h): a request still pending then is cancelled and fails.

// Closes the device and releases the record; `*port` becomes null. 0 when there
// was nothing to close or closing the device failed.
int32_t CloseUsbPort(UsbPort** port);
// Sends the status request, then reads the reply in 4096-byte passes until a
// shorter pass; stores at most `capacity` bytes and their number in `count`.
int32_t ReadUsbPort(UsbPort* port, void* buffer, uint32_t capacity, uint32_t* count);
// Writes in chunks of UsbWriteChunkSize; `written` gets the count of the last request.
int32_t WriteUsbPort(UsbPort* port, const void* data, uint32_t length, uint32_t* written);
// Sends the 8-byte command block of a ControlCode.
int32_t SendUsbControl(UsbPort* port, uint32_t code);
// `direction` 0 sends `command`; any other fetches up to `replySize` bytes into `reply`.
int32_t UsbVendorRequest(UsbPort* port, uint32_t direction, const void* command, uint32_t commandLength,
                         void* reply, uint32_t replySize, uint32_t* transferred);
