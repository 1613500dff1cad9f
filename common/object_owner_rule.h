// Whether a named kernel object that a program creates or opens may be used. A
// name in the Global\ namespace, or a mailslot, is visible to every user of the
// computer, so another user can make it first; an object found already there is
// used only when its owner is the user this program runs as. Plain C++, with the
// security identifiers as their bytes.
#pragma once

#include <cstddef>
#include <cstdint>

enum NamedObjectVerdict {
    NamedObjectUnavailable,  // no handle: the name is taken by another kind, or access was refused
    NamedObjectNew,          // made by this call
    NamedObjectOurs,         // there already, owned by this user
    NamedObjectForeign,      // there already, owned by someone else (or by no one known)
};

// A security identifier: revision 1, at most 15 sub-authorities and exactly
// 8 + 4 × their count bytes.
bool IsWellFormedSid(const uint8_t* sid, size_t size);

// What a create-or-open found. `owner` is the existing object's owner, `user` the
// caller's own identifier; a missing or malformed one never counts as the user's.
NamedObjectVerdict JudgeNamedObject(bool haveHandle, bool existed, const uint8_t* owner, size_t ownerSize,
                                    const uint8_t* user, size_t userSize);
