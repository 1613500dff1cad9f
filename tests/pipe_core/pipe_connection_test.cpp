#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fake_device_layer.h"
#include "pipe_connection.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(uint8_t record, const Bytes& payload)
{
    // Sized once and filled in place: GCC 12 misreads an insert after an
    // initializer list as a write past the end (-Warray-bounds).
    const uint8_t header[] = {'D', 'A', 'T', ':', 0x72, record, 0, static_cast<uint8_t>(payload.size())};
    Bytes frame(sizeof(header) + payload.size());
    std::copy(header, header + sizeof(header), frame.begin());
    std::copy(payload.begin(), payload.end(), frame.begin() + sizeof(header));
    return frame;
}

// A connection whose claimed requester stands (as with TrustClaimedRequester),
// or one the server could not identify.
struct Client {
    enum Identity { Claimed, Unidentified };
    std::unique_ptr<PipeConnection> connection{new PipeConnection};
    explicit Client(Identity identity = Claimed)
    {
        InitPipeConnection(connection.get());
        if (identity == Claimed)
            TrustClaimedRequester(connection.get());
    }
};

struct PipeConnectionTest : testing::Test {
    void SetUp() override
    {
        ResetFakeDevice();
        InitPipeTables(&tables);
    }
    void TearDown() override { FreePipeTables(&tables); }

    // Sends a full request (or, with printer null, a short one) and returns the step.
    ConnectionStep Send(Client& client, uint16_t command, const char* requester, const char* printer,
                        const char* port, uint16_t parameter = 0)
    {
        uint8_t buffer[RequestReadBufferSize] = {};
        PipeRequest* request = reinterpret_cast<PipeRequest*>(buffer);
        request->command = command;
        request->parameter = parameter;
        if (printer) {
            StoreRequestField(request->requester, sizeof(request->requester), requester);
            StoreRequestField(request->printerName, sizeof(request->printerName), printer);
            StoreRequestField(request->portName, sizeof(request->portName), port);
        }
        memset(&reply, 0xEE, sizeof(reply));
        return HandlePipeRequest(&tables, client.connection.get(), buffer, &reply);
    }
    ConnectionStep Short(Client& client, uint16_t command, uint16_t parameter = 0)
    {
        return Send(client, command, nullptr, nullptr, nullptr, parameter);
    }
    bool DataIsZero() const
    {
        for (uint8_t byte : reply.data)
            if (byte)
                return false;
        return true;
    }
    size_t Calls(const std::string& call) const
    {
        size_t n = 0;
        for (const std::string& c : fakeDevice.calls)
            n += c == call;
        return n;
    }

    PipeTables tables;
    PipeReply reply;
};

}  // namespace

TEST_F(PipeConnectionTest, FirstRequestShortOrUnknownDoesNoWork)
{
    Client client;
    for (uint16_t command : {uint16_t(QueryStatus), uint16_t(ReservePort), uint16_t(ReadDataFull),
                             uint16_t(12), uint16_t(99)}) {
        ASSERT_EQ(ConnectionReply, Short(client, command, 4)) << command;
        EXPECT_EQ(ReplyFailed, reply.code) << command;
        EXPECT_TRUE(DataIsZero());
    }
    EXPECT_TRUE(fakeDevice.calls.empty());
    EXPECT_EQ(nullptr, tables.holds.first);

    Client fresh;
    ASSERT_EQ(ConnectionReply, Send(fresh, 77, "PC\\a", "Printer", "USB001"));
    EXPECT_EQ(ReplyFailed, reply.code) << "unknown command on a fresh connection";
    EXPECT_TRUE(DataIsZero());
}

TEST_F(PipeConnectionTest, QueryStatusReadsStoresAndFollowsUpWithShortRequests)
{
    fakeDevice.ports["USB001"].reads = {{1, {0xAA, 0xBB}}, {1, {}}};
    Client client;
    ASSERT_EQ(ConnectionReply, Send(client, QueryStatus, "PC\\a", "Printer", "USB001"));
    EXPECT_EQ(ReplyData, reply.code);
    EXPECT_EQ(0xAA, reply.data[0]);
    EXPECT_EQ(0xBB, reply.data[1]);
    EXPECT_EQ(0, reply.data[2]);
    EXPECT_EQ((std::vector<std::string>{"open USB001", "read USB001", "close USB001"}), fakeDevice.calls);
    EXPECT_EQ(nullptr, tables.holds.first) << "the temporary hold is gone";

    ASSERT_EQ(ConnectionReply, Short(client, QueryStatus));
    EXPECT_EQ(ReplyNoData, reply.code) << "a read with no bytes";
    EXPECT_TRUE(DataIsZero());
    EXPECT_EQ(2u, Calls("read USB001"));

    // A full request with an empty printer name is a short one: the port stays.
    ASSERT_EQ(ConnectionReply, Send(client, QueryStatus, "PC\\a", "", "USB002"));
    EXPECT_EQ(3u, Calls("read USB001"));
    EXPECT_EQ(0u, Calls("open USB002"));
}

