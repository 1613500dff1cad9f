// Spooler printers in the test prefix: a printer with a name, a port and a driver
// name, and optionally the printer-data value "APUI_DWSTMONSTARTFLAG". Names are
// UTF-16, so spaces, semicolons and any other characters pass. The bench keeps
// what it defined and takes it away again.
#pragma once

#include <string>
#include <vector>

struct BenchSpoolerPrinter {
    std::wstring name;
    std::wstring port;
    std::wstring driver;
    bool hasStartFlag = false;
    unsigned long startFlag = 0;
};

// Defines the printer (installing a driver of that name first when the spooler
// has none). A printer of the same name is replaced.
bool AddBenchSpoolerPrinter(const BenchSpoolerPrinter& printer, std::string* error);
// Deletes the printer, and the driver when the bench installed it and no other
// printer of the bench uses it.
bool RemoveBenchSpoolerPrinter(const std::wstring& name, std::string* error);
// Deletes every printer and driver the bench defined.
bool RemoveAllBenchSpoolerPrinters(std::string* error);
const std::vector<BenchSpoolerPrinter>& BenchSpoolerPrinters();
