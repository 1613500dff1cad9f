// The status lines the analyzer can show: for each, the status code (the key of
// the monitor's picture table), the mark, the list icon, the help topic and the
// text in the catalogue's languages. One table, read by the analysis, by the help file's check and by
// the tests. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue_texts.h"

enum StatusMessage : uint8_t {
    MsgOffline,
    MsgLabelsOut,
    MsgCoverOpen,
    MsgPaused,
    MsgJobWaiting,
    MsgCancelling,
    MsgMaintenance,
    MsgReceiving,
    MsgPrinting,
    MsgJobDone,
    MsgJobSent,
    MsgReady,
    MsgLowLevel,
    MsgLevelUnknown,
    MsgLinkFailed,
    MsgNoData,
    MsgWaiting,
    MsgPortBusy,
    MsgReplyUnreadable,
    StatusMessageCount
};

// Icon ids of the resource library used on status lines and indicators.
constexpr uint16_t IconInformation = 117;
constexpr uint16_t IconError = 118;
constexpr uint16_t IconWarning = 120;
constexpr uint16_t IconStop = 32513;

struct StatusMessageInfo {
    uint32_t code;
    uint16_t mark;        // 114 the operator must act (the window pops up), 116 a notice, 0 none
    uint16_t iconId;
    const char* topic;    // help topic, "/name.html"
    const char16_t* text[CatalogLanguageCount];          // at most 127 characters
    const char16_t* documentText[CatalogLanguageCount];  // with the job's document name at "%s"; null: none
};

const StatusMessageInfo& MessageInfo(StatusMessage message);
