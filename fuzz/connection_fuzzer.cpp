// Fuzz target "connection": a script of requests on two connections of one pipe
// server (tables shared), the device's answers coming from the same input (see
// connection_script.h). After every request it checks what the service promises
// its clients and itself:
// - a reply code is one of -1..4; ReplyFailed and ReplyNoData carry an all-zero
//   data area; no reply byte beyond the count is set; the count stays within 4096;
// - at most one hold per port, each hold naming its own request's port; holds only
//   change through ReservePort and ReleasePort, and then by exactly one hold;
// - the status cache has one entry per port, its bytes beyond its count zero, and
//   only QueryStatus changes it;
// - a connection with no full request yet, or a command outside the table, does no
//   device work and changes nothing; a port held by another requester is not
//   touched; a reservation makes QueryStatus and the data queries answer ReplyBusy;
// - a printer name that is no local queue's (\\host\queue) is refused with
//   ReplyFailed before any hold, cache or device work, and so is a port that is
//   none of the printer's (ReplyRefused for ReservePort);
// - the gathered data of a data query that opened its port is whole frames of its
//   queries, in order;
// - every port opened for a command is closed by it; an ended connection leaves
//   no temporary hold that it added, on any port; ReleasePort removes a
//   reservation or a hold of its own connection, never another connection's
//   temporary hold.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "connection_script.h"
#include "data_query.h"
#include "fuzz_device_layer.h"
#include "fuzz_input.h"
#include "pipe_connection.h"

