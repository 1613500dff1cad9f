// The status pipe of the real service: KR905HOST runs under the service control
// manager and serves simulated printers of the bench. The service trusts the
// requester a client claims ("TrustClaimedRequester"), so that clients of one
// user can stand for several requesters.
//   service_pipe_test <KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll> <kr905pipe.exe>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_client.h"
#include "lan_fixture.h"
#include "service_fixture.h"
#include "test_support.h"
#include "win32_test.h"

namespace {

std::string pipeTool;
bool ready = false;

// Printers of the bench: two USB printers of one model and a network printer.
const char kUsbA[] = "USB001";
const char kUsbB[] = "USB002";
const char kLan[] = "KR905_SVC_LAN1:";
const char kPrinterA[] = "KR905 LP service A";
const char kPrinterB[] = "KR905 LP service B";
const char kPrinterLan[] = "KR905 NX service";
const char kDriver[] = "KR905 LP Driver (bench)";
const char kLanDriver[] = "KR905 NX Driver (bench)";
// A printer of another family on a port of the bench.
const char kPrinterOther[] = "Other label printer";
const char kOtherDriver[] = "Other Label Driver";
// At most this many connections are served at a time, and a client that sends no
// first request within 10 s loses its connection.
const int kServedLimit = 99;  // of the pipe's 100 instances, one always listens

const uint16_t kUnknownCommand = 99;

Request Ask(uint16_t command, const char* requester, const char* printer, const char* port,
            uint16_t parameter = 0)
{
    return Request{command, parameter, requester, printer, port};
}

std::vector<BenchLogEntry> Log(const char* port, bool clear = true)
{
    std::vector<BenchLogEntry> entries;
    std::string error;
    ok(BenchLogRaw(port, clear, &entries, &error), "%s: log: %s", port, error.c_str());
    return entries;
}

void ClearLog(const char* port)
{
    std::string error;
    ok(BenchLog(port, true, nullptr, &error), "%s: clearing the log: %s", port, error.c_str());
}

int CountKind(const std::vector<BenchLogEntry>& entries, const char* kind)
{
    int count = 0;
    for (const BenchLogEntry& entry : entries)
        count += entry.kind == kind;
    return count;
}

void Now(const char* port, const char* step)
{
    std::string error;
    ok(BenchNow(port, step, &error), "%s: \"%s\": %s", port, step, error.c_str());
}

// A connection that holds the port temporarily: its saved request is not a
// reservation (an unknown command), so the short ReservePort after it leaves a
// temporary hold, which lasts until the connection ends.
HANDLE HoldTemporarily(const char* requester, const char* printer, const char* port)
{
    HANDLE pipe = OpenStatusPipeWaiting(5000);
    PipeReply reply = {};
    bool saved = pipe != INVALID_HANDLE_VALUE &&
                 Exchange(pipe, Ask(kUnknownCommand, requester, printer, port), true, &reply);
    ok(saved && reply.code == ReplyFailed, "%s: saving the request: %d", requester, saved ? reply.code : 99);
    bool held = saved && Exchange(pipe, Ask(ReservePort, "", "", ""), false, &reply);
    ok(held && reply.code == ReplyGranted, "%s: temporary hold: %d", requester, held ? reply.code : 99);
    return pipe;
}

// Queries until the reply has `code` (a connection's end is seen by the service
// a moment after the client closes its end).
bool QueryUntil(const Request& request, int32_t code, PipeReply* reply)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        if (ExchangeOnce(request, reply) && reply->code == code)
            return true;
        Sleep(30);
    }
    return false;
}

// ---- set-up ------------------------------------------------------------------

