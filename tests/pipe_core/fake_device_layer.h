// An in-memory device layer for the pipe connection's tests: each port has a
// kind, an open result and a queue of read answers; every call is logged.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "printer_rights.h"

struct FakeRead {
    int32_t result;
    std::vector<uint8_t> bytes;
    uint32_t takesMs = 0;  // on the simulated clock
};

struct FakePort {
    int32_t kind = 1;    // 1 USB, 2 LAN
    bool opens = true;   // what the open gives
    std::deque<FakeRead> reads;
    FakeRead emptyRead = {1, {}};  // when the queue is empty
};

struct FakeDevice {
    std::map<std::string, FakePort> ports;
    std::vector<std::string> calls;  // "open USB001", "read USB001", "write USB001 1b4b...", ...
    int32_t transactionResult = 1;
    std::vector<uint8_t> transactionAnswer;
    int pollDelays = 0;
    uint32_t clockMs = 0;  // simulated: each poll delay takes 100 ms, reads their takesMs
    std::function<void()> onRead;  // runs once, inside the next device read
    // The spooler's printers. Empty: every name is a printer of the family with
    // the ports USB001, USB002, USB009 and LAN1.
    std::map<std::string, PrinterFacts> printers;
    std::vector<std::string> lookups;  // "service P" or "client P" for each printer look-up
    bool lookupKeepsIdentity = false;  // the look-up as the client cannot return to the service's identity
};

// A printer of the spooler for fakeDevice.printers.
PrinterFacts FakePrinter(const char* driver, const char* ports, bool shared = false);

extern FakeDevice fakeDevice;
void ResetFakeDevice();
std::string Hex(const uint8_t* bytes, size_t length);
