// Helpers of the fuzz targets, built without the fuzzer's coverage instrumentation:
// their byte loops are the checks' own work, not code under test, and would only
// slow every run down and feed the fuzzer meaningless comparisons.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"

void FuzzFail(const char* what, const char* file, int line)
{
    fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    abort();
}

// Word by word and without the address checks (callers pass whole blocks they
// own): the targets call it on 4096-byte blocks after every request.
__attribute__((no_sanitize("address"))) bool AllZero(const uint8_t* bytes, size_t length)
{
    uint64_t any = 0;
    size_t i = 0;
    for (; i + sizeof(any) <= length; i += sizeof(any)) {
        uint64_t word;
        memcpy(&word, bytes + i, sizeof(word));
        any |= word;
    }
    for (; i < length; i++)
        any |= bytes[i];
    return any == 0;
}

uint64_t Digest(const uint8_t* bytes, size_t length)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < length; i++)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}
