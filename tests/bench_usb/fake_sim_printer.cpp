// A stand-in for the printer model, used only while the real model library is
// not built in this tree: enough behaviour for the USB attachment tests (a
// device ID, a status reply after a status request, a log of every block).
#include <cstdio>

#include "../../simulators/printer/sim_printer.h"

// A new printer is present, with an empty log and no reply waiting. The reply is filled by a
// vendor command and emptied by a read.
struct SimPrinter {
    std::string deviceId = "MFG:KR905;CMD:KRL;MDL:KR905 Label;CLS:PRINTER;DES:KR905 Label;";
    std::vector<std::string> log;
    std::vector<uint8_t> reply;
    bool present = true;
};

namespace {

void Log(SimPrinter* printer, const char* what, const uint8_t* data, size_t length)
{
    std::string line = what;
    // Room for a space, two hex digits and the terminator. The bytes 40 00 after "usb vendor" give
    // the line "usb vendor 40 00".
    char hex[4];
    for (size_t i = 0; i < length; i++) {
        std::snprintf(hex, sizeof(hex), " %02x", data[i]);
        line += hex;
    }
    printer->log.push_back(line);
}

// The shared answer for an unplugged printer. Callers return it before logging, so blocks sent
// while unplugged leave no trace.
SimAnswer Gone()
{
    SimAnswer answer;
    answer.outcome = SimFailed;
    return answer;
}

}  // namespace

// The model name and time are ignored; the caller owns the result and ends it with
// SimDestroyPrinter.
SimPrinter* SimCreatePrinter(const char*, uint64_t) { return new SimPrinter; }
void SimDestroyPrinter(SimPrinter* printer) { delete printer; }
void SimSetDeviceId(SimPrinter* printer, const char* deviceId) { printer->deviceId = deviceId; }
const std::string& SimDeviceId(const SimPrinter* printer) { return printer->deviceId; }

SimAnswer SimQueryDeviceId(SimPrinter* printer, uint64_t, size_t capacity)
{
    if (!printer->present)
        return Gone();
    printer->log.push_back("usb device-id");
    SimAnswer answer;
    answer.bytes.assign(printer->deviceId.begin(), printer->deviceId.end());
    // An ID longer than the caller's capacity is cut, not refused.
    if (answer.bytes.size() > capacity)
        answer.bytes.resize(capacity);
    return answer;
}

SimAnswer SimVendorCommand(SimPrinter* printer, uint64_t, SimAttachment, const uint8_t* block,
                           size_t length)
{
    if (!printer->present)
        return Gone();
    Log(printer, "usb vendor", block, length);
    // The length is tested first, so an empty block is never read. Other blocks are logged and
    // accepted but leave a waiting reply as it was.
    if (length > 0 && block[0] == 0x40) {
        static const char status[] = "STS:IDLE;DOC:0;DSC:READY;";
        // The size less one leaves out the string's terminator, giving 25 bytes.
        printer->reply.assign(status, status + sizeof(status) - 1);
    }
    SimAnswer answer;
    answer.transferred = static_cast<uint32_t>(length);
    return answer;
}

SimAnswer SimCancel(SimPrinter*, uint64_t, uint32_t) { return SimAnswer(); }

SimAnswer SimWrite(SimPrinter* printer, uint64_t, SimAttachment, const uint8_t* data, size_t length)
{
    if (!printer->present)
        return Gone();
    Log(printer, "usb write", data, length);
    SimAnswer answer;
    answer.transferred = static_cast<uint32_t>(length);
    return answer;
}

SimAnswer SimRead(SimPrinter* printer, uint64_t, SimAttachment, size_t capacity)
{
    if (!printer->present)
        return Gone();
    printer->log.push_back("usb read");
    SimAnswer answer;
    // The swap takes the reply and leaves it empty, so a second read gets no bytes. What exceeds
    // the capacity is dropped: a read of 8 returns "STS:IDLE" and the rest is lost.
    answer.bytes.swap(printer->reply);
    if (answer.bytes.size() > capacity)
        answer.bytes.resize(capacity);
    return answer;
}

bool SimLanOpen(SimPrinter*, uint64_t, int, int) { return false; }
void SimLanClose(SimPrinter*, uint64_t, int) {}
bool SimIsPresent(SimPrinter* printer, uint64_t) { return printer->present; }

bool SimLoadScenario(SimPrinter*, const char*, uint64_t, std::string* error)
{
    if (error)
        *error = "no scenarios in the stand-in model";
    return false;
}

bool SimApplyNow(SimPrinter* printer, const char* step, uint64_t, std::string* error)
{
    std::string text = step;
    if (text == "unplug" || text == "plug") {
        // Changes presence alone; the log and a waiting reply survive an unplug.
        printer->present = text == "plug";
        return true;
    }
    if (error)
        *error = "unknown step";
    return false;
}

// Returns a copy, which a later SimClearLog does not affect.
std::vector<std::string> SimFormatLog(const SimPrinter* printer) { return printer->log; }
void SimClearLog(SimPrinter* printer) { printer->log.clear(); }
