// The fuzz input read front to back: every consumer takes what it needs from one
// cursor. Past the end every read gives zero bytes, so an input that runs out
// simply ends with zeros (which the connection target's device layer answers as
// failures, ending each command quickly).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t position;
};

inline bool InputLeft(const FuzzInput* input)
{
    return input->position < input->size;
}

inline uint8_t TakeByte(FuzzInput* input)
{
    return InputLeft(input) ? input->data[input->position++] : 0;
}

inline uint16_t TakeU16(FuzzInput* input)
{
    uint16_t low = TakeByte(input);
    return static_cast<uint16_t>(low | TakeByte(input) << 8);
}

inline int32_t TakeI32(FuzzInput* input)
{
    uint32_t value = TakeU16(input);
    value |= static_cast<uint32_t>(TakeU16(input)) << 16;
    return static_cast<int32_t>(value);
}

// Copies up to `length` input bytes to `out`; returns how many there were.
inline size_t TakeBytes(FuzzInput* input, uint8_t* out, size_t length)
{
    size_t left = input->size - input->position;
    size_t n = length < left ? length : left;
    if (n)
        memcpy(out, input->data + input->position, n);
    input->position += n;
    return n;
}

// An invariant check that stays in every build: prints what broke and aborts,
// which libFuzzer reports as a crash and keeps the input.
[[noreturn]] void FuzzFail(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            FuzzFail(#condition, __FILE__, __LINE__);                                              \
    } while (0)

// Whether all `length` bytes are zero.
bool AllZero(const uint8_t* bytes, size_t length);
// A 64-bit digest of bytes, to tell a changed block from an unchanged one.
uint64_t Digest(const uint8_t* bytes, size_t length);
