// Fuzz target "device_id": ParseDeviceId on any text. The text is an exact-size
// heap copy up to and including its first NUL, so any read past the NUL is a read
// past the buffer. Checks: every field is null or points inside the text, ends
// with a NUL inside it, holds no ';', and stands right after its short or long key
// in the text as it was; the parse changes only ';' into NUL, at most once per field.
#include <cstdint>
#include <cstring>
#include <memory>

#include "device_id.h"
#include "fuzz_input.h"

namespace {

struct KeyPair {
    const char* shortKey;
    const char* longKey;
};
const KeyPair kKeys[7] = {
    {"MFG:", "MANUFACTURER:"}, {"CMD:", "COMMAND SET:"}, {"MDL:", "MODEL:"},
    {"CLS:", "CLASS:"},        {"DES:", "DESCRIPTOR:"},  {"VER:", "VERSION:"},
    {"STA:", "STATUS:"},
};

bool KeyBefore(const char* original, size_t offset, const char* key)
{
    size_t length = strlen(key);
    return offset >= length && memcmp(original + offset - length, key, length) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const void* nul = memchr(data, 0, size);
    size_t length = nul ? static_cast<const uint8_t*>(nul) - data : size;
    std::unique_ptr<char[]> text(new char[length + 1]);
    memcpy(text.get(), data, length);
    text[length] = '\0';
    std::unique_ptr<char[]> original(new char[length + 1]);
    memcpy(original.get(), text.get(), length + 1);

    DeviceIdFields fields;
    memset(&fields, 0xA5, sizeof(fields));
    ParseDeviceId(text.get(), &fields);

    char* const values[7] = {fields.manufacturer, fields.commandSet, fields.model,
                             fields.deviceClass, fields.description, fields.version,
                             fields.status};
    const char* begin = text.get();
    const char* end = begin + length;  // the NUL
    for (int i = 0; i < 7; i++) {
        const char* value = values[i];
        if (!value)
            continue;
        FUZZ_CHECK(value >= begin && value <= end);
        size_t offset = static_cast<size_t>(value - begin);
        const char* stop = static_cast<const char*>(memchr(value, 0, end - value + 1));
        FUZZ_CHECK(stop != nullptr);
        FUZZ_CHECK(memchr(value, ';', stop - value) == nullptr);
        FUZZ_CHECK(KeyBefore(original.get(), offset, kKeys[i].shortKey) ||
                   KeyBefore(original.get(), offset, kKeys[i].longKey));
    }

    int cuts = 0;
    for (size_t i = 0; i <= length; i++) {
        if (text[i] == original[i])
            continue;
        FUZZ_CHECK(original[i] == ';' && text[i] == '\0');
        cuts++;
    }
    FUZZ_CHECK(cuts <= 7);

    // The key search alone, on the parsed text, stays inside it as well.
    char* start = nullptr;
    FindDeviceIdKey(text.get(), &start, "MDL:", "MODEL:");
    FUZZ_CHECK(!start || (start >= begin && start <= end));
    return 0;
}
