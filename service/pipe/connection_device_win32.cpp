// The service's device layer for its pipe connections: USB and LAN ports and the
// device transactions. An open port of either kind travels as one pointer, the
// kind telling which record it is.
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

int32_t DeviceResolvePortKind(const char* portName)
{
    return ResolvePortKind(portName);
}

int32_t DeviceOpenUsb(const char* printerName, const char* portName, DevicePort** port)
{
    UsbPort* usb = nullptr;
    int32_t result = OpenUsbPort(printerName, portName, 1, 1, &usb);
    *port = reinterpret_cast<DevicePort*>(usb);
    return result;
}

int32_t DeviceOpenLan(const char* portName, int32_t kind, DevicePort** port)
{
    LanPort* lan = nullptr;
    int32_t result = OpenLanPort(portName, kind, 1, &lan);
    *port = reinterpret_cast<DevicePort*>(lan);
    return result;
}

int32_t DeviceRead(DevicePort* port, int32_t kind, uint8_t* buffer, uint32_t capacity, uint32_t* count)
{
    if (kind == PortKindUsb)
        return ReadUsbPort(AsUsb(port), buffer, capacity, count);
    return ReadLanPort(AsLan(port), buffer, capacity, count);
}

int32_t DeviceWrite(DevicePort* port, int32_t kind, const uint8_t* data, uint32_t length,
                    uint32_t* written)
{
    if (kind == PortKindUsb)
        return WriteUsbPort(AsUsb(port), data, length, written);
    return WriteLanPort(AsLan(port), data, length, written);
}

void DeviceClose(DevicePort** port, int32_t kind)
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

int32_t DeviceControlTransaction(const char* printerName, const char* portName, uint8_t* reply,
                                 uint32_t* count, uint32_t code)
{
    return RunControlTransaction(printerName, portName, reply, count, code);
}

int32_t DeviceVendorTransaction(const char* printerName, const char* portName, uint8_t* reply,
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
