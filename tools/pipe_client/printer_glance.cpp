// All printers at a glance: read outcomes, states, listings and the exit status.
#include "printer_glance.h"

#include <algorithm>
#include <cstdio>

#include "pipe_records.h"

namespace {

// The link state of this outcome and of StatusBytes is a filler: it has a meaning only when the
// port is resolved and there are no status bytes.
constexpr GlanceOutcome NotResolved = {false, false, 0};
constexpr GlanceOutcome StatusBytes = {true, true, 0};
constexpr GlanceOutcome Link(uint8_t state)
{
    return {true, false, state};
}

// Writes one to four bytes: six bits go into each trailing byte and the rest into the lead byte.
// U+20AC becomes E2 82 AC. Surrogates are not checked here, so the caller has to replace them
// first.
void AppendUtf8(uint32_t codePoint, std::string* out)
{
    if (codePoint < 0x80) {
        out->push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Characters a column of UTF-8 text takes: one per code point.
size_t DisplayWidth(const std::string& utf8)
{
    size_t width = 0;
    for (unsigned char c : utf8)
        width += (c & 0xC0) != 0x80;
    return width;
}

void AppendPadded(const std::string& text, size_t width, std::string* out)
{
    out->append(text);
    // The subtraction is unsigned; std::min keeps a text wider than the column from wrapping it to
    // a huge count. "ready" in a width of 7 gets two spaces.
    out->append(width - std::min(width, DisplayWidth(text)), ' ');
}

// Line ends and other control characters inside a name or text would break the
// one-line-per-printer listing: they show as spaces.
std::string OneLine(const std::string& text)
{
    std::string line = text;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return line;
}

// Without allLines the loop ends after the first entry, even if its text is empty. A printer
// without entries gives an empty string.
std::string StatusWords(const GlancePrinter& printer, bool allLines)
{
    std::string words;
    for (const GlanceEntry& entry : printer.entries) {
        if (!words.empty())
            words += " | ";
        words += entry.text;
        if (!allLines)
            break;
    }
    return OneLine(words);
}

}  // namespace

const char* GlanceWayName(GlanceWay way)
{
    switch (way) {
    case GlanceWay::Service:
        return "service";
    case GlanceWay::PortLibrary:
        return "port library";
    case GlanceWay::DeviceAccess:
        return "device access";
    }
    return "";
}

GlanceOutcome OutcomeOfReply(bool answered, int32_t replyCode)
{
    // `answered` is tested first because the reply code means nothing without a reply.
    if (!answered || replyCode == ReplyFailed)
        return NotResolved;  // no device behind the port (or none that opens)
    if (replyCode == ReplyNoData)
        return Link(LinkNoData);
    if (replyCode == ReplyBusy)
        return Link(LinkBusy);
    return StatusBytes;  // ReplyData, and every other code as the monitor takes it
}

GlanceOutcome OutcomeOfPortLibrary(int32_t openResult, int32_t readResult, uint32_t count)
{
    // Open failures: 0 no such printer or port; -1 and -2 are the reasons the
    // monitor shows as no data and busy, for a port the library knows.
    if (openResult == 0)
        return NotResolved;
    if (openResult == -1)
        return Link(LinkNoData);
    // -2 and any lower result count as busy.
    if (openResult < 0)
        return Link(LinkBusy);
    if (readResult == -1)
        return Link(LinkBusy);
    // A read that ran out of time is passed in as result 0 with count 0 and so ends as a failed
    // link, which keeps the printer in the listing.
    if (readResult == 0) {
        // The count carries the reason then, as the monitor reads it.
        if (count == 1)
            return Link(LinkNoData);
        if (count == 2)
            return Link(LinkBusy);
        return Link(LinkFailed);
    }
    // A read that reports success but brings no bytes is a failed link here, whereas
    // OutcomeOfDeviceRead takes the same case as no data.
    return count ? StatusBytes : Link(LinkFailed);
}

GlanceOutcome OutcomeOfDeviceRead(bool opened, int32_t readResult, uint32_t count)
{
    if (!opened)
        return NotResolved;
    if (readResult == 0)
        return Link(LinkFailed);
    return count ? StatusBytes : Link(LinkNoData);
}

// The copies own their texts, so they stay valid after the analyzer's next call or its unloading.
std::vector<GlanceEntry> EntriesOf(const StatusSummary& summary)
{
    std::vector<GlanceEntry> entries;
    if (!summary.entries)
        return entries;
    for (uint32_t i = 0; i < summary.entryCount; i++) {
        const StatusEntry& entry = summary.entries[i];
        // The limit bounds the read of a text that has no terminator; a null text becomes an empty
        // string.
        entries.push_back({entry.code, entry.mark, entry.value,
                           entry.text ? Utf8FromUtf16(entry.text, StatusEntryTextMax) : std::string()});
    }
    return entries;
}

// The most serious mark wins, wherever it stands. Attention ends the search, while a notice is
// only remembered, since a later line may still need the operator: notice then attention gives
// Attention. No entries give Ready.
GlanceState StateOf(const GlancePrinter& printer)
{
    GlanceState state = GlanceState::Ready;
    for (const GlanceEntry& entry : printer.entries) {
        if (entry.mark == MarkAttention)
            return GlanceState::Attention;
        if (entry.mark == MarkNotice)
            state = GlanceState::Notice;
    }
    return state;
}

const char* GlanceStateWord(GlanceState state)
{
    switch (state) {
    case GlanceState::Ready:
        return "ready";
    case GlanceState::Notice:
        return "notice";
    case GlanceState::Attention:
        return "attention";
    }
    return "";
}

int GlanceExitCode(const std::vector<GlancePrinter>& printers)
{
    // This test comes first, so a lone printer with just a link state gives 3 even if its line
    // needs the operator. Once another printer's status was read, that same line counts and the
    // result is 1.
    bool anyRead = std::any_of(printers.begin(), printers.end(), [](const GlancePrinter& p) { return p.statusRead; });
    if (!anyRead)
        return GlanceExitNothingRead;
    bool attention = std::any_of(printers.begin(), printers.end(),
                                 [](const GlancePrinter& p) { return StateOf(p) == GlanceState::Attention; });
    return attention ? GlanceExitNeedsOperator : GlanceExitReady;
}

// Works in two passes, because the column widths must be known before the first row is written.
// Both passes measure and print the same OneLine text, or the columns would drift apart.
std::string FormatGlanceText(const std::vector<GlancePrinter>& printers, bool allLines)
{
    size_t nameWidth = 0, portWidth = 0, stateWidth = 0;
    for (const GlancePrinter& printer : printers) {
        nameWidth = std::max(nameWidth, DisplayWidth(OneLine(printer.name)));
        portWidth = std::max(portWidth, DisplayWidth(OneLine(printer.port)));
        stateWidth = std::max(stateWidth, DisplayWidth(GlanceStateWord(StateOf(printer))));
    }
    std::string text;
    for (const GlancePrinter& printer : printers) {
        AppendPadded(GlanceStateWord(StateOf(printer)), stateWidth + 2, &text);
        AppendPadded(OneLine(printer.name), nameWidth + 2, &text);
        AppendPadded(OneLine(printer.port), portWidth + 2, &text);
        text += StatusWords(printer, allLines);
        // Padding is left at the end of a row without status words. The loop cannot reach into the
        // row before, which ends in a line feed.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        text += '\n';
    }
    return text;
}

// Names and texts keep their control characters, escaped by JsonString, where the text listing
// blanks them. All lines are written whatever --all-lines says, and "text" repeats the first one.
std::string FormatGlanceJson(const std::vector<GlancePrinter>& printers, const std::vector<std::string>& unresolved)
{
    std::string json = "{\"printers\": [";
    for (size_t i = 0; i < printers.size(); i++) {
        const GlancePrinter& printer = printers[i];
        GlanceState state = StateOf(printer);
        json += i ? ",\n  {" : "\n  {";
        json += "\"printer\": " + JsonString(printer.name);
        json += ", \"port\": " + JsonString(printer.port);
        json += ", \"server\": " + JsonString(printer.server);
        json += ", \"via\": " + JsonString(GlanceWayName(printer.way));
        json += ", \"state\": " + JsonString(GlanceStateWord(state));
        json += std::string(", \"needsOperator\": ") + (state == GlanceState::Attention ? "true" : "false");
        json += std::string(", \"statusRead\": ") + (printer.statusRead ? "true" : "false");
        json += ", \"text\": " + JsonString(printer.entries.empty() ? std::string() : printer.entries[0].text);
        json += ", \"lines\": [";
        for (size_t j = 0; j < printer.entries.size(); j++) {
            const GlanceEntry& entry = printer.entries[j];
            // The fixed parts take 40 characters and the numbers at most 10, 5 and 5, so 96 is
            // enough. The text has no such bound and is appended separately.
            char numbers[96];
            snprintf(numbers, sizeof(numbers),
                     "{\"code\": %lu, \"mark\": %u, \"value\": %u, \"text\": ", static_cast<unsigned long>(entry.code),
                     entry.mark, entry.value);
            json += j ? ", " : "";
            json += numbers + JsonString(entry.text) + "}";
        }
        json += "]}";
    }
    json += printers.empty() ? "],\n" : "\n],\n";
    json += "\"unresolved\": [";
    for (size_t i = 0; i < unresolved.size(); i++)
        json += (i ? ", " : "") + JsonString(unresolved[i]);
    // The same function gives the exit status of the process, so a script may test either.
    json += "],\n\"exitCode\": " + std::to_string(GlanceExitCode(printers)) + "}\n";
    return json;
}

std::string Utf8FromUtf16(const StatusChar* text, size_t limit)
{
    std::string out;
    // The limit is tested before the unit is read, so a text that fills its array is not overrun.
    // Callers with a terminated string may pass the largest size_t.
    for (size_t i = 0; i < limit && text[i]; i++) {
        uint32_t unit = static_cast<uint16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < limit) {
            uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half of a pair carries ten bits above 0x10000: D83D DE00 gives 0x10000 +
                // 0xF400 + 0x200 = 0x1F600. The extra i++ skips the low half, which would
                // otherwise count as a lone surrogate.
                AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), &out);
                i++;
                continue;
            }
        }
        // Just the lone unit is replaced; the one after it is read in its own turn, so D83D 0041
        // gives U+FFFD and "A".
        AppendUtf8(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit, &out);
    }
    return out;
}

std::string JsonString(const std::string& utf8)
{
    std::string out = "\"";
    // Reading the bytes as unsigned lets those from 0x80 up pass through unchanged instead of
    // being taken for control characters.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escape[8];
                snprintf(escape, sizeof(escape), "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

StatusText RequestPrinterName(const StatusText& printerName, bool sharedFromServer)
{
    if (!sharedFromServer)
        return printerName;
    size_t backslash = printerName.find_last_of(static_cast<StatusChar>('\\'));
    // A name that ends in a backslash also gives an empty result. ReadThroughService sends no
    // request for an empty name, and the printer is then listed as unresolved.
    return backslash == StatusText::npos ? StatusText() : printerName.substr(backslash + 1);
}
