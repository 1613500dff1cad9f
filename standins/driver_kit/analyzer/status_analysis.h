// What the analyzer makes of the printer's status: the status reply, a link state
// or a job notification of the language monitor, turned into the values of the
// monitor's StatusSummary and its status lines. Plain C++, tested and fuzzed on
// Linux; the library copies the result into the caller's record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "job_notification.h"
#include "link_state.h"
#include "status_messages.h"

constexpr size_t MaxStatusLines = 12;
constexpr size_t StatusLineChars = 128;  // 127 characters and the terminator

struct StatusLine {
    StatusMessage message;
    uint32_t code;
    uint16_t mark;
    uint16_t iconId;
    uint16_t value;
    char16_t text[StatusLineChars];
};

struct StatusAnalysis {
    CatalogLanguage language;  // of the lines' texts
    uint16_t headlineValue;
    uint16_t progressDone;
    uint16_t progressTotal;
    uint32_t counter;
    uint16_t pictureId;
    uint16_t icon1015;  // labels
    uint16_t icon1016;  // cover
    uint16_t icon1017;  // ink
    uint16_t icon1018;  // connection
    uint16_t levelCode;
    uint8_t labelChoice;
    uint8_t labelValue;
    uint16_t pairFirst;
    uint16_t pairSecond;
    size_t lineCount;
    StatusLine lines[MaxStatusLines];
};

// The status reply (any bytes, any length). `job` is the job the language monitor
// announced last (document name in the lines), `lastCounter` the counter of the
// last readable reply, kept when this one cannot be read. The lines are in
// `language`, the catalogue's language.
void AnalyzeStatusReply(const uint8_t* reply, size_t length, const JobInfo& job, uint32_t lastCounter,
                        StatusAnalysis* out, CatalogLanguage language = CatalogEnglish);
// One LinkState byte; other values count as a failed link.
void AnalyzeLinkState(uint8_t state, uint32_t lastCounter, StatusAnalysis* out,
                      CatalogLanguage language = CatalogEnglish);

// The level code of the level table for a level in percent (0xFF unknown).
uint16_t LevelCodeForPercent(uint8_t percent);
