// The rule for named objects found already there: used only when their owner is
// the caller's own user, never when the owner is another user, missing or malformed.
#include <gtest/gtest.h>

#include <vector>

#include "object_owner_rule.h"

namespace {

using Sid = std::vector<uint8_t>;

// S-1-5-<authorities...>
Sid NtSid(std::vector<uint32_t> authorities)
{
    Sid sid = {1, static_cast<uint8_t>(authorities.size()), 0, 0, 0, 0, 0, 5};
    for (uint32_t a : authorities)
        for (int shift = 0; shift < 32; shift += 8)
            sid.push_back(static_cast<uint8_t>(a >> shift));
    return sid;
}

const Sid kUser = NtSid({21, 11, 22, 33, 1000});

TEST(NamedObjectOwner, WellFormedSids)
{
    EXPECT_TRUE(IsWellFormedSid(kUser.data(), kUser.size()));
    Sid system = NtSid({18});
    EXPECT_TRUE(IsWellFormedSid(system.data(), system.size()));
    Sid longer = kUser;
    longer.push_back(0);
    EXPECT_FALSE(IsWellFormedSid(longer.data(), longer.size()));  // size disagrees with the count
    EXPECT_FALSE(IsWellFormedSid(kUser.data(), kUser.size() - 4));
    Sid revision2 = kUser;
    revision2[0] = 2;
    EXPECT_FALSE(IsWellFormedSid(revision2.data(), revision2.size()));
    Sid sixteen = NtSid(std::vector<uint32_t>(16, 1));
    EXPECT_FALSE(IsWellFormedSid(sixteen.data(), sixteen.size()));
    EXPECT_FALSE(IsWellFormedSid(nullptr, 0));
}

TEST(NamedObjectOwner, OnlyTheCallersOwnObjectIsUsed)
{
    const Sid otherUser = NtSid({21, 11, 22, 33, 1001});
    const Sid otherDomain = NtSid({21, 11, 22, 34, 1000});
    const Sid localService = NtSid({19});
    const Sid administrators = NtSid({32, 544});
    const Sid prefix = Sid(kUser.begin(), kUser.end() - 4);  // the same user one authority short
    Sid cut = prefix;
    cut[1] = 5;  // claims five authorities, holds four
    const Sid empty;
    const struct {
        const char* what;
        bool haveHandle;
        bool existed;
        const Sid& owner;
        NamedObjectVerdict verdict;
    } cases[] = {
        {"made here", true, false, empty, NamedObjectNew},
        {"no handle", false, false, empty, NamedObjectUnavailable},
        {"no handle, name there", false, true, kUser, NamedObjectUnavailable},
        {"the user's own", true, true, kUser, NamedObjectOurs},
        {"another user", true, true, otherUser, NamedObjectForeign},
        {"same number in another domain", true, true, otherDomain, NamedObjectForeign},
        {"a service account", true, true, localService, NamedObjectForeign},
        {"the administrators group", true, true, administrators, NamedObjectForeign},
        {"a prefix of the user", true, true, prefix, NamedObjectForeign},
        {"a malformed owner", true, true, cut, NamedObjectForeign},
        {"no owner", true, true, empty, NamedObjectForeign},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeNamedObject(c.haveHandle, c.existed, c.owner.data(), c.owner.size(), kUser.data(), kUser.size()),
                  c.verdict)
            << c.what;
    // Without the caller's own identifier nothing that existed is taken as its own.
    EXPECT_EQ(JudgeNamedObject(true, true, kUser.data(), kUser.size(), nullptr, 0), NamedObjectForeign);
}

}  // namespace
