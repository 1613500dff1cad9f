// A small stand-in for the printer model, used until the real model library is
// built: it answers LAN requests with a status reply of a settable size and logs
// each request in the model's log form without the time.
#include <cstdio>
#include <cstring>

#include "sim_printer.h"

// Holds the scripted reply, the reading position in it and the log. replyOpen stays true between
// reads while a reply is only partly delivered.
struct SimPrinter {
    std::string name;
    std::string deviceId;
    size_t replySize = 5000;
    size_t replyPos = 0;
    bool replyOpen = false;
    SimOutcome readOutcome = SimSucceeded;
    uint32_t readDelayMs = 0;
    std::vector<std::string> log;
};

namespace {

const char* ViaName(SimAttachment via)
{
    return via == SimViaUsb ? "usb" : via == SimViaLanWrite ? "lan-write" : "lan-read";
}

std::string Hex(const uint8_t* bytes, size_t length)
{
    std::string out;
    // Only the first 24 bytes are shown: a 30-byte block gives 24 pairs followed by " ... (30
    // bytes)".
    size_t shown = length > 24 ? 24 : length;
    for (size_t i = 0; i < shown; i++) {
        // Room for a space, two digits and the terminator.
        char hex[4];
        snprintf(hex, sizeof(hex), " %02X", bytes[i]);
        out += hex;
    }
    if (shown < length)
        out += " ... (" + std::to_string(length) + " bytes)";
    return out;
}

void Log(SimPrinter* printer, SimAttachment via, const std::string& rest)
{
    // A fixed 0 starts every line, giving for example "0 lan-write open 1 01".
    printer->log.push_back(std::string("0 ") + ViaName(via) + " " + rest);
}

}  // namespace

SimPrinter* SimCreatePrinter(const char* name, uint64_t)
{
    SimPrinter* printer = new SimPrinter();
    printer->name = name;
    return printer;
}

void SimDestroyPrinter(SimPrinter* printer)
{
    delete printer;
}

SimAnswer SimVendorCommand(SimPrinter* printer, uint64_t, SimAttachment via, const uint8_t* block,
                           size_t length)
{
    std::string kind = "vendor";
    // The length is tested first, so the block's bytes are read only when there are eight of them.
    // Second bytes 0, 1 and 2 are logged as control 12, 11 and 10.
    if (length == 8 && block[0] == 0x06 && block[1] <= 2)
        kind = "control " + std::to_string(12 - block[1]);
    else if (length == 8 && block[0] == 0x20)
        kind = "control 13";
    Log(printer, via, kind + Hex(block, length));
    SimAnswer answer;
    answer.transferred = static_cast<uint32_t>(length);
    return answer;
}

SimAnswer SimCancel(SimPrinter* printer, uint64_t, uint32_t code)
{
    // No attachment is passed in, so cancels are logged under lan-read.
    Log(printer, SimViaLanRead, "cancel " + std::to_string(code));
    return SimAnswer();
}

SimAnswer SimWrite(SimPrinter* printer, uint64_t, SimAttachment via, const uint8_t* data,
                   size_t length)
{
    Log(printer, via, "write" + Hex(data, length));
    SimAnswer answer;
    answer.transferred = static_cast<uint32_t>(length);
    return answer;
}

// Delivers the reply in pieces. With 5000 bytes and a capacity of 4096, the first read gives 4096,
// the second gives the remaining 904 and ends the reply, and a third starts again from the
// beginning. A read that does not succeed carries no bytes and leaves the position alone.
SimAnswer SimRead(SimPrinter* printer, uint64_t, SimAttachment via, size_t capacity)
{
    SimAnswer answer;
    answer.outcome = printer->readOutcome;
    answer.delayMs = printer->readDelayMs;
    if (answer.outcome == SimSucceeded) {
        if (!printer->replyOpen) {
            printer->replyOpen = true;
            printer->replyPos = 0;
        }
        size_t left = printer->replySize - printer->replyPos;
        size_t n = left < capacity ? left : capacity;
        // Each byte is the low eight bits of its position in the reply, so the pattern runs on
        // across reads and a lost or repeated piece shows up.
        for (size_t i = 0; i < n; i++)
            answer.bytes.push_back(static_cast<uint8_t>(printer->replyPos + i));
        printer->replyPos += n;
        // Only a short read ends the reply. If the reply exactly fills the capacity, the next read
        // returns 0 bytes and closes it.
        if (n < capacity)
            printer->replyOpen = false;
    }
    Log(printer, via, "read " + std::to_string(answer.bytes.size()) +
                          (answer.outcome == SimSucceeded ? "" : " refused"));
    return answer;
}

bool SimLanOpen(SimPrinter* printer, uint64_t, int mode, int asyncFlag)
{
    // Modes other than 1 are logged as lan-read.
    SimAttachment via = mode == 1 ? SimViaLanWrite : SimViaLanRead;
    Log(printer, via, "open " + std::to_string(mode) + (asyncFlag ? " 01" : " 00"));
    return true;
}

void SimLanClose(SimPrinter* printer, uint64_t, int mode)
{
    Log(printer, mode == 1 ? SimViaLanWrite : SimViaLanRead, "close " + std::to_string(mode));
}

// Steps: "reply-size N", "reply-outcome never|failed|succeeded", "reply-delay N".
bool SimApplyNow(SimPrinter* printer, const char* step, uint64_t, std::string* error)
{
    unsigned long value = 0;
    char word[32] = {};
    // A keyword without a number does not convert, so it falls through to the error at the end.
    if (sscanf(step, "reply-size %lu", &value) == 1) {
        printer->replySize = value;
        return true;
    }
    if (sscanf(step, "reply-delay %lu", &value) == 1) {
        printer->readDelayMs = static_cast<uint32_t>(value);
        return true;
    }
    // The width of 31 leaves space for the terminator in the 32-character array.
    if (sscanf(step, "reply-outcome %31s", word) == 1) {
        printer->readOutcome = strcmp(word, "never") == 0    ? SimNeverAnswers
                               : strcmp(word, "failed") == 0 ? SimFailed
                                                             : SimSucceeded;
        return true;
    }
    if (error)
        *error = std::string("fake model: unknown step ") + step;
    return false;
}

std::vector<std::string> SimFormatLog(const SimPrinter* printer)
{
    return printer->log;
}

void SimClearLog(SimPrinter* printer)
{
    printer->log.clear();
}
