#include "bench_printers.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdio>

#include "lan_attachment.h"
#include "lan_fixture.h"
#include "sim_printer.h"
#include "win32_utility.h"
#include "usb_device_names.h"
#include "usb_fixture.h"
#include "usb_presence_watch.h"
#include "usb_proxy_server.h"

namespace {

enum BenchKind { BenchUsb, BenchLan };

// The kind decides which group of fields is in use. The null and false defaults matter:
// DestroyPrinter reads them to learn how far the setup got. Printers are held by pointer because
// helpers keep working with the address of the lock, so a printer must not move.
struct BenchPrinter {
    BenchKind kind = BenchUsb;
    std::string name;
    std::string port;
    SimPrinter* model = nullptr;
    // Guards the model. Its address is handed to the pipe server, the presence watch or the LAN
    // host, so it has to outlive them.
    CRITICAL_SECTION lock;
    // USB
    UsbSimDevice device;
    UsbProxyServer* server = nullptr;
    UsbPresenceWatch* watch = nullptr;
    bool driverInstalled = false;
    bool registered = false;
    // LAN
    LanSimHost* host = nullptr;
    bool mapped = false;
};

// Owned by the server's command thread (one command at a time).
std::vector<BenchPrinter*> printers;

const uint16_t kBenchVendorId = 0x0FE5;
const DWORD kWatchPeriodMs = 50;

// A 32-bit FNV-1a hash over the text with a to z raised to capitals, so "usb1" and "USB1" give the
// same value. The cast to uint8_t keeps a character above 127 from being sign-extended into the
// upper bits.
uint32_t NameHash(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (char c : text) {
        char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        hash = (hash ^ static_cast<uint8_t>(upper)) * 16777619u;
    }
    return hash;
}

// Replaces each character outside ASCII letters and digits by one underscore, so the length is
// kept: "AB-1 x" gives "AB_1_x".
std::string KeyNameOf(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
    return out;
}

bool ValidUsbPort(const std::string& port)
{
    // Accepts 1 to 64 characters.
    if (port.empty() || port.size() > 64)
        return false;
    for (char c : port)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// Names are searched through the whole list before ports, so a name wins. With one printer named
// "B" on port "A" and another named "C" on port "B", "B" finds the first.
BenchPrinter* Find(const std::string& which)
{
    for (BenchPrinter* p : printers)
        if (p->name == which)
            return p;
    for (BenchPrinter* p : printers)
        if (SameBenchName(p->port, which))
            return p;
    return nullptr;
}

BenchPrinter* FindOrFail(const std::string& which, std::string* error)
{
    BenchPrinter* printer = Find(which);
    if (!printer)
        *error = "no simulated printer named or on port \"" + which + "\"";
    return printer;
}

// The caller passes the name the printer will really get, with the port standing in for an empty
// one as in NewPrinter; otherwise two printers could end up with one name.
bool CheckNewPrinter(const std::string& port, const std::string& name, std::string* error)
{
    if (port.empty()) {
        *error = "a port name is needed";
        return false;
    }
    for (BenchPrinter* p : printers) {
        if (SameBenchName(p->port, port) || p->name == name) {
            *error = "a simulated printer named \"" + p->name + "\" is already on port " + p->port;
            return false;
        }
    }
    return true;
}

BenchPrinter* NewPrinter(BenchKind kind, const std::string& port, const std::string& name, const std::string& model)
{
    BenchPrinter* printer = new BenchPrinter;
    printer->kind = kind;
    printer->port = port;
    printer->name = name.empty() ? port : name;
    InitializeCriticalSection(&printer->lock);
    // The model starts on the GetTickCount64 clock. Later calls pass times from the same clock, so
    // they can be compared with this start.
    printer->model = SimCreatePrinter(printer->name.c_str(), GetTickCount64());
    if (!model.empty())
        SimSetModel(printer->model, model.c_str());
    return printer;
}

// Takes down whatever part of the printer's attachment exists, then the printer.
bool DestroyPrinter(BenchPrinter* printer, std::string* error)
{
    bool clean = true;
    std::string step;
    if (printer->kind == BenchUsb) {
        // The watch stops before the driver is removed, so that it doesn't act on a device being
        // taken down.
        StopUsbPresenceWatch(printer->watch);
        // The driver goes first: requests in flight are answered by the pipe server.
        if (printer->driverInstalled && !RemoveUsbProxyDriver(printer->device, &step)) {
            clean = false;
            *error = printer->port + ": " + step;
        }
        if (printer->registered && !UnregisterUsbPrinter(printer->device, &step)) {
            clean = false;
            *error = printer->port + ": " + step;
        }
        StopUsbProxyServer(printer->server);
    } else {
        if (printer->mapped && !LanSimUnmapPort(Wide(printer->port).c_str())) {
            clean = false;
            *error = printer->port + ": the LAN port setting could not be removed";
        }
        if (printer->host)
            LanSimStop(printer->host);
    }
    // The model and the lock go last, after the helpers that were given them have been stopped.
    SimDestroyPrinter(printer->model);
    DeleteCriticalSection(&printer->lock);
    delete printer;
    return clean;
}

// Runs the action under the printer's lock and returns its result by value, so what was read stays
// usable after the lock is left. The action has to return something, as the result is kept in a
// variable.
template <typename Action>
auto Locked(BenchPrinter* printer, Action action) -> decltype(action())
{
    EnterCriticalSection(&printer->lock);
    auto result = action();
    LeaveCriticalSection(&printer->lock);
    return result;
}

}  // namespace

bool AddBenchUsbPrinter(const BenchUsbOptions& options, const std::string& driverImage, std::string* error)
{
    if (!CheckNewPrinter(options.port, options.name.empty() ? options.port : options.name, error))
        return false;
    if (!ValidUsbPort(options.port)) {
        *error = "a USB port name is made of letters, digits, '_' and '-': \"" + options.port + "\"";
        return false;
    }
    BenchPrinter* printer = NewPrinter(BenchUsb, options.port, options.name, options.model);
    if (!options.deviceId.empty())
        SimSetDeviceId(printer->model, options.deviceId.c_str());

    // Printers of one model share vendor, product and hardware id, as real ones do;
    // the serial and the child prefix come from the port.
    std::string model = SimModel(printer->model);
    UsbSimDevice& device = printer->device;
    device.portName = options.port;
    device.vendorId = kBenchVendorId;
    // Keeps the low 12 bits of the hash and sets 0x1000, so the id lies between 0x1000 and 0x1FFF:
    // a hash ending in ABC gives 0x1ABC. Equal model names give equal ids.
    device.productId = static_cast<uint16_t>(0x1000 | (NameHash(model) & 0x0FFF));
    device.serial = "SIM" + KeyNameOf(options.port);
    device.hardwareId = "KR905_" + KeyNameOf(model);
    char prefix[32];
    // The hash is padded to eight hex digits, for example "7&0012abcd&0", so the text is always 12
    // characters and fits the buffer.
    snprintf(prefix, sizeof(prefix), "7&%08lx&0", static_cast<unsigned long>(NameHash(options.port)));
    device.parentIdPrefix = prefix;

    std::string step;
    // The pipe server comes before the driver is installed and started, so it is already there for
    // the driver's first requests.
    printer->server = StartUsbProxyServer(device, printer->model, &printer->lock);
    bool ready = printer->server != nullptr;
    if (!ready)
        step = "the pipe server did not start";
    // From here a step runs only if the ones before it succeeded, so the step text keeps the
    // message of the first failure. The assignments inside the conditions record what
    // DestroyPrinter must undo.
    ready = ready && (printer->driverInstalled = InstallUsbProxyDriver(device, driverImage.c_str(), &step));
    ready = ready && (printer->registered = RegisterUsbPrinter(device, &step));
    ready = ready && StartUsbProxyDriver(device, &step);
    if (ready) {
        printer->watch = StartUsbPresenceWatch(device, printer->model, &printer->lock, kWatchPeriodMs);
        if (!printer->watch) {
            ready = false;
            step = "the presence watch did not start";
        }
    }
    if (!ready) {
        // The teardown gets a string of its own, so that its messages don't replace the reason the
        // setup failed.
        std::string ignored;
        DestroyPrinter(printer, &ignored);
        *error = options.port + ": " + step;
        return false;
    }
    printers.push_back(printer);
    return true;
}

bool AddBenchLanPrinter(const BenchLanOptions& options, std::string* error)
{
    if (!CheckNewPrinter(options.port, options.name.empty() ? options.port : options.name, error))
        return false;
    BenchPrinter* printer = NewPrinter(BenchLan, options.port, options.name, options.model);
    printer->host = LanSimStart(printer->model, &printer->lock, 0);
    if (!printer->host) {
        *error = options.port + ": cannot listen on 127.0.0.1";
    } else {
        // The host must be running first, because the port number written to the setting is asked
        // from it.
        printer->mapped = LanSimMapPort(Wide(options.port).c_str(), LanSimPort(printer->host), options.refuseAsync);
        if (!printer->mapped)
            *error = options.port + ": the LAN port setting could not be written";
    }
    // Covers both failures: when the host didn't start, mapped still has its default of false.
    if (!printer->mapped) {
        std::string ignored;
        DestroyPrinter(printer, &ignored);
        return false;
    }
    printers.push_back(printer);
    return true;
}

bool RemoveBenchPrinter(const std::string& which, std::string* error)
{
    BenchPrinter* printer = FindOrFail(which, error);
    if (!printer)
        return false;
    // Taken off the list before the teardown, which deletes the printer even when it reports a
    // failure. The pointer is in the list once, so going on after the erase is harmless.
    for (size_t i = 0; i < printers.size(); i++)
        if (printers[i] == printer)
            printers.erase(printers.begin() + static_cast<long>(i));
    return DestroyPrinter(printer, error);
}

bool RemoveAllBenchPrinters(std::string* error)
{
    bool clean = true;
    // Works from the newest printer to the oldest and carries on after a failure, so the list ends
    // up empty; the error holds only the last failure.
    while (!printers.empty()) {
        BenchPrinter* printer = printers.back();
        printers.pop_back();
        std::string step;
        if (!DestroyPrinter(printer, &step)) {
            clean = false;
            *error = step;
        }
    }
    return clean;
}

bool LoadBenchScenario(const std::string& which, const std::string& text, std::string* error)
{
    BenchPrinter* printer = FindOrFail(which, error);
    // The scenario is given the current time inside the lock, after a possible wait for it, so its
    // start isn't dated too early.
    return printer &&
           Locked(printer, [&] { return SimLoadScenario(printer->model, text.c_str(), GetTickCount64(), error); });
}

bool ApplyBenchStep(const std::string& which, const std::string& step, std::string* error)
{
    BenchPrinter* printer = FindOrFail(which, error);
    return printer &&
           Locked(printer, [&] { return SimApplyNow(printer->model, step.c_str(), GetTickCount64(), error); });
}

bool ReadBenchLog(const std::string& which, bool clear, std::vector<std::string>* lines, std::string* error)
{
    BenchPrinter* printer = FindOrFail(which, error);
    if (!printer)
        return false;
    *lines = Locked(printer, [&] {
        // Reading and clearing share one hold of the lock; a request logged between two separate
        // holds would be cleared without having been read.
        std::vector<std::string> text = SimFormatLog(printer->model);
        if (clear)
            SimClearLog(printer->model);
        return text;
    });
    return true;
}

bool ReadBenchLogEntries(const std::string& which, bool clear, std::vector<BenchLogEntry>* entries,
                         std::string* error)
{
    BenchPrinter* printer = FindOrFail(which, error);
    if (!printer)
        return false;
    entries->clear();
    // The entries are copied field by field under the lock, with names in place of the enum
    // values, so the caller's vector doesn't depend on the model's log.
    Locked(printer, [&] {
        for (const SimLogEntry& e : SimLog(printer->model)) {
            BenchLogEntry entry;
            entry.timeMs = e.timeMs;
            entry.via = SimLogAttachmentName(e.via);
            entry.kind = SimLogKindName(e.kind);
            entry.code = e.code;
            entry.refused = e.refused;
            entry.bytes = e.bytes;
            entries->push_back(entry);
        }
        if (clear)
            SimClearLog(printer->model);
        // The value has no meaning; Locked needs an action that returns one.
        return 0;
    });
    return true;
}

// The model's plug state and, for USB, the device itself change together; the
// presence watch is held off meanwhile so that only this thread drives the driver.
static bool ChangePlugState(const std::string& which, bool plugIn, std::string* error)
{
    BenchPrinter* printer = FindOrFail(which, error);
    if (!printer)
        return false;
    // A LAN printer has no device to change, so its plug state is just a step applied to the
    // model.
    if (printer->kind == BenchLan)
        return ApplyBenchStep(which, plugIn ? "replug" : "unplug", error);
    StopUsbPresenceWatch(printer->watch);
    // Cleared so that the printer doesn't point to a stopped watch until the new one is stored.
    printer->watch = nullptr;
    bool applied = Locked(printer, [&] {
        return SimApplyNow(printer->model, plugIn ? "replug" : "unplug", GetTickCount64(), error);
    });
    std::string step;
    // The device is changed only after the model accepted the step. The error is written here only
    // when the device fails, so a message from the model isn't overwritten.
    bool changed = applied && (plugIn ? ReplugUsbPrinter(printer->device, &step)
                                      : UnplugUsbPrinter(printer->device, &step));
    if (applied && !changed)
        *error = printer->port + ": " + step;
    // The watch is started again after a failed change too, so the printer goes on being watched.
    printer->watch = StartUsbPresenceWatch(printer->device, printer->model, &printer->lock, kWatchPeriodMs);
    return changed;
}

bool UnplugBenchPrinter(const std::string& which, std::string* error)
{
    return ChangePlugState(which, false, error);
}

bool ReplugBenchPrinter(const std::string& which, std::string* error)
{
    return ChangePlugState(which, true, error);
}

std::vector<std::string> ListBenchPrinters()
{
    std::vector<std::string> lines;
    for (BenchPrinter* p : printers) {
        std::vector<std::string> words = {p->name, p->kind == BenchUsb ? "usb" : "lan", p->port};
        // The model name and the presence are read under one hold of the lock. The words come out
        // as name, kind, port, model and state, followed for LAN by the address with its port
        // number.
        bool present = Locked(p, [&] {
            words.push_back(SimModel(p->model));
            return SimIsPresent(p->model, GetTickCount64());
        });
        words.push_back(present ? "present" : "unplugged");
        if (p->kind == BenchLan)
            words.push_back("127.0.0.1:" + std::to_string(LanSimPort(p->host)));
        lines.push_back(JoinBenchWords(words));
    }
    return lines;
}

// Looks only at ports, unlike Find, so a printer's name isn't accepted here; an unknown port gives
// an empty string.
std::string BenchPrinterModel(const std::string& port)
{
    for (BenchPrinter* p : printers)
        if (SameBenchName(p->port, port))
            return Locked(p, [&] { return SimModel(p->model); });
    return "";
}
