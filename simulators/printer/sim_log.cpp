// The request log of a simulated printer and its text form.
#include <cstdio>

#include "sim_printer_internal.h"

// Keeps the record of what reached a simulated printer and renders it as text. Request handlers
// append through AddLog, which stamps the entry with the printer's own clock, so a handler has to
// advance the printer to the caller's time first. The bytes are copied, and a null pointer gives
// an entry without bytes. SimFormatLog reads the entries without changing them and shows times
// relative to the printer's creation.
void AddLog(SimPrinter* printer, SimAttachment via, SimLogKind kind, const uint8_t* bytes,
            size_t length, uint32_t code, bool refused)
{
    SimLogEntry entry;
    entry.timeMs = printer->clock;
    entry.via = via;
    entry.kind = kind;
    if (bytes)
        entry.bytes.assign(bytes, bytes + length);
    entry.code = code;
    entry.refused = refused;
    printer->log.push_back(entry);
}

const std::vector<SimLogEntry>& SimLog(const SimPrinter* printer)
{
    return printer->log;
}

void SimClearLog(SimPrinter* printer)
{
    printer->log.clear();
}

const char* SimLogAttachmentName(SimAttachment via)
{
    switch (via) {
    case SimViaUsb: return "usb";
    case SimViaLanWrite: return "lan-write";
    case SimViaLanRead: return "lan-read";
    }
    return "?";
}

const char* SimLogKindName(SimLogKind kind)
{
    switch (kind) {
    case SimLogDeviceIdQuery: return "device-id";
    case SimLogStatusRequest: return "status-request";
    case SimLogControl: return "control";
    case SimLogVendorBlock: return "vendor";
    case SimLogWrite: return "write";
    case SimLogDataQuery: return "data-query";
    case SimLogRead: return "read";
    case SimLogLanOpen: return "open";
    case SimLogLanClose: return "close";
    case SimLogLanCancel: return "cancel";
    }
    return "?";
}

// "<ms since creation> <attachment> <kind> [code] [hex bytes] [refused]"; long data is
// shown by its first 24 bytes and its length.
std::vector<std::string> SimFormatLog(const SimPrinter* printer)
{
    std::vector<std::string> lines;
    for (const SimLogEntry& entry : printer->log) {
        char head[96];
        // The longest head, 20 digits of time with "lan-write" and "status-request", takes 46
        // characters with its terminator, so it fits uncut.
        snprintf(head, sizeof(head), "%llu %s %s",
                 static_cast<unsigned long long>(entry.timeMs - printer->createdMs),
                 SimLogAttachmentName(entry.via), SimLogKindName(entry.kind));
        std::string line = head;
        bool showCode = entry.kind == SimLogControl || entry.kind == SimLogRead ||
                        entry.kind == SimLogLanOpen || entry.kind == SimLogLanClose ||
                        entry.kind == SimLogLanCancel || entry.kind == SimLogDataQuery ||
                        entry.kind == SimLogDeviceIdQuery;
        // The kinds left out, status requests, vendor blocks and writes, are logged with code 0,
        // which would tell the reader nothing.
        if (showCode)
            line += " " + std::to_string(entry.code);
        // A write of 30 bytes prints 24 hex pairs and then " ... (30 bytes)"; one of exactly 24
        // prints in full without the suffix.
        size_t shown = entry.bytes.size() > 24 ? 24 : entry.bytes.size();
        for (size_t i = 0; i < shown; i++) {
            char hex[4];
            snprintf(hex, sizeof(hex), " %02X", entry.bytes[i]);
            line += hex;
        }
        if (shown < entry.bytes.size())
            line += " ... (" + std::to_string(entry.bytes.size()) + " bytes)";
        if (entry.refused)
            line += " refused";
        lines.push_back(line);
    }
    return lines;
}
