// All printers at a glance (kr905pipe --all): what one status read of a printer
// tells, the state of a printer in words from the analyzer's status lines, the
// text and JSON listings and the exit status scripts test. Plain C++: no Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link_state.h"
#include "status_summary.h"

// How a printer's status was read.
enum class GlanceWay {
    Service,       // a status query through the status service's pipe
    PortLibrary,   // directly through the port library KR905PC.dll
    DeviceAccess,  // directly through the service's own USB and LAN access
};
const char* GlanceWayName(GlanceWay way);

// What one read of a printer's status gave. A port that was not resolved to a
// printer of this family (no USB device or LAN port behind it) is not listed.
struct GlanceOutcome {
    bool resolved;     // the port leads to a printer of this family
    bool statusBytes;  // status bytes for the analyzer; otherwise linkState
    uint8_t linkState;
};

// The service's reply code to a status query; `answered` false when the pipe
// could not be opened or the service ended the connection without a reply.
GlanceOutcome OutcomeOfReply(bool answered, int32_t replyCode);
// The port library: WRQOpenPort's result (above 0: open), then WRQReadPort's
// result and byte count.
GlanceOutcome OutcomeOfPortLibrary(int32_t openResult, int32_t readResult, uint32_t count);
// The service's device access: whether the port opened, then the read's result
// (0 failed) and byte count.
GlanceOutcome OutcomeOfDeviceRead(bool opened, int32_t readResult, uint32_t count);

// One status line as the analyzer worded it.
struct GlanceEntry {
    uint32_t code;
    uint16_t mark;     // MarkAttention, MarkNotice or 0
    uint16_t value;    // the line's value (a percentage for codes of 2000 and more)
    std::string text;  // UTF-8
};

// One printer of the family and its state.
struct GlancePrinter {
    std::string name;  // UTF-8, as the spooler lists it
    std::string port;
    std::string server;  // the computer that shares it; empty for this computer
    GlanceWay way = GlanceWay::Service;
    bool statusRead = false;  // status bytes were analysed (false: a link state)
    std::vector<GlanceEntry> entries;
};

// The analyzer's entries, copied out of the summary it owns (texts read up to
// 127 characters; a summary without an entry array gives none).
std::vector<GlanceEntry> EntriesOf(const StatusSummary& summary);

enum class GlanceState {
    Ready,      // no line needs the operator or gives a notice
    Notice,     // a line with mark 116
    Attention,  // a line with mark 114: the operator must act
};
GlanceState StateOf(const GlancePrinter& printer);
const char* GlanceStateWord(GlanceState state);

// Exit status of kr905pipe --all.
constexpr int GlanceExitReady = 0;          // every printer read, none needs the operator
constexpr int GlanceExitNeedsOperator = 1;  // one or more need the operator
constexpr int GlanceExitUsage = 2;
constexpr int GlanceExitNothingRead = 3;  // no printer of the family gave its status
int GlanceExitCode(const std::vector<GlancePrinter>& printers);

// One line per printer: state word, name, port and the first line's text (or every
// line's text, joined by " | "), in aligned columns.
std::string FormatGlanceText(const std::vector<GlancePrinter>& printers, bool allLines);
// The listing as one JSON object (UTF-8): the printers with their state and lines,
// the names of the spooler printers whose port led to no printer of the family
// ("unresolved"), and the exit status.
std::string FormatGlanceJson(const std::vector<GlancePrinter>& printers, const std::vector<std::string>& unresolved);

// UTF-16 to UTF-8, reading at most `limit` code units up to a terminator; a lone
// surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const StatusChar* text, size_t limit);
// A JSON string literal (with its quotes) of UTF-8 text.
std::string JsonString(const std::string& utf8);

// The name a status request carries for a printer: for a printer shared from
// another computer ("\\SRV\Label") the part after the last backslash, else the
// whole name. Empty when a shared printer's name has no backslash.
typedef std::basic_string<StatusChar> StatusText;
StatusText RequestPrinterName(const StatusText& printerName, bool sharedFromServer);
