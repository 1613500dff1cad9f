// One simulated KR905 label printer: the model behind every attachment (USB
// through the proxy driver, LAN through the stand-in LAN library). Portable C++:
// no Windows headers. Time is passed in by the caller (milliseconds on a
// monotonic clock), so the model is deterministic and testable. Not thread-safe:
// the host holds one lock per printer around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SimPrinter;

// Which way a request reached the printer.
enum SimAttachment {
    SimViaUsb,         // the USB printer class driver (one data pipe, vendor commands)
    SimViaLanWrite,    // LAN write channel (mode 1)
    SimViaLanRead,     // LAN read channel (mode 2)
};

// How a request ends.
enum SimOutcome {
    SimSucceeded,     // completes with `bytes` / `transferred` after `delayMs`
    SimFailed,        // completes with a device error after `delayMs` (e.g. unplugged)
    SimNeverAnswers,  // stays pending until the requester gives up and cancels
};

struct SimAnswer {
    SimOutcome outcome = SimSucceeded;
    uint32_t delayMs = 0;         // time until completion
    bool completeAtOnce = false;  // USB: complete in the call instead of pending
    std::vector<uint8_t> bytes;   // read data / device ID (never more than the capacity asked)
    uint32_t transferred = 0;     // bytes accepted by a write or command
};

SimPrinter* SimCreatePrinter(const char* name, uint64_t nowMs);
void SimDestroyPrinter(SimPrinter* printer);

// The IEEE 1284 device ID ("MFG:...;CMD:...;MDL:...;CLS:...;DES:...;"). Settable.
void SimSetDeviceId(SimPrinter* printer, const char* deviceId);
const std::string& SimDeviceId(const SimPrinter* printer);

// Requests, as the attachments receive them. Each is logged with its time.
SimAnswer SimQueryDeviceId(SimPrinter* printer, uint64_t nowMs, size_t capacity);
SimAnswer SimVendorCommand(SimPrinter* printer, uint64_t nowMs, SimAttachment via,
                           const uint8_t* block, size_t length);
SimAnswer SimCancel(SimPrinter* printer, uint64_t nowMs, uint32_t code);  // LAN cancel
SimAnswer SimWrite(SimPrinter* printer, uint64_t nowMs, SimAttachment via, const uint8_t* data,
                   size_t length);
SimAnswer SimRead(SimPrinter* printer, uint64_t nowMs, SimAttachment via, size_t capacity);
// LAN channel open/close (mode 1 write, 2 read; async flag 0/1). False: refused.
bool SimLanOpen(SimPrinter* printer, uint64_t nowMs, int mode, int asyncFlag);
void SimLanClose(SimPrinter* printer, uint64_t nowMs, int mode);

// Plugged in (USB) / reachable (LAN). Scenarios change it too.
bool SimIsPresent(SimPrinter* printer, uint64_t nowMs);

// Scenario text (see the format document beside this header). Loading replaces the
// running scenario; ApplyNow runs one step at once. False with a message on a bad text.
bool SimLoadScenario(SimPrinter* printer, const char* text, uint64_t nowMs, std::string* error);
bool SimApplyNow(SimPrinter* printer, const char* step, uint64_t nowMs, std::string* error);

// The log of every request received, in order, with times.
std::vector<std::string> SimFormatLog(const SimPrinter* printer);
void SimClearLog(SimPrinter* printer);

// --- Additions for fixtures, tests and the demo ---

// The model name sits in the default device ID; fixtures put it into the spooler
// driver name they give the printer (the service checks that it occurs there).
constexpr const char* SimDefaultModel = "KR905 LP";
// Replaces the device ID by the default one for `model`:
// "MFG:KR905;CMD:KRLP;MDL:<model>;CLS:PRINTER;DES:<model> label printer;".
void SimSetModel(SimPrinter* printer, const char* model);
const std::string& SimModel(const SimPrinter* printer);

// The LAN host asks this before it lets a channel open with the asynchronous flag.
bool SimLanRefusesAsync(SimPrinter* printer, uint64_t nowMs);

// The status reply the printer would send now, without logging or queueing it.
std::vector<uint8_t> SimPeekStatusReply(SimPrinter* printer, uint64_t nowMs);

// One line of the structured log.
enum SimLogKind {
    SimLogDeviceIdQuery,  // code: capacity asked
    SimLogStatusRequest,  // bytes: the 8-byte block 40 00 ...
    SimLogControl,        // bytes: the block; code: its ControlCode (0, 10, 11, 12, 13; 4 for 04 00)
    SimLogVendorBlock,    // any other block; bytes: the block
    SimLogWrite,          // bytes: the data written
    SimLogDataQuery,      // found in the data written; bytes: the 4-byte query; code: record byte
    SimLogRead,           // code: bytes returned
    SimLogLanOpen,        // code: mode; bytes: {async flag}
    SimLogLanClose,       // code: mode
    SimLogLanCancel,      // code: the cancel code
};

struct SimLogEntry {
    uint64_t timeMs;      // as given to the call
    SimAttachment via;
    SimLogKind kind;
    std::vector<uint8_t> bytes;
    uint32_t code;
    bool refused;         // the request failed or was refused (unplugged, scripted failure)
};

const std::vector<SimLogEntry>& SimLog(const SimPrinter* printer);
// The words the text log uses: "usb", "lan-write", ...; "device-id", "read", ...
const char* SimLogAttachmentName(SimAttachment via);
const char* SimLogKindName(SimLogKind kind);
