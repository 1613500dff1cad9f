// Fuzz target "mailslot": the input is a run of mailslot messages (each a 16-bit
// size, then that many bytes; sizes above the input are cut) drained the way the
// listener does: a message that fits is copied into a zeroed notification block of
// its own and its length field read there, a longer one is dropped. Checks: no
// read or write outside the message and the block, and the block holds the message
// unchanged with zeros behind it.
#include <cstdint>
#include <cstring>
#include <memory>

#include "acquisition_rules.h"
#include "fuzz_input.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input = {data, size, 0};
    while (InputLeft(&input)) {
        size_t wanted = TakeU16(&input);
        size_t length = wanted < size - input.position ? wanted : size - input.position;
        // An exact-size copy of the message, as the read gives it.
        std::unique_ptr<uint8_t[]> message(new uint8_t[length ? length : 1]);
        memcpy(message.get(), data + input.position, length);
        input.position += length;
        if (!NotificationFits(static_cast<uint32_t>(length)))
            continue;
        std::unique_ptr<uint8_t[]> block(new uint8_t[NotificationMaxSize]());
        memcpy(block.get(), message.get(), length);
        uint32_t field = NotificationLengthField(block.get());
        if (length >= 16)
            Check(field == (uint32_t(message[12]) | uint32_t(message[13]) << 8 |
                            uint32_t(message[14]) << 16 | uint32_t(message[15]) << 24));
        if (length <= 12)
            Check(field == 0);
        Check(memcmp(block.get(), message.get(), length) == 0);
        Check(AllZero(block.get() + length, NotificationMaxSize - length));
    }
    return 0;
}
