// The bounded pattern formatter for catalogue texts.
#include "catalogue_pattern.h"

namespace {

// Appends characters to a fixed buffer, dropping what does not fit.
struct Output {
    StatusChar* out;
    size_t capacity;  // characters, terminator included
    // Characters stored so far. Put and Repeat keep it at capacity - 1 or below, so out[length] is
    // still free for the terminator that FormatPattern writes last.
    size_t length;

    void Put(StatusChar c)
    {
        if (length + 1 < capacity)
            out[length++] = c;
    }
    void Repeat(StatusChar c, size_t count)
    {
        // Stops as soon as the buffer is full, so a huge width in the pattern costs no more steps
        // than the buffer has characters.
        for (size_t i = 0; i < count && length + 1 < capacity; ++i)
            out[length++] = c;
    }
};

bool IsDigit(StatusChar c)
{
    return c >= '0' && c <= '9';
}

// Reads a decimal number, capped so that a long run of digits cannot overflow.
size_t ReadNumber(const StatusChar*& p)
{
    size_t value = 0;
    while (IsDigit(*p)) {
        // Digits past the cap are still consumed, only not added: "1234567" yields 123456, and no
        // result exceeds 999999.
        if (value < 100000)
            value = value * 10 + static_cast<size_t>(*p - '0');
        ++p;
    }
    return value;
}

// Formats one number conversion; returns false for a conversion letter that is not one.
bool FormatNumber(Output& output, StatusChar type, uint32_t value, bool leftAlign, bool zeroPad,
                  bool alternate, size_t width, bool hasPrecision, size_t precision)
{
    bool negative = false;
    uint32_t magnitude = value;
    unsigned base = 10;
    const char* digitsOf = "0123456789abcdef";
    switch (type) {
    case 'd':
    case 'i':
        if (static_cast<int32_t>(value) < 0) {
            negative = true;
            // Negating as unsigned also works for the lowest value: 0x80000000 gives 2147483648,
            // which a signed negation could not hold.
            magnitude = 0u - value;
        }
        break;
    case 'u':
        break;
    case 'x':
        base = 16;
        break;
    case 'X':
        base = 16;
        digitsOf = "0123456789ABCDEF";
        break;
    default:
        return false;
    }
    // Filled lowest digit first and written out backwards below. A 32-bit value needs at most 10
    // decimal digits, so 16 are enough.
    char digits[16];
    size_t count = 0;
    do {
        digits[count++] = digitsOf[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    // An explicit precision of 0 prints the value 0 as no digits at all; the width still pads.
    if (hasPrecision && precision == 0 && value == 0)
        count = 0;

    size_t prefix = negative ? 1 : (alternate && base == 16 && value != 0 ? 2 : 0);
    size_t zeros = hasPrecision && precision > count ? precision - count : 0;
    size_t body = prefix + zeros + count;
    size_t padding = width > body ? width - body : 0;
    // Zero padding goes between sign and digits, so the padding is moved into the zeros: "%06d"
    // with -42 has a body of 3 and padding of 3, giving "-00042". A precision or left alignment
    // switches this off.
    if (zeroPad && !leftAlign && !hasPrecision) {
        zeros += padding;
        padding = 0;
    }
    if (!leftAlign)
        output.Repeat(' ', padding);
    if (negative)
        output.Put('-');
    else if (prefix == 2) {
        output.Put('0');
        output.Put(type);
    }
    output.Repeat('0', zeros);
    while (count > 0)
        output.Put(static_cast<StatusChar>(digits[--count]));
    if (leftAlign)
        output.Repeat(' ', padding);
    return true;
}

}  // namespace

size_t FormatPattern(const StatusChar* pattern, const uint32_t* values, size_t valueCount,
                     StatusChar* out, size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return 0;
    Output output = {out, capacity, 0};
    size_t nextValue = 0;
    const StatusChar* p = pattern;
    while (p != nullptr && *p != 0) {
        if (*p != '%') {
            output.Put(*p++);
            continue;
        }
        // Kept so that a conversion that turns out not to be a number can be copied from its '%'.
        const StatusChar* start = p++;
        if (*p == '%') {
            output.Put(*p++);
            continue;
        }
        bool leftAlign = false, zeroPad = false, alternate = false;
        // Flags come in any order and may repeat. Leading zeros are taken here, so in "%08d" the 0
        // is a flag and the width is 8.
        for (;; ++p) {
            if (*p == '-')
                leftAlign = true;
            else if (*p == '0')
                zeroPad = true;
            else if (*p == '#')
                alternate = true;
            else
                break;
        }
        size_t width = ReadNumber(p);
        bool hasPrecision = false;
        size_t precision = 0;
        if (*p == '.') {
            ++p;
            hasPrecision = true;
            precision = ReadNumber(p);
        }
        // Skipped without effect, since the values are 32 bits wide whatever the pattern says. The
        // I64 test reads one character at a time and stops at the first mismatch, so it does not
        // pass the terminator.
        if (*p == 'h' || *p == 'l')
            ++p;
        else if (p[0] == 'I' && p[1] == '6' && p[2] == '4')
            p += 3;
        StatusChar type = *p;
        bool isNumber = type == 'd' || type == 'i' || type == 'u' || type == 'x' || type == 'X';
        // The copy ends before the letter at p, which the main loop then handles as ordinary text:
        // "%5s" gives "%5" here and "s" on the next pass. A pattern ending in '%' gives that '%'
        // and ends.
        if (!isNumber) {
            // Not a number conversion: copy it as it stands, consume no value.
            for (const StatusChar* c = start; c < p; ++c)
                output.Put(*c);
            continue;
        }
        ++p;
        if (nextValue < valueCount)
            FormatNumber(output, type, values[nextValue++], leftAlign, zeroPad, alternate, width,
                         hasPrecision, precision);
    }
    out[output.length] = 0;
    return output.length;
}

size_t BoundedLength(const StatusChar* text, size_t limit)
{
    size_t length = 0;
    // The limit is tested before the character is read, so text without a terminator is not read
    // beyond `limit`. A null text has length 0.
    if (text != nullptr)
        while (length < limit && text[length] != 0)
            ++length;
    return length;
}
