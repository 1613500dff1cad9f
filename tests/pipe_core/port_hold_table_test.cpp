/*
 * Checks two bounded stores with GoogleTest: a table of holds on ports and a cache of the last
 * result and data stored per port. The hold tests build requests, add or remove them with a number
 * naming the owner, and read the outcome back as a bit mask from a query. A fixture gives each of
 * these tests its own initialised table, so no hold carries over, while the cache tests pair init
 * and free themselves. Time is passed in as a plain number, so expiry is tested without waiting.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "port_hold_table.h"
#include "status_cache.h"

namespace {

PipeRequest Request(uint16_t command, const char* requester, const char* port)
{
    // Zeroing first gives the fields not set below a known value.
    PipeRequest request = {};
    request.command = command;
    StoreRequestField(request.requester, sizeof(request.requester), requester);
    // The printer name is the same in all requests, so tests differ only in command, requester and
    // port.
    StoreRequestField(request.printerName, sizeof(request.printerName), "P");
    StoreRequestField(request.portName, sizeof(request.portName), port);
    return request;
}

struct HoldTableTest : testing::Test {
    void SetUp() override { InitPortHoldTable(&table); }
    void TearDown() override { FreePortHoldTable(&table); }
    PortHoldTable table;
};

}  // namespace

// Shows how the mask is built up. An empty table gives 0x1; once it has a hold, 0x1000 is set. The
// low digits then tell whose hold is on the queried port: 0x1 nobody's, 0x10 the requester's own,
// 0x100 someone else's. 0x10000 is added when that hold is a reservation.
TEST_F(HoldTableTest, QueryStates)
{
    PipeRequest alice = Request(QueryStatus, "PC\\alice", "USB001");
    PipeRequest bob = Request(QueryStatus, "PC\\bob", "USB001");
    PipeRequest bobReserves = Request(ReservePort, "PC\\bob", "USB001");
    PipeRequest elsewhere = Request(QueryStatus, "PC\\alice", "USB002");

    EXPECT_EQ(HoldNoRequest, QueryPortHold(&table, nullptr));
    EXPECT_EQ(0x1u, QueryPortHold(&table, &alice));
    ASSERT_EQ(1, AddPortHold(&table, &bob, 1));
    EXPECT_EQ(0x1100u, QueryPortHold(&table, &alice));
    EXPECT_EQ(0x1010u, QueryPortHold(&table, &bob));
    EXPECT_EQ(0x1001u, QueryPortHold(&table, &elsewhere));
    EXPECT_EQ(0, AddPortHold(&table, &alice, 1)) << "one hold per port, by anyone";

    RemovePortHold(&table, &bob);
    ASSERT_EQ(1, AddPortHold(&table, &bobReserves, 1));
    // The query itself carries QueryStatus, so the 0x10000 bit comes from the command of the
    // stored hold: 0x10000 + 0x1000 + 0x100 for alice.
    EXPECT_EQ(0x11100u, QueryPortHold(&table, &alice));
    EXPECT_EQ(0x11010u, QueryPortHold(&table, &bob));
}

// Removing b must not lose or damage its neighbours on either side, so a and c are both queried
// afterwards.
TEST_F(HoldTableTest, RemovingTheMiddleHoldKeepsTheOthers)
{
    PipeRequest a = Request(QueryStatus, "x", "A"), b = Request(QueryStatus, "x", "B"),
                c = Request(QueryStatus, "x", "C");
    AddPortHold(&table, &a, 1);
    AddPortHold(&table, &b, 1);
    AddPortHold(&table, &c, 1);
    EXPECT_EQ(1, RemovePortHold(&table, &b));
    EXPECT_EQ(0x1010u, QueryPortHold(&table, &a));
    EXPECT_EQ(0x1001u, QueryPortHold(&table, &b));
    EXPECT_EQ(0x1010u, QueryPortHold(&table, &c));
    EXPECT_EQ(0, RemovePortHold(&table, nullptr));
}

TEST_F(HoldTableTest, NamesCompareAsExactBytesWithinTheirFields)
{
    PipeRequest lower = Request(QueryStatus, "x", "usb001");
    PipeRequest upper = Request(QueryStatus, "x", "USB001");
    AddPortHold(&table, &upper, 1);
    EXPECT_EQ(0x1001u, QueryPortHold(&table, &lower)) << "case matters";

    // A port name filling its whole field without a terminating zero.
    PipeRequest full = Request(QueryStatus, "x", "");
    // Overwrites the whole field, terminator included, so a comparison has to stop at the field's
    // size rather than look for a zero.
    memset(full.portName, 'p', sizeof(full.portName));
    EXPECT_EQ(1, AddPortHold(&table, &full, 1));
    EXPECT_EQ(0x1010u, QueryPortHold(&table, &full));
}

TEST_F(HoldTableTest, CheckAndAddTellsWhetherItAdded)
{
    PipeRequest alice = Request(QueryStatus, "alice", "USB001");
    PipeRequest bob = Request(QueryStatus, "bob", "USB001");
    bool added = false;
    // The returned mask describes the table before the add: 0x1 means empty, although this call
    // adds the hold.
    EXPECT_EQ(0x1u, QueryAndAddPortHold(&table, &alice, 1, &added));
    EXPECT_TRUE(added);
    EXPECT_EQ(0x1100u, QueryAndAddPortHold(&table, &bob, 1, &added));
    // The flag was still true from the first call, so this also proves that a refused add writes
    // false.
    EXPECT_FALSE(added);
    // Asking again with one's own hold in place reports it and adds no second one.
    EXPECT_EQ(0x1010u, QueryAndAddPortHold(&table, &alice, 1, &added));
    EXPECT_FALSE(added);
}

TEST_F(HoldTableTest, OwnersRemoveOnlyTheirOwnHolds)
{
    PipeRequest a = Request(QueryStatus, "x", "A"), b = Request(QueryStatus, "x", "B"),
                c = Request(ReservePort, "x", "C"), d = Request(QueryStatus, "x", "D");
    AddPortHold(&table, &a, 7);
    AddPortHold(&table, &b, 8);
    AddPortHold(&table, &c, 7);  // a reservation
    AddPortHold(&table, &d, 7);
    // The owner number must match too: b was added by 8, so a removal for 7 leaves it.
    RemoveOwnPortHold(&table, &b, 7);
    EXPECT_EQ(0x1010u, QueryPortHold(&table, &b)) << "another owner's hold";
    // Ends owner 7 at time 0. Its plain holds a and d go, its reservation c stays, and b belongs
    // to 8.
    RemoveOwnerHolds(&table, 7, 0);
    EXPECT_EQ(0x1001u, QueryPortHold(&table, &a));
    EXPECT_EQ(0x1010u, QueryPortHold(&table, &b));
    EXPECT_EQ(0x11010u, QueryPortHold(&table, &c)) << "reservations outlive their connection";
    EXPECT_EQ(0x1001u, QueryPortHold(&table, &d));
    RemovePortHold(&table, &c);  // a release: whoever made it
    EXPECT_EQ(0x1001u, QueryPortHold(&table, &c));
}

TEST(StatusCache, StoreLookupAndUpdate)
{
    StatusCache cache;
    InitStatusCache(&cache);
    DeviceResult result;
    uint32_t length;
    uint8_t data[PipeDataSize];
    EXPECT_EQ(0, LookupStatus(&cache, "USB001", &result, &length, data));

    const uint8_t first[] = {1, 2, 3, 4};
    StoreStatus(&cache, "USB001", 1, 4, first);
    const uint8_t second[] = {9};
    StoreStatus(&cache, "USB002", 0, 1, second);
    // Replaces the four-byte entry with one byte, so data[1], formerly 2, must read back as 0.
    // USB002 in between shows that the update finds the right entry.
    StoreStatus(&cache, "USB001", -1, 1, second);  // shorter: the rest becomes zero

    ASSERT_EQ(1, LookupStatus(&cache, "USB001", &result, &length, data));
    EXPECT_EQ(-1, result);
    EXPECT_EQ(1u, length);
    EXPECT_EQ(9, data[0]);
    EXPECT_EQ(0, data[1]);
    ASSERT_EQ(1, LookupStatus(&cache, "USB002", &result, &length, data));
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, LookupStatus(&cache, "usb001", &result, &length, data));
    FreeStatusCache(&cache);
}

TEST_F(HoldTableTest, TheTableHoldsAtMostItsLimit)
{
    char port[32];
    for (size_t i = 0; i < PortHoldLimit + 10; i++) {
        snprintf(port, sizeof(port), "PORT%zu", i);
        PipeRequest request = Request(QueryStatus, "x", port);
        bool added = false;
        QueryAndAddPortHold(&table, &request, 1, &added);
        // Adds succeed for indexes 0 to PortHoldLimit - 1; the last ten are refused and leave the
        // count at the limit.
        EXPECT_EQ(i < PortHoldLimit, added) << port;
    }
    EXPECT_EQ(PortHoldLimit, table.count);
    PipeRequest first = Request(QueryStatus, "x", "PORT0");
    RemoveOwnPortHold(&table, &first, 1);
    PipeRequest late = Request(QueryStatus, "x", "LATE");
    EXPECT_EQ(1, AddPortHold(&table, &late, 1)) << "room again once a hold goes";
}

TEST_F(HoldTableTest, ReservationsOfAnEndedConnectionExpire)
{
    PipeRequest mine = Request(ReservePort, "x", "A"), another = Request(ReservePort, "y", "B");
    AddPortHold(&table, &mine, 7);
    AddPortHold(&table, &another, 8);
    // Expiry counts only from the end of the owner's connection, so however late the time, a
    // reservation of a running one stays.
    ExpireReservations(&table, 5 * ReservationExpiryMs);
    EXPECT_EQ(0x11010u, QueryPortHold(&table, &mine)) << "its connection still runs";
    RemoveOwnerHolds(&table, 7, 1000);
    // The end was at 1000, so one millisecond before 1000 + ReservationExpiryMs the reservation
    // must still be there; at exactly that time it goes.
    ExpireReservations(&table, 1000 + ReservationExpiryMs - 1);
    EXPECT_EQ(0x11010u, QueryPortHold(&table, &mine));
    // Had this moved the end to 50000, the reservation would survive the next call and the 0x1001
    // check would fail.
    RemoveOwnerHolds(&table, 7, 50000);  // a second end does not put the time back
    ExpireReservations(&table, 1000 + ReservationExpiryMs);
    EXPECT_EQ(0x1001u, QueryPortHold(&table, &mine));
    EXPECT_EQ(0x11010u, QueryPortHold(&table, &another));
}

TEST(StatusCache, HoldsAtMostItsLimit)
{
    StatusCache cache;
    InitStatusCache(&cache);
    const uint8_t bytes[] = {1};
    char port[32];
    for (size_t i = 0; i < StatusCacheLimit + 10; i++) {
        snprintf(port, sizeof(port), "PORT%zu", i);
        StoreStatus(&cache, port, 1, 1, bytes);
    }
    EXPECT_EQ(StatusCacheLimit, cache.count);
    DeviceResult result;
    uint32_t length;
    uint8_t data[PipeDataSize];
    // After the loop, port still names the last entry tried, which came after the cache was full
    // and so was not stored.
    EXPECT_EQ(0, LookupStatus(&cache, port, &result, &length, data));
    EXPECT_EQ(1, LookupStatus(&cache, "PORT0", &result, &length, data));
    // The limit stops new ports only; a full cache still accepts an update, here changing the
    // result from 1 to 2.
    StoreStatus(&cache, "PORT0", 2, 1, bytes);  // entries that exist still change
    LookupStatus(&cache, "PORT0", &result, &length, data);
    EXPECT_EQ(2, result);
    FreeStatusCache(&cache);
}
