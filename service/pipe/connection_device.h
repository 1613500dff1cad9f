// What a pipe connection asks of the device layer. The service links the real
// one (USB and LAN ports, device transactions); tests and the fuzzer link an
// in-memory one.
//
// One result convention: an open gives true or false; every operation whose
// outcome reaches the client gives the DeviceResult the reply is built from
// (DeviceFailed, DeviceSucceeded, or the LAN library's own nonzero success value
// passed on). The device operations' own results are turned into these in the
// device layer itself, and a DeviceResult into the wire's ReplyCode only by
// BuildPipeReply.
#pragma once

#include <cstdint>

#include "pipe_records.h"   // DeviceResult
#include "port_records.h"   // PortKind
#include "printer_rights.h"  // PrinterFacts

struct DevicePort;  // a USB or LAN port, open for the length of one command

// PortKindUsb for a USB port; any other value is a LAN port kind.
[[nodiscard]] PortKind DeviceResolvePortKind(const char* portName);
// Opens the port of `kind` (*port set); false when it cannot be opened, with
// nothing to close.
[[nodiscard]] bool DeviceOpen(const char* printerName, const char* portName, PortKind kind, DevicePort** port);
// Reads the printer's answer (on USB after a status request): at most capacity bytes.
[[nodiscard]] DeviceResult DeviceRead(DevicePort* port, PortKind kind, uint8_t* buffer, uint32_t capacity,
                                      uint32_t* count);
[[nodiscard]] DeviceResult DeviceWrite(DevicePort* port, PortKind kind, const uint8_t* data, uint32_t length,
                                       uint32_t* written);
void DeviceClose(DevicePort** port, PortKind kind);
[[nodiscard]] DeviceResult DeviceControlTransaction(const char* printerName, const char* portName,
                                                    uint8_t* reply, uint32_t* count, uint32_t code);
[[nodiscard]] DeviceResult DeviceVendorTransaction(const char* printerName, const char* portName,
                                                   uint8_t* reply, uint32_t* count, const uint8_t* command,
                                                   uint32_t commandLength);
// What this computer's spooler tells about `printerName` (*facts; found false
// when it names no printer of this computer). `client` null: asked with the
// service's own account. Otherwise the connection's client (its pipe): asked
// while impersonating it, opening the printer with the right to use it, so that
// found also says the client may use the printer (a client that allows only its
// identification is checked against the printer's access list instead). False only when the thread
// could not return to its own identity afterwards: the connection must end.
[[nodiscard]] bool DeviceLookUpPrinter(void* client, const char* printerName, PrinterFacts* facts);
// The pause between two polls of a data query (100 ms).
void DevicePollDelay();
// Milliseconds on a clock that only moves forward (wraps after 49 days), for the
// deadline of a data query command.
[[nodiscard]] uint32_t DeviceTickMs();
