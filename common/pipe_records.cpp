/*
 * Measures and fills fixed-size text fields without running past their end.
 */
#include "pipe_records.h"

#include <cstring>

size_t RequestFieldLength(const char* field, size_t fieldSize)
{
    const void* end = memchr(field, '\0', fieldSize);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - field) : fieldSize;
}

bool StoreRequestField(char* field, size_t fieldSize, const char* text)
{
    memset(field, 0, fieldSize);
    size_t length = strlen(text);
    // Equal is refused too: 128 characters in 128 bytes leave no terminating zero.
    if (length >= fieldSize)
        return false;
    memcpy(field, text, length);
    return true;
}
