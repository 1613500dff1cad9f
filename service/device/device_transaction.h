// Whole printer commands for a client: classify the port, open it, send a control
// code or a vendor command block, read the printer's reply, close the port. The
// same call serves USB and network printers.
#pragma once

#include <cstdint>

#include "port_records.h"

// Room of the reply area every transaction reads into.
constexpr uint32_t TransactionReplyBytes = 4096;

// The reply read's result (1 from a USB read, the LAN library's nonzero value from
// a LAN read), or 0 when the port could not be opened or the reply not read.
// `reply` has room for TransactionReplyBytes; `count` receives the bytes stored.
// When the open fails, `reply` and `count` are left as they were.
int32_t RunControlTransaction(const char* printerName, const char* portName, uint8_t* reply,
                              uint32_t* count, ControlCode code);
int32_t RunVendorTransaction(const char* printerName, const char* portName, uint8_t* reply,
                             uint32_t* count, const uint8_t* command, uint32_t commandLength);
