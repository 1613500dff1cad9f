/*
 * Answers the device calls and printer look-ups of the pipe connection from one global,
 * fakeDevice, so the tests need neither printers nor real waiting. A test fills in ports, queued
 * reads and spooler printers beforehand. The calls take their answers from there, log what was
 * asked and move a simulated clock, and the test then compares the log with the calls it expects.
 * Since all tests share the global, it has to be reset before each one.
 */
#include "fake_device_layer.h"

#include <cstdio>
#include <cstring>

#include "connection_device.h"

FakeDevice fakeDevice;

// The ports of the tests' printers when no test names its own.
const char DefaultPrinterPorts[] = "USB001,USB002,USB009,LAN1";

struct DevicePort {
    std::string name;
};

void ResetFakeDevice()
{
    fakeDevice = FakeDevice();
}

std::string Hex(const uint8_t* bytes, size_t length)
{
    std::string text;
    // Two digits and the terminating zero; the bytes 0x1b 0x4b become "1b4b".
    char digits[3];
    for (size_t i = 0; i < length; i++) {
        snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

PortKind DeviceResolvePortKind(const char* portName)
{
    // Indexing creates an unknown port with its defaults, so a port that a test never mentioned is
    // a USB port that opens.
    return fakeDevice.ports[portName].kind;
}

bool DeviceOpen(const char* printerName, const char* portName, PortKind kind, DevicePort** port)
{
    fakeDevice.calls.push_back(std::string("open ") + portName);
    bool opened = fakeDevice.ports[portName].opens;
    *port = opened ? new DevicePort{portName} : nullptr;
    return opened;
}

DeviceResult DeviceRead(DevicePort* port, PortKind kind, uint8_t* buffer, uint32_t capacity, uint32_t* count)
{
    fakeDevice.calls.push_back("read " + port->name);
    if (fakeDevice.onRead) {
        // The hook is taken out before it runs because it may itself lead to a DeviceRead, which
        // would otherwise start it again. It also runs before this read picks its answer, so a
        // nested read gets the earlier one.
        std::function<void()> hook = std::move(fakeDevice.onRead);  // runs once
        fakeDevice.onRead = nullptr;
        hook();
    }
    FakePort& fake = fakeDevice.ports[port->name];
    FakeRead answer = fake.emptyRead;
    if (!fake.reads.empty()) {
        answer = fake.reads.front();
        fake.reads.pop_front();
    }
    fakeDevice.clockMs += answer.takesMs;
    // Bytes beyond the capacity are dropped, not kept for the next read.
    uint32_t n = answer.bytes.size() < capacity ? static_cast<uint32_t>(answer.bytes.size()) : capacity;
    if (n)
        memcpy(buffer, answer.bytes.data(), n);
    *count = n;
    return answer.result;
}

DeviceResult DeviceWrite(DevicePort* port, PortKind kind, const uint8_t* data, uint32_t length,
                    uint32_t* written)
{
    fakeDevice.calls.push_back("write " + port->name + " " + Hex(data, length));
    *written = length;
    return 1;
}

void DeviceClose(DevicePort** port, PortKind kind)
{
    fakeDevice.calls.push_back("close " + (*port)->name);
    delete *port;
    *port = nullptr;
}

static DeviceResult Transaction(uint8_t* reply, uint32_t* count)
{
    if (!fakeDevice.transactionAnswer.empty())
        memcpy(reply, fakeDevice.transactionAnswer.data(), fakeDevice.transactionAnswer.size());
    *count = static_cast<uint32_t>(fakeDevice.transactionAnswer.size());
    return fakeDevice.transactionResult;
}

DeviceResult DeviceControlTransaction(const char* printerName, const char* portName, uint8_t* reply,
                                 uint32_t* count, uint32_t code)
{
    fakeDevice.calls.push_back("control " + std::string(portName) + " " + std::to_string(code));
    return Transaction(reply, count);
}

DeviceResult DeviceVendorTransaction(const char* printerName, const char* portName, uint8_t* reply,
                                uint32_t* count, const uint8_t* command, uint32_t commandLength)
{
    fakeDevice.calls.push_back("vendor " + std::string(portName) + " " + Hex(command, commandLength));
    return Transaction(reply, count);
}

void DevicePollDelay()
{
    fakeDevice.pollDelays++;
    // Sixty polls move the clock by 6000 ms without any real delay.
    fakeDevice.clockMs += 100;
}

uint32_t DeviceTickMs()
{
    return fakeDevice.clockMs;
}

PrinterFacts FakePrinter(const char* driver, const char* ports, bool shared)
{
    PrinterFacts facts = {};
    facts.found = true;
    facts.shared = shared;
    snprintf(facts.driverName, sizeof(facts.driverName), "%s", driver);
    snprintf(facts.portNames, sizeof(facts.portNames), "%s", ports);
    return facts;
}

bool DeviceLookUpPrinter(void* client, const char* printerName, PrinterFacts* facts)
{
    // Records on whose behalf the look-up was made, so tests can check that commands ask as the
    // client.
    fakeDevice.lookups.push_back(std::string(client ? "client " : "service ") + printerName);
    *facts = PrinterFacts();
    if (fakeDevice.printers.empty()) {
        *facts = FakePrinter("KR905 LP Driver", DefaultPrinterPorts);
    } else {
        auto found = fakeDevice.printers.find(printerName);
        if (found != fakeDevice.printers.end())
            *facts = found->second;
    }
    // Only a look-up made as the client can fail this way; one with a null client always returns
    // true.
    return !(client && fakeDevice.lookupKeepsIdentity);
}
