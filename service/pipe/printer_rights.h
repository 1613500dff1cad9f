// Which printers and ports the service works for, and for whom: holds and cache
// entries only for a port of one of this computer's printers of this family, and
// commands only for a client that may use the printer, on that printer's own
// port. Plain C++: the facts come from the spooler through the device layer.
#pragma once

#include <cstddef>

constexpr size_t PrinterFactsTextSize = 260;
constexpr size_t PrinterFactsPortsSize = 1024;

// What the spooler of this computer tells about one printer name.
struct PrinterFacts {
    bool found;  // a printer of this computer, opened (as the client, when asked for it)
    bool shared;
    char driverName[PrinterFactsTextSize];
    char portNames[PrinterFactsPortsSize];  // its ports as the spooler lists them: "USB001" or "A:,B:"
};

// A driver of this family: its name starts with the family's name and a space.
bool IsFamilyDriver(const char* driverName);
// Whether `portName` is one of the comma-separated `portNames` (exact bytes,
// spaces around a name ignored).
bool PortListHolds(const char* portNames, const char* portName);
// A port the service keeps holds and a status for: the printer is of this
// computer and this family, and the port is its own.
bool IsFamilyPrinterPort(const PrinterFacts& facts, const char* portName);
// A command may go to the port: as above, with the facts asked as the client
// (it may use the printer), and for a client of another computer only when the
// printer is shared.
bool MayCommandPrinter(const PrinterFacts& facts, const char* portName, bool remoteClient);