namespace {

constexpr int MaxSteps = 48;

std::string FieldText(const char* field, size_t fieldSize)
{
    return std::string(field, RequestFieldLength(field, fieldSize));
}

struct HoldCopy {
    std::string port;
    std::string requester;
    bool reservation;
    uint64_t owner;
    std::vector<uint8_t> request;
    bool operator==(const HoldCopy& other) const { return request == other.request; }
};

struct CacheCopy {
    std::string port;
    DeviceResult result;
    uint32_t length;
    uint64_t digest;
    bool operator==(const CacheCopy& other) const
    {
        return port == other.port && result == other.result && length == other.length &&
               digest == other.digest;
    }
};

// Walks the hold table, checks its shape and returns a copy of it.
std::vector<HoldCopy> CopyHolds(PortHoldTable* table)
{
    std::vector<HoldCopy> holds;
    for (PortHold* hold = table->first; hold; hold = hold->next) {
        const PipeRequest* request = reinterpret_cast<const PipeRequest*>(hold->request);
        HoldCopy copy{FieldText(request->portName, PortNameFieldSize),
                      FieldText(request->requester, RequesterFieldSize),
                      IsReservationRequest(hold->request), hold->owner,
                      std::vector<uint8_t>(hold->request, hold->request + PipeRequestSize)};
        FUZZ_CHECK(memchr(hold->portName, 0, HoldPortNameSize) != nullptr);
        FUZZ_CHECK(copy.port == hold->portName);
        for (const HoldCopy& earlier : holds)
            FUZZ_CHECK(earlier.port != copy.port);
        holds.push_back(copy);
    }
    return holds;
}

std::vector<CacheCopy> CopyCache(StatusCache* cache)
{
    std::vector<CacheCopy> entries;
    for (StatusCacheEntry* entry = cache->first; entry; entry = entry->next) {
        FUZZ_CHECK(memchr(entry->portName, 0, HoldPortNameSize) != nullptr);
        FUZZ_CHECK(entry->length <= PipeDataSize);
        FUZZ_CHECK(AllZero(entry->data + entry->length, PipeDataSize - entry->length));
        CacheCopy copy{entry->portName, entry->result, entry->length,
                       Digest(entry->data, entry->length)};
        for (const CacheCopy& earlier : entries)
            FUZZ_CHECK(earlier.port != copy.port);
        entries.push_back(copy);
    }
    return entries;
}

const HoldCopy* HoldOfPort(const std::vector<HoldCopy>& holds, const PipeRequest& request)
{
    std::string port = FieldText(request.portName, PortNameFieldSize);
    for (const HoldCopy& hold : holds)
        if (hold.port == port)
            return &hold;
    return nullptr;
}

bool IsMine(const HoldCopy& hold, const PipeRequest& request)
{
    return hold.requester == FieldText(request.requester, RequesterFieldSize);
}

bool IsKnownCommand(uint16_t command)
{
    return command == QueryStatus || command == ReservePort || command == ReleasePort ||
           command == ResetPort || command == ReadDataShort || command == ReadDataFull ||
           IsControlCommand(command);
}

// Commands that pass the printer name on, for a name that is no local queue's.
bool IsRefusedPrinter(uint16_t command, const PipeRequest& request)
{
    bool usesPrinter = command == QueryStatus || command == ReservePort || command == ReadDataShort ||
                       command == ReadDataFull || command == ResetPort || IsControlCommand(command);
    std::string name = FieldText(request.printerName, PrinterNameFieldSize);
    return usesPrinter && name.find_first_of("\\,") != std::string::npos;
}

// Whether a port is one the script's name table offers (not the empty one).
bool IsScriptPort(const std::string& port)
{
    for (int index = 0; index < PortCount; index++) {
        size_t length = 0;
        const char* name = PortName(index, &length);
        if (length != 0 && port == std::string(name, length))
            return true;
    }
    return false;
}

// The device layer's printers own the ports of the name table but the empty one:
// a command for any other port (the empty one, or one a raw request made up) gets
// no hold, no status and no device work.
bool IsRefusedPort(uint16_t command, const PipeRequest& request)
{
    bool usesPort = command != ReleasePort && IsKnownCommand(command);
    return usesPort && !IsScriptPort(FieldText(request.portName, PortNameFieldSize));
}

void CheckReply(const PipeReply& reply, uint32_t length)
{
    FUZZ_CHECK(reply.code >= ReplyBusy && reply.code <= ReplyRefused);
    if (reply.code == ReplyFailed || reply.code == ReplyNoData)
        FUZZ_CHECK(AllZero(reply.data, PipeDataSize));
    if (length < PipeDataSize)
        FUZZ_CHECK(AllZero(reply.data + length, PipeDataSize - length));
}

// The gathered data of a data query: whole frames, each followed by its zero byte,
// each answering a query of the command's set, in the set's order.
void CheckGathered(const PipeReply& reply, uint32_t length, uint16_t command)
{
    QuerySet set = QuerySetForCommand(command);
    size_t position = 0;
    size_t next = 0;
    GatheredFrame frame;
    while (position < length && NextGatheredFrame(reply.data, length, &position, &frame)) {
        while (next < set.count && set.records[next] != frame.recordByte)
            next++;
        FUZZ_CHECK(next < set.count);
        next++;
        FUZZ_CHECK(position <= length);
        FUZZ_CHECK(reply.data[position - 1] == 0);
    }
    FUZZ_CHECK(position == length);
}

struct Client {
    std::unique_ptr<PipeConnection> connection{new PipeConnection};
};

void StartConnection(Client* client, uint8_t verified)
{
    InitPipeConnection(client->connection.get());
    // Mostly claims that stand, so that two connections can be one requester;
    // otherwise a name the server established, or the connection's own identity.
    if (!(verified & 1)) {
        TrustClaimedRequester(client->connection.get());
    } else if (verified & 2) {
        size_t length = 0;
        const char* name = RequesterName(verified >> 2, &length);
        std::string requester(name, length);
        SetConnectionRequester(client->connection.get(), requester.c_str());
    }
}

void EndConnection(PipeTables* tables, Client* client)
{
    PipeConnection* connection = client->connection.get();
    bool hadRequest = connection->hasSavedRequest;
    PipeRequest saved = connection->savedRequest;
    uint64_t serial = connection->serial;
    EndPipeConnection(tables, connection);
    std::vector<HoldCopy> holds = CopyHolds(&tables->holds);
    if (hadRequest) {
        const HoldCopy* hold = HoldOfPort(holds, saved);
        FUZZ_CHECK(!hold || !IsMine(*hold, saved) || hold->reservation || hold->owner != serial);
    }
    for (const HoldCopy& hold : holds)
        FUZZ_CHECK(hold.owner != serial || hold.reservation);
}

// The request of one step in the zeroed read buffer.
void ReadRequest(FuzzInput* input, StepKind kind, uint8_t* buffer)
{
    switch (kind) {
    case StepFull:
    case StepFullTail: {
        uint16_t command = TakeU16(input);
        uint16_t parameter = TakeU16(input);
        int requester = TakeByte(input);
        int printer = TakeByte(input);
        int port = TakeByte(input);
        WriteFullRequest(buffer, command, parameter, requester, printer, port);
        if (kind == StepFullTail)
            memset(buffer + PipeRequestSize, 0xA5, RequestReadBufferSize - PipeRequestSize);
        break;
    }
    case StepShort: {
        uint16_t command = TakeU16(input);
        uint16_t parameter = TakeU16(input);
        memcpy(buffer, &command, 2);
        memcpy(buffer + 2, &parameter, 2);
        break;
    }
    case StepRaw:
        TakeBytes(input, buffer, TakeU16(input) % (RequestReadBufferSize + 1));
        break;
    default:  // StepTiny
        buffer[0] = TakeByte(input);
        buffer[2] = TakeByte(input);
        break;
    }
}

// One request on one connection, with every check around it.
void RunStep(PipeTables* tables, Client* client, uint8_t* buffer)
{
    PipeConnection* connection = client->connection.get();
    std::vector<HoldCopy> holdsBefore = CopyHolds(&tables->holds);
    std::vector<CacheCopy> cacheBefore = CopyCache(&tables->cache);
    DeviceResult resultBefore = connection->lastResult;
    uint32_t callsBefore = fuzzDevice.calls;
    uint32_t opensBefore = fuzzDevice.opens;
    uint16_t command = static_cast<uint16_t>(buffer[0] | buffer[1] << 8);

    std::unique_ptr<PipeReply> reply(new PipeReply);
    memset(reply.get(), 0xEE, sizeof(PipeReply));
    ConnectionStep step = HandlePipeRequest(tables, connection, buffer, reply.get());

    FUZZ_CHECK(fuzzDevice.openPorts == 0);
    FUZZ_CHECK(connection->dataLength <= PipeDataSize);
    std::vector<HoldCopy> holdsAfter = CopyHolds(&tables->holds);
    std::vector<CacheCopy> cacheAfter = CopyCache(&tables->cache);
    bool works = connection->hasSavedRequest && IsKnownCommand(command);
    const PipeRequest& saved = connection->savedRequest;
    const HoldCopy* held = works ? HoldOfPort(holdsBefore, saved) : nullptr;
    bool heldByOther = held && !IsMine(*held, saved);

    if (works && IsRefusedPrinter(command, saved)) {
        // A printer name that is no local queue: refused before any hold or device work.
        FUZZ_CHECK(step == ConnectionReply);
        FUZZ_CHECK(reply->code == ReplyFailed && AllZero(reply->data, PipeDataSize));
        FUZZ_CHECK(fuzzDevice.calls == callsBefore);
        FUZZ_CHECK(holdsAfter == holdsBefore);
        FUZZ_CHECK(cacheAfter == cacheBefore);
        return;
    }
    if (works && IsRefusedPort(command, saved)) {
        FUZZ_CHECK(step == ConnectionReply);
        FUZZ_CHECK(reply->code == (command == ReservePort ? ReplyRefused : ReplyFailed));
        FUZZ_CHECK(fuzzDevice.calls == callsBefore);
        FUZZ_CHECK(holdsAfter == holdsBefore);
        FUZZ_CHECK(cacheAfter == cacheBefore);
        return;
    }
    if (!works) {
        FUZZ_CHECK(fuzzDevice.calls == callsBefore);
        FUZZ_CHECK(connection->lastResult == resultBefore);
    }
    if (!works || (command != ReservePort && command != ReleasePort))
        FUZZ_CHECK(holdsAfter == holdsBefore);
    if (!works || command != QueryStatus)
        FUZZ_CHECK(cacheAfter == cacheBefore);

    if (step == ConnectionEnd) {
        // Only a QueryStatus that finds no status of its port ends the connection.
        FUZZ_CHECK(works && command == QueryStatus);
        FUZZ_CHECK(cacheAfter.size() == cacheBefore.size());
        EndConnection(tables, client);
        StartConnection(client, 0);
        return;
    }
    FUZZ_CHECK(step == ConnectionReply);
    bool fromCache = works && command == QueryStatus;
    CheckReply(*reply, fromCache ? connection->statusLength : connection->dataLength);
    if (!works)
        return;

    switch (command) {
    case QueryStatus:
        if (heldByOther && held->reservation)
            FUZZ_CHECK(reply->code == ReplyBusy);
        if (heldByOther)
            FUZZ_CHECK(fuzzDevice.calls == callsBefore);
        break;
    case ReservePort:
        if (!held) {
            FUZZ_CHECK(reply->code == ReplyGranted);
            FUZZ_CHECK(holdsAfter.size() == holdsBefore.size() + 1);
            FUZZ_CHECK(memcmp(holdsAfter.back().request.data(), &saved, PipeRequestSize) == 0);
        } else {
            FUZZ_CHECK(reply->code == ReplyRefused);
            FUZZ_CHECK(holdsAfter == holdsBefore);
        }
        break;
    case ReleasePort:
        if (held && !heldByOther && (held->reservation || held->owner == connection->serial)) {
            FUZZ_CHECK(reply->code == ReplyGranted);
            FUZZ_CHECK(holdsAfter.size() + 1 == holdsBefore.size());
            FUZZ_CHECK(!HoldOfPort(holdsAfter, saved));
        } else if (held && !heldByOther) {
            // Another connection's hold of this requester stays; the answer does not change.
            FUZZ_CHECK(reply->code == ReplyGranted);
            FUZZ_CHECK(holdsAfter == holdsBefore);
        } else {
            FUZZ_CHECK(reply->code == ReplyRefused);
            FUZZ_CHECK(holdsAfter == holdsBefore);
        }
        break;
    case ReadDataShort:
    case ReadDataFull:
        if (heldByOther) {
            FUZZ_CHECK(reply->code == ReplyBusy);
            FUZZ_CHECK(fuzzDevice.calls == callsBefore);
        } else if (fuzzDevice.opens != opensBefore && reply->code == ReplyData) {
            // (A failed open leaves the count of the previous command.)
            CheckGathered(*reply, connection->dataLength, command);
        }
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input{data, size, 0};
    ResetFuzzDevice(&input);
    PipeTables tables;
    InitPipeTables(&tables);
    Client clients[2];
    StartConnection(&clients[0], 0);
    StartConnection(&clients[1], 0);
    // The read buffer is exactly 4096 bytes, so a read past it is caught.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[RequestReadBufferSize]);

    for (int step = 0; step < MaxSteps && InputLeft(&input); step++) {
        uint8_t op = TakeByte(&input);
        Client* client = &clients[op & 1];
        StepKind kind = static_cast<StepKind>((op >> 1) % StepKinds);
        if (kind == StepEnd) {
            EndConnection(&tables, client);
            StartConnection(client, TakeByte(&input));
            continue;
        }
        memset(buffer.get(), 0, RequestReadBufferSize);
        ReadRequest(&input, kind, buffer.get());
        RunStep(&tables, client, buffer.get());
    }

    EndConnection(&tables, &clients[0]);
    EndConnection(&tables, &clients[1]);
    FreePipeTables(&tables);
    return 0;
}