void SetUp(const char* hostProgram, const char* benchProgram, const char* lanLibrary)
{
    std::string error;
    ok(InstallIntoSystemDirectory(lanLibrary, "wrxnwif_nus.dll"), "the LAN library is not installed");
    bool started = BenchStart(benchProgram, &error);
    ok(started, "bench: %s", error.c_str());
    if (!started)
        return;
    bool all = true;
    for (const char* port : {kUsbA, kUsbB}) {
        bool added = BenchAddUsb(port, "KR905 LP", nullptr, nullptr, &error);
        ok(added, "%s: %s", port, error.c_str());
        all = all && added;
    }
    bool lan = BenchAddLan(kLan, "KR905 NX", false, &error);
    ok(lan, "%s: %s", kLan, error.c_str());
    const char* spooler[][3] = {{kPrinterA, kUsbA, kDriver},
                                {kPrinterB, kUsbB, kDriver},
                                {kPrinterLan, kLan, kLanDriver},
                                {kPrinterOther, kUsbB, kOtherDriver}};
    for (const auto& printer : spooler) {
        bool added = BenchSpoolerAdd(printer[0], printer[1], printer[2], 0, &error);
        ok(added, "%s: %s", printer[0], error.c_str());
        all = all && added;
    }
    bool registered = RegisterStatusService(hostProgram) && SetTrustClaimedRequester(true);
    ok(registered, "service not registered: error %lu", GetLastError());
    bool running = registered && StartStatusService();
    ok(running, "the service does not run: error %lu", GetLastError());
    ready = all && lan && running;
}

void TearDown()
{
    ok(StopStatusService(), "the service did not stop");
    ok(DeleteStatusService(), "the service registration stays: error %lu", GetLastError());
    std::string error;
    ok(BenchStop(&error), "bench stop: %s", error.c_str());
}

// ---- tests -------------------------------------------------------------------

struct Poller {
    const char* requester;
    int rounds;
    int replies;
    int data;
    bool ended;
};

DWORD WINAPI PollPort(void* parameter)
{
    Poller* poller = static_cast<Poller*>(parameter);
    HANDLE pipe = OpenStatusPipeWaiting(5000);
    for (int round = 0; round < poller->rounds && pipe != INVALID_HANDLE_VALUE; round++) {
        PipeReply reply = {};
        // A full request first, then short requests, as a monitor does.
        if (!Exchange(pipe, Ask(QueryStatus, poller->requester, kPrinterA, kUsbA), round == 0, &reply)) {
            poller->ended = true;
            break;
        }
        poller->replies++;
        poller->data += reply.code == ReplyData && reply.data[0] == 'K' && reply.data[1] == 'S';
        Sleep(20);
    }
    if (pipe != INVALID_HANDLE_VALUE)
        CloseHandle(pipe);
    return 0;
}

void test_two_requesters_share_one_device_read()
{
    const DWORD delay = 300;
    PipeReply reply = {};
    ok(ExchangeOnce(Ask(QueryStatus, "PC1\\alice", kPrinterA, kUsbA), &reply) && reply.code == ReplyData,
       "first status of %s: %d", kUsbA, reply.code);
    Now(kUsbA, "reply delay 300ms");
    ClearLog(kUsbA);

    Poller pollers[2] = {{"PC1\\alice", 8, 0, 0, false}, {"PC2\\bob", 8, 0, 0, false}};
    HANDLE threads[2];
    for (int i = 0; i < 2; i++)
        threads[i] = CreateThread(nullptr, 0, PollPort, &pollers[i], 0, nullptr);
    WaitForMultipleObjects(2, threads, TRUE, 60000);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    Now(kUsbA, "reply normal");

    for (const Poller& poller : pollers)
        ok(poller.replies == poller.rounds && poller.data == poller.rounds && !poller.ended,
           "%s: %d replies, %d with status, ended %d", poller.requester, poller.replies, poller.data,
           poller.ended);

    // A read keeps the device busy from its status request until its reply is
    // complete (the read's time plus the delay); nothing else may start before.
    std::vector<BenchLogEntry> entries = Log(kUsbA);
    ULONGLONG busyUntil = 0;
    const ULONGLONG slack = 25;  // clock granularity
    for (const BenchLogEntry& entry : entries) {
        if (entry.kind == "device-id" || entry.kind == "status-request")
            ok(entry.timeMs + slack >= busyUntil, "%s at %llu while a read is busy until %llu",
               entry.kind.c_str(), entry.timeMs, busyUntil);
        if (entry.kind == "read")
            busyUntil = entry.timeMs + delay;
    }
    int reads = CountKind(entries, "status-request");
    trace("%d device reads for %d queries\n", reads, pollers[0].rounds + pollers[1].rounds);
    ok(reads >= 2 && reads < pollers[0].rounds + pollers[1].rounds,
       "%d device reads for %d queries: the cache never answered", reads, pollers[0].rounds + pollers[1].rounds);
    ok(CountKind(entries, "read") == reads, "%d reads for %d status requests", CountKind(entries, "read"), reads);
}