TEST_F(PipeConnectionTest, AnotherRequestersTemporaryHoldServesTheCacheOrEndsTheConnection)
{
    Client reader, other;
    PipeRequest held = {};
    StoreRequestField(held.requester, sizeof(held.requester), "PC\\reader");
    StoreRequestField(held.printerName, sizeof(held.printerName), "Printer");
    StoreRequestField(held.portName, sizeof(held.portName), "USB001");
    AddPortHold(&tables.holds, &held, 0);  // the reader is in the middle of a device read

    EXPECT_EQ(ConnectionEnd, Send(other, QueryStatus, "PC\\other", "Printer", "USB001"));
    EXPECT_TRUE(fakeDevice.calls.empty());

    const uint8_t stored[] = {5, 6, 7};
    StoreStatus(&tables.cache, "USB001", 1, 3, stored);
    Client again;
    ASSERT_EQ(ConnectionReply, Send(again, QueryStatus, "PC\\other", "Printer", "USB001"));
    EXPECT_EQ(ReplyData, reply.code);
    EXPECT_EQ(7, reply.data[2]);
    EXPECT_TRUE(fakeDevice.calls.empty()) << "no device read beside the holder's";
}

// The reply from the cache is built from the entry itself: each kept result gives
// the reply its own would, with nothing of an earlier, longer reply left in it.
TEST_F(PipeConnectionTest, EveryKeptStatusIsRepliedAsItsOwnResultWould)
{
    struct Kept {
        DeviceResult result;
        uint32_t length;
        int32_t code;
        uint32_t copied;
    };
    const Kept cases[] = {
        {1, 4096, ReplyData, 4096}, {1, 3, ReplyData, 3},   {0, 200, ReplyFailed, 0}, {1, 0, ReplyNoData, 0},
        {-1, 5, ReplyBusy, 5},      {2, 1, ReplyData, 1},   {57, 2, ReplyData, 2},
    };
    PipeRequest held = {};
    StoreRequestField(held.requester, sizeof(held.requester), "PC\\reader");
    StoreRequestField(held.printerName, sizeof(held.printerName), "Printer");
    StoreRequestField(held.portName, sizeof(held.portName), "USB001");
    AddPortHold(&tables.holds, &held, 0);  // every QueryStatus below is served from the cache
    uint8_t bytes[PipeDataSize];
    for (size_t i = 0; i < PipeDataSize; i++)
        bytes[i] = static_cast<uint8_t>(i % 253 + 1);

    Client other;
    bool first = true;
    for (const Kept& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << " length " << c.length);
        StoreStatus(&tables.cache, "USB001", c.result, c.length, bytes);
        ASSERT_EQ(ConnectionReply, first ? Send(other, QueryStatus, "PC\\other", "Printer", "USB001")
                                         : Short(other, QueryStatus));
        first = false;
        Bytes expected(PipeDataSize, 0);
        std::copy(bytes, bytes + c.copied, expected.begin());
        EXPECT_EQ(c.code, reply.code);
        EXPECT_EQ(expected, Bytes(reply.data, reply.data + PipeDataSize));
    }
    // A failed result's reply is all zeros, yet the kept bytes stay as stored.
    DeviceResult result = 0;
    uint32_t length = 0;
    uint8_t data[PipeDataSize];
    StoreStatus(&tables.cache, "USB001", DeviceFailed, 16, bytes);
    ASSERT_EQ(ConnectionReply, Short(other, QueryStatus));
    ASSERT_EQ(1, LookupStatus(&tables.cache, "USB001", &result, &length, data));
    EXPECT_EQ(0, memcmp(bytes, data, 16));
    EXPECT_TRUE(fakeDevice.calls.empty());
}

