// Printers that misbehave behind the real service: unplugged in the middle of a
// status read or a data query and plugged in again, replies that are empty, too
// long or nonsense, printers that fail or never answer. The service answers each
// with the right code within its bounded waits, keeps serving the other printers
// meanwhile and serves the printer again once it behaves.
//   device_faults_test <KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll>
#include <windows.h>

#include <cstring>

#include "fault_fixture.h"
#include "win32_test.h"

namespace {

// The longest a device operation may keep a client waiting: the USB waits are
// bounded at 5 s and the LAN channel time-outs at 2 s; the slack covers a busy
// machine under Wine.
const DWORD kUsbBound = 5000;
const DWORD kLanBound = 2000;
const DWORD kSlack = 3000;

const char kNormal[] = "reply normal; frame normal; kind auto; lock 0; dsc 0; doc clear";

struct Printer {
    const char* name;
    const char* port;
    DWORD bound;
};
const Printer kUsbPrinter = {kPrinterA, kUsbA, kUsbBound};
const Printer kLanPrinter = {kPrinterLan, kLan, kLanBound};

// A status of the simulated printer: the reply length in its head (big-endian).
unsigned StatusLength(const PipeReply& reply)
{
    return static_cast<unsigned>(reply.data[2]) << 8 | reply.data[3];
}

// The printer behaves again: its next status is a whole, fresh one.
#define ExpectServedAgain(...) ExpectServedAgain_(__FILE__, __LINE__, __VA_ARGS__)
void ExpectServedAgain_(const char* file, int line, const Printer& printer, const char* after)
{
    BenchStep(printer.port, kNormal);
    PipeReply reply = {};
    int tries = 0;
    bool served = QueryUntilStatus(StatusOf("PC1\\alice", printer.name, printer.port), 10000, &reply, &tries);
    ok_(file, line)(served && StatusLength(reply) == 256 && memcmp(reply.data + 252, "END:", 4) == 0,
       "%s after %s: reply %d, length %u, tail %s (%d tries)", printer.port, after, reply.code, StatusLength(reply),
       Hex(reply.data + 252, 4).c_str(), tries);
}

// Another printer is served while `busy` is still waiting for the service.
#define ExpectOtherServedMeanwhile(...) ExpectOtherServedMeanwhile_(__FILE__, __LINE__, __VA_ARGS__)
void ExpectOtherServedMeanwhile_(const char* file, int line, const Printer& other, const BackgroundExchange& busy, const char* what)
{
    PipeReply reply = {};
    std::string failure;
    ULONGLONG start = NowMs();
    bool answered = ExchangeAlone(StatusOf("PC2\\bob", other.name, other.port), &reply, &failure);
    ULONGLONG took = NowMs() - start;
    ok_(file, line)(answered && IsPrinterStatus(reply), "%s: %s meanwhile: reply %d %s", what, other.port, reply.code,
       failure.c_str());
    ok_(file, line)(busy.endMs == 0, "%s: the exchange ended before %s was asked (%llu ms)", what, other.port, took);
    trace("%s: %s answered in %llu ms meanwhile\n", what, other.port, took);
}

// ---- unplugged in the middle of an operation ------------------------------------

void test_unplug_during_a_status_read()
{
    const Printer usbB = {kPrinterB, kUsbB, kUsbBound};
    PipeReply reply = {};
    ok(QueryUntilStatus(StatusOf("PC1\\alice", kPrinterA, kUsbA), 5000, &reply), "no first status: %d",
       reply.code);

    BenchStep(kUsbA, "reply delay 4s");
    BackgroundExchange slow = {};
    StartExchange(&slow, StatusOf("PC1\\alice", kPrinterA, kUsbA));
    Sleep(500);
    ExpectOtherServedMeanwhile(usbB, slow, "slow read");
    std::string error;
    ULONGLONG unplugged = NowMs();
    ok(BenchUnplug(kUsbA, &error), "unplug: %s", error.c_str());

    bool ended = FinishExchange(&slow, kUsbBound + 4000 + kSlack);
    ok(ended && slow.answered && slow.reply.code == ReplyFailed && AllZero(slow.reply.data, PipeDataSize),
       "read cut by the unplug: ended %d, answered %d (%s), reply %d", ended, slow.answered, slow.failure.c_str(),
       slow.reply.code);
    ok(ended && slow.endMs - unplugged <= kUsbBound + kSlack, "the cut read answered %llu ms after the unplug",
       slow.endMs - unplugged);
    trace("status read cut by the unplug: answered %llu ms after it\n", slow.endMs - unplugged);

    // While the printer is away: failed for every requester, the other printer served.
    for (const char* requester : {"PC1\\alice", "PC2\\bob"}) {
        bool answered = ExchangeAlone(StatusOf(requester, kPrinterA, kUsbA), &reply);
        ok(answered && reply.code == ReplyFailed && AllZero(reply.data, PipeDataSize),
           "%s while unplugged: answered %d, reply %d", requester, answered, reply.code);
    }
    ok(ExchangeAlone(StatusOf("PC2\\bob", kPrinterB, kUsbB), &reply) && IsPrinterStatus(reply),
       "%s while %s is unplugged: reply %d", kUsbB, kUsbA, reply.code);

    ok(BenchReplug(kUsbA, &error), "replug: %s", error.c_str());
    ExpectServedAgain(kUsbPrinter, "the replug");
}

void test_unplug_during_a_data_query()
{
    const Printer usbB = {kPrinterB, kUsbB, kUsbBound};
    BenchStep(kUsbA, "frame delay 3s");
    BackgroundExchange query = {};
    StartExchange(&query, Ask(ReadDataShort, "PC1\\alice", kPrinterA, kUsbA));
    Sleep(600);
    ExpectOtherServedMeanwhile(usbB, query, "data query");
    std::string error;
    ULONGLONG unplugged = NowMs();
    ok(BenchUnplug(kUsbA, &error), "unplug: %s", error.c_str());

    bool ended = FinishExchange(&query, 2 * 6000 + kUsbBound + kSlack);
    ok(ended && query.answered && query.reply.code == ReplyFailed && AllZero(query.reply.data, PipeDataSize),
       "data query cut by the unplug: ended %d, answered %d (%s), reply %d, data %s", ended, query.answered,
       query.failure.c_str(), query.reply.code, Hex(query.reply.data, 16).c_str());
    ok(ended && query.endMs - unplugged <= kUsbBound + kSlack, "the cut data query answered %llu ms after the unplug",
       query.endMs - unplugged);
    trace("data query cut by the unplug: answered %llu ms after it\n", query.endMs - unplugged);

    PipeReply reply = {};
    ok(ExchangeAlone(Ask(ReadDataShort, "PC1\\alice", kPrinterA, kUsbA), &reply) && reply.code == ReplyFailed,
       "data query while unplugged: reply %d", reply.code);
    ok(BenchReplug(kUsbA, &error), "replug: %s", error.c_str());
    BenchStep(kUsbA, kNormal);
    ExpectServedAgain(kUsbPrinter, "the replug");
    BenchStep(kUsbA, "frame delay 50ms");
    ok(ExchangeAlone(Ask(ReadDataShort, "PC1\\alice", kPrinterA, kUsbA), &reply) && reply.code == ReplyData &&
           memcmp(reply.data, "DAT:\x72\x12", 6) == 0,
       "data query after the replug: reply %d, data %s", reply.code, Hex(reply.data, 8).c_str());
    BenchStep(kUsbA, kNormal);
}

// ---- replies that are empty, too long, nonsense, failed -------------------------

struct ReplyCase {
    const char* step;
    int32_t code;
    bool (*check)(const PipeReply& reply);  // more about the data area, or null
    const char* checked;
};

bool EmptyArea(const PipeReply& reply)
{
    return AllZero(reply.data, PipeDataSize);
}

// 5000 bytes: the first 4096 in the data area; the head still tells 5000.
bool LongReplyCut(const PipeReply& reply)
{
    return reply.data[0] == 'K' && StatusLength(reply) == 5000 && memcmp(reply.data + 4092, "END:", 4) != 0;
}

// Exactly 4096 bytes: the whole reply, its end mark in the last four bytes.
bool FullArea(const PipeReply& reply)
{
    return reply.data[0] == 'K' && StatusLength(reply) == 4096 && memcmp(reply.data + 4092, "END:", 4) == 0;
}

// Bytes the service does not interpret travel unchanged.
bool NonsensePassed(const PipeReply& reply)
{
    return reply.data[4] == 200 && reply.data[24] == 255;
}

const ReplyCase kReplyCases[] = {
    {"reply size 0", ReplyNoData, EmptyArea, "an all-zero data area"},
    {"reply size 5000", ReplyData, LongReplyCut, "the first 4096 bytes of 5000"},
    {"reply size 4096", ReplyData, FullArea, "all 4096 bytes"},
    {"kind 200; lock 255; dsc 255; doc FF FF", ReplyData, NonsensePassed, "the bytes unchanged"},
    {"reply fails", ReplyFailed, EmptyArea, "an all-zero data area"},
};

void RunReplyCases(const Printer& printer, const Printer& other)
{
    for (const ReplyCase& c : kReplyCases) {
        BenchStep(printer.port, c.step);
        PipeReply reply = {};
        ULONGLONG start = NowMs();
        bool answered = ExchangeAlone(StatusOf("PC1\\alice", printer.name, printer.port), &reply);
        ULONGLONG took = NowMs() - start;
        ok(answered && reply.code == c.code, "%s \"%s\": answered %d, reply %d, expected %d", printer.port, c.step,
           answered, reply.code, c.code);
        ok(!answered || !c.check || c.check(reply), "%s \"%s\": not %s: %s", printer.port, c.step, c.checked,
           Hex(reply.data, 32).c_str());
        ok(took <= printer.bound + kSlack, "%s \"%s\": %llu ms", printer.port, c.step, took);
        // The rest of a long reply must not reach the next status.
        ExpectServedAgain(printer, c.step);
        ok(ExchangeAlone(StatusOf("PC2\\bob", other.name, other.port), &reply) && IsPrinterStatus(reply),
           "%s after %s \"%s\": reply %d", other.port, printer.port, c.step, reply.code);
    }
}

void test_usb_replies()
{
    RunReplyCases(kUsbPrinter, kLanPrinter);
}

void test_lan_replies()
{
    RunReplyCases(kLanPrinter, kUsbPrinter);
}

// A printer that never answers: failed within the bound, the service alive and
// serving the other printers and the cached status of this one meanwhile.
void RunNeverAnswers(const Printer& printer, const Printer& other)
{
    PipeReply reply = {};
    ok(QueryUntilStatus(StatusOf("PC1\\alice", printer.name, printer.port), 5000, &reply), "%s: no first status",
       printer.port);
    BenchStep(printer.port, "reply never");
    BackgroundExchange stuck = {};
    StartExchange(&stuck, StatusOf("PC1\\alice", printer.name, printer.port));
    Sleep(300);
    ExpectOtherServedMeanwhile(other, stuck, "silent printer");
    // Another requester of the same port gets the cached status without waiting.
    ok(ExchangeAlone(StatusOf("PC3\\carol", printer.name, printer.port), &reply) && IsPrinterStatus(reply),
       "%s: second requester while the first waits: reply %d", printer.port, reply.code);
    ok(stuck.endMs == 0, "%s: the silent read ended too early", printer.port);

    bool ended = FinishExchange(&stuck, printer.bound + kSlack + 5000);
    ok(ended && stuck.answered && stuck.reply.code == ReplyFailed && AllZero(stuck.reply.data, PipeDataSize),
       "%s silent: ended %d, answered %d (%s), reply %d", printer.port, ended, stuck.answered, stuck.failure.c_str(),
       stuck.reply.code);
    ULONGLONG took = ended ? stuck.endMs - stuck.startMs : 0;
    ok(ended && took <= printer.bound + kSlack, "%s silent: answered after %llu ms", printer.port, took);
    trace("%s: a silent printer answered ReplyFailed after %llu ms\n", printer.port, took);
    ExpectServedAgain(printer, "silence");
}

void test_printers_that_never_answer()
{
    RunNeverAnswers(kUsbPrinter, kLanPrinter);
    RunNeverAnswers(kLanPrinter, kUsbPrinter);
}

// ---- data queries that meet nonsense ---------------------------------------------

void test_data_queries_meet_nonsense()
{
    const struct {
        const char* step;
        size_t frameBytes;  // the first gathered frame's size (head and payload); 0: none expected
    } cases[] = {
        // Junk ahead of each frame: the frame is still found behind it.
        {"frame lead 3000", 16},
        // Frames that declare more bytes than follow them: nothing is taken.
        {"frame overlong 200", 0},
        // A frame too big to leave room for the next: only the first is gathered.
        {"frame payload 3000", 3008},
    };
    for (const auto& c : cases) {
        BenchStep(kUsbA, kNormal);
        BenchStep(kUsbA, "frame delay 50ms");
        BenchStep(kUsbA, c.step);
        PipeReply reply = {};
        ULONGLONG start = NowMs();
        bool answered = ExchangeAlone(Ask(ReadDataShort, "PC1\\alice", kPrinterA, kUsbA), &reply);
        ULONGLONG took = NowMs() - start;
        trace("\"%s\": reply %d after %llu ms, %u bytes\n", c.step, reply.code, took,
              static_cast<unsigned>(DataExtent(reply)));
        ok(answered && took <= 2 * 6000 + kSlack, "\"%s\": answered %d after %llu ms", c.step, answered, took);
        if (!c.frameBytes) {
            ok(answered && reply.code == ReplyNoData && AllZero(reply.data, PipeDataSize), "\"%s\": reply %d, %s",
               c.step, reply.code, Hex(reply.data, 16).c_str());
            continue;
        }
        ok(answered && reply.code == ReplyData && memcmp(reply.data, "DAT:\x72\x12", 6) == 0 &&
               reply.data[c.frameBytes] == 0,
           "\"%s\": reply %d, %s", c.step, reply.code, Hex(reply.data, 16).c_str());
        size_t extent = DataExtent(reply);
        ok(extent <= PipeDataSize, "\"%s\": %u bytes", c.step, static_cast<unsigned>(extent));
        if (c.frameBytes > PipeDataSize / 2)
            ok(AllZero(reply.data + c.frameBytes, PipeDataSize - c.frameBytes),
               "\"%s\": a part of the frame that does not fit was gathered", c.step);
    }
    BenchStep(kUsbA, kNormal);
    ExpectServedAgain(kUsbPrinter, "the data queries");
}

void RunTests()
{
    DWORD processId = ServiceProcessId();
    RUN_TEST(test_unplug_during_a_status_read);
    RUN_TEST(test_unplug_during_a_data_query);
    RUN_TEST(test_usb_replies);
    RUN_TEST(test_lan_replies);
    RUN_TEST(test_printers_that_never_answer);
    RUN_TEST(test_data_queries_meet_nonsense);
    ok(ServiceProcessId() == processId, "the service process changed: %lu, then %lu", processId,
       ServiceProcessId());
}

}  // namespace

int main(int argc, char** argv)
{
    return RunFaultTests(argc, argv, RunTests);
}
