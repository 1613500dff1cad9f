// The requests a simulated printer receives through its attachments, and the
// answers it gives: status replies read out in passes, data frames after queries,
// the effects of control blocks.
#include "sim_printer.h"

#include <algorithm>
#include <cstring>

#include "data_query.h"
#include "sim_printer_internal.h"

// Answers host requests by changing the printer's state and returning a SimAnswer. A request first
// moves the printer to the caller's time with AdvanceTo, so its log entry, the frames due and the
// running scenario all refer to that moment. Status requests open an answer, while queries found
// in written data queue frames with a due time. SimRead hands the open answer out in passes and
// lets due frames join it only before the first pass. A reset discards the open answer, the queued
// frames and any half-received query.
constexpr uint8_t StatusRequestCode = 0x40;
constexpr uint8_t FrameLeadByte = 0x2E;  // filler a printer may send ahead of a frame

// The caller owns the result and releases it with SimDestroyPrinter. The creation time is also the
// zero point of the times in the text log.
SimPrinter* SimCreatePrinter(const char* name, uint64_t nowMs)
{
    SimPrinter* printer = new SimPrinter;
    printer->name = name ? name : "";
    printer->createdMs = nowMs;
    printer->clock = nowMs;
    SimSetModel(printer, SimDefaultModel);
    return printer;
}

void SimDestroyPrinter(SimPrinter* printer)
{
    delete printer;
}

void SimSetDeviceId(SimPrinter* printer, const char* deviceId)
{
    printer->deviceId = deviceId ? deviceId : "";
}

const std::string& SimDeviceId(const SimPrinter* printer)
{
    return printer->deviceId;
}

// Overwrites an ID given through SimSetDeviceId, so a custom ID must be set after the model.
void SimSetModel(SimPrinter* printer, const char* model)
{
    printer->model = model ? model : "";
    printer->deviceId = "MFG:KR905;CMD:KRLP;MDL:" + printer->model + ";CLS:PRINTER;DES:" +
                        printer->model + " label printer;";
}

const std::string& SimModel(const SimPrinter* printer)
{
    return printer->model;
}

bool SimIsPresent(SimPrinter* printer, uint64_t nowMs)
{
    // A scenario may plug or unplug the printer as time passes, so presence is read only after
    // advancing.
    AdvanceTo(printer, nowMs);
    return printer->present;
}

bool SimLanRefusesAsync(SimPrinter* printer, uint64_t nowMs)
{
    AdvanceTo(printer, nowMs);
    return printer->settings.lanRefusesAsync;
}

static SimAnswer Failure()
{
    SimAnswer answer;
    answer.outcome = SimFailed;
    return answer;
}

// Raises replySequence once for each reply taken. SimPeekStatusReply does the same encoding
// without that step, so peeking does not use up a sequence number.
static std::vector<uint8_t> TakeStatusReply(SimPrinter* p)
{
    StatusReplyFields fields = CurrentStatus(p);
    p->replySequence++;
    return EncodeStatusReply(fields, p->settings.replySize);
}

std::vector<uint8_t> SimPeekStatusReply(SimPrinter* printer, uint64_t nowMs)
{
    AdvanceTo(printer, nowMs);
    return EncodeStatusReply(CurrentStatus(printer), printer->settings.replySize);
}

// Replaces an answer still being read. Clearing answerStarted lets SimRead add due frames until
// the first pass goes out.
static void OpenAnswer(SimPrinter* p, std::vector<uint8_t> bytes, bool isStatus)
{
    p->answer = std::move(bytes);
    p->answerPos = 0;
    p->answerOpen = true;
    p->answerIsStatus = isStatus;
    p->answerStarted = false;
}

// Leaves answerIsStatus as it was: SimRead still consults it after the last pass has closed the
// answer.
static void DropAnswer(SimPrinter* p)
{
    p->answer.clear();
    p->answerPos = 0;
    p->answerOpen = false;
}

