// Fuzz target "monitor_reply": what the main window reads in a status reply
// itself (status kind, the command lock, the DOC:/DSC: walk that decides the
// printer-command menu) and the job-end decision over it, on any bytes of any
// length held in an exact-size heap copy, so that a read past them is caught. The
// same bytes, read as UTF-16, are also a catalogue pattern for the bounded
// formatter.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "catalogue_pattern.h"
#include "fuzz_input.h"
#include "reply_rules.h"

namespace {

bool Contains(const uint8_t* bytes, size_t size, const char* tag, size_t from = 0)
{
    const uint8_t* begin = bytes + std::min(from, size);
    return std::search(begin, bytes + size, tag, tag + 4) != bytes + size;
}

void CheckMenuState(const uint8_t* reply, size_t size)
{
    int kind = ReplyStatusKind(reply, size);
    FUZZ_CHECK((kind == NoStatusKind) == (size <= 4));
    ReplyMenuState menu = ReadReplyMenuState(reply, size);
    if (menu.targetCommandsAllowed)
        FUZZ_CHECK(size > 24 && reply[4] == 3 && reply[24] == 0);
    if (menu.maintenanceAllowed) {
        FUZZ_CHECK(size > 24 && reply[24] == 0);
        FUZZ_CHECK(kind == 0 || kind == 1 || kind == 3 || kind == 4);
        FUZZ_CHECK(Contains(reply, size, "DOC:") && Contains(reply, size, "DSC:"));
    }
}

void CheckJobEnd(const uint8_t* reply, size_t size)
{
    int kind = ReplyStatusKind(reply, size);
    uint8_t seed = size > 5 ? reply[5] : 0;
    for (int cancel = 0; cancel < 4; ++cancel) {
        JobState state = {};
        state.lastStatusKind = seed % 7;
        state.currentJobId = seed & 0x10 ? 3 : 0;
        state.errorShown = seed & 0x20;
        state.promptOpen = seed & 0x40;
        state.lmolMode = seed & 0x80;
        state.cancelEnabled = seed & 0x08;
        state.cancelState = static_cast<CancelState>(cancel);
        state.startedByUser = cancel & 1;
        state.jobEndSeen = (seed & 0x04) && state.currentJobId == 0;
        JobEndActions actions = DecideJobEnd(state, kind, seed & 1);
        if (actions.closeMonitor)
            FUZZ_CHECK(actions.jobFinished && !state.startedByUser);
        if (actions.jobFinished)
            FUZZ_CHECK(actions.disableCancel && (kind == 0 || kind == 5));
        if (kind < 0 || kind > 5)
            FUZZ_CHECK(!actions.enableCancel && !actions.disableCancel && !actions.jobFinished);
    }
}

void CheckPattern(const uint8_t* bytes, size_t size)
{
    size_t characters = size / 2;
    std::unique_ptr<StatusChar[]> pattern(new StatusChar[characters + 1]);
    for (size_t i = 0; i < characters; ++i)
        pattern[i] = static_cast<StatusChar>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    pattern[characters] = 0;
    const uint32_t values[2] = {0xFFFFFFFFu, 42};
    constexpr size_t Capacity = 128;
    std::unique_ptr<StatusChar[]> out(new StatusChar[Capacity]);
    size_t written = FormatPattern(pattern.get(), values, 2, out.get(), Capacity);
    FUZZ_CHECK(written < Capacity && out[written] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> reply(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(reply.get(), data, size);
    CheckMenuState(reply.get(), size);
    CheckJobEnd(reply.get(), size);
    CheckPattern(reply.get(), size);
    return 0;
}
