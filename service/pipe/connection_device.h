// What a pipe connection asks of the device layer. The service links the real
// one (USB and LAN ports, device transactions); tests and the fuzzer link an
// in-memory one. Results follow the device operations: 1 or nonzero for success,
// 0 for failure.
#pragma once

#include <cstdint>

#include "port_records.h"  // PortKind

struct DevicePort;  // a USB or LAN port, open for the length of one command

// 1 for a USB port; any other value is a LAN port kind, handed back to DeviceOpenLan.
int32_t DeviceResolvePortKind(const char* portName);
// 1 when opened (and *port set); anything else is a failure with nothing to close.
int32_t DeviceOpenUsb(const char* printerName, const char* portName, DevicePort** port);
// Nonzero when opened.
int32_t DeviceOpenLan(const char* portName, int32_t kind, DevicePort** port);
// Reads the printer's answer (on USB after a status request): at most capacity bytes.
int32_t DeviceRead(DevicePort* port, int32_t kind, uint8_t* buffer, uint32_t capacity,
                   uint32_t* count);
int32_t DeviceWrite(DevicePort* port, int32_t kind, const uint8_t* data, uint32_t length,
                    uint32_t* written);
void DeviceClose(DevicePort** port, int32_t kind);
int32_t DeviceControlTransaction(const char* printerName, const char* portName, uint8_t* reply,
                                 uint32_t* count, uint32_t code);
int32_t DeviceVendorTransaction(const char* printerName, const char* portName, uint8_t* reply,
                                uint32_t* count, const uint8_t* command, uint32_t commandLength);
// The pause between two polls of a data query (100 ms).
void DevicePollDelay();
// Milliseconds on a clock that only moves forward (wraps after 49 days), for the
// deadline of a data query command.
uint32_t DeviceTickMs();
