// What a direct port open or read tells the main window, and lastReadFailed.
#include <gtest/gtest.h>

#include <climits>

#include "acquisition_rules.h"

namespace {

TEST(DirectPort, OpenFailureIsTheAbsoluteResult)
{
    // INT_MIN is the edge case: its absolute value does not fit in an int, so the expected state
    // is the unsigned 2147483648.
    EXPECT_EQ(0u, OpenFailureLinkState(0));
    EXPECT_EQ(1u, OpenFailureLinkState(-1));
    EXPECT_EQ(2u, OpenFailureLinkState(-2));
    EXPECT_EQ(2147483648u, OpenFailureLinkState(INT_MIN));
}

TEST(DirectPort, ReadOutcomes)
{
    using K = DirectReadOutcome;
    // The first three fields are the inputs, the rest what must come out. The flag appears twice
    // because the call reads and updates it through one pointer.
    struct Case {
        int result;
        uint32_t count;
        bool failedBefore;
        K::Kind kind;
        unsigned linkState;
        size_t handed;
        bool exchanged;
        bool failedAfter;
    };
    // The rows pin an order of decisions: -1 gives link state 2 whatever the count; 0, or 1
    // without bytes, gives the count as link state and sets the flag; a positive result with bytes
    // clears it. What remains, such as 7 without bytes or -5, yields nothing, yet counts as
    // exchanged and keeps the flag.
    const Case cases[] = {
        {-1, 0, false, K::LinkState, 2, 0, false, false},  // busy leaves lastReadFailed
        {-1, 9, true, K::LinkState, 2, 0, false, true},
        {1, 0, false, K::LinkState, 0, 0, false, true},
        {0, 0, false, K::LinkState, 0, 0, false, true},
        {0, 5, false, K::LinkState, 5, 0, false, true},     // the count is passed as the reason
        {1, 100, true, K::StatusBytes, 0, 100, true, false},
        {7, 100, true, K::StatusBytes, 0, 100, true, false},
        {1, 4096, true, K::StatusBytes, 0, 4096, true, false},
        {1, 70000, true, K::StatusBytes, 0, 4096, true, false},  // never past the buffer
        {7, 0, true, K::Nothing, 0, 0, true, true},
        {-5, 0, false, K::Nothing, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        // Seeded anew for each row, so no row depends on the one before.
        bool lastReadFailed = c.failedBefore;
        DirectReadOutcome outcome = DecideDirectRead(c.result, c.count, &lastReadFailed);
        EXPECT_EQ(c.kind, outcome.kind) << c.result << "/" << c.count;
        // The link state and byte count are compared only for the kind that uses them; in other
        // rows those columns are just fillers.
        if (c.kind == K::LinkState) {
            EXPECT_EQ(c.linkState, outcome.linkState) << c.result << "/" << c.count;
        }
        if (c.kind == K::StatusBytes) {
            EXPECT_EQ(c.handed, outcome.count) << c.result << "/" << c.count;
        }
        EXPECT_EQ(c.exchanged, outcome.exchanged) << c.result << "/" << c.count;
        EXPECT_EQ(c.failedAfter, lastReadFailed) << c.result << "/" << c.count;
    }
}

TEST(Mailslot, NotificationBound)
{
    // The bound is inclusive: 1024 still fits and 1025 is the first size refused. An empty
    // notification fits too.
    EXPECT_TRUE(NotificationFits(0));
    EXPECT_TRUE(NotificationFits(1024));
    EXPECT_FALSE(NotificationFits(1025));
    EXPECT_FALSE(NotificationFits(5000));
}

}  // namespace
