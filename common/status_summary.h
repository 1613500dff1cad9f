// The display record the analyzer library fills for the monitor (StatusSummary)
// and its status lines (StatusEntry), in the natural layout of the process: the
// analyzer has the monitor's bitness. The monitor reads these fields and copies the
// record whole; the analyzer owns the entry array and its texts until its next call. Plain C++: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>

// One UTF-16 code unit: wchar_t on Windows (2 bytes there), char16_t elsewhere.
#if defined(_WIN32)
typedef wchar_t StatusChar;
#else
typedef char16_t StatusChar;
#endif

// Values of StatusEntry::mark.
constexpr uint16_t MarkAttention = 114;  // the window pops up
constexpr uint16_t MarkNotice = 116;

// Icon ids of a status line that mean an error (they keep a language-monitor start open).
constexpr uint16_t ErrorIconId = 118;
constexpr uint16_t ErrorIconAltId = 32513;

// An indicator field of StatusSummary that shows no icon.
constexpr uint16_t NoIndicatorIcon = 0xFFFF;

// levelCode that shows "- %" without a bar.
constexpr uint16_t LevelCodeUnknown = 155;

constexpr size_t StatusEntryTextMax = 127;  // characters, without the terminator

struct StatusEntry {
    uint32_t code;                 // key of the picture table; see the ranges below
    uint16_t mark;                 // MarkAttention, MarkNotice or 0
    uint16_t iconId;               // icon of the list line in the resource library
    const StatusChar* text;        // the line's text, at most 127 characters
    uint16_t value;                // shown with the value pattern for codes of 2000 and more
    uint16_t reserved14;
    const StatusChar* helpTopic;   // topic in the help file ("/....html"); empty: none
    uint32_t reserved20;
};

struct StatusSummary {
    uint16_t headlineValue;   // 0 none
    uint16_t progressDone;
    uint16_t progressTotal;   // 0 shows no progress text
    uint16_t reserved6;
    uint32_t counter;
    uint16_t pictureId;
    uint16_t icon1018;        // NoIndicatorIcon: none
    uint16_t icon1017;
    uint16_t icon1016;
    uint16_t icon1015;
    uint16_t levelCode;       // see LevelCodeTable
    uint32_t reserved24;
    uint32_t entryCount;
    StatusEntry* entries;     // owned by the analyzer, valid until its next call
    uint8_t labelChoice;      // nonzero: first label text, zero: second
    uint8_t labelValue;       // 0 none
    uint16_t pairFirst;
    uint16_t pairSecond;      // 0 turns the pair text off
    uint8_t reserved42[10];
};

// Codes whose list line adds the pair text (1110 is not one of them).
constexpr bool CodeShowsPair(uint32_t code)
{
    return (code >= 1100 && code <= 1109) || (code >= 1111 && code <= 1118);
}

// Codes whose list line adds the value text.
constexpr bool CodeShowsValue(uint32_t code)
{
    return code >= 2000;
}

// LevelCodeTable: remaining-level code to percent, first match; -1 for a code
// outside the table (LevelCodeUnknown included, which shows "- %").
struct LevelCodeRow {
    uint16_t code;
    uint8_t percent;
};
constexpr LevelCodeRow LevelCodeTable[] = {
    {167, 100}, {166, 90}, {165, 80}, {164, 70}, {163, 60}, {162, 50},
    {161, 40},  {160, 30}, {159, 20}, {110, 10}, {109, 0},
};
constexpr int LevelPercent(uint16_t code)
{
    for (const LevelCodeRow& row : LevelCodeTable)
        if (row.code == code)
            return row.percent;
    return -1;
}

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(StatusEntry) == 24, "StatusEntry is 24 bytes");
static_assert(offsetof(StatusEntry, code) == 0, "code at 0");
static_assert(offsetof(StatusEntry, mark) == 4, "mark at 4");
static_assert(offsetof(StatusEntry, iconId) == 6, "iconId at 6");
static_assert(offsetof(StatusEntry, text) == 8, "text at 8");
static_assert(offsetof(StatusEntry, value) == 12, "value at 12");
static_assert(offsetof(StatusEntry, helpTopic) == 16, "helpTopic at 16");

static_assert(sizeof(StatusSummary) == 52, "StatusSummary is 52 bytes");
static_assert(offsetof(StatusSummary, headlineValue) == 0, "headlineValue at 0");
static_assert(offsetof(StatusSummary, progressDone) == 2, "progressDone at 2");
static_assert(offsetof(StatusSummary, progressTotal) == 4, "progressTotal at 4");
static_assert(offsetof(StatusSummary, counter) == 8, "counter at 8");
static_assert(offsetof(StatusSummary, pictureId) == 12, "pictureId at 12");
static_assert(offsetof(StatusSummary, icon1018) == 14, "icon1018 at 14");
static_assert(offsetof(StatusSummary, icon1017) == 16, "icon1017 at 16");
static_assert(offsetof(StatusSummary, icon1016) == 18, "icon1016 at 18");
static_assert(offsetof(StatusSummary, icon1015) == 20, "icon1015 at 20");
static_assert(offsetof(StatusSummary, levelCode) == 22, "levelCode at 22");
static_assert(offsetof(StatusSummary, entryCount) == 28, "entryCount at 28");
static_assert(offsetof(StatusSummary, entries) == 32, "entries at 32");
static_assert(offsetof(StatusSummary, labelChoice) == 36, "labelChoice at 36");
static_assert(offsetof(StatusSummary, labelValue) == 37, "labelValue at 37");
static_assert(offsetof(StatusSummary, pairFirst) == 38, "pairFirst at 38");
static_assert(offsetof(StatusSummary, pairSecond) == 40, "pairSecond at 40");
#else
static_assert(sizeof(StatusEntry) == 40, "StatusEntry is 40 bytes at 64 bits");
static_assert(offsetof(StatusEntry, text) == 8, "text at 8");
static_assert(offsetof(StatusEntry, value) == 16, "value at 16");
static_assert(offsetof(StatusEntry, helpTopic) == 24, "helpTopic at 24");

static_assert(sizeof(StatusSummary) == 56, "StatusSummary is 56 bytes at 64 bits");
static_assert(offsetof(StatusSummary, entryCount) == 28, "entryCount at 28");
static_assert(offsetof(StatusSummary, entries) == 32, "entries at 32");
static_assert(offsetof(StatusSummary, labelChoice) == 40, "labelChoice at 40");
static_assert(offsetof(StatusSummary, labelValue) == 41, "labelValue at 41");
static_assert(offsetof(StatusSummary, pairFirst) == 42, "pairFirst at 42");
static_assert(offsetof(StatusSummary, pairSecond) == 44, "pairSecond at 44");
#endif
static_assert(sizeof(StatusChar) == 2, "status texts are UTF-16");
