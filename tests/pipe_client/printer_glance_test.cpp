// The printer listing's decisions and formats: what each kind of read tells, the
// state and exit status, the text lines and the JSON form.
#include <gtest/gtest.h>

#include "pipe_records.h"
#include "printer_glance.h"

namespace {

// The parameters are not in field order: value comes last here so that it can default to 0, but
// goes before the text in the entry.
GlanceEntry Line(uint32_t code, uint16_t mark, const char* text, uint16_t value = 0)
{
    return {code, mark, value, text};
}

GlancePrinter Printer(const char* name, const char* port, std::vector<GlanceEntry> entries, bool statusRead = true)
{
    GlancePrinter printer;
    printer.name = name;
    printer.port = port;
    printer.statusRead = statusRead;
    printer.entries = std::move(entries);
    return printer;
}

// The marks set the state: 0 for ready, MarkNotice for a notice, MarkAttention for something that
// needs the operator.
const GlanceEntry Ready = Line(1201, 0, "The printer is ready to print.");
const GlanceEntry LabelsOut = Line(120, MarkAttention, "The printer is out of labels.");
const GlanceEntry CoverOpen = Line(220, MarkAttention, "The printer cover is open.");
const GlanceEntry InkLow = Line(2000, MarkNotice, "Ink is running low", 8);
const GlanceEntry NoAnswer = Line(1301, MarkAttention, "The printer does not answer.");
const GlanceEntry PortBusy = Line(1202, MarkNotice, "Another program is using the port.");

// linkState counts only for a resolved port without status bytes; in the other rows it is a 0 that
// is not compared.
struct OutcomeCase {
    const char* what;
    GlanceOutcome outcome;
    bool resolved;
    bool statusBytes;
    uint8_t linkState;
};

// The third argument of OutcomeOfPortLibrary changes meaning with the read result: after a
// successful read it is the byte count, after a read of 0 the reason. So (1, 1, 0) is a read
// without bytes, LinkFailed, while (1, 0, 1) is reason 1, LinkNoData. An open result of 0 leaves
// the port unresolved, whereas -1 and -2 still count as leading to a printer.
TEST(PrinterGlance, EachReadTellsWhetherThePortLeadsToAPrinterAndWhatToAnalyse)
{
    const OutcomeCase cases[] = {
        {"service: status bytes", OutcomeOfReply(true, ReplyData), true, true, 0},
        {"service: granted counts as data", OutcomeOfReply(true, ReplyGranted), true, true, 0},
        {"service: no data", OutcomeOfReply(true, ReplyNoData), true, false, LinkNoData},
        {"service: reserved by another", OutcomeOfReply(true, ReplyBusy), true, false, LinkBusy},
        {"service: no device behind the port", OutcomeOfReply(true, ReplyFailed), false, false, 0},
        {"service: connection ended", OutcomeOfReply(false, ReplyData), false, false, 0},
        {"library: no such port", OutcomeOfPortLibrary(0, 0, 0), false, false, 0},
        {"library: open -1", OutcomeOfPortLibrary(-1, 0, 0), true, false, LinkNoData},
        {"library: open -2, port in use", OutcomeOfPortLibrary(-2, 0, 0), true, false, LinkBusy},
        {"library: read -1, port in use", OutcomeOfPortLibrary(1, -1, 0), true, false, LinkBusy},
        {"library: read 1 with bytes", OutcomeOfPortLibrary(1, 1, 256), true, true, 0},
        {"library: other success with bytes", OutcomeOfPortLibrary(1, 7, 256), true, true, 0},
        {"library: read 1 without bytes", OutcomeOfPortLibrary(1, 1, 0), true, false, LinkFailed},
        {"library: read 0, reason 0", OutcomeOfPortLibrary(1, 0, 0), true, false, LinkFailed},
        {"library: read 0, reason 1", OutcomeOfPortLibrary(1, 0, 1), true, false, LinkNoData},
        {"library: read 0, reason 2", OutcomeOfPortLibrary(1, 0, 2), true, false, LinkBusy},
        {"device: not opened", OutcomeOfDeviceRead(false, 1, 256), false, false, 0},
        {"device: read failed", OutcomeOfDeviceRead(true, 0, 0), true, false, LinkFailed},
        {"device: read without bytes", OutcomeOfDeviceRead(true, 1, 0), true, false, LinkNoData},
        {"device: bytes", OutcomeOfDeviceRead(true, 1, 256), true, true, 0},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.outcome.resolved, c.resolved);
        if (!c.resolved)
            continue;
        EXPECT_EQ(c.outcome.statusBytes, c.statusBytes);
        if (!c.statusBytes) {
            EXPECT_EQ(c.outcome.linkState, c.linkState);
        }
    }
}

struct ExitCase {
    const char* what;
    std::vector<GlancePrinter> printers;
    int exitCode;
};