// Frames whose delay has passed, in the order they were asked for, leave the queue.
static std::vector<uint8_t> TakeDueFrames(SimPrinter* p)
{
    std::vector<uint8_t> bytes;
    const SimSettings& s = p->settings;
    // Waiting frames move to the front and due ones to the back, each group keeping its order.
    // With the clock at 100, due times 150, 100, 90 leave 150 queued and send 100, then 90; a
    // frame due exactly now is sent.
    auto due = std::stable_partition(p->dueFrames.begin(), p->dueFrames.end(),
                                     [p](const SimDueFrame& f) { return f.dueMs > p->clock; });
    for (auto frame = due; frame != p->dueFrames.end(); ++frame) {
        bytes.insert(bytes.end(), s.frameLead, FrameLeadByte);
        // A frameRecord of 0 or more replaces the record byte in the header only; the payload
        // below still counts up from the record asked for.
        uint8_t record = s.frameRecord >= 0 ? static_cast<uint8_t>(s.frameRecord) : frame->record;
        // frameOverlong makes the header announce more bytes than follow. A payload of 300 with 10
        // extra declares 310, sent high byte first as 01 36. The cap keeps the value within its
        // two bytes.
        uint32_t declared = std::min<uint32_t>(s.framePayload + s.frameOverlong, 0xFFFF);
        bytes.insert(bytes.end(), DataFrameTag, DataFrameTag + sizeof(DataFrameTag));
        bytes.push_back(DataQueryLead);
        bytes.push_back(record);
        bytes.push_back(static_cast<uint8_t>(declared >> 8));
        bytes.push_back(static_cast<uint8_t>(declared));
        // Payload bytes wrap at 256: record FE gives FE, FF, 00, 01 and so on.
        for (uint16_t i = 0; i < s.framePayload; i++)
            bytes.push_back(static_cast<uint8_t>(frame->record + i));
    }
    p->dueFrames.erase(due, p->dueFrames.end());
    return bytes;
}

// Reset: ends the job and forgets what the printer was about to send.
static void ResetPrinter(SimPrinter* p)
{
    EndJobByCancel(p);
    DropAnswer(p);
    p->dueFrames.clear();
    // Without this, bytes written after the reset could complete a query begun before it.
    p->writeTail.clear();
}

static bool AllZero(const uint8_t* block, size_t length)
{
    return std::all_of(block, block + length, [](uint8_t b) { return b == 0; });
}

// The ControlCode a block stands for, or -1 when it is not a control block.
static int ControlCodeOfBlock(const uint8_t* block, size_t length)
{
    // Must come before AllZero, which is true for an empty block and would turn it into a reset.
    if (length == 0)
        return -1;
    if (AllZero(block, length))
        return 0;
    if (length >= 2 && block[0] == 0x06 && block[1] == 0x02)
        return 10;
    if (length >= 2 && block[0] == 0x06 && block[1] == 0x01)
        return 11;
    if (length >= 2 && block[0] == 0x06 && block[1] == 0x00)
        return 12;
    // For 20 and 04 the first byte alone decides, whereas 06 needs a known second byte: 06 03, or
    // 06 alone, yields -1.
    if (block[0] == 0x20)
        return 13;
    if (block[0] == 0x04)
        return 4;
    return -1;
}

static void ApplyControl(SimPrinter* p, int code, const uint8_t* block, size_t length)
{
    switch (code) {
    case 0:
        ResetPrinter(p);
        break;
    case 10:  // resume after a pause
        p->paused = false;
        break;
    case 11:  // pause
        p->paused = true;
        break;
    case 12: {  // feed labels: one, or the count in byte 2
        // 06 00 03 adds 3 to the counter; 06 00 and 06 00 00 both add 1. When the condition below
        // does not hold, the command is ignored, yet the host still sees it succeed.
        uint8_t count = length > 2 && block[2] ? block[2] : 1;
        if (!p->job.active && !p->labelsOut && !p->coverOpen && !p->offline)
            p->counter += count;
        break;
    }
    case 13:  // maintenance run, only while nothing else goes on
        if (CurrentPhase(p) == PhaseIdle || CurrentPhase(p) == PhaseJobDone)
            p->maintenanceUntil = p->clock + p->settings.maintenanceMs;
        break;
    default:  // 04 00: a command this model does not know
        break;
    }
    // Runs after every code, also when the switch changed nothing.
    SyncJobTimer(p);
}

