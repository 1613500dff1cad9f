/*
 * Splits a device ID text in place, without copying: the fields end up pointing into the caller's
 * buffer. The key table pairs each field with its two spellings, and ParseDeviceId walks it twice,
 * first to find where the values start and then to end them with NUL.
 */
#include "device_id.h"

#include <cstring>

namespace {

struct DeviceIdKey {
    char* DeviceIdFields::*field;
    const char* shortKey;
    const char* longKey;
};

// In this order: a later field cannot end at a ';' an earlier one consumed.
const DeviceIdKey kDeviceIdKeys[] = {
    {&DeviceIdFields::manufacturer, "MFG:", "MANUFACTURER:"},
    {&DeviceIdFields::commandSet, "CMD:", "COMMAND SET:"},
    {&DeviceIdFields::model, "MDL:", "MODEL:"},
    {&DeviceIdFields::deviceClass, "CLS:", "CLASS:"},
    {&DeviceIdFields::description, "DES:", "DESCRIPTOR:"},
    {&DeviceIdFields::version, "VER:", "VERSION:"},
    {&DeviceIdFields::status, "STA:", "STATUS:"},
};
const int kDeviceIdKeyCount = sizeof(kDeviceIdKeys) / sizeof(kDeviceIdKeys[0]);

}  // namespace

void FindDeviceIdKey(char* text, char** valueStart, const char* shortKey, const char* longKey)
{
    *valueStart = nullptr;
    if (!text)
        return;
    // The long key counts only when the short one is nowhere in the text; the search is
    // case-sensitive.
    if (char* found = strstr(text, shortKey))
        *valueStart = found + strlen(shortKey);
    else if (char* foundLong = strstr(text, longKey))
        *valueStart = foundLong + strlen(longKey);
}

void CutDeviceIdValue(char* valueStart, char** field)
{
    if (!valueStart)
        return;
    char* end = strchr(valueStart, ';');
    if (!end)
        return;
    *end = 0;
    *field = valueStart;
}

void ParseDeviceId(char* idText, DeviceIdFields* fields)
{
    *fields = DeviceIdFields{};
    // Every key is looked for in the unchanged text before any value is cut.
    char* starts[kDeviceIdKeyCount] = {};
    for (int i = 0; i < kDeviceIdKeyCount; i++)
        FindDeviceIdKey(idText, &starts[i], kDeviceIdKeys[i].shortKey, kDeviceIdKeys[i].longKey);
    // A NUL ends the text for strstr, so in "MFG:A;MDL:B;" cutting A before the search would hide
    // MDL.
    for (int i = 0; i < kDeviceIdKeyCount; i++)
        CutDeviceIdValue(starts[i], &(fields->*kDeviceIdKeys[i].field));
}
