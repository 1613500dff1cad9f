// Named mutexes that other users of the computer cannot take over: made with the
// calling user as their owner, and refused when they are found made by another.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "object_owner_rule.h"

// The security identifier of the user the process runs as; false when it cannot be read.
bool ReadProcessUserSid(std::vector<uint8_t>* sid);

// The owner of a kernel object (the handle needs READ_CONTROL); false when it cannot be read.
bool ReadObjectOwnerSid(HANDLE object, std::vector<uint8_t>* sid);

// Creates the mutex `name` (not owned) with this user as its owner, or opens it
// when it exists. The handle comes back for NamedObjectNew and NamedObjectOurs
// only; for NamedObjectForeign and NamedObjectUnavailable the result is null and
// nothing stays open. `verdict` may be null.
HANDLE CreateUserOwnedMutex(const wchar_t* name, NamedObjectVerdict* verdict);
