// Error and attention tests, list lines, the tray tip, the level split and the
// summary comparison.
#include "presentation_rules.h"

#include "catalogue_pattern.h"

namespace {

// Answers the display's questions from the summaries and texts the caller passes in, and keeps no
// state between calls. The entry tests share one guard, so a null summary, a null entry array and
// a zero count read alike as no entries. The two text builders fill fixed arrays piece by piece,
// each step starting at the length the one before it left. CompareSummaries only reports what
// differs, and the caller does the drawing.
bool HasEntries(const StatusSummary* summary)
{
    return summary != nullptr && summary->entries != nullptr && summary->entryCount != 0;
}

// Appends a terminated text to a line of fixed capacity, cutting what does not fit.
size_t Append(StatusChar* line, size_t capacity, size_t length, const StatusChar* text,
              size_t textLimit)
{
    size_t count = BoundedLength(text, textLimit);
    // One place stays reserved for the terminator: with a capacity of 128, copying stops at length
    // 127. The length passed in must be below the capacity, because the terminator is written even
    // when nothing is copied.
    for (size_t i = 0; i < count && length + 1 < capacity; ++i)
        line[length++] = text[i];
    line[length] = 0;
    return length;
}

const StatusChar Empty[] = {0};

}  // namespace

bool HasErrorEntry(const StatusSummary* summary)
{
    if (!HasEntries(summary))
        return false;
    for (uint32_t i = 0; i < summary->entryCount; ++i) {
        uint16_t icon = summary->entries[i].iconId;
        if (icon == ErrorIconId || icon == ErrorIconAltId)
            return true;
    }
    return false;
}

bool HasAttentionEntry(const StatusSummary* summary)
{
    if (!HasEntries(summary))
        return false;
    for (uint32_t i = 0; i < summary->entryCount; ++i) {
        uint16_t mark = summary->entries[i].mark;
        if (mark == MarkAttention || mark == MarkNotice)
            return true;
    }
    return false;
}

// Only MarkAttention on entry 0 counts. MarkNotice there, or either mark on a later entry,
// satisfies HasAttentionEntry but not this test.
bool FirstEntryIsAttention(const StatusSummary* summary)
{
    return HasEntries(summary) && summary->entries[0].mark == MarkAttention;
}

uint32_t FirstEntryCode(const StatusSummary* summary)
{
    return HasEntries(summary) ? summary->entries[0].code : 0;
}

bool SameEntryCodes(const StatusSummary& a, const StatusSummary& b)
{
    if (a.entryCount != b.entryCount)
        return false;
    // Two empty summaries match whatever their pointers hold, so this comes before the null test.
    if (a.entryCount == 0)
        return true;
    if (a.entries == nullptr || b.entries == nullptr)
        return false;
    for (uint32_t i = 0; i < a.entryCount; ++i)
        if (a.entries[i].code != b.entries[i].code)
            return false;
    return true;
}

void BuildListLine(const StatusEntry& entry, const StatusSummary& summary,
                   const StatusChar* valuePattern, const StatusChar* pairPattern,
                   StatusChar (&line)[ListLineCapacity])
{
    size_t length = Append(line, ListLineCapacity, 0, entry.text, StatusEntryTextMax);
    if (CodeShowsValue(entry.code) && length + 1 < ListLineCapacity) {
        uint32_t value = entry.value;
        length += FormatPattern(valuePattern ? valuePattern : Empty, &value, 1, line + length,
                                ListLineCapacity - length);
    }
    // pairSecond alone decides, so a pairFirst of 0 is still shown beside a nonzero pairSecond.
    if (summary.pairSecond != 0 && CodeShowsPair(entry.code) && length + 1 < ListLineCapacity) {
        const StatusChar space[] = {' ', 0};
        // With 126 characters used, the space takes the last free one and leaves the pattern room
        // for the terminator only.
        length = Append(line, ListLineCapacity, length, space, 1);
        uint32_t values[2] = {summary.pairFirst, summary.pairSecond};
        length += FormatPattern(pairPattern ? pairPattern : Empty, values, 2, line + length,
                                ListLineCapacity - length);
    }
    line[length] = 0;
}

void BuildTrayTip(const StatusChar* printer, const StatusChar* label, const StatusChar* port,
                  StatusChar (&tip)[TrayTipCapacity])
{
    constexpr size_t LabelMax = 32;
    constexpr size_t KeptWhenLong = 124;
    // Formed in a buffer wide enough to tell a tip of 127 characters from a longer one.
    StatusChar whole[TrayTipCapacity + 1];
    const StatusChar space[] = {' ', 0};
    const StatusChar newline[] = {'\n', 0};
    size_t length = Append(whole, sizeof(whole) / sizeof(whole[0]), 0, printer, TrayTipCapacity);
    length = Append(whole, sizeof(whole) / sizeof(whole[0]), length, space, 1);
    length = Append(whole, sizeof(whole) / sizeof(whole[0]), length, label, LabelMax);
    length = Append(whole, sizeof(whole) / sizeof(whole[0]), length, newline, 1);
    length = Append(whole, sizeof(whole) / sizeof(whole[0]), length, port, TrayTipCapacity);
    // A tip of exactly 127 characters stays whole. From 128 on, 124 kept characters and three dots
    // make 127 again, which leaves the last place for the terminator.
    if (length >= TrayTipCapacity) {
        length = KeptWhenLong;
        for (int i = 0; i < 3; ++i)
            whole[length++] = '.';
    }
    for (size_t i = 0; i < length; ++i)
        tip[i] = whole[i];
    tip[length] = 0;
}

int LevelBarSplit(int barWidth, unsigned percent)
{
    // Dividing by 100.0 keeps the fraction: 150 pixels at 33 percent give 49.5, cut to 49. The
    // percentage is not clamped, so 200 would return 300.
    return static_cast<int>(barWidth * (percent / 100.0));
}

SummaryChange CompareSummaries(const StatusSummary& current, const StatusSummary& shown)
{
    SummaryChange change = {};
    // Without this test, a copy with an equal count but no array would skip the loop and report no
    // change in the entries.
    bool shownLost = shown.entries == nullptr && shown.entryCount != 0;
    if (current.entryCount != shown.entryCount || shownLost) {
        change.rebuild = true;
    } else if (current.entries != nullptr && shown.entries != nullptr) {
        // The old pair counts too, so a line that showed one is rewritten when pairSecond drops to
        // 0.
        bool anyPair = current.pairSecond != 0 || shown.pairSecond != 0;
        for (uint32_t i = 0; i < current.entryCount; ++i) {
            const StatusEntry& now = current.entries[i];
            const StatusEntry& before = shown.entries[i];
            if (now.code != before.code) {
                change.rebuild = true;
                break;
            }
            if (CodeShowsPair(now.code) && anyPair)
                change.relabel = true;
            if (now.code >= 2000 && now.code <= 2004 && now.value != before.value)
                change.relabel = true;
        }
    }
    // An entry before the differing one may already have set relabel, but a rebuild replaces those
    // lines anyway.
    if (change.rebuild)
        change.relabel = false;
    // Needs the final value of rebuild, so it follows the loop. The same first error with a second
    // entry added behind it pops up again.
    change.popUp = FirstEntryIsAttention(&current) && (change.rebuild || !FirstEntryIsAttention(&shown));
    change.icon1018 = current.icon1018 != shown.icon1018;
    change.icon1017 = current.icon1017 != shown.icon1017;
    change.icon1016 = current.icon1016 != shown.icon1016;
    change.icon1015 = current.icon1015 != shown.icon1015;
    change.level = current.levelCode != shown.levelCode;
    return change;
}