void test_query_on_a_held_port_without_status_ends_the_connection()
{
    // Nobody has read USB002 yet: its cache entry does not exist.
    ClearLog(kUsbB);
    HANDLE holder = HoldTemporarily("PC1\\holder", kPrinterB, kUsbB);

    PipeReply reply = {};
    ok(!ExchangeOnce(Ask(QueryStatus, "PC2\\bob", kPrinterB, kUsbB), &reply),
       "a query on a held port without status got reply %d", reply.code);
    // The command-line client sees the end of its connection.
    ProgramRun tool = RunProgram(pipeTool, {"--printer", kPrinterB, "--port", kUsbB, "--requester", "PC2\\bob",
                                            "query"},
                                 20000);
    ok(tool.exitCode == 1 && Contains(tool.err, "ended the connection"), "kr905pipe: exit %lu, %s%s",
       tool.exitCode, tool.out.c_str(), tool.err.c_str());
    ok(Log(kUsbB).empty(), "the device was touched while another requester held it");

    // The holder's connection ends, and with it the temporary hold: a new
    // connection with a full request reads the printer.
    CloseHandle(holder);
    ok(QueryUntil(Ask(QueryStatus, "PC2\\bob", kPrinterB, kUsbB), ReplyData, &reply),
       "after the hold: reply %d", reply.code);
    ok(CountKind(Log(kUsbB), "status-request") >= 1, "the printer was not read after the hold ended");
}

void test_reservations_and_releases()
{
    PipeReply reply = {};
    ok(QueryUntil(Ask(QueryStatus, "PC3\\carol", kPrinterA, kUsbA), ReplyData, &reply), "first status: %d",
       reply.code);

    // A full ReservePort request with parameter 0 makes a reservation.
    HANDLE alice = OpenStatusPipeWaiting(5000);
    ok(Exchange(alice, Ask(ReservePort, "PC1\\alice", kPrinterA, kUsbA), true, &reply) &&
           reply.code == ReplyGranted,
       "reserve: %d", reply.code);
    ok(Exchange(alice, Ask(ReservePort, "", "", ""), false, &reply) && reply.code == ReplyRefused,
       "reserve again: %d", reply.code);

    ClearLog(kUsbA);
    ok(ExchangeOnce(Ask(QueryStatus, "PC2\\bob", kPrinterA, kUsbA), &reply) && reply.code == ReplyBusy,
       "query while reserved: %d", reply.code);
    // The reservation outlives its connection.
    CloseHandle(alice);
    Sleep(100);
    ok(ExchangeOnce(Ask(QueryStatus, "PC3\\carol", kPrinterA, kUsbA), &reply) && reply.code == ReplyBusy,
       "query after the reserving connection ended: %d", reply.code);
    ok(Log(kUsbA).empty(), "the device was read while reserved");

    // Only the requester who made a reservation releases it, from any connection.
    ok(ExchangeOnce(Ask(ReleasePort, "PC2\\bob", kPrinterA, kUsbA), &reply) && reply.code == ReplyRefused,
       "release by another requester: %d", reply.code);
    ok(ExchangeOnce(Ask(QueryStatus, "PC3\\carol", kPrinterA, kUsbA), &reply) && reply.code == ReplyBusy,
       "query after another requester's release: %d", reply.code);
    ok(ExchangeOnce(Ask(ReleasePort, "PC1\\alice", kPrinterA, kUsbA), &reply) && reply.code == ReplyGranted,
       "release by the requester who reserved: %d", reply.code);

    // The cache keeps -1 until somebody may read again: under a temporary hold of
    // another requester the query is answered from the cache, busy.
    HANDLE dave = HoldTemporarily("PC4\\dave", kPrinterA, kUsbA);
    ok(ExchangeOnce(Ask(QueryStatus, "PC3\\carol", kPrinterA, kUsbA), &reply) && reply.code == ReplyBusy,
       "query from the cache after the release: %d", reply.code);
    // A temporary hold is released only by its own requester.
    ok(ExchangeOnce(Ask(ReleasePort, "PC2\\bob", kPrinterA, kUsbA), &reply) && reply.code == ReplyRefused,
       "release of another's temporary hold: %d", reply.code);
    ok(Log(kUsbA).empty(), "the device was read under the temporary hold");
    CloseHandle(dave);

    ok(QueryUntil(Ask(QueryStatus, "PC3\\carol", kPrinterA, kUsbA), ReplyData, &reply),
       "a new read replaces the busy value: %d", reply.code);
    ok(ExchangeOnce(Ask(ReleasePort, "PC5\\erin", kPrinterA, kUsbA), &reply) && reply.code == ReplyRefused,
       "release without a hold: %d", reply.code);
}

