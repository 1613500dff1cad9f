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

// The printer's record at `level`, read through an open handle; empty on failure.
UniqueLocal ReadPrinterRecord(HANDLE printer, DWORD level)
{
    DWORD needed = 0;
    GetPrinterW(printer, level, nullptr, 0, &needed);
    if (needed == 0)
        return UniqueLocal();
    UniqueLocal block = AllocateZeroed(needed);
    if (block && !GetPrinterW(printer, level, LocalAs<BYTE>(block), needed, &needed))
        block.reset();
    return block;
}

// Opens the printer with the right to use it and reads its level-2 record into
// *facts. The error of the open when it fails, else 0.
DWORD ReadPrinterFacts(const wchar_t* name, PrinterFacts* facts)
{
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    UniquePrinter printer;
    if (!OpenPrinterW(const_cast<wchar_t*>(name), printer.put(), &defaults)) {
        DWORD error = GetLastError();
        return error ? error : ERROR_ACCESS_DENIED;
    }
    UniqueLocal block = ReadPrinterRecord(printer.get(), 2);
    if (!block)
        return 0;
    const PRINTER_INFO_2W* info = LocalAs<PRINTER_INFO_2W>(block);
    facts->shared = (info->Attributes & PRINTER_ATTRIBUTE_SHARED) != 0;
    facts->found = CopyNarrow(info->pDriverName, facts->driverName, sizeof(facts->driverName)) &&
                   CopyNarrow(info->pPortName, facts->portNames, sizeof(facts->portNames));
    return 0;
}

// Whether the printer's own access list grants `clientToken` the right to use
// it. For a client that lets itself be identified but not impersonated (the
// monitor opens the pipe so): under its token the printer cannot be opened at
// all, but the token still answers an access check.
bool ClientTokenMayUsePrinter(HANDLE clientToken, const wchar_t* name)
{
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, READ_CONTROL};
    UniquePrinter printer;
    if (!OpenPrinterW(const_cast<wchar_t*>(name), printer.put(), &defaults))
        return false;
    UniqueLocal block = ReadPrinterRecord(printer.get(), 3);
    PSECURITY_DESCRIPTOR descriptor = block ? LocalAs<PRINTER_INFO_3>(block)->pSecurityDescriptor : nullptr;
    if (!descriptor)
        return false;
    GENERIC_MAPPING mapping = {PRINTER_READ, PRINTER_WRITE, PRINTER_EXECUTE, PRINTER_ALL_ACCESS};
    DWORD desired = PRINTER_ACCESS_USE;
    MapGenericMask(&desired, &mapping);
    alignas(PRIVILEGE_SET) BYTE privileges[256] = {};
    DWORD privilegesSize = sizeof(privileges);
    DWORD granted = 0;
    BOOL allowed = FALSE;
    return AccessCheck(descriptor, clientToken, desired, &mapping, reinterpret_cast<PRIVILEGE_SET*>(privileges),
                       &privilegesSize, &granted, &allowed) &&
           allowed;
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
    DWORD openError = ReadPrinterFacts(name, facts);
    UniqueHandle clientToken;
    if (openError != 0)
        (void)OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, clientToken.put());
    if (!RevertToSelf())
        return false;  // never go on working under the client's identity
    // An open refused under the client's token, for instance because the client
    // allows only its identification: the token is checked against the printer's
    // own access list, and the facts are read with the service's account.
    if (clientToken && ClientTokenMayUsePrinter(clientToken.get(), name))
        (void)ReadPrinterFacts(name, facts);
    return true;
}

void DevicePollDelay()
{
    Sleep(100);
}

uint32_t DeviceTickMs()
{
    return GetTickCount();
}