// Whether anything was read comes first: with no statusRead printer the code is
// GlanceExitNothingRead, even though NoAnswer carries MarkAttention. Once one printer has been
// read, an attention mark anywhere counts, in a later line and on an unread printer alike; notices
// leave the code at GlanceExitReady.
TEST(PrinterGlance, ExitStatusSaysWhetherTheOperatorIsNeededOrNothingWasRead)
{
    const ExitCase cases[] = {
        {"no printer of the family", {}, GlanceExitNothingRead},
        {"all ready", {Printer("A", "USB001", {Ready}), Printer("B", "USB002", {Ready})}, GlanceExitReady},
        {"a notice only", {Printer("A", "USB001", {Ready, InkLow})}, GlanceExitReady},
        {"labels out on one",
         {Printer("A", "USB001", {Ready}), Printer("B", "USB002", {LabelsOut})},
         GlanceExitNeedsOperator},
        {"attention below the first line", {Printer("A", "USB001", {InkLow, CoverOpen})}, GlanceExitNeedsOperator},
        {"one read, one out of reach",
         {Printer("A", "USB001", {Ready}), Printer("B", "USB002", {NoAnswer}, false)},
         GlanceExitNeedsOperator},
        {"only link states",
         {Printer("A", "USB001", {NoAnswer}, false), Printer("B", "USB002", {PortBusy}, false)},
         GlanceExitNothingRead},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GlanceExitCode(c.printers), c.exitCode);
    }
    // The strongest mark among the entries gives the state, not the first one: InkLow before
    // LabelsOut is still attention. No entries at all give ready.
    EXPECT_STREQ(GlanceStateWord(StateOf(Printer("A", "P", {Ready}))), "ready");
    EXPECT_STREQ(GlanceStateWord(StateOf(Printer("A", "P", {Ready, InkLow}))), "notice");
    EXPECT_STREQ(GlanceStateWord(StateOf(Printer("A", "P", {InkLow, LabelsOut}))), "attention");
    EXPECT_STREQ(GlanceStateWord(StateOf(Printer("A", "P", {}))), "ready");
}

// Each padded column is as wide as its widest cell plus two spaces, counted in characters: the
// name column is 7 + 2 = 9 wide, so the four characters of the second name get five spaces. A
// printer without entries ends at its port, with no padding after it.
TEST(PrinterGlance, TextListsOnePrinterALineInAlignedColumns)
{
    std::vector<GlancePrinter> printers = {
        Printer("Label 1", "USB001", {LabelsOut, Line(1107, MarkNotice, "The print job is waiting.")}),
        Printer("Fr\xC3\xBCh", "KR905_LAN1:", {Ready}),  // "Früh": four columns, five bytes
        Printer("Empty", "USB003", {}),
    };
    EXPECT_EQ(FormatGlanceText(printers, false),
              "attention  Label 1  USB001       The printer is out of labels.\n"
              "ready      Fr\xC3\xBCh     KR905_LAN1:  The printer is ready to print.\n"
              "ready      Empty    USB003\n");
    // With true the entries are joined by " | "; with false only the first is shown, so the
    // waiting print job is absent above. The widths come from the printers passed, hence just two
    // spaces after the port now that the longer one is gone.
    EXPECT_EQ(FormatGlanceText({printers[0]}, true),
              "attention  Label 1  USB001  The printer is out of labels. | The print job is waiting.\n");
    // A line end inside a name or text cannot split a printer's line.
    EXPECT_EQ(FormatGlanceText({Printer("Two\nlines", "USB001", {Line(1, 0, "a\r\nb")})}, false),
              "ready  Two lines  USB001  a  b\n");
    EXPECT_EQ(FormatGlanceText({}, false), "");
}

TEST(PrinterGlance, JsonCarriesEveryPrinterItsLinesAndTheExitStatus)
{
    GlancePrinter printer = Printer("Label \"1\"", "USB001", {LabelsOut, InkLow});
    printer.way = GlanceWay::PortLibrary;
    GlancePrinter link = Printer("B", "KR905_LAN1:", {NoAnswer}, false);
    link.server = "\\\\SRV";
    // Backslashes are escaped twice here, once for C++ and once for JSON: the server's two become
    // four in the output and eight in this literal. The exit code is 1 because the first printer
    // was read and has an attention mark.
    EXPECT_EQ(FormatGlanceJson({printer, link}, {"Fax", "PDF"}),
              "{\"printers\": [\n"
              "  {\"printer\": \"Label \\\"1\\\"\", \"port\": \"USB001\", \"server\": \"\", \"via\": \"port library\", "
              "\"state\": \"attention\", \"needsOperator\": true, \"statusRead\": true, "
              "\"text\": \"The printer is out of labels.\", \"lines\": ["
              "{\"code\": 120, \"mark\": 114, \"value\": 0, \"text\": \"The printer is out of labels.\"}, "
              "{\"code\": 2000, \"mark\": 116, \"value\": 8, \"text\": \"Ink is running low\"}]},\n"
              "  {\"printer\": \"B\", \"port\": \"KR905_LAN1:\", \"server\": \"\\\\\\\\SRV\", \"via\": \"service\", "
              "\"state\": \"attention\", \"needsOperator\": true, \"statusRead\": false, "
              "\"text\": \"The printer does not answer.\", \"lines\": ["
              "{\"code\": 1301, \"mark\": 114, \"value\": 0, \"text\": \"The printer does not answer.\"}]}\n"
              "],\n"
              "\"unresolved\": [\"Fax\", \"PDF\"],\n"
              "\"exitCode\": 1}\n");
    EXPECT_EQ(FormatGlanceJson({}, {}), "{\"printers\": [],\n\"unresolved\": [],\n\"exitCode\": 3}\n");
}