SimAnswer SimQueryDeviceId(SimPrinter* printer, uint64_t nowMs, size_t capacity)
{
    AdvanceTo(printer, nowMs);
    AddLog(printer, SimViaUsb, SimLogDeviceIdQuery, nullptr, 0, static_cast<uint32_t>(capacity),
           !printer->present);
    if (!printer->present)
        return Failure();
    SimAnswer answer;
    const std::string& id = printer->deviceId;
    answer.bytes.assign(id.begin(), id.end());
    // The terminating zero is added before the cut to capacity, so a 10-character ID needs a
    // capacity of 11 to arrive with it.
    answer.bytes.push_back(0);
    if (answer.bytes.size() > capacity)
        answer.bytes.resize(capacity);
    answer.transferred = static_cast<uint32_t>(answer.bytes.size());
    return answer;
}

SimAnswer SimVendorCommand(SimPrinter* printer, uint64_t nowMs, SimAttachment via,
                           const uint8_t* block, size_t length)
{
    AdvanceTo(printer, nowMs);
    bool statusRequest = length > 0 && block[0] == StatusRequestCode;
    int code = statusRequest ? -1 : ControlCodeOfBlock(block, length);
    SimLogKind kind = statusRequest ? SimLogStatusRequest : code >= 0 ? SimLogControl : SimLogVendorBlock;
    // The -1 of a block that is no control block is logged as code 0; the kind tells it apart from
    // a reset.
    AddLog(printer, via, kind, block, length, code >= 0 ? static_cast<uint32_t>(code) : 0,
           !printer->present);
    if (!printer->present)
        return Failure();
    if (statusRequest)
        OpenAnswer(printer, TakeStatusReply(printer), true);  // a new request restarts the answer
    else if (code >= 0)
        ApplyControl(printer, code, block, length);
    // A block that matched nothing is also reported as fully accepted. For a status request the
    // reply itself comes through SimRead, with the fields as they were at the time of the request.
    SimAnswer answer;
    answer.transferred = static_cast<uint32_t>(length);
    return answer;
}

SimAnswer SimCancel(SimPrinter* printer, uint64_t nowMs, uint32_t code)
{
    AdvanceTo(printer, nowMs);
    // The cancel code goes to the log only; every code leads to the same reset.
    AddLog(printer, SimViaLanRead, SimLogLanCancel, nullptr, 0, code, !printer->present);
    if (!printer->present)
        return Failure();
    ResetPrinter(printer);
    return SimAnswer();
}

// Finds DataQueryHeader + DataQuery in what the host wrote, across write boundaries.
static void ScanForQueries(SimPrinter* p, SimAttachment via)
{
    std::vector<uint8_t>& tail = p->writeTail;
    for (;;) {
        auto header = std::search(tail.begin(), tail.end(), DataQueryHeader,
                                  DataQueryHeader + DataQueryHeaderSize);
        if (header == tail.end()) {
            // Keep only an unfinished header at the end.
            size_t keep = std::min(tail.size(), DataQueryHeaderSize - 1);
            while (keep > 0 && memcmp(tail.data() + tail.size() - keep, DataQueryHeader, keep) != 0)
                keep--;
            tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(keep));
            return;
        }
        size_t at = static_cast<size_t>(header - tail.begin());
        // The header is complete but its query is not. Everything before the header goes, and the
        // next write resumes from here.
        if (tail.size() - at < DataQueryHeaderSize + DataQuerySize) {
            tail.erase(tail.begin(), header);
            return;
        }
        // Points into the tail, so it must be used before the erase below.
        const uint8_t* query = tail.data() + at + DataQueryHeaderSize;
        if (query[0] == DataQueryLead) {
            // Logged after the write that completed it, and also when frameWithheld means no frame
            // will follow.
            AddLog(p, via, SimLogDataQuery, query, DataQuerySize, query[1], false);
            if (!p->settings.frameWithheld)
                p->dueFrames.push_back({query[1], p->clock + p->settings.frameDelayMs});
            tail.erase(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(at + DataQueryHeaderSize + DataQuerySize));
        } else {
            // Only the header is skipped, because the bytes after it may themselves begin a real
            // header. Either branch removes at least a header, so the loop ends.
            tail.erase(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(at + DataQueryHeaderSize));
        }
    }
}

