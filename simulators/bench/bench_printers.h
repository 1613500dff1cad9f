// The simulated printers of the bench server: each a printer model with its own
// lock, attached by USB (proxy driver service, registry entries, pipe server,
// presence watch) or by LAN (loopback listener and port-name setting). The
// server calls these one command at a time; attachment threads reach a model
// only under its lock.
#pragma once

#include <string>
#include <vector>

#include "bench_text.h"

struct BenchUsbOptions {
    std::string port;      // "USB001": letters, digits, '_' and '-'
    std::string name;      // empty: the port name
    std::string model;     // empty: the model's default
    std::string deviceId;  // empty: the default device ID of the model
};

struct BenchLanOptions {
    std::string port;  // the spooler port name the LAN library is asked for
    std::string name;
    std::string model;
    bool refuseAsync = false;
};

// `driverImage`: the proxy driver image that USB printers install.
bool AddBenchUsbPrinter(const BenchUsbOptions& options, const std::string& driverImage, std::string* error);
bool AddBenchLanPrinter(const BenchLanOptions& options, std::string* error);
// Takes the printer's fixtures away and ends it. `which`: its name or port.
bool RemoveBenchPrinter(const std::string& which, std::string* error);
// Removes every printer; false when a fixture could not be removed (all are tried).
bool RemoveAllBenchPrinters(std::string* error);

bool LoadBenchScenario(const std::string& which, const std::string& text, std::string* error);
bool ApplyBenchStep(const std::string& which, const std::string& step, std::string* error);
bool ReadBenchLog(const std::string& which, bool clear, std::vector<std::string>* lines, std::string* error);
bool ReadBenchLogEntries(const std::string& which, bool clear, std::vector<BenchLogEntry>* entries,
                         std::string* error);
// Unplugged: USB devices leave the present list and no longer open, LAN opens are
// refused. Done when the call returns.
bool UnplugBenchPrinter(const std::string& which, std::string* error);
bool ReplugBenchPrinter(const std::string& which, std::string* error);

// One line per printer: name, kind, port, model, present|unplugged, and the TCP
// port of a LAN printer.
std::vector<std::string> ListBenchPrinters();
// The model name of the printer on `port` (empty when there is none).
std::string BenchPrinterModel(const std::string& port);