TEST(PrinterGlance, JsonStringsEscapeQuotesBackslashesAndControlsAndKeepUtf8)
{
    EXPECT_EQ(JsonString(""), "\"\"");
    EXPECT_EQ(JsonString("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
    EXPECT_EQ(JsonString("\b\f\n\r\t"), "\"\\b\\f\\n\\r\\t\"");
    EXPECT_EQ(JsonString(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\\u007f\"");
    // The length is given because the string holds a NUL: built from the pointer alone it would
    // end after "nul".
    EXPECT_EQ(JsonString(std::string("nul\0x", 5)), "\"nul\\u0000x\"");
    EXPECT_EQ(JsonString("\xE2\x80\x9C"
                         "Rolle\xE2\x80\x9D"),
              "\"\xE2\x80\x9C"
              "Rolle\xE2\x80\x9D\"");
}

TEST(PrinterGlance, Utf16TextsBecomeUtf8)
{
    // 0xD83D and 0xDDA8 are a surrogate pair and make one character, U+1F5A8, four bytes in UTF-8.
    // 0xD800 and 0xDC00 have no partner, so each becomes the replacement character U+FFFD, and the
    // x between them is kept. The closing 0 ends the text well before the limit of 100.
    const StatusChar text[] = {u'K', 0x00FC, 0x201C, 0xD83D, 0xDDA8, 0xD800, u'x', 0xDC00, 0};
    EXPECT_EQ(Utf8FromUtf16(text, 100), "K\xC3\xBC\xE2\x80\x9C\xF0\x9F\x96\xA8\xEF\xBF\xBDx\xEF\xBF\xBD");
    // The limit counts UTF-16 units, not bytes: two units give three bytes here.
    EXPECT_EQ(Utf8FromUtf16(text, 2), "K\xC3\xBC");
    // A pair cut by the limit is not read past it.
    EXPECT_EQ(Utf8FromUtf16(text, 4), "K\xC3\xBC\xE2\x80\x9C\xEF\xBF\xBD");
}

TEST(PrinterGlance, EntriesAreCopiedOutOfTheAnalyzersSummary)
{
    StatusChar longText[200];
    for (StatusChar& c : longText)
        c = u'a';
    // The text ends with its terminator after 199 letters, yet the copy is expected to hold
    // StatusEntryTextMax of them, the most that is taken over from an entry.
    longText[199] = 0;
    const StatusChar ready[] = u"Ready";
    StatusEntry entries[3] = {};
    entries[0] = {1201, 0, 117, ready, 0, 0, nullptr, 0};
    entries[1] = {2000, MarkNotice, 120, longText, 8, 0, nullptr, 0};
    entries[2] = {11, MarkNotice, 117, nullptr, 0, 0, nullptr, 0};
    StatusSummary summary = {};
    summary.entryCount = 3;
    summary.entries = entries;
    std::vector<GlanceEntry> copied = EntriesOf(summary);
    ASSERT_EQ(copied.size(), 3u);
    EXPECT_EQ(copied[0].text, "Ready");
    EXPECT_EQ(copied[1].code, 2000u);
    EXPECT_EQ(copied[1].mark, MarkNotice);
    EXPECT_EQ(copied[1].value, 8);
    EXPECT_EQ(copied[1].text, std::string(StatusEntryTextMax, 'a'));
    EXPECT_EQ(copied[2].text, "");

    // entryCount stays 3, so a null array has to be caught before the count is used.
    summary.entries = nullptr;
    EXPECT_TRUE(EntriesOf(summary).empty());
}

TEST(PrinterGlance, ASharedPrinterIsAskedForByItsNameOnTheServer)
{
    const StatusText local = {u'L', u'a', u'b', u'e', u'l'};
    const StatusText shared = {u'\\', u'\\', u'S', u'R', u'V', u'\\', u'L', u'a', u'b', u'e', u'l'};
    // A shared name loses its server part, \\SRV\Label becoming Label. A name said to be shared
    // but without that part gives an empty result instead of being passed on as it is.
    EXPECT_EQ(RequestPrinterName(local, false), local);
    EXPECT_EQ(RequestPrinterName(shared, true), local);
    EXPECT_EQ(RequestPrinterName(local, true), StatusText());
}

}  // namespace