SimAnswer SimWrite(SimPrinter* printer, uint64_t nowMs, SimAttachment via, const uint8_t* data,
                   size_t length)
{
    AdvanceTo(printer, nowMs);
    AddLog(printer, via, SimLogWrite, data, length, 0, !printer->present);
    if (!printer->present)
        return Failure();
    if (length > 0) {
        // One tail serves all attachments. ScanForQueries trims it to less than one header plus
        // query, so it does not grow from write to write.
        printer->writeTail.insert(printer->writeTail.end(), data, data + length);
        ScanForQueries(printer, via);
    }
    SimAnswer answer;
    answer.transferred = static_cast<uint32_t>(length);
    // Writes follow the same readsAtOnce setting as reads.
    answer.completeAtOnce = printer->settings.readsAtOnce;
    return answer;
}

// Succeeds with zero bytes unless the setting says otherwise. EmptyReadPending holds back the
// completion on USB only; the other attachments complete at once.
static SimAnswer EmptyRead(const SimSettings& s, SimAttachment via)
{
    SimAnswer answer;
    switch (s.emptyReads) {
    case EmptyReadAtOnce: answer.completeAtOnce = true; break;
    case EmptyReadPending: answer.completeAtOnce = via != SimViaUsb; break;
    case EmptyReadFails: answer.outcome = SimFailed; break;
    case EmptyReadNever: answer.outcome = SimNeverAnswers; break;
    }
    return answer;
}

SimAnswer SimRead(SimPrinter* printer, uint64_t nowMs, SimAttachment via, size_t capacity)
{
    AdvanceTo(printer, nowMs);
    SimPrinter* p = printer;
    const SimSettings& s = p->settings;
    if (!p->present || via == SimViaLanWrite) {
        AddLog(p, via, SimLogRead, nullptr, 0, 0, true);
        return Failure();
    }
    // With nothing open, a LAN read makes its own status reply and puts due frames behind it. A
    // USB read gets only the frames, and opens no answer when none are due.
    if (!p->answerOpen) {
        std::vector<uint8_t> frames = TakeDueFrames(p);
        if (via == SimViaLanRead) {
            // The read channel sends a status reply by itself.
            std::vector<uint8_t> bytes = TakeStatusReply(p);
            bytes.insert(bytes.end(), frames.begin(), frames.end());
            OpenAnswer(p, std::move(bytes), true);
        } else if (!frames.empty()) {
            OpenAnswer(p, std::move(frames), false);
        }
    } else if (!p->answerStarted) {
        // Frames falling due after the first pass stay queued until this answer ends, so they
        // never land in the middle of it.
        std::vector<uint8_t> frames = TakeDueFrames(p);
        p->answer.insert(p->answer.end(), frames.begin(), frames.end());
    }
    if (!p->answerOpen) {
        SimAnswer answer = EmptyRead(s, via);
        AddLog(p, via, SimLogRead, nullptr, 0, 0, answer.outcome != SimSucceeded);
        return answer;
    }

    // Remembered before the flag is set, because the reply delay applies to the first pass only.
    bool firstPass = !p->answerStarted;
    p->answerStarted = true;
    // A scripted failure uses up the whole answer, including frames that joined it, so the next
    // read starts anew.
    if (p->answerIsStatus && s.replyOutcome != SimSucceeded) {
        SimAnswer answer;
        answer.outcome = s.replyOutcome;
        answer.delayMs = s.replyDelayMs;
        DropAnswer(p);
        AddLog(p, via, SimLogRead, nullptr, 0, 0, true);
        return answer;
    }

    // One pass: a pass shorter than the capacity ends the answer, so an answer that
    // is a multiple of the capacity ends with an empty pass. An endless status reply
    // repeats itself in full passes and never ends.
    SimAnswer answer;
    size_t n;
    // With a 5-byte reply and a capacity of 8, the pass holds bytes 0 to 4, then 0 to 2, and the
    // next one starts at 3. The check for an empty answer prevents a modulo by zero.
    if (p->answerIsStatus && s.replyEndless && !p->answer.empty()) {
        n = capacity;
        for (size_t i = 0; i < n; i++)
            answer.bytes.push_back(p->answer[(p->answerPos + i) % p->answer.size()]);
        p->answerPos = (p->answerPos + n) % p->answer.size();
    } else {
        // A 20-byte answer read with capacity 8 goes out as 8, 8 and 4, and the short third pass
        // closes it.
        n = std::min(capacity, p->answer.size() - p->answerPos);
        answer.bytes.assign(p->answer.begin() + static_cast<std::ptrdiff_t>(p->answerPos),
                            p->answer.begin() + static_cast<std::ptrdiff_t>(p->answerPos + n));
        p->answerPos += n;
        if (n < capacity)
            DropAnswer(p);
    }
    // An empty pass behaves as the emptyReads setting says, so it can also fail or stay pending. A
    // capacity of 0 lands here too, but leaves the answer open.
    if (n == 0) {
        answer = EmptyRead(s, via);
    } else {
        answer.completeAtOnce = s.readsAtOnce;
        answer.transferred = static_cast<uint32_t>(n);
    }
    if (firstPass && p->answerIsStatus)
        answer.delayMs = s.replyDelayMs;
    AddLog(p, via, SimLogRead, nullptr, 0, static_cast<uint32_t>(n), answer.outcome != SimSucceeded);
    return answer;
}

