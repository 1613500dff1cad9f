// Formats a catalogue pattern (a wsprintf-style text with number conversions)
// with unsigned 32-bit values into a buffer of fixed size. The pattern comes from
// the driver's message catalogue, so the output is bounded by the buffer, not by
// the pattern: widths and repeats cannot run past it, and conversions that would
// read something other than a number (%s, %c, %n, ...) are copied as text.
// Plain C++: no Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "status_summary.h"

// Writes `pattern` with its conversions replaced by `values` in order into
// `out`, at most capacity - 1 characters and a terminator (nothing when capacity
// is 0). Handles %d %i %u %x %X with the flags '-', '0' and '#', a width, a
// precision and the size letters h, l and I64 (ignored), and %%. A conversion with
// no value left is dropped. Returns the number of characters written.
size_t FormatPattern(const StatusChar* pattern, const uint32_t* values, size_t valueCount,
                     StatusChar* out, size_t capacity);

// Length of a terminated text, reading at most `limit` characters.
size_t BoundedLength(const StatusChar* text, size_t limit);
