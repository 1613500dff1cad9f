// Mutexes owned by the user who made them; see user_owned_mutex.h.
#include "user_owned_mutex.h"

#include <aclapi.h>

#include "unique_owners.h"

// Reads the process user's SID from its token, puts it as owner into the security descriptor a
// mutex is created with, and lets JudgeNamedObject decide whether the handle may leave. If the
// name already existed, the descriptor had no effect, so the owner of the opened object is read
// back and judged too. SIDs travel as byte copies, independent of the system buffers they came
// from.
bool ReadProcessUserSid(std::vector<uint8_t>* sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    UniqueHandle owner(token);
    DWORD needed = 0;
    // This call is expected to fail: with no buffer it only stores the required size in needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    if (needed < sizeof(TOKEN_USER))
        return false;
    std::vector<uint8_t> buffer(needed);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed))
        return false;
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (!IsValidSid(user))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(user);
    sid->assign(bytes, bytes + GetLengthSid(user));
    return true;
}

bool ReadObjectOwnerSid(HANDLE object, std::vector<uint8_t>* sid)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool read = owner != nullptr && IsValidSid(owner);
    if (read) {
        const auto* bytes = static_cast<const uint8_t*>(owner);
        sid->assign(bytes, bytes + GetLengthSid(owner));
    }
    // owner points into descriptor, so the SID must be copied before this frees it.
    LocalFree(descriptor);
    return read;
}

HANDLE CreateUserOwnedMutex(const wchar_t* name, NamedObjectVerdict* verdict)
{
    NamedObjectVerdict found = NamedObjectUnavailable;
    HANDLE result = nullptr;
    std::vector<uint8_t> user;
    // Holds only a pointer to the bytes of user, which must stay unchanged until CreateMutexW
    // returns.
    SECURITY_DESCRIPTOR descriptor;
    // Only the owner is set: the access list stays the one the user's token gives.
    if (ReadProcessUserSid(&user) && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorOwner(&descriptor, user.data(), FALSE)) {
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
        UniqueHandle mutex(CreateMutexW(&attributes, FALSE, name));
        // Must directly follow the creation, before another call can overwrite the last error.
        bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        std::vector<uint8_t> owner;
        if (mutex && existed)
            ReadObjectOwnerSid(mutex.get(), &owner);
        found = JudgeNamedObject(mutex.IsValid(), existed, owner.data(), owner.size(), user.data(), user.size());
        // On other verdicts the handle stays with mutex, which closes it at the end of this block.
        if (found == NamedObjectNew || found == NamedObjectOurs)
            result = mutex.release();
    }
    if (verdict != nullptr)
        *verdict = found;
    return result;
}