TEST_F(PipeConnectionTest, ReservationAnswersBusyUntilANewRead)
{
    fakeDevice.ports["USB001"].emptyRead = {1, {1, 2, 3}};
    Client owner, other;
    ASSERT_EQ(ConnectionReply, Send(owner, ReservePort, "PC\\owner", "Printer", "USB001"));
    EXPECT_EQ(ReplyGranted, reply.code);
    ASSERT_EQ(ConnectionReply, Short(owner, ReservePort));
    EXPECT_EQ(ReplyRefused, reply.code) << "reserving twice";

    ASSERT_EQ(ConnectionReply, Send(other, QueryStatus, "PC\\other", "Printer", "USB001"));
    EXPECT_EQ(ReplyBusy, reply.code);
    EXPECT_EQ(0u, Calls("read USB001"));

    // The reservation outlives its connection; only its requester may release it.
    EndPipeConnection(&tables, owner.connection.get());
    Client third, ownerAgain;
    ASSERT_EQ(ConnectionReply, Send(third, ReleasePort, "PC\\third", "Printer", "USB001"));
    EXPECT_EQ(ReplyRefused, reply.code) << "another requester's release";
    ASSERT_EQ(ConnectionReply, Send(ownerAgain, ReleasePort, "PC\\owner", "Printer", "USB001"));
    EXPECT_EQ(ReplyGranted, reply.code);
    ASSERT_EQ(ConnectionReply, Short(ownerAgain, ReleasePort));
    EXPECT_EQ(ReplyRefused, reply.code) << "release without a hold";

    // The cache still says busy to whoever may not read; the next read replaces it.
    DeviceResult result;
    uint32_t length;
    uint8_t data[PipeDataSize];
    ASSERT_EQ(1, LookupStatus(&tables.cache, "USB001", &result, &length, data));
    EXPECT_EQ(-1, result);
    ASSERT_EQ(ConnectionReply, Short(other, QueryStatus));
    EXPECT_EQ(ReplyData, reply.code);
}

TEST_F(PipeConnectionTest, TemporaryHoldFromReservePortEndsWithItsConnection)
{
    Client client, other;
    ASSERT_EQ(ConnectionReply, Send(client, QueryStatus, "PC\\a", "Printer", "USB001"));
    ASSERT_EQ(ConnectionReply, Short(client, ReservePort));  // saved request is QueryStatus
    EXPECT_EQ(ReplyGranted, reply.code);
    ASSERT_EQ(ConnectionReply, Send(other, ReservePort, "PC\\b", "Printer", "USB001"));
    EXPECT_EQ(ReplyRefused, reply.code);
    EndPipeConnection(&tables, client.connection.get());
    ASSERT_EQ(ConnectionReply, Short(other, ReservePort));
    EXPECT_EQ(ReplyGranted, reply.code);
}

TEST_F(PipeConnectionTest, PortsThatCannotBeOpened)
{
    fakeDevice.ports["LAN1"] = {};
    fakeDevice.ports["LAN1"].kind = 2;
    fakeDevice.ports["LAN1"].opens = false;
    Client lan;
    EXPECT_EQ(ConnectionEnd, Send(lan, QueryStatus, "PC\\a", "Printer", "LAN1")) << "cache unchanged";

    const uint8_t earlier[] = {4, 4};
    StoreStatus(&tables.cache, "LAN1", 1, 2, earlier);
    Client lanAgain;
    ASSERT_EQ(ConnectionReply, Send(lanAgain, QueryStatus, "PC\\a", "Printer", "LAN1"));
    EXPECT_EQ(ReplyData, reply.code) << "the last stored status";

    fakeDevice.ports["USB009"].opens = false;
    Client usb;
    ASSERT_EQ(ConnectionReply, Send(usb, QueryStatus, "PC\\a", "Printer", "USB009"));
    EXPECT_EQ(ReplyFailed, reply.code);
    EXPECT_TRUE(DataIsZero());
}

