/*
 * Turns script indices into names and lays them out as a request record. One picker serves the
 * three tables: it wraps the index and adds a field-filling name after the listed ones, so callers
 * must go by the returned length, not a terminator.
 */
#include "connection_script.h"

#include <cstring>

#include "pipe_records.h"

namespace {

// A name that fills its field to the last byte, without terminating zero.
template <size_t N>
struct FullField {
    char bytes[N];
    explicit FullField(char fill) { memset(bytes, fill, N); }
};

const char* Pick(const char* const* names, int count, const char* full, size_t fieldSize,
                 int index, size_t* length)
{
    // The index must not be negative, or the remainder would be too. With four listed ports, index
    // 9 gives 9 % 5 = 4, the field-filling name.
    int i = index % (count + 1);
    if (i == count) {
        *length = fieldSize;
        return full;
    }
    *length = strlen(names[i]);
    return names[i];
}

}  // namespace

const char* RequesterName(int index, size_t* length)
{
    // Must hold RequesterCount - 1 strings, since the field-filling name takes the last index.
    static const char* const names[] = {"PC1\\alice", "PC2\\bob", ""};
    static const FullField<RequesterFieldSize> full('R');
    return Pick(names, RequesterCount - 1, full.bytes, RequesterFieldSize, index, length);
}

const char* PrinterName(int index, size_t* length)
{
    static const char* const names[] = {"KR905 LP", "\\\\PC1\\KR905 XL"};
    static const FullField<PrinterNameFieldSize> full('P');
    return Pick(names, PrinterCount - 1, full.bytes, PrinterNameFieldSize, index, length);
}

const char* PortName(int index, size_t* length)
{
    static const char* const names[] = {"USB001", "USB002", "IP_127.0.0.1", ""};
    static const FullField<PortNameFieldSize> full('Q');
    return Pick(names, PortCount - 1, full.bytes, PortNameFieldSize, index, length);
}

// Copies add no terminating zero, so a shorter name ends only because the buffer was zeroed
// beforehand; an empty name leaves its field untouched.
void WriteFullRequest(uint8_t* buffer, uint16_t command, uint16_t parameter, int requester,
                      int printer, int port)
{
    PipeRequest* request = reinterpret_cast<PipeRequest*>(buffer);
    request->command = command;
    request->parameter = parameter;
    size_t length = 0;
    const char* name = RequesterName(requester, &length);
    memcpy(request->requester, name, length);
    name = PrinterName(printer, &length);
    memcpy(request->printerName, name, length);
    name = PortName(port, &length);
    memcpy(request->portName, name, length);
}
