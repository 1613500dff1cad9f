// Decisions of the status display that need no window: which entries mark an
// error or ask for attention, how a status-list line and the tray tip are
// composed, where the level bar splits, and what the once-a-second comparison of
// the summary with the copy last shown finds changed. Plain C++: no Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "status_summary.h"

// Characters of a status-list line and of the tray tip, terminator included.
constexpr size_t ListLineCapacity = 128;
constexpr size_t TrayTipCapacity = 128;

// An entry with an error icon (118 or 32513): a language-monitor start stays open.
bool HasErrorEntry(const StatusSummary* summary);
// An entry with mark 114 or 116: the list's column shows the attention title.
bool HasAttentionEntry(const StatusSummary* summary);
// The first entry carries mark 114: the window pops up.
bool FirstEntryIsAttention(const StatusSummary* summary);
// The code of the first entry, or 0 without entries.
uint32_t FirstEntryCode(const StatusSummary* summary);

// Whether two summaries hold the same entries: the same count and the same code
// at each index (a list built from one shows the other's lines after a rewrite).
bool SameEntryCodes(const StatusSummary& a, const StatusSummary& b);

// Builds the list line of `entry`: its text (at most 127 characters read), the
// value pattern with `value` for codes of 2000 and more, then, for the pair codes
// while `pairSecond` is nonzero, a space and the pair pattern with `pairFirst` and
// `pairSecond`. Missing patterns add nothing but the space. Cut at 127 characters.
void BuildListLine(const StatusEntry& entry, const StatusSummary& summary,
                   const StatusChar* valuePattern, const StatusChar* pairPattern,
                   StatusChar (&line)[ListLineCapacity]);

// The tray tip: "<printer> <label>\n<port>"; a tip of 128 characters or more keeps
// its first 124 and ends in "...". `label` is read up to 32 characters.
void BuildTrayTip(const StatusChar* printer, const StatusChar* label, const StatusChar* port,
                  StatusChar (&tip)[TrayTipCapacity]);

// Where the level bar of `barWidth` pixels splits for `percent`: the filled part
// ends before the returned position (truncated towards zero).
int LevelBarSplit(int barWidth, unsigned percent);

// What changed between the current summary and the one last shown.
struct SummaryChange {
    bool rebuild;       // the entries differ in count or code: the list is built anew
    bool relabel;       // the same entries, whose pair or value lines may read otherwise:
                        // those lines are rewritten in place (the selection stays)
    bool popUp;         // the first entry marks an error that is new: it was not
                        // shown before, or the entries changed under it
    bool icon1018;      // indicator controls to repaint
    bool icon1017;
    bool icon1016;
    bool icon1015;
    bool level;         // level bar 1040 and its text 1042
};

// Compares entry by entry: a different count or code asks for a rebuild; a pair
// code while either summary has a pair value, or a value code (2000..2004) whose
// value differs, for a relabel. The window pops up only when the error appears,
// not again for every second that it stays. The indicator fields are compared one
// by one. A shown copy that lost its entries (no memory) differs from any current
// summary with entries.
SummaryChange CompareSummaries(const StatusSummary& current, const StatusSummary& shown);