void test_ports_that_cannot_be_opened()
{
    // A network printer is read through the LAN library, every time anew (its
    // reply counts a sequence). The service opens a LAN port without touching
    // the network (the channels open on first use), so an open that fails, which
    // would leave the cache as it is, cannot be brought about from the bench.
    PipeReply before = {}, after = {};
    ok(ExchangeOnce(Ask(QueryStatus, "PC1\\alice", kPrinterLan, kLan), &before) && before.code == ReplyData &&
           before.data[0] == 'K' && before.data[1] == 'S',
       "%s: %d %s", kLan, before.code, exchangeFailure.c_str());
    Sleep(100);
    ok(ExchangeOnce(Ask(QueryStatus, "PC2\\bob", kPrinterLan, kLan), &after) && after.code == ReplyData &&
           after.data[22] != before.data[22],
       "%s again: reply %d, sequence %u after %u", kLan, after.code, after.data[22], before.data[22]);

    // A USB port that cannot be opened stores the failed result.
    std::string error;
    ok(BenchUnplug(kUsbA, &error), "unplug: %s", error.c_str());
    ok(ExchangeOnce(Ask(QueryStatus, "PC1\\alice", kPrinterA, kUsbA), &after) && after.code == ReplyFailed &&
           AllZero(after.data, PipeDataSize),
       "unplugged %s: reply %d, data %s", kUsbA, after.code, Hex(after.data, 16).c_str());
    ok(ExchangeOnce(Ask(QueryStatus, "PC2\\bob", kPrinterA, kUsbA), &after) && after.code == ReplyFailed,
       "unplugged %s, second requester: reply %d", kUsbA, after.code);
    ok(BenchReplug(kUsbA, &error), "replug: %s", error.c_str());
    ok(ExchangeOnce(Ask(QueryStatus, "PC1\\alice", kPrinterA, kUsbA), &after) && after.code == ReplyData,
       "replugged %s: reply %d", kUsbA, after.code);
}

