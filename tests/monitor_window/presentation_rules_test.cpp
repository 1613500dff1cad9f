// Status display decisions: the pattern formatter, list lines, the tray tip, the
// level split, error and attention tests and the summary comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_pattern.h"
#include "presentation_rules.h"

namespace {

using Text = std::basic_string<StatusChar>;

// Widens plain ASCII to StatusChar, so that patterns and texts can be written as ordinary
// literals.
Text T(const char* ascii)
{
    Text text;
    for (const char* p = ascii; *p; ++p)
        text.push_back(static_cast<StatusChar>(*p));
    return text;
}

// Characters from 128 up become '?', so stray filler such as 0x7777 shows up in a failed
// comparison instead of being cut down to some letter.
std::string Ascii(const StatusChar* text)
{
    std::string out;
    for (; *text; ++text)
        out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return out;
}

// Runs the formatter with one spare cell behind the buffer. The cell keeps its 0x7777 unless
// something is written past the capacity. The return value must be the length without the
// terminator, so out[written] has to be 0.
std::string Format(const char* pattern, std::vector<uint32_t> values, size_t capacity = 64)
{
    Text p = T(pattern);
    std::vector<StatusChar> out(capacity + 1, 0x7777);
    size_t written = FormatPattern(p.c_str(), values.data(), values.size(), out.data(), capacity);
    EXPECT_EQ(0x7777, out[capacity]) << "wrote past the capacity";
    EXPECT_EQ(0, out[written]);
    return Ascii(out.data());
}

TEST(FormatPattern, NumberConversions)
{
    EXPECT_EQ("7 of 12 pages", Format("%u of %u pages", {7, 12}));
    // The zero flag pads to five digits, the minus sign puts the padding on the right, and a plain
    // width puts it on the left.
    EXPECT_EQ("00042|42  |  42", Format("%05u|%-4u|%4d", {42, 42, 42}));
    // The same 32 bits are read as signed for %d and as unsigned for %lu; the length letter does
    // not make the value wider.
    EXPECT_EQ("-1 4294967295", Format("%d %lu", {0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ("ff FF 0xff 007", Format("%x %X %#x %.3i", {255, 255, 255, 7}));
    EXPECT_EQ("100%", Format("%u%%", {100}));
}

TEST(FormatPattern, OutsideTextCannotOverrun)
{
    // A width far beyond the buffer, more conversions than values, and conversions
    // that would read something other than a number.
    EXPECT_EQ(std::string(15, ' '), Format("%99999999u", {1}, 16));
    // A conversion with no value left produces nothing, while the text around it is kept.
    EXPECT_EQ("1 ", Format("%u %u", {1}));
    // Conversions that are not numbers are copied as text and use up no value, so the 5 is still
    // there for %u.
    EXPECT_EQ("%s %n %c 5", Format("%s %n %c %u", {5}));
    // A single '%' at the end is plain text; the formatter must not look past the terminator for a
    // conversion letter.
    EXPECT_EQ("ab%", Format("ab%", {}));
    EXPECT_EQ("abc", Format("abcdef", {}, 4));
    // A capacity of 1 has room for the terminator alone: nothing is written before it and the
    // result is 0. No values are needed, so the pointer may be null.
    StatusChar one[1] = {0x7777};
    EXPECT_EQ(0u, FormatPattern(T("x").c_str(), nullptr, 0, one, 1));
    EXPECT_EQ(0, one[0]);
}

// The entry keeps only the pointer to its text, so the caller's Text must stay alive as long as
// the entry is used.
StatusEntry Entry(uint32_t code, const StatusChar* text, uint16_t value = 0, uint16_t mark = 0,
                  uint16_t icon = 117)
{
    StatusEntry entry = {};
    entry.code = code;
    entry.mark = mark;
    entry.iconId = icon;
    entry.text = text;
    entry.value = value;
    return entry;
}

// Builds one list line with the patterns " (%u)" for the value and "%u/%u" for the pair. With
// withPatterns false both are passed as null, as when no pattern text is available.
std::string Line(const StatusEntry& entry, uint16_t pairFirst, uint16_t pairSecond,
                 bool withPatterns = true)
{
    StatusSummary summary = {};
    summary.pairFirst = pairFirst;
    summary.pairSecond = pairSecond;
    Text value = T(" (%u)"), pair = T("%u/%u");
    StatusChar line[ListLineCapacity];
    BuildListLine(entry, summary, withPatterns ? value.c_str() : nullptr,
                  withPatterns ? pair.c_str() : nullptr, line);
    return Ascii(line);
}

TEST(BuildListLine, AddsValueAndPairTexts)
{
    Text text = T("Status");
    // The value is 9 and the first number of the pair is 2. Codes 2000 and 2004 take the value
    // text, and 1999 just below them does not. Codes 1100 and 1118 take a space and the pair text,
    // but 1110 between them and 1099 and 1119 outside them do not. A second number of 0 means
    // there is no pair, so 1100 then stays plain.
    struct Case {
        uint32_t code;
        uint16_t pairSecond;
        const char* expected;
    } cases[] = {
        {1999, 0, "Status"},       {2000, 0, "Status (9)"},  {2004, 3, "Status (9)"},
        {1100, 3, "Status 2/3"},   {1118, 3, "Status 2/3"},  {1110, 3, "Status"},
        {1119, 3, "Status"},       {1100, 0, "Status"},      {1099, 3, "Status"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Line(Entry(c.code, text.c_str(), 9), 2, c.pairSecond)) << c.code;
    // Without a pattern the separating space is still added, but no numbers follow it.
    EXPECT_EQ("Status ", Line(Entry(1100, text.c_str()), 2, 3, false));
}

TEST(BuildListLine, CutsAt127Characters)
{
    Text longText(200, 'a');
    EXPECT_EQ(std::string(127, 'a'), Line(Entry(2000, longText.c_str(), 1), 2, 3));
    Text nearly(125, 'b');
    // The 125 letters leave room for two more characters, so " (1)" is cut in the middle, after
    // the bracket. The cut applies to the finished line, not to its parts.
    EXPECT_EQ(std::string(125, 'b') + " (", Line(Entry(2001, nearly.c_str(), 1), 0, 0));
}

std::string Tip(const Text& printer, const Text& label, const Text& port)
{
    StatusChar tip[TrayTipCapacity];
    BuildTrayTip(printer.c_str(), label.c_str(), port.c_str(), tip);
    return Ascii(tip);
}

TEST(BuildTrayTip, KeepsUpTo127Characters)
{
    EXPECT_EQ("P Status monitor\nUSB001", Tip(T("P"), T("Status monitor"), T("USB001")));
    // printer + ' ' + label + '\n' + port = 127 characters: whole.
    Text printer(100, 'p'), label = T("Label"), port(20, 'u');
    // 100 + 1 + 5 + 1 + 20 = 127, the longest tip that fits with its terminator.
    std::string whole = Tip(printer, label, port);
    EXPECT_EQ(127u, whole.size());
    EXPECT_EQ('u', whole.back());
    // One more: the first 124 characters and "...".
    std::string cut = Tip(printer, label, port + T("u"));
    EXPECT_EQ(127u, cut.size());
    EXPECT_EQ(whole.substr(0, 124) + "...", cut);
    // Both names are far longer than the whole buffer, and the result still stops at 127.
    EXPECT_EQ(127u, Tip(Text(400, 'p'), label, Text(400, 'u')).size());
}

TEST(BuildTrayTip, LabelGivesAtMost32Characters)
{
    // The label is shortened on its own before the parts are joined, without dots, so a long label
    // cannot push the port out of the tip.
    EXPECT_EQ("P " + std::string(32, 'l') + "\nQ", Tip(T("P"), Text(40, 'l'), T("Q")));
}

TEST(LevelRules, SplitAndPercentTable)
{
    // 181 * 35 / 100 is 63.35, and the fraction is dropped. At 0 and 100 percent the split falls
    // exactly on the ends of the bar.
    EXPECT_EQ(63, LevelBarSplit(181, 35));
    EXPECT_EQ(0, LevelBarSplit(181, 0));
    EXPECT_EQ(181, LevelBarSplit(181, 100));
    // From 159 to 167 each code is worth ten more percent: 159 is 20, 166 is 90 and 167 is 100.
    // The two lowest steps have codes of their own, 110 and 109. The answer -1 means there is no
    // level to draw, and differs from the 0 percent of code 109.
    struct { uint16_t code; int percent; } cases[] = {
        {167, 100}, {166, 90}, {159, 20}, {110, 10}, {109, 0},
        {LevelCodeUnknown, -1}, {150, -1}, {0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.percent, LevelPercent(c.code)) << c.code;
}

StatusSummary Summary(std::vector<StatusEntry>& entries)
{
    StatusSummary summary = {};
    summary.entryCount = static_cast<uint32_t>(entries.size());
    // An empty list gets an explicit null, since data() of an empty vector need not be null.
    summary.entries = entries.empty() ? nullptr : entries.data();
    return summary;
}

TEST(EntryTests, ErrorAndAttention)
{
    Text t = T("x");
    std::vector<StatusEntry> plain = {Entry(1, t.c_str(), 0, 0, 117), Entry(2, t.c_str(), 0, 0, 120)};
    // Icon 32513 makes an entry an error wherever it stands in the list; icons 117 and 120 do not.
    std::vector<StatusEntry> error = {Entry(1, t.c_str(), 0, 0, 117), Entry(2, t.c_str(), 0, 0, 32513)};
    // A mark of 116 on the second entry is enough for HasAttentionEntry, while
    // FirstEntryIsAttention looks at the first entry only.
    std::vector<StatusEntry> notice = {Entry(1, t.c_str(), 0, 0, 117), Entry(2, t.c_str(), 0, 116, 117)};
    // Icon 118 counts as an error as well, and here the mark is on the first entry.
    std::vector<StatusEntry> attention = {Entry(1, t.c_str(), 0, 114, 118)};
    std::vector<StatusEntry> none;
    StatusSummary s;
    s = Summary(plain);
    EXPECT_FALSE(HasErrorEntry(&s));
    EXPECT_FALSE(HasAttentionEntry(&s));
    s = Summary(error);
    EXPECT_TRUE(HasErrorEntry(&s));
    s = Summary(notice);
    EXPECT_TRUE(HasAttentionEntry(&s));
    EXPECT_FALSE(FirstEntryIsAttention(&s));
    s = Summary(attention);
    EXPECT_TRUE(HasErrorEntry(&s));
    EXPECT_TRUE(FirstEntryIsAttention(&s));
    EXPECT_EQ(1u, FirstEntryCode(&s));
    s = Summary(none);
    s.entryCount = 3;  // a count without an array reads nothing
    EXPECT_FALSE(HasErrorEntry(&s));
    EXPECT_FALSE(HasAttentionEntry(nullptr));
    EXPECT_EQ(0u, FirstEntryCode(&s));
}

TEST(CompareSummaries, RebuildRelabelAndPopUp)
{
    Text t = T("x");
    const StatusEntry error = Entry(120, t.c_str(), 0, MarkAttention, 118);
    const StatusEntry otherError = Entry(130, t.c_str(), 0, MarkAttention, 118);
    const StatusEntry labels = Entry(1107, t.c_str());
    const StatusEntry otherLabels = Entry(1108, t.c_str());
    // Each row compares the summary on screen with the new one. Different codes or a different
    // count ask for a rebuild; the same codes whose numbers may have changed ask for new labels
    // only. A pop-up needs a rebuild with an attention entry in first place, so one in second
    // place, or one that merely stays, does not raise the window.
    struct Case {
        const char* name;
        std::vector<StatusEntry> shown, current;
        // The pair's second number for each side. In the pair-code rows the change is noticed in
        // both directions, from 3 to 0 and from 0 to 3.
        uint16_t shownPair, currentPair;
        bool rebuild, relabel, popUp;
    } cases[] = {
        {"same", {Entry(2003, t.c_str(), 4)}, {Entry(2003, t.c_str(), 4)}, 0, 0, false, false, false},
        {"grows_from_none", {}, {Entry(1, t.c_str())}, 0, 0, true, false, false},
        {"other_code", {Entry(1, t.c_str())}, {Entry(2, t.c_str())}, 0, 0, true, false, false},
        {"value_code_changes", {Entry(2003, t.c_str(), 4)}, {Entry(2003, t.c_str(), 5)}, 0, 0, false, true, false},
        {"value_past_2004", {Entry(2005, t.c_str(), 4)}, {Entry(2005, t.c_str(), 5)}, 0, 0, false, false, false},
        {"pair_code_shown_pair", {Entry(1100, t.c_str())}, {Entry(1100, t.c_str())}, 3, 0, false, true, false},
        {"pair_code_current_pair", {Entry(1118, t.c_str())}, {Entry(1118, t.c_str())}, 0, 3, false, true, false},
        {"pair_code_no_pair", {Entry(1118, t.c_str())}, {Entry(1118, t.c_str())}, 0, 0, false, false, false},
        {"code_1110_never", {Entry(1110, t.c_str())}, {Entry(1110, t.c_str())}, 3, 3, false, false, false},
        // An error during a job: up when it appears, then left down while the
        // labels go on changing under it.
        {"error_appears", {labels}, {error, labels}, 2, 3, true, false, true},
        {"error_stays_labels_change", {error, labels}, {error, labels}, 3, 4, false, true, false},
        {"error_at_start", {}, {error}, 0, 0, true, false, true},
        {"other_error_first", {error, labels}, {otherError, labels}, 3, 3, true, false, true},
        {"entries_change_under_error", {error, labels}, {error, otherLabels}, 3, 3, true, false, true},
        {"error_gone", {error, labels}, {labels}, 3, 3, true, false, false},
        {"error_second", {labels}, {labels, error}, 0, 0, true, false, false},
    };
    for (Case& c : cases) {
        StatusSummary shown = Summary(c.shown), current = Summary(c.current);
        shown.pairSecond = c.shownPair;
        current.pairSecond = c.currentPair;
        SummaryChange change = CompareSummaries(current, shown);
        EXPECT_EQ(c.rebuild, change.rebuild) << c.name;
        EXPECT_EQ(c.relabel, change.relabel) << c.name;
        EXPECT_EQ(c.popUp, change.popUp) << c.name;
        // The icons and the level code are zero on both sides, so a flag set here would have come
        // from the entries.
        EXPECT_FALSE(change.icon1015 || change.icon1016 || change.icon1017 || change.icon1018 ||
                     change.level)
            << c.name;
    }
}

TEST(SameEntryCodes, CountAndCodesInOrder)
{
    Text t = T("x");
    // Values play no part here. The count and the order of the codes do: the same two codes
    // swapped are not the same list.
    struct Case {
        const char* name;
        std::vector<StatusEntry> a, b;
        bool same;
    } cases[] = {
        {"values_differ", {Entry(1104, t.c_str(), 3)}, {Entry(1104, t.c_str(), 4)}, true},
        {"both_empty", {}, {}, true},
        {"other_count", {Entry(1104, t.c_str())}, {Entry(1104, t.c_str()), Entry(2000, t.c_str())}, false},
        {"other_order", {Entry(120, t.c_str()), Entry(1107, t.c_str())},
         {Entry(1107, t.c_str()), Entry(120, t.c_str())}, false},
    };
    for (Case& c : cases) {
        StatusSummary a = Summary(c.a), b = Summary(c.b);
        EXPECT_EQ(c.same, SameEntryCodes(a, b)) << c.name;
    }
    std::vector<StatusEntry> one = {Entry(1104, t.c_str())};
    StatusSummary current = Summary(one), lost = Summary(one);
    lost.entries = nullptr;  // a shown copy without its entries lists nothing alike
    EXPECT_FALSE(SameEntryCodes(current, lost));
}

TEST(CompareSummaries, IndicatorsAndLostCopy)
{
    Text t = T("x");
    std::vector<StatusEntry> entries = {Entry(1, t.c_str())};
    StatusSummary current = Summary(entries), shown = Summary(entries);
    current.icon1015 = 118;
    // Losing an icon is a change just like getting one. The icons not set here are equal on both
    // sides and must stay unflagged.
    current.icon1018 = NoIndicatorIcon;
    current.levelCode = 160;
    SummaryChange change = CompareSummaries(current, shown);
    EXPECT_FALSE(change.rebuild || change.relabel || change.popUp);
    EXPECT_TRUE(change.icon1015 && change.icon1018 && change.level);
    EXPECT_FALSE(change.icon1016 || change.icon1017);

    shown.entries = nullptr;  // the shown copy could not be made
    // The count still says one entry, so the missing array has to be noticed by itself; comparing
    // the codes would read through null.
    EXPECT_TRUE(CompareSummaries(current, shown).rebuild);
}

}  // namespace
