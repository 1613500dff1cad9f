// Fuzz target "notification": the job notifications on their way through the
// monitor, as a script of events. The language monitor writes messages into the
// mailslot (a size, then that many bytes, cut at the input's end); a poll cycle
// drains it the way the listener does (MayReadNotification before each read, a
// message that fits into a zeroed block of its own for the window, a longer one
// read and dropped); the window takes some of the waiting blocks and reads each
// one's length field. At the end cycles run, the window keeping up, until the
// mailslot is empty. Checks: no read or write outside a message or its block; a
// cycle reads at most NotificationsPerCycle messages and never lets more than
// NotificationBacklogLimit blocks wait; every message that fits reaches the window
// once, unchanged and in the order written, with zeros behind it and the length
// field of its bytes 12 to 15 (zero where the message is shorter); no longer one
// ever does; the mailslot always empties.
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "acquisition_rules.h"
#include "fuzz_input.h"

namespace {

struct Message {
    size_t number;                     // order of writing
    std::unique_ptr<uint8_t[]> bytes;  // exact size, as the read gives it
    size_t size;
};

struct Block {
    size_t number;
    std::unique_ptr<uint8_t[]> bytes;  // NotificationMaxSize, zero past the message
    size_t size;
    uint64_t digest;  // of the message it holds
};

struct Road {
    std::deque<Message> mailslot;
    std::deque<Block> waiting;  // blocks posted and not yet taken by the window
    size_t written = 0;
    size_t nextExpected = 0;  // number of the next message that fits
    std::vector<bool> fits;   // per message: whether it fits a block
};

// One poll cycle's drain, the listener's loop over the model mailslot.
void Drain(Road* road)
{
    for (size_t reads = 0; !road->mailslot.empty(); ++reads) {
        if (!MayReadNotification(reads, road->waiting.size()))
            break;
        FUZZ_CHECK(reads < NotificationsPerCycle && road->waiting.size() < NotificationBacklogLimit);
        Message message = std::move(road->mailslot.front());
        road->mailslot.pop_front();
        if (!NotificationFits(static_cast<uint32_t>(message.size)))
            continue;  // read whole and dropped
        FUZZ_CHECK(message.size <= NotificationMaxSize);
        Block block{message.number, std::unique_ptr<uint8_t[]>(new uint8_t[NotificationMaxSize]()), message.size,
                    Digest(message.bytes.get(), message.size)};
        memcpy(block.bytes.get(), message.bytes.get(), message.size);
        road->waiting.push_back(std::move(block));
    }
    FUZZ_CHECK(road->waiting.size() <= NotificationBacklogLimit);
}

// The window handles the oldest waiting block.
void TakeOne(Road* road)
{
    Block block = std::move(road->waiting.front());
    road->waiting.pop_front();
    // In order, none of those that fit skipped.
    while (road->nextExpected < road->fits.size() && !road->fits[road->nextExpected])
        ++road->nextExpected;
    FUZZ_CHECK(block.number == road->nextExpected);
    ++road->nextExpected;
    const uint8_t* bytes = block.bytes.get();
    FUZZ_CHECK(Digest(bytes, block.size) == block.digest);
    FUZZ_CHECK(AllZero(bytes + block.size, NotificationMaxSize - block.size));
    uint32_t expected = 0;
    for (size_t i = 12; i < 16; ++i)
        expected |= uint32_t(i < block.size ? bytes[i] : 0) << (8 * (i - 12));
    FUZZ_CHECK(NotificationLengthField(bytes) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input = {data, size, 0};
    Road road;
    while (InputLeft(&input)) {
        uint8_t event = TakeByte(&input);
        switch (event % 3) {
        case 0: {  // the language monitor writes a message
            size_t wanted = TakeU16(&input) % (2 * NotificationMaxSize);
            Message message{road.written++, nullptr, 0};
            message.bytes.reset(new uint8_t[wanted ? wanted : 1]);
            message.size = TakeBytes(&input, message.bytes.get(), wanted);
            road.fits.push_back(NotificationFits(static_cast<uint32_t>(message.size)));
            road.mailslot.push_back(std::move(message));
            break;
        }
        case 1:
            Drain(&road);
            break;
        default:  // the window handles up to event / 3 blocks
            for (size_t n = event / 3; n > 0 && !road.waiting.empty(); --n)
                TakeOne(&road);
            break;
        }
    }
    // The mailslot empties, NotificationsPerCycle messages a cycle at the least once
    // the window has caught up.
    size_t cycles = 0, bound = road.mailslot.size() / NotificationsPerCycle + 2;
    while (!road.mailslot.empty() || !road.waiting.empty()) {
        FUZZ_CHECK(cycles++ <= bound);
        Drain(&road);
        while (!road.waiting.empty())
            TakeOne(&road);
    }
    while (road.nextExpected < road.fits.size() && !road.fits[road.nextExpected])
        ++road.nextExpected;
    FUZZ_CHECK(road.nextExpected == road.fits.size());
    return 0;
}