bool SimLanOpen(SimPrinter* printer, uint64_t nowMs, int mode, int asyncFlag)
{
    AdvanceTo(printer, nowMs);
    // Opening keeps no channel state; it only checks and logs. A mode other than 1 or 2 is refused
    // and logged under the read channel.
    bool refused = !printer->present || (mode != 1 && mode != 2) ||
                   (asyncFlag != 0 && printer->settings.lanRefusesAsync);
    uint8_t flag = static_cast<uint8_t>(asyncFlag);
    AddLog(printer, mode == 1 ? SimViaLanWrite : SimViaLanRead, SimLogLanOpen, &flag, 1,
           static_cast<uint32_t>(mode), refused);
    return !refused;
}

void SimLanClose(SimPrinter* printer, uint64_t nowMs, int mode)
{
    AdvanceTo(printer, nowMs);
    AddLog(printer, mode == 1 ? SimViaLanWrite : SimViaLanRead, SimLogLanClose, nullptr, 0,
           static_cast<uint32_t>(mode), false);
    // Frames still queued and a partly written query survive the close of either channel.
    if (mode == 2)
        DropAnswer(printer);  // the next connection starts with a fresh reply
}

bool SimLoadScenario(SimPrinter* printer, const char* text, uint64_t nowMs, std::string* error)
{
    std::vector<SimStep> steps;
    // Parsing into a local list first means a bad text leaves the running scenario untouched.
    if (!ParseScenario(text, &steps, error))
        return false;
    // The old scenario still plays up to this moment before its steps are replaced.
    AdvanceTo(printer, nowMs);
    printer->steps = std::move(steps);
    printer->nextStep = 0;
    // These waits belong to the old scenario and would otherwise hold up the first steps of the
    // new one.
    printer->waitingForTime = false;
    printer->waitingForJob = false;
    AdvanceTo(printer, nowMs);  // steps due now run at once
    return true;
}

bool SimApplyNow(SimPrinter* printer, const char* step, uint64_t nowMs, std::string* error)
{
    std::vector<SimStep> steps;
    if (!ParseScenario(step, &steps, error))
        return false;
    AdvanceTo(printer, nowMs);
    // The text may hold several steps; they are applied in order at the same clock time, and only
    // once the whole text has parsed.
    for (const SimStep& one : steps)
        ApplyStep(printer, one);
    return true;
}