TEST_F(PipeConnectionTest, ReadDataGathersFramesOfItsQueries)
{
    FakePort& port = fakeDevice.ports["USB001"];
    port.reads = {
        {1, {0xEE}},                                       // stale answer, dropped
        {1, {}},                                           // first poll: nothing yet
        {1, [] { Bytes b = {1, 2, 3}; Bytes f = Frame(0x12, {7, 8, 9}); b.insert(b.end(), f.begin(), f.end()); return b; }()},
        {1, {}},                                           // dropped before the second query
        {1, Frame(0x99, {1})},                             // another record: not this query's
        {1, Frame(0x06, {1, 2, 3, 4, 5})},
    };
    Client client;
    ASSERT_EQ(ConnectionReply, Send(client, ReadDataShort, "PC\\a", "Printer", "USB001"));
    EXPECT_EQ(ReplyData, reply.code);
    Bytes expected = Frame(0x12, {7, 8, 9});
    expected.push_back(0);
    Bytes second = Frame(0x06, {1, 2, 3, 4, 5});
    expected.insert(expected.end(), second.begin(), second.end());
    expected.push_back(0);
    ASSERT_EQ(26u, expected.size());
    EXPECT_EQ(expected, Bytes(reply.data, reply.data + 26));
    EXPECT_TRUE(std::all_of(reply.data + 26, reply.data + PipeDataSize, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(2u, Calls("write USB001 1b4b0400000000001b6d0100")) << "a header before each query";
    EXPECT_EQ(1u, Calls("write USB001 72120000"));
    EXPECT_EQ(1u, Calls("write USB001 72060000"));
    EXPECT_EQ(nullptr, tables.holds.first);
}

TEST_F(PipeConnectionTest, ReadDataEndings)
{
    // No frame within the polls: nothing gathered, every query polled 60 times.
    Client patient;
    ASSERT_EQ(ConnectionReply, Send(patient, ReadDataFull, "PC\\a", "Printer", "USB001"));
    EXPECT_EQ(ReplyNoData, reply.code);
    EXPECT_EQ(9 * 60, fakeDevice.pollDelays);

    // A frame declaring more than was read contributes nothing and stops the polls.
    ResetFakeDevice();
    fakeDevice.ports["USB001"].reads = {{1, {}}, {1, {'D', 'A', 'T', ':', 0x72, 0x12, 0x01, 0x00, 1, 2}}};
    Client overlong;
    ASSERT_EQ(ConnectionReply, Send(overlong, ReadDataShort, "PC\\a", "Printer", "USB001"));
    EXPECT_EQ(1 + 60, fakeDevice.pollDelays);

    // A failed read ends the command: ReplyFailed with zeros, whatever was gathered.
    ResetFakeDevice();
    fakeDevice.ports["USB001"].reads = {{1, {}}, {1, Frame(0x12, {1})}, {1, {}}, {0, {}}};
    Client failing;
    ASSERT_EQ(ConnectionReply, Send(failing, ReadDataShort, "PC\\a", "Printer", "USB001"));
    EXPECT_EQ(ReplyFailed, reply.code);
    EXPECT_TRUE(DataIsZero());

    // Held by another requester: busy, no device work.
    ResetFakeDevice();
    Client holder, other;
    Send(holder, ReservePort, "PC\\holder", "Printer", "USB001");
    ASSERT_EQ(ConnectionReply, Send(other, ReadDataShort, "PC\\other", "Printer", "USB001"));
    EXPECT_EQ(ReplyBusy, reply.code);
    EXPECT_TRUE(fakeDevice.calls.empty());
}

TEST_F(PipeConnectionTest, ControlCommandsAndTheirParameter)
{
    fakeDevice.transactionAnswer = {0x31, 0x32};
    Client client;
    Send(client, ResetPort, "PC\\a", "Printer", "USB001");
    EXPECT_EQ(ReplyData, reply.code);
    for (uint16_t command : {10, 11, 13})
        Short(client, command);
    Short(client, 12, 0);
    Short(client, 12, 0x0104);  // only the low byte reaches the printer
    EXPECT_EQ((std::vector<std::string>{"control USB001 0", "control USB001 10", "control USB001 11",
                                        "control USB001 13", "control USB001 12",
                                        "vendor USB001 0600040000000000"}),
              fakeDevice.calls);

    fakeDevice.transactionResult = 0;
    Short(client, 10);
    EXPECT_EQ(ReplyFailed, reply.code);
    EXPECT_TRUE(DataIsZero());
}

TEST_F(PipeConnectionTest, UnterminatedFieldsAreReadWithinThemselves)
{
    uint8_t buffer[RequestReadBufferSize];
    memset(buffer, 'x', sizeof(buffer));  // every field full, no terminating zero
    buffer[0] = QueryStatus;
    buffer[1] = 0;
    fakeDevice.printers[std::string(PrinterNameFieldSize, 'x')] =
        FakePrinter("KR905 LP Driver", std::string(PortNameFieldSize, 'x').c_str());
    Client client;
    ASSERT_EQ(ConnectionReply, HandlePipeRequest(&tables, client.connection.get(), buffer, &reply));
    EXPECT_EQ(PrinterNameFieldSize, strlen(client.connection->printerName));
    EXPECT_EQ(PortNameFieldSize, strlen(client.connection->portName));
    EXPECT_EQ("open " + std::string(PortNameFieldSize, 'x'), fakeDevice.calls.at(0));
}

TEST_F(PipeConnectionTest, VerifiedIdentityReplacesTheClaimedOne)
{
    Client honest, liar;
    ASSERT_TRUE(SetConnectionRequester(liar.connection.get(), "PC\\mallory"));
    Send(honest, ReservePort, "PC\\alice", "Printer", "USB001");
    ASSERT_EQ(ConnectionReply, Send(liar, ReleasePort, "PC\\alice", "Printer", "USB001"));
    EXPECT_STREQ("PC\\mallory", liar.connection->savedRequest.requester);
    // Neither a reservation nor a temporary hold goes by another requester's release.
    EXPECT_EQ(ReplyRefused, reply.code);
    Client holder;
    Send(holder, QueryStatus, "PC\\alice", "Printer", "USB002");
    Short(holder, ReservePort);
    ASSERT_EQ(ConnectionReply, Send(liar, ReleasePort, "PC\\alice", "Printer", "USB002"));
    EXPECT_EQ(ReplyRefused, reply.code);
}

TEST_F(PipeConnectionTest, EveryTemporaryHoldOfAConnectionEndsWithIt)
{
    // A temporary hold made by ReservePort, then a full request for another port:
    // the end of the connection removes the first hold too.
    fakeDevice.ports["USB001"].emptyRead = {1, {1, 2, 3}};
    Client client, other;
    ASSERT_EQ(ConnectionReply, Send(client, QueryStatus, "PC\\a", "Printer", "USB001"));
    ASSERT_EQ(ConnectionReply, Short(client, ReservePort));
    EXPECT_EQ(ReplyGranted, reply.code);
    ASSERT_EQ(ConnectionReply, Send(client, QueryStatus, "PC\\a", "Printer", "USB002"));
    EndPipeConnection(&tables, client.connection.get());
    EXPECT_EQ(nullptr, tables.holds.first) << "a hold outlived its connection";

    // Another requester reads the printer again instead of the old cached status.
    size_t readsBefore = Calls("read USB001");
    ASSERT_EQ(ConnectionReply, Send(other, QueryStatus, "PC\\b", "Printer", "USB001"));
    EXPECT_EQ(readsBefore + 1, Calls("read USB001"));
    ASSERT_EQ(ConnectionReply, Short(other, ReadDataShort));
    EXPECT_NE(ReplyBusy, reply.code);
}

TEST_F(PipeConnectionTest, AConnectionRemovesOnlyHoldsItAddedItself)
{
    // Two connections of one requester (two queues on one port). While the first
    // reads the printer, the second ends and releases: the first one's hold stays,
    // so a third requester is answered from the cache, not by a second device read.
    fakeDevice.ports["USB001"].emptyRead = {1, {1, 2, 3}};
    Client reader, sibling, third;
    ASSERT_EQ(ConnectionReply, Send(reader, QueryStatus, "PC\\a", "Printer", "USB001"));
    ASSERT_EQ(ConnectionReply, Send(sibling, 99, "PC\\a", "Printer 2", "USB001"));

    std::vector<int32_t> codes;
    size_t readsDuringRead = 0;
    fakeDevice.onRead = [&] {
        PipeReply inner;
        uint8_t buffer[RequestReadBufferSize] = {};
        buffer[0] = ReleasePort;  // short: the sibling's saved request
        HandlePipeRequest(&tables, sibling.connection.get(), buffer, &inner);
        codes.push_back(inner.code);
        EndPipeConnection(&tables, sibling.connection.get());
        size_t before = Calls("read USB001");
        Send(third, QueryStatus, "PC\\c", "Printer", "USB001");
        codes.push_back(reply.code);
        readsDuringRead = Calls("read USB001") - before;
    };
    ASSERT_EQ(ConnectionReply, Short(reader, QueryStatus));
    ASSERT_EQ(2u, codes.size());
    EXPECT_EQ(ReplyGranted, codes[0]) << "the wire answer to the sibling's release stays";
    EXPECT_EQ(ReplyData, codes[1]);
    EXPECT_EQ(0u, readsDuringRead) << "a second device read of the port while the first ran";
    EXPECT_EQ(nullptr, tables.holds.first) << "the reader removes its own hold";
}

TEST_F(PipeConnectionTest, AnUnidentifiedClientNeverSpeaksForAnotherRequester)
{
    // The server could not identify the client (a failed impersonation or user
    // lookup): its claim to be alice does not make it alice.
    fakeDevice.ports["USB001"].emptyRead = {1, {1, 2, 3}};
    Client alice, stranger(Client::Unidentified), otherStranger(Client::Unidentified);
    Send(alice, QueryStatus, "PC\\alice", "Printer", "USB001");
    Short(alice, ReservePort);  // alice's temporary hold
    ASSERT_EQ(ConnectionReply, Send(stranger, ReleasePort, "PC\\alice", "Printer", "USB001"));
    EXPECT_EQ(ReplyRefused, reply.code);
    size_t reads = Calls("read USB001");
    ASSERT_EQ(ConnectionReply, Send(stranger, QueryStatus, "PC\\alice", "Printer", "USB001"));
    EXPECT_EQ(reads, Calls("read USB001")) << "a device read beside alice's hold";
    EXPECT_STRNE(stranger.connection->savedRequest.requester,
                 otherStranger.connection->verifiedRequester) << "one identity for two connections";
}

TEST_F(PipeConnectionTest, PrinterNamesThatAreNoLocalQueueAreRefused)
{
    // A name such as \\host\queue would make the spooler connect out to that host
    // with the service's account; a local queue name holds no backslash or comma.
    fakeDevice.ports["USB001"].emptyRead = {1, {1, 2, 3}};
    const char* names[] = {"\\\\host\\queue", "\\\\host", "Printer\\x", "Printer,LocalOnly"};
    const uint16_t commands[] = {QueryStatus, ReadDataShort, ReadDataFull, ResetPort, 10, 12};
    for (const char* name : names) {
        for (uint16_t command : commands) {
            Client client;
            ASSERT_EQ(ConnectionReply, Send(client, command, "PC\\a", name, "USB001", 4)) << name;
            EXPECT_EQ(ReplyFailed, reply.code) << name << " command " << command;
            EXPECT_TRUE(DataIsZero());
        }
    }
    EXPECT_TRUE(fakeDevice.calls.empty()) << fakeDevice.calls.front();
    EXPECT_EQ(nullptr, tables.holds.first);
    EXPECT_EQ(nullptr, tables.cache.first) << "a refused name stored a status";

    // Spaces, semicolons and characters beyond ASCII are a local queue's.
    Client client;
    ASSERT_EQ(ConnectionReply, Send(client, QueryStatus, "PC\\a", "KR905 LP; Floor 2 \xe9", "USB001"));
    EXPECT_EQ(ReplyData, reply.code);
}

TEST_F(PipeConnectionTest, DataQueryCommandEndsAtItsDeadline)
{
    // Every read takes nearly the 5 s a USB request may wait and brings no frame:
    // 60 polls of each of 9 queries would take 45 minutes.
    fakeDevice.ports["USB001"].emptyRead = {1, {}, 4900};
    Client slow;
    ASSERT_EQ(ConnectionReply, Send(slow, ReadDataFull, "PC\\a", "Printer", "USB001"));
    EXPECT_EQ(ReplyNoData, reply.code);
    EXPECT_LE(fakeDevice.clockMs, DataQueryLimitMs + 5000) << "the command ran past its deadline";
    EXPECT_EQ(nullptr, tables.holds.first);
    EXPECT_EQ(1u, Calls("close USB001"));

    // What was gathered before the deadline stays; the queries after it are not sent.
    ResetFakeDevice();
    fakeDevice.ports["USB001"].reads = {{1, {}}, {1, Frame(0x04, {1})}};
    fakeDevice.ports["USB001"].emptyRead = {1, {}, 4900};
    Client partial;
    ASSERT_EQ(ConnectionReply, Send(partial, ReadDataFull, "PC\\a", "Printer", "USB001"));
    EXPECT_EQ(ReplyData, reply.code);
    EXPECT_EQ(Frame(0x04, {1}), Bytes(reply.data, reply.data + 9));
    EXPECT_EQ(0u, Calls("write USB001 72090000")) << "the last query was sent after the deadline";
}

// The spooler of the next tests: a printer of the family on one port, one on two
// ports, and a printer of another family.
static void SetUpSpooler()
{
    fakeDevice.printers["Front"] = FakePrinter("KR905 LP Driver", "USB001");
    fakeDevice.printers["Twin"] = FakePrinter("KR905 NX Driver", "USB003, KR905_LAN1:");
    fakeDevice.printers["Other"] = FakePrinter("Other Label Driver", "USB002");
}

TEST_F(PipeConnectionTest, HoldsAndStatusOnlyForTheOwnPortOfAPrinterOfTheFamily)
{
    SetUpSpooler();
    fakeDevice.ports["USB001"].emptyRead = {1, {1, 2, 3}};
    fakeDevice.ports["KR905_LAN1:"].emptyRead = {1, {4, 5}};
    struct Case {
        const char* printer;
        const char* port;
        bool accepted;
    } cases[] = {
        {"Front", "USB001", true},
        {"Twin", "KR905_LAN1:", true},
        {"Front", "USB002", false},       // another printer's port
        {"Front", "usb001", false},       // names are exact bytes
        {"Other", "USB002", false},       // a printer of another family
        {"Nowhere", "USB001", false},     // no printer of this computer
        {"Front", "MADE_UP_PORT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + " on " + c.port);
        fakeDevice.calls.clear();
        Client reserver, reader;
        ASSERT_EQ(ConnectionReply, Send(reserver, ReservePort, "PC\\a", c.printer, c.port));
        EXPECT_EQ(c.accepted ? ReplyGranted : ReplyRefused, reply.code);
        ASSERT_EQ(ConnectionReply, Send(reserver, ReleasePort, "PC\\a", c.printer, c.port));
        EXPECT_EQ(c.accepted ? ReplyGranted : ReplyRefused, reply.code);
        EXPECT_EQ(nullptr, tables.holds.first);

        // Status: read and kept for an accepted port; otherwise failed at once,
        // with no device work and nothing kept (the monitor's "failed").
        size_t entries = tables.cache.count;
        ASSERT_EQ(ConnectionReply, Send(reader, QueryStatus, "PC\\b", c.printer, c.port));
        EXPECT_EQ(c.accepted ? ReplyData : ReplyFailed, reply.code);
        EXPECT_EQ(c.accepted ? entries + 1 : entries, tables.cache.count);
        EXPECT_EQ(c.accepted, !fakeDevice.calls.empty());
        ASSERT_EQ(ConnectionReply, Send(reader, ReadDataShort, "PC\\b", c.printer, c.port));
        if (!c.accepted) {
            EXPECT_EQ(ReplyFailed, reply.code);
            EXPECT_TRUE(fakeDevice.calls.empty());
        }
        EndPipeConnection(&tables, reserver.connection.get());
        EndPipeConnection(&tables, reader.connection.get());
    }
}

TEST_F(PipeConnectionTest, ReservationsWithMadeUpPortNamesLeaveTheTablesEmpty)
{
    SetUpSpooler();
    Client client;
    char port[32];
    for (int i = 0; i < 2000; i++) {
        snprintf(port, sizeof(port), "FAKE%d:", i);
        ASSERT_EQ(ConnectionReply, Send(client, ReservePort, "PC\\a", "Front", port));
        ASSERT_EQ(ReplyRefused, reply.code) << port;
        ASSERT_EQ(ConnectionReply, Send(client, QueryStatus, "PC\\a", "Front", port));
    }
    EXPECT_EQ(0u, tables.holds.count);
    EXPECT_EQ(nullptr, tables.holds.first);
    EXPECT_EQ(nullptr, tables.cache.first);
    EXPECT_TRUE(fakeDevice.calls.empty());
}

TEST_F(PipeConnectionTest, AReservationLeftBehindByItsConnectionExpires)
{
    fakeDevice.ports["USB001"].emptyRead = {1, {1, 2, 3}};
    Client owner, other;
    ASSERT_EQ(ConnectionReply, Send(owner, ReservePort, "PC\\owner", "Printer", "USB001"));
    ASSERT_EQ(ReplyGranted, reply.code);
    // While its connection lasts, the reservation stays however long.
    fakeDevice.clockMs += 10 * ReservationExpiryMs;
    ASSERT_EQ(ConnectionReply, Send(other, QueryStatus, "PC\\other", "Printer", "USB001"));
    EXPECT_EQ(ReplyBusy, reply.code);

    EndPipeConnection(&tables, owner.connection.get());
    fakeDevice.clockMs += ReservationExpiryMs - 1;
    ASSERT_EQ(ConnectionReply, Short(other, QueryStatus));
    EXPECT_EQ(ReplyBusy, reply.code) << "just before its time";
    EXPECT_EQ(0u, Calls("read USB001"));

    fakeDevice.clockMs += 1;
    ASSERT_EQ(ConnectionReply, Short(other, QueryStatus));
    EXPECT_EQ(ReplyData, reply.code) << "the reservation is gone";
    EXPECT_EQ(nullptr, tables.holds.first);
    Client third;
    ASSERT_EQ(ConnectionReply, Send(third, ReservePort, "PC\\third", "Printer", "USB001"));
    EXPECT_EQ(ReplyGranted, reply.code);
}

TEST_F(PipeConnectionTest, TheExpiryClockMayWrap)
{
    fakeDevice.clockMs = 0xFFFFFFFFu - 1000;
    Client owner, other;
    ASSERT_EQ(ConnectionReply, Send(owner, ReservePort, "PC\\owner", "Printer", "USB001"));
    EndPipeConnection(&tables, owner.connection.get());
    fakeDevice.clockMs += 2000;  // past the wrap, well before the expiry
    ASSERT_EQ(ConnectionReply, Send(other, ReservePort, "PC\\other", "Printer", "USB001"));
    EXPECT_EQ(ReplyRefused, reply.code);
    fakeDevice.clockMs += ReservationExpiryMs;
    ASSERT_EQ(ConnectionReply, Short(other, ReservePort));
    EXPECT_EQ(ReplyGranted, reply.code);
}

TEST_F(PipeConnectionTest, CommandsNeedTheClientsRightToUseThePrinterAndItsOwnPort)
{
    SetUpSpooler();
    fakeDevice.printers["Shared"] = FakePrinter("KR905 LP Driver", "USB009", true);
    // A printer the client may not use: the spooler refuses the client's open.
    fakeDevice.printers["Locked"] = PrinterFacts();
    int pipe = 0;  // stands for the client's pipe
    struct Case {
        const char* printer;
        const char* port;
        bool remote;
        bool reaches;
    } cases[] = {
        {"Front", "USB001", false, true},
        {"Twin", "KR905_LAN1:", false, true},
        {"Shared", "USB009", true, true},
        {"Front", "USB001", true, false},   // not shared: no remote client
        {"Front", "USB002", false, false},  // another printer's port
        {"Other", "USB002", false, false},  // another family
        {"Locked", "USB001", false, false},
        {"Nowhere", "USB001", false, false},
    };
    for (const Case& c : cases) {
        for (uint16_t command : {uint16_t(ResetPort), uint16_t(10), uint16_t(11), uint16_t(12), uint16_t(13)}) {
            for (uint16_t parameter : {uint16_t(0), uint16_t(4)}) {
                SCOPED_TRACE(std::string(c.printer) + " on " + c.port + (c.remote ? ", remote" : "") +
                             ", command " + std::to_string(command) + "/" + std::to_string(parameter));
                fakeDevice.calls.clear();
                fakeDevice.lookups.clear();
                fakeDevice.transactionAnswer = {7, 8};
                Client client;
                client.connection->client = &pipe;
                client.connection->remoteClient = c.remote;
                ASSERT_EQ(ConnectionReply, Send(client, command, "PC\\a", c.printer, c.port, parameter));
                EXPECT_EQ(c.reaches ? ReplyData : ReplyFailed, reply.code);
                EXPECT_EQ(c.reaches ? 1u : 0u, fakeDevice.calls.size());
                EXPECT_EQ(std::vector<std::string>{std::string("client ") + c.printer}, fakeDevice.lookups)
                    << "asked as the client";
                if (!c.reaches) {
                    EXPECT_TRUE(DataIsZero());
                }
            }
        }
    }
}

TEST_F(PipeConnectionTest, ACommandWhoseLookUpKeepsTheClientsIdentityEndsTheConnection)
{
    int pipe = 0;
    fakeDevice.lookupKeepsIdentity = true;
    Client client;
    client.connection->client = &pipe;
    EXPECT_EQ(ConnectionEnd, Send(client, 10, "PC\\a", "Printer", "USB001"));
    EXPECT_TRUE(fakeDevice.calls.empty());
}

TEST_F(PipeConnectionTest, StatusReadsStayOpenToRemoteClientsOfUnsharedPrinters)
{
    SetUpSpooler();
    fakeDevice.ports["USB001"].emptyRead = {1, {1, 2, 3}};
    int pipe = 0;
    Client client;
    client.connection->client = &pipe;
    client.connection->remoteClient = true;
    ASSERT_EQ(ConnectionReply, Send(client, QueryStatus, "PC\\a", "Front", "USB001"));
    EXPECT_EQ(ReplyData, reply.code);
}
