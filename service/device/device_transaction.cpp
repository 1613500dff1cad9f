/*
 * Carries out one exchange with a printer on a freshly opened port and closes it again. Both
 * public calls pack their command into a TransactionCommand and share RunTransaction, which asks
 * ResolvePortKind once and then stays with the USB or the LAN functions. What the send returns is
 * dropped; the caller gets a failure of the open, or else the result of the read.
 */
#include "device_transaction.h"

#include <windows.h>
#include <setupapi.h>

#include <cstddef>

#include "lan_port.h"
#include "usb_port.h"

// A client connection holds an open port of either kind through one pointer and
// reads the shared head to tell them apart.
static_assert(offsetof(UsbPort, device) == offsetof(LanPort, writeChannel) &&
                  sizeof(UsbPort::device) == sizeof(LanPort::writeChannel),
              "first field of the open-port records differs");
static_assert(offsetof(UsbPort, portType) == offsetof(LanPort, portType) &&
                  sizeof(UsbPort::portType) == sizeof(LanPort::portType),
              "port type of the open-port records differs");
static_assert(offsetof(UsbPort, overlapped) == offsetof(LanPort, asyncMode) &&
                  sizeof(UsbPort::overlapped) == sizeof(LanPort::asyncMode),
              "third field of the open-port records differs");

namespace {

// Which command a transaction sends.
struct TransactionCommand {
    // Picks the fields that count: bytes and length when true, code when false.
    bool isVendorBlock;
    ControlCode code;
    const uint8_t* bytes;
    uint32_t length;
};

int32_t RunTransaction(const char* printerName, const char* portName, uint8_t* reply,
                       uint32_t* count, const TransactionCommand& command)
{
    // For a LAN port this already opens and closes a trial channel, before the real open below.
    PortKind kind = ResolvePortKind(portName);
    if (kind == PortKindUsb) {
        UsbPort* port = nullptr;
        int32_t opened = OpenUsbPort(printerName, portName, 1, 1, &port);
        if (opened != 1)
            return opened;
        // The printer's refusal of a command does not fail the transaction; the read does.
        if (command.isVendorBlock) {
            uint32_t transferred = 0;
            UsbVendorRequest(port, 0, command.bytes, command.length, nullptr, 0, &transferred);
        } else {
            SendUsbControl(port, command.code);
        }
        // Kept in a local because the port must be closed before returning, also after a failed
        // read.
        int32_t result = ReadUsbPort(port, reply, TransactionReplyBytes, count);
        CloseUsbPort(&port);
        return result;
    }
    LanPort* port = nullptr;
    if (!OpenLanPort(portName, kind, 1, &port))
        return 0;
    if (command.isVendorBlock) {
        uint32_t transferred = 0;
        LanVendorRequest(port, 0, command.bytes, command.length, nullptr, 0, &transferred);
    } else {
        SendLanControl(port, command.code);
    }
    // The LAN send uses the port's read channel too, so the reply is read from the channel that
    // carried the command.
    int32_t result = ReadLanPort(port, reply, TransactionReplyBytes, count);
    CloseLanPort(&port);
    return result;
}

}  // namespace

int32_t RunControlTransaction(const char* printerName, const char* portName, uint8_t* reply,
                              uint32_t* count, ControlCode code)
{
    TransactionCommand command = {false, code, nullptr, 0};
    return RunTransaction(printerName, portName, reply, count, command);
}

int32_t RunVendorTransaction(const char* printerName, const char* portName, uint8_t* reply,
                             uint32_t* count, const uint8_t* command, uint32_t commandLength)
{
    // The code 0 is only a filler: RunTransaction does not look at it for a vendor block.
    TransactionCommand vendor = {true, 0, command, commandLength};
    return RunTransaction(printerName, portName, reply, count, vendor);
}
