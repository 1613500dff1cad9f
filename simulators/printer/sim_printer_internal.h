// The record of one simulated printer and the helpers its source files share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_printer.h"
#include "status_reply_format.h"

// What a read does when it has no bytes to give (nothing queued, the empty pass
// after a reply of a multiple of 4096 bytes, or a reply of 0 bytes).
enum SimEmptyRead { EmptyReadAtOnce, EmptyReadPending, EmptyReadFails, EmptyReadNever };

// Scenario steps. Timeline steps take time; the others act at once.
enum SimStepType {
    StepIdle, StepWait, StepReceive, StepPrint, StepStartJob, StepWaitForJob,
    StepLabelsOut, StepLabelsIn, StepCoverOpen, StepCoverClosed, StepOffline, StepOnline,
    StepLevel, StepPause, StepResume, StepCancel, StepRecover, StepUnplug, StepReplug,
    StepReplySize, StepReplyDelay, StepReplyOutcome, StepReplyEndless, StepReplyNormal, StepReadsAtOnce,
    StepEmptyReads, StepFrameDelay, StepFrameWithheld, StepFrameRecord, StepFrameOverlong,
    StepFrameLead, StepFramePayload, StepFrameNormal, StepLanAsync, StepKind, StepLock, StepDsc,
    StepDocItem, StepDocClear, StepCancelTakes, StepMaintenanceTakes, StepModel,
};

struct SimStep {
    SimStepType type;
    uint64_t durationMs = 0;
    uint32_t count = 0;      // pages, sizes, byte counts
    uint32_t pageMs = 1000;  // time per page
    int value = 0;           // level, kind (-1 auto), lock, record (-1 own), outcome, flag
    uint8_t item[2] = {0, 0};
    std::string text;        // model name
};

struct SimSettings {
    size_t replySize = ReplyDefaultSize;
    uint32_t replyDelayMs = 0;
    SimOutcome replyOutcome = SimSucceeded;
    bool replyEndless = false;  // status replies come in full passes for ever
    bool readsAtOnce = false;
    SimEmptyRead emptyReads = EmptyReadAtOnce;
    uint32_t frameDelayMs = 200;
    bool frameWithheld = false;
    int frameRecord = -1;       // -1: answer for the record asked
    uint32_t frameOverlong = 0; // declared length exceeds the payload by this
    uint32_t frameLead = 0;     // bytes sent ahead of the frame
    uint16_t framePayload = 8;
    bool lanRefusesAsync = false;
    int forcedKind = -1;
    uint8_t lock = 0;
    uint8_t dsc = 0;
    std::vector<uint8_t> extraDocItems;
    uint32_t cancelMs = 500;
    uint32_t maintenanceMs = 2000;
};

struct SimJob {
    bool active = false;
    bool done = false;        // the last job ended by printing its last page
    bool timerRunning = false;
    uint16_t id = 0;
    uint16_t pagesDone = 0;
    uint16_t pagesTotal = 0;
    uint32_t pageMs = 1000;
    uint64_t nextPageAt = 0;
};

struct SimDueFrame {
    uint8_t record;
    uint64_t dueMs;
};

struct SimPrinter {
    std::string name;
    std::string model;
    std::string deviceId;
    uint64_t createdMs = 0;
    uint64_t clock = 0;  // the model has advanced to this time

    // Physical state.
    bool present = true;
    bool labelsOut = false;
    bool coverOpen = false;
    bool offline = false;
    bool paused = false;
    uint8_t level = 100;
    uint64_t receivingUntil = 0;
    uint64_t cancellingUntil = 0;
    uint64_t maintenanceUntil = 0;
    uint32_t counter = 0;
    uint16_t lastJobId = 0;
    uint8_t replySequence = 0;
    SimJob job;
    SimSettings settings;

    // Scenario.
    std::vector<SimStep> steps;
    size_t nextStep = 0;
    bool waitingForTime = false;
    uint64_t waitUntil = 0;
    bool waitingForJob = false;

    // The answer being read out in passes, and what the host has written.
    std::vector<uint8_t> answer;
    size_t answerPos = 0;
    bool answerOpen = false;
    bool answerIsStatus = false;
    bool answerStarted = false;  // its first pass was read
    std::vector<uint8_t> writeTail;
    std::vector<SimDueFrame> dueFrames;

    std::vector<SimLogEntry> log;
};

// sim_state.cpp
void AdvanceTo(SimPrinter* printer, uint64_t nowMs);
void ApplyStep(SimPrinter* printer, const SimStep& step);
void EndJobByCancel(SimPrinter* printer);
void SyncJobTimer(SimPrinter* printer);
PrinterPhase CurrentPhase(const SimPrinter* printer);
StatusReplyFields CurrentStatus(const SimPrinter* printer);

// sim_scenario.cpp
bool ParseScenario(const char* text, std::vector<SimStep>* steps, std::string* error);

// sim_log.cpp
void AddLog(SimPrinter* printer, SimAttachment via, SimLogKind kind, const uint8_t* bytes,
            size_t length, uint32_t code, bool refused);
