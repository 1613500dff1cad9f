// The service's device layer for its pipe connections: USB and LAN ports and the
// device transactions. An open port of either kind travels as one pointer, the
// kind telling which record it is. The device operations already give 0 for a
// failure and 1 (or the LAN library's own nonzero value) for a success, which is
// what a DeviceResult carries; only the opens need turning into a plain answer.
#include <windows.h>
#include <setupapi.h>
#include <winspool.h>

#include <cstring>

#include "connection_device.h"
#include "device_transaction.h"
#include "lan_port.h"
#include "unique_owners.h"
#include "usb_port.h"

namespace {

UsbPort* AsUsb(DevicePort* port) { return reinterpret_cast<UsbPort*>(port); }
LanPort* AsLan(DevicePort* port) { return reinterpret_cast<LanPort*>(port); }

// A spooler string in the 8-bit code page of the requests; false when it does
// not fit (a cut name could match another).
bool CopyNarrow(const wchar_t* text, char* field, size_t fieldSize)
{
    field[0] = '\0';
    if (!text)
        return true;
    int length = WideCharToMultiByte(CP_ACP, 0, text, -1, field, static_cast<int>(fieldSize), nullptr, nullptr);
    if (length <= 0) {
        field[0] = '\0';
        return false;
    }
    return true;
}

// Opens the printer (with the right to use it) and reads its level-2 record into *facts.
void ReadPrinterFacts(const wchar_t* name, PrinterFacts* facts)
{
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    UniquePrinter printer;
    if (!OpenPrinterW(const_cast<wchar_t*>(name), printer.put(), &defaults))
        return;
    DWORD needed = 0;
    GetPrinterW(printer.get(), 2, nullptr, 0, &needed);
    if (needed == 0)
        return;
    UniqueLocal block = AllocateZeroed(needed);
    if (!block || !GetPrinterW(printer.get(), 2, LocalAs<BYTE>(block), needed, &needed))
        return;
    const PRINTER_INFO_2W* info = LocalAs<PRINTER_INFO_2W>(block);
    facts->shared = (info->Attributes & PRINTER_ATTRIBUTE_SHARED) != 0;
    facts->found = CopyNarrow(info->pDriverName, facts->driverName, sizeof(facts->driverName)) &&
                   CopyNarrow(info->pPortName, facts->portNames, sizeof(facts->portNames));
}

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

bool DeviceLookUpPrinter(void* client, const char* printerName, PrinterFacts* facts)
{
    memset(facts, 0, sizeof(*facts));
    wchar_t name[PrinterNameFieldSize + 1] = {};
    if (!printerName[0] ||
        MultiByteToWideChar(CP_ACP, 0, printerName, -1, name, static_cast<int>(PrinterNameFieldSize + 1)) <= 0)
        return true;
    if (!client) {
        ReadPrinterFacts(name, facts);
        return true;
    }
    // A client the pipe cannot stand for (anonymous, or gone) may use no printer.
    if (!ImpersonateNamedPipeClient(static_cast<HANDLE>(client)))
        return true;
    ReadPrinterFacts(name, facts);
    return RevertToSelf() != 0;  // never go on working under the client's identity
}

void DevicePollDelay()
{
    Sleep(100);
}

uint32_t DeviceTickMs()
{
    return GetTickCount();
}
