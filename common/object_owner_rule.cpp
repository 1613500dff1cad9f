// The rule for named objects found already there: same owner bytes as the caller.
#include "object_owner_rule.h"

#include <cstring>

bool IsWellFormedSid(const uint8_t* sid, size_t size)
{
    constexpr size_t HeadSize = 8;
    constexpr uint8_t MaxSubAuthorities = 15;
    if (sid == nullptr || size < HeadSize || sid[0] != 1 || sid[1] > MaxSubAuthorities)
        return false;
    // The size must match exactly, not merely suffice: two sub-authorities need 8 + 4 × 2 = 16
    // bytes, so 17 is refused.
    return size == HeadSize + 4u * sid[1];
}

NamedObjectVerdict JudgeNamedObject(bool haveHandle, bool existed, const uint8_t* owner, size_t ownerSize,
                                    const uint8_t* user, size_t userSize)
{
    if (!haveHandle)
        return NamedObjectUnavailable;
    if (!existed)
        return NamedObjectNew;
    // Sizes are compared before the bytes, so memcmp cannot run past the shorter identifier. A
    // null pointer also ends here, as foreign.
    if (!IsWellFormedSid(owner, ownerSize) || !IsWellFormedSid(user, userSize) || ownerSize != userSize)
        return NamedObjectForeign;
    return std::memcmp(owner, user, ownerSize) == 0 ? NamedObjectOurs : NamedObjectForeign;
}