void test_holds_and_status_only_for_ports_of_this_computers_printers()
{
    // Each printer's own port is accepted; a made-up port, another printer's
    // port, a printer of another family or no printer at all is not: no hold, no
    // status kept, no device touched.
    const struct {
        const char* printer;
        const char* port;
        bool accepted;
    } cases[] = {
        {kPrinterA, kUsbA, true},
        {kPrinterLan, kLan, true},
        {kPrinterA, "KR905_MADE_UP1:", false},
        {kPrinterA, kUsbB, false},
        {kPrinterOther, kUsbB, false},
        {"KR905 LP nowhere", kUsbA, false},
    };
    for (const auto& c : cases) {
        ClearLog(kUsbA);
        ClearLog(kUsbB);
        PipeReply reply = {};
        HANDLE pipe = OpenStatusPipeWaiting(5000);
        ok(pipe != INVALID_HANDLE_VALUE &&
               Exchange(pipe, Ask(ReservePort, "PC1\\alice", c.printer, c.port), true, &reply) &&
               reply.code == (c.accepted ? ReplyGranted : ReplyRefused),
           "%s on %s: reserve: %d", c.printer, c.port, reply.code);
        ok(pipe != INVALID_HANDLE_VALUE && Exchange(pipe, Ask(ReleasePort, "", "", ""), false, &reply) &&
               reply.code == (c.accepted ? ReplyGranted : ReplyRefused),
           "%s on %s: release: %d", c.printer, c.port, reply.code);
        if (pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
        if (c.accepted)
            continue;
        ok(ExchangeOnce(Ask(QueryStatus, "PC2\\bob", c.printer, c.port), &reply) && reply.code == ReplyFailed &&
               AllZero(reply.data, PipeDataSize),
           "%s on %s: status: %d %s", c.printer, c.port, reply.code, exchangeFailure.c_str());
        ok(ExchangeOnce(Ask(ReadDataShort, "PC2\\bob", c.printer, c.port), &reply) && reply.code == ReplyFailed,
           "%s on %s: data query: %d", c.printer, c.port, reply.code);
        ok(Log(kUsbA).empty() && Log(kUsbB).empty(), "%s on %s: a printer was touched", c.printer, c.port);
    }

    // Reservations under ever new port names fill no table: each is refused at
    // once, and the printers' own ports are served as before.
    HANDLE pipe = OpenStatusPipeWaiting(5000);
    int granted = 0, answered = 0;
    for (int i = 0; i < 300 && pipe != INVALID_HANDLE_VALUE; i++) {
        std::string port = "KR905_FRESH" + std::to_string(i) + ":";
        PipeReply reply = {};
        if (!Exchange(pipe, Ask(ReservePort, "PC6\\frank", kPrinterA, port.c_str()), true, &reply))
            break;
        answered++;
        granted += reply.code == ReplyGranted;
    }
    ok(answered == 300 && granted == 0, "%d of %d reservations of made-up ports granted", granted, answered);
    if (pipe != INVALID_HANDLE_VALUE)
        CloseHandle(pipe);
    PipeReply reply = {};
    ok(QueryUntil(Ask(QueryStatus, "PC1\\alice", kPrinterA, kUsbA), ReplyData, &reply), "%s afterwards: %d", kUsbA,
       reply.code);
}

// The bytes of one gathered frame: DAT:, 72, record, big-endian length, the
// simulated payload (record + i), and the zero byte after it.
std::vector<uint8_t> GatheredFrame(uint8_t record, uint16_t payload)
{
    std::vector<uint8_t> bytes = {'D', 'A', 'T', ':', 0x72, record, static_cast<uint8_t>(payload >> 8),
                                  static_cast<uint8_t>(payload)};
    for (uint16_t i = 0; i < payload; i++)
        bytes.push_back(static_cast<uint8_t>(record + i));
    bytes.push_back(0);
    return bytes;
}

#define ExpectGathered(...) ExpectGathered_(__FILE__, __LINE__, __VA_ARGS__)
void ExpectGathered_(const char* file, int line, const char* what, const PipeReply& reply, const std::vector<uint8_t>& expected)
{
    ok_(file, line)(reply.code == ReplyData, "%s: reply %d", what, reply.code);
    ok_(file, line)(memcmp(reply.data, expected.data(), expected.size()) == 0 &&
           AllZero(reply.data + expected.size(), PipeDataSize - expected.size()),
       "%s: data %s", what, Hex(reply.data, expected.size() + 4).c_str());
}

struct Gathering {
    Request request;
    PipeReply reply;
    bool answered;
};

DWORD WINAPI Gather(void* parameter)
{
    Gathering* gathering = static_cast<Gathering*>(parameter);
    gathering->answered = ExchangeOnce(gathering->request, &gathering->reply);
    return 0;
}

void test_data_queries_gather_frames()
{
    std::string error;
    PipeReply reply = {};
    // Two frames of 3 and 5 payload bytes: the payload size changes between the
    // first frame (due after 1 s) and the second (due a second after that).
    ok(BenchScenario(kUsbA, "frame delay 1s; frame payload 3; wait 1700ms; frame payload 5", &error),
       "scenario: %s", error.c_str());
    ok(ExchangeOnce(Ask(ReadDataShort, "PC1\\alice", kPrinterA, kUsbA), &reply), "read-short: no reply");
    std::vector<uint8_t> expected = GatheredFrame(0x12, 3);
    std::vector<uint8_t> second = GatheredFrame(0x06, 5);
    expected.insert(expected.end(), second.begin(), second.end());
    ok(expected.size() == 26 && expected[11] == 0 && expected[25] == 0, "the expected gathering is wrong");
    ExpectGathered("read-short", reply, expected);

    Now(kUsbA, "frame normal");
    Now(kUsbA, "frame delay 50ms");
    ok(ExchangeOnce(Ask(ReadDataFull, "PC1\\alice", kPrinterA, kUsbA), &reply), "read-full: no reply");
    expected.clear();
    for (uint8_t record : {0x04, 0x12, 0x06, 0x47, 0x48, 0x1B, 0x1D, 0x01, 0x09}) {
        std::vector<uint8_t> frame = GatheredFrame(record, 8);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    ExpectGathered("read-full", reply, expected);

    // The printer goes away after the first frame: the read fails and the reply
    // carries nothing of what was gathered.
    Now(kUsbA, "frame normal");
    Now(kUsbA, "frame delay 600ms");
    ClearLog(kUsbA);
    Gathering gathering = {Ask(ReadDataShort, "PC1\\alice", kPrinterA, kUsbA), {}, false};
    HANDLE thread = CreateThread(nullptr, 0, Gather, &gathering, 0, nullptr);
    bool firstFrame = false;
    for (int i = 0; i < 100 && !firstFrame; i++) {
        Sleep(20);
        int dataQueries = CountKind(Log(kUsbA, false), "data-query");
        firstFrame = dataQueries >= 2;  // the second query follows the first frame
    }
    ok(firstFrame, "the second data query was not sent");
    ok(BenchUnplug(kUsbA, &error), "unplug: %s", error.c_str());
    WaitForSingleObject(thread, 30000);
    CloseHandle(thread);
    ok(gathering.answered && gathering.reply.code == ReplyFailed && AllZero(gathering.reply.data, PipeDataSize),
       "failed read: answered %d, reply %d, data %s", gathering.answered, gathering.reply.code,
       Hex(gathering.reply.data, 16).c_str());
    ok(BenchReplug(kUsbA, &error), "replug: %s", error.c_str());
    Now(kUsbA, "frame normal");

    // The command-line client lists the frames of a gathering.
    ProgramRun tool = RunProgram(pipeTool, {"--printer", kPrinterA, "--port", kUsbA, "read-short"}, 30000);
    ok(tool.exitCode == 0 && Contains(tool.out, "reply 2 ReplyData") && Contains(tool.out, "frame 12, 8 bytes") &&
           Contains(tool.out, "frame 06, 8 bytes"),
       "kr905pipe read-short: exit %lu\n%s%s", tool.exitCode, tool.out.c_str(), tool.err.c_str());
}

void test_control_commands_reach_the_printer()
{
    const struct {
        uint16_t command;
        uint16_t parameter;
        std::vector<uint8_t> block;
    } cases[] = {
        {11, 0, {0x06, 0x01, 0, 0, 0, 0, 0, 0}},
        {10, 0, {0x06, 0x02, 0, 0, 0, 0, 0, 0}},
        {12, 0, {0x06, 0x00, 0x00, 0, 0, 0, 0, 0}},
        {12, 4, {0x06, 0x00, 0x04, 0, 0, 0, 0, 0}},
        {12, 0x0105, {0x06, 0x00, 0x05, 0, 0, 0, 0, 0}},  // only the low byte
        {ResetPort, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ClearLog(kUsbA);
        PipeReply reply = {};
        bool answered = ExchangeOnce(Ask(c.command, "PC1\\alice", kPrinterA, kUsbA, c.parameter), &reply);
        ok(answered && reply.code != ReplyFailed && reply.code != ReplyBusy, "command %u/%u: reply %d", c.command,
           c.parameter, reply.code);
        bool sent = false;
        for (const BenchLogEntry& entry : Log(kUsbA))
            sent = sent || ((entry.kind == "control" || entry.kind == "vendor") && entry.bytes == c.block);
        ok(sent, "command %u/%u: the block %s did not reach the printer", c.command, c.parameter,
           Hex(c.block.data(), c.block.size()).c_str());
    }
    // Through the command-line client.
    ClearLog(kUsbA);
    ProgramRun tool = RunProgram(pipeTool, {"--printer", kPrinterA, "--port", kUsbA, "control:12:4"}, 20000);
    bool sent = false;
    for (const BenchLogEntry& entry : Log(kUsbA))
        sent = sent || entry.bytes == std::vector<uint8_t>{0x06, 0x00, 0x04, 0, 0, 0, 0, 0};
    ok(tool.exitCode == 0 && sent, "kr905pipe control:12:4: exit %lu, sent %d\n%s", tool.exitCode, sent,
       tool.err.c_str());
}

void test_commands_need_the_right_to_use_the_printer()
{
    // A reset, control or vendor command goes to a printer only on that printer's
    // own port, and only for a printer of this family that the client may use.
    const struct {
        const char* printer;
        const char* port;
        bool reaches;
    } cases[] = {
        {kPrinterA, kUsbA, true},
        {kPrinterA, kUsbB, false},           // printer B's port
        {kPrinterOther, kUsbB, false},       // a printer of another family on it
        {"KR905 LP nowhere", kLan, false},   // no such printer
        {kPrinterA, kLan, false},            // the network printer's port
    };
    const struct {
        uint16_t command;
        uint16_t parameter;
    } commands[] = {{ResetPort, 0}, {10, 0}, {11, 0}, {12, 0}, {12, 4}, {13, 0}};
    for (const auto& c : cases) {
        for (const auto& command : commands) {
            ClearLog(kUsbA);
            ClearLog(kUsbB);
            ClearLog(kLan);
            PipeReply reply = {};
            bool answered =
                ExchangeOnce(Ask(command.command, "PC1\\alice", c.printer, c.port, command.parameter), &reply);
            int blocks = 0;
            for (const char* port : {kUsbA, kUsbB, kLan})
                for (const BenchLogEntry& entry : Log(port))
                    blocks += entry.kind == "control" || entry.kind == "vendor" || entry.kind == "cancel" ||
                              entry.kind == "write";
            if (c.reaches)
                ok(answered && reply.code != ReplyFailed && blocks > 0, "%s on %s, command %u/%u: reply %d, %d blocks",
                   c.printer, c.port, command.command, command.parameter, reply.code, blocks);
            else
                ok(answered && reply.code == ReplyFailed && AllZero(reply.data, PipeDataSize) && blocks == 0,
                   "%s on %s, command %u/%u: reply %d, %d blocks reached a printer", c.printer, c.port,
                   command.command, command.parameter, reply.code, blocks);
        }
    }

    // A client that allows the service only to identify it, not to act as it (so
    // the monitor opens the pipe), may still send commands to a printer it may use.
    ClearLog(kUsbA);
    HANDLE pipe = CreateFileA(KR905_PIPE_LOCAL_NAME, kClientAccess, 0, nullptr, OPEN_EXISTING,
                              SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    PipeReply reply = {};
    bool answered =
        pipe != INVALID_HANDLE_VALUE && Exchange(pipe, Ask(11, "PC1\\alice", kPrinterA, kUsbA), true, &reply);
    int blocks = 0;
    for (const BenchLogEntry& entry : Log(kUsbA))
        blocks += entry.kind == "control" || entry.kind == "vendor";
    ok(answered && reply.code != ReplyFailed && blocks == 1, "identification only: reply %d, %d blocks", reply.code,
       blocks);
    if (pipe != INVALID_HANDLE_VALUE)
        CloseHandle(pipe);
}

void test_requests_without_work_answer_failed()
{
    // A first request that is short has no printer, port or requester to work on;
    // an unknown command does nothing. Either answers ReplyFailed with zeros.
    const struct {
        uint16_t command;
        bool full;
    } cases[] = {
        {QueryStatus, false}, {ReservePort, false}, {ReadDataShort, false}, {12, false},
        {kUnknownCommand, true}, {4, true}, {7, true},
    };
    ClearLog(kUsbA);
    for (const auto& c : cases) {
        HANDLE pipe = OpenStatusPipeWaiting(5000);
        PipeReply reply = {};
        bool answered = pipe != INVALID_HANDLE_VALUE &&
                        Exchange(pipe, Ask(c.command, "PC1\\alice", kPrinterA, kUsbA), c.full, &reply);
        ok(answered && reply.code == ReplyFailed && AllZero(reply.data, PipeDataSize),
           "command %u (%s): answered %d, reply %d", c.command, c.full ? "full" : "short", answered, reply.code);
        if (pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
    }
    ok(Log(kUsbA).empty(), "requests without work touched the device");
    // Nor was a hold left behind.
    PipeReply reply = {};
    HANDLE pipe = OpenStatusPipeWaiting(5000);
    ok(Exchange(pipe, Ask(ReservePort, "PC9\\zed", kPrinterA, kUsbA), true, &reply) && reply.code == ReplyGranted,
       "reserve after the requests: %d", reply.code);
    ok(Exchange(pipe, Ask(ReleasePort, "", "", ""), false, &reply) && reply.code == ReplyGranted, "release: %d",
       reply.code);
    CloseHandle(pipe);
}

// Waits until the service runs no more than `threads` threads.
DWORD SettledThreads(DWORD processId, DWORD threads)
{
    DWORD now = CountProcessThreads(processId);
    for (int i = 0; i < 100 && now > threads; i++) {
        Sleep(30);
        now = CountProcessThreads(processId);
    }
    return now;
}

void test_instance_limit_and_clients_that_leave_at_once()
{
    SERVICE_STATUS_PROCESS status = {};
    ok(QueryStatusService(&status), "no service status");
    DWORD baseline = SettledThreads(status.dwProcessId, 0xFFFF);

    // Clients that connect and close at once, and clients that send half a request.
    for (int i = 0; i < 200; i++) {
        HANDLE pipe = OpenStatusPipeWaiting(3000);
        ok(pipe != INVALID_HANDLE_VALUE, "client %d cannot open the pipe: error %lu", i, GetLastError());
        if (pipe == INVALID_HANDLE_VALUE)
            break;
        if (i % 2) {
            DWORD written = 0;
            WriteFile(pipe, "\x00\x00", 2, &written, nullptr);
        }
        CloseHandle(pipe);
    }
    DWORD after = SettledThreads(status.dwProcessId, baseline);
    ok(after <= baseline, "the service runs %lu threads, %lu before the clients", after, baseline);

    // 100 clients of this computer at once (its users' monitors): every one opens
    // the pipe (an instance always listens), the first kServedLimit are served, the
    // last is refused at once (its connection ends before any reply).
    std::vector<HANDLE> clients;
    for (int i = 0; i < 100; i++) {
        HANDLE pipe = OpenStatusPipeWaiting(3000);
        ok(pipe != INVALID_HANDLE_VALUE, "client %d of 100 cannot open the pipe: error %lu", i, GetLastError());
        if (pipe == INVALID_HANDLE_VALUE)
            break;
        clients.push_back(pipe);
    }
    int served = 0;
    PipeReply reply = {};
    for (size_t i = 0; i < clients.size(); i++) {
        bool answered = Exchange(clients[i], Ask(QueryStatus, "PC1\\alice", kPrinterA, kUsbA), true, &reply) &&
                        reply.code == ReplyData;
        served += answered;
        if (i < static_cast<size_t>(kServedLimit))
            ok(answered, "client %u of 100: not served", static_cast<unsigned>(i + 1));
    }
    ok(served == kServedLimit, "%d of 100 clients of this computer served", served);
    // One leaves: the next client of this computer is served.
    CloseHandle(clients.front());
    clients.erase(clients.begin());
    bool extraServed = false;
    for (int attempt = 0; attempt < 50 && !extraServed; attempt++) {
        extraServed = ExchangeOnce(Ask(QueryStatus, "PC1\\alice", kPrinterA, kUsbA), &reply) && reply.code == ReplyData;
        if (!extraServed)
            Sleep(50);
    }
    ok(extraServed, "no client served after one left: %s", exchangeFailure.c_str());
    for (HANDLE pipe : clients)
        CloseHandle(pipe);
    after = SettledThreads(status.dwProcessId, baseline);
    ok(after <= baseline, "the service runs %lu threads after 100 clients, %lu before", after, baseline);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ExpectArguments(argc, argv, "<KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll> <kr905pipe.exe>"))
        return 2;
    pipeTool = argv[4];
    SetUp(argv[1], argv[2], argv[3]);
    if (ready) {
        RUN_TEST(test_two_requesters_share_one_device_read);
        RUN_TEST(test_query_on_a_held_port_without_status_ends_the_connection);
        RUN_TEST(test_reservations_and_releases);
        RUN_TEST(test_holds_and_status_only_for_ports_of_this_computers_printers);
        RUN_TEST(test_ports_that_cannot_be_opened);
        RUN_TEST(test_data_queries_gather_frames);
        RUN_TEST(test_control_commands_reach_the_printer);
        RUN_TEST(test_commands_need_the_right_to_use_the_printer);
        RUN_TEST(test_requests_without_work_answer_failed);
        RUN_TEST(test_instance_limit_and_clients_that_leave_at_once);
    }
    TearDown();
    return win32_test_finish();
}
