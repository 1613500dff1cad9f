// The service's open-port records and command encodings shared by the USB and the
// LAN side of device access: which kind a port is, the control codes a client may
// ask for, the 8-byte vendor command block, and the record of an open LAN port.
#pragma once

#include <cstddef>
#include <cstdint>

// Which way a printer port is reached.
typedef int32_t PortKind;
constexpr PortKind PortKindUsb = 1;
constexpr PortKind PortKindLan = 2;

// A printer command chosen by a client request. Codes without a name of their own
// send the default block (04 00 ...) on USB and a cancel with that code on LAN.
typedef uint32_t ControlCode;
constexpr ControlCode ControlCancelJob = 0;     // request 3: block 00 ... (LAN: cancel 0)
constexpr ControlCode ControlResume = 10;       // 06 02
constexpr ControlCode ControlPause = 11;        // 06 01
constexpr ControlCode ControlFeed = 12;         // 06 00 (with a parameter: a vendor block)
constexpr ControlCode ControlMaintenance = 13;  // 20 00

// Vendor command blocks are always 8 bytes: request code, value, six zero bytes
// (a feed with a count carries it in byte 2).
constexpr size_t VendorCommandBlockSize = 8;
typedef uint8_t VendorCommandBlock[VendorCommandBlockSize];

// The longest one read of a printer's reply may run, all its passes together (USB
// and LAN). A printer that keeps sending full 4096-byte passes would otherwise hold
// the connection, and the port's hold, for ever; once this time has passed, the
// read stops after the pass under way (itself bounded: 5 s on USB, 2 s on LAN)
// and fails, keeping what it stored.
constexpr uint32_t DeviceReadLimitMs = 10000;

// The port type a LAN port record carries; also what the port-type check answers
// for a port the LAN library opens.
constexpr uint32_t LanPortType = 259;
// UTF-16 port name room of a LanPort, terminator included.
constexpr size_t LanPortNameChars = 260;
// UTF-16 name buffers of the port-kind test and the port-type probes, in bytes
// (127 characters and the terminator).
constexpr size_t PortNameProbeBytes = 256;

// One open network printer. Its first three fields have the order and widths of
// those of UsbPort, so that one pointer can hold an open port of either kind.
struct LanPort {
    void* writeChannel;  // LAN library handle of the mode 1 channel; null until first used
    uint32_t portType;   // always LanPortType
    uint32_t asyncMode;  // always 0: the asynchronous flag of every channel open
    PortKind kind;       // as the caller gave it (PortKindLan)
    wchar_t portName[LanPortNameChars];
    void* readChannel;   // LAN library handle of the mode 2 channel; null until first used
};
