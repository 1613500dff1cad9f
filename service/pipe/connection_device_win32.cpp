// The service's device layer for its pipe connections: USB and LAN ports and the
// device transactions. An open port of either kind travels as one pointer, the
// kind telling which record it is. The device operations already give 0 for a
// failure and 1 (or the LAN library's own nonzero value) for a success, which is
// what a DeviceResult carries; only the opens need turning into a plain answer.
#include <windows.h>
#include <setupapi.h>

#include "connection_device.h"
#include "device_transaction.h"
#include "lan_port.h"
#include "usb_port.h"

namespace {

UsbPort* AsUsb(DevicePort* port) { return reinterpret_cast<UsbPort*>(port); }
LanPort* AsLan(DevicePort* port) { return reinterpret_cast<LanPort*>(port); }

}  // namespace

PortKind DeviceResolvePortKind(const char* portName)
{
    return ResolvePortKind(portName);
}

bool DeviceOpen(const char* printerName, const char* portName, PortKind kind, DevicePort** port)
{
    *port = nullptr;
    if (kind == PortKindUsb) {
        // Only 1 opens a USB port.
        UsbPort* usb = nullptr;
        if (OpenUsbPort(printerName, portName, 1, 1, &usb) != 1)
            return false;
        *port = reinterpret_cast<DevicePort*>(usb);
        return true;
    }
    LanPort* lan = nullptr;
    if (OpenLanPort(portName, kind, 1, &lan) == 0)
        return false;
    *port = reinterpret_cast<DevicePort*>(lan);
    return true;
}

DeviceResult DeviceRead(DevicePort* port, PortKind kind, uint8_t* buffer, uint32_t capacity, uint32_t* count)
{
    if (kind == PortKindUsb)
        return ReadUsbPort(AsUsb(port), buffer, capacity, count);
    return ReadLanPort(AsLan(port), buffer, capacity, count);
}

DeviceResult DeviceWrite(DevicePort* port, PortKind kind, const uint8_t* data, uint32_t length,
                    uint32_t* written)
{
    if (kind == PortKindUsb)
        return WriteUsbPort(AsUsb(port), data, length, written);
    return WriteLanPort(AsLan(port), data, length, written);
}

void DeviceClose(DevicePort** port, PortKind kind)
{
    if (kind == PortKindUsb) {
        UsbPort* usb = AsUsb(*port);
        CloseUsbPort(&usb);
    } else {
        LanPort* lan = AsLan(*port);
        CloseLanPort(&lan);
    }
    *port = nullptr;
}

DeviceResult DeviceControlTransaction(const char* printerName, const char* portName, uint8_t* reply,
                                 uint32_t* count, uint32_t code)
{
    return RunControlTransaction(printerName, portName, reply, count, code);
}

DeviceResult DeviceVendorTransaction(const char* printerName, const char* portName, uint8_t* reply,
                                uint32_t* count, const uint8_t* command, uint32_t commandLength)
{
    return RunVendorTransaction(printerName, portName, reply, count, command, commandLength);
}

void DevicePollDelay()
{
    Sleep(100);
}

uint32_t DeviceTickMs()
{
    return GetTickCount();
}
