// Writes the seed corpus of every fuzz target: kr905_fuzz_seeds <corpus folder>.
// The committed files under fuzz/corpus come from it; run it again after the
// input language of a target changes. Status replies and device IDs come from
// the simulated printer, so the seeds look like what a real run sees.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection_script.h"
#include "job_notification.h"
#include "pipe_records.h"
#include "sim_printer.h"
#include "status_reply_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string corpus;

void WriteSeed(const char* target, const char* name, const Bytes& bytes)
{
    std::string path = corpus + "/" + target + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        perror(path.c_str());
        exit(1);
    }
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

void WriteSeed(const char* target, const char* name, const std::string& text)
{
    WriteSeed(target, name, Bytes(text.begin(), text.end()));
}

Bytes StatusReply(const char* step)
{
    SimPrinter* printer = SimCreatePrinter("seed", 0);
    std::string error;
    if (step)
        SimApplyNow(printer, step, 0, &error);
    Bytes reply = SimPeekStatusReply(printer, 1000);
    SimDestroyPrinter(printer);
    return reply;
}

std::string DefaultDeviceId()
{
    SimPrinter* printer = SimCreatePrinter("seed", 0);
    std::string id = SimDeviceId(printer);
    SimDestroyPrinter(printer);
    return id;
}

Bytes Frame(uint8_t record, uint8_t payloadLength)
{
    Bytes frame = {'D', 'A', 'T', ':', 0x72, record, 0, payloadLength};
    for (uint8_t i = 0; i < payloadLength; i++)
        frame.push_back(static_cast<uint8_t>(record + i));
    return frame;
}

// A connection script, step by step (see connection_script.h).
struct Script {
    Bytes bytes;
    void U8(uint8_t value) { bytes.push_back(value); }
    void U16(uint16_t value)
    {
        U8(static_cast<uint8_t>(value));
        U8(static_cast<uint8_t>(value >> 8));
    }
    void Append(const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
    void Full(int connection, uint16_t command, int requester, int port, uint16_t parameter = 0)
    {
        U8(StepOp(StepFull, connection));
        U16(command);
        U16(parameter);
        U8(static_cast<uint8_t>(requester));
        U8(0);
        U8(static_cast<uint8_t>(port));
    }
    void Short(int connection, uint16_t command, uint16_t parameter = 0)
    {
        U8(StepOp(StepShort, connection));
        U16(command);
        U16(parameter);
    }
    void End(int connection, uint8_t verified = 0)
    {
        U8(StepOp(StepEnd, connection));
        U8(verified);
    }
    // Device answers.
    void OpenedUsb()
    {
        U8(KindUsb);
        U8(OpenOne);
    }
    void ReadReply(const Bytes& reply)
    {
        U8(ReadBytes);
        U16(static_cast<uint16_t>(reply.size()));
        Append(reply);
    }
    void ReadFrameAnswer(uint8_t lead, uint16_t payloadLength)
    {
        U8(ReadFrame);
        U8(lead);
        U8(0);  // the record of the query last written
        U8(static_cast<uint8_t>(payloadLength));
        U8(static_cast<uint8_t>(payloadLength >> 8));
    }
    void TransactionAnswer(const Bytes& answer)
    {
        U8(TransactionBytes);
        U16(static_cast<uint16_t>(answer.size()));
        Append(answer);
    }
};

void WriteConnectionSeeds(const Bytes& reply)
{
    const char* target = "connection";
    {
        // A monitor's status refresh: a full QueryStatus, then the short one it
        // sends on the pipe it keeps open.
        Script s;
        s.Full(0, QueryStatus, 0, 0);
        s.OpenedUsb();
        s.ReadReply(reply);
        s.Short(0, QueryStatus);
        s.OpenedUsb();
        s.U8(ReadFull);
        s.U8(0x11);
        WriteSeed(target, "query-status", s.bytes);
    }
    {
        // Short requests before any full one, then the control commands.
        Script s;
        s.Short(0, QueryStatus);
        s.U8(StepOp(StepTiny, 1));
        s.U8(12);
        s.U8(4);
        s.Full(1, ResetPort, 1, 1);
        s.TransactionAnswer({1, 2, 3});
        s.Short(1, 10);
        s.U8(TransactionNothing);
        s.Short(1, 12, 4);
        s.TransactionAnswer({0x40});
        s.Short(1, 13);
        s.U8(TransactionFails);
        s.Short(1, 99);
        WriteSeed(target, "short-and-control", s.bytes);
    }
    {
        // A reservation by one requester: the other gets ReplyBusy for status and
        // data, releases it anyway; a temporary hold by ReservePort ends with its
        // connection.
        Script s;
        s.Full(0, ReservePort, 0, 1);
        s.Short(0, ReservePort);
        s.Full(1, QueryStatus, 1, 1);
        s.Short(1, ReadDataShort);
        s.Short(1, ReleasePort);
        s.Short(1, ReleasePort);
        s.Full(0, ReservePort, 0, 1, 7);
        s.End(0, 3);
        s.Full(1, QueryStatus, 1, 1);
        s.OpenedUsb();
        s.U8(ReadNothing);
        WriteSeed(target, "reservation", s.bytes);
    }
    {
        // Data queries: two frames found after some polls, then a full set on a
        // LAN port whose reads fail after two frames.
        Script s;
        s.Full(0, ReadDataShort, 0, 0);
        s.OpenedUsb();
        s.U8(ReadNothing);  // the stale answer
        s.U8(ReadNothing);  // first poll
        s.ReadFrameAnswer(0, 8);
        s.U8(ReadNothing);
        s.ReadFrameAnswer(200, 3);
        s.Short(0, ReadDataFull);
        s.U8(KindLan);
        s.U8(OpenTwo);
        s.U8(ReadNothing);
        s.ReadFrameAnswer(0, 5);
        s.U8(ReadNothing);
        s.ReadFrameAnswer(4, 0);
        s.U8(ReadNothing);
        s.U8(ReadFails);
        s.Short(0, 200);
        WriteSeed(target, "data-query", s.bytes);
    }
    {
        // Requests the service must take apart carefully: names that fill their
        // fields, bytes past the record, a raw request of the whole buffer.
        Script s;
        s.U8(StepOp(StepFullTail, 0));
        s.U16(QueryStatus);
        s.U16(0);
        s.U8(RequesterCount - 1);
        s.U8(PrinterCount - 1);
        s.U8(PortCount - 1);
        s.OpenedUsb();
        s.U8(ReadFull);
        s.U8(0x5A);
        s.U8(StepOp(StepRaw, 1));
        s.U16(64);
        for (size_t i = 0; i < 64; i++)
            s.U8(static_cast<uint8_t>('a' + i % 26));
        s.Full(0, QueryStatus, 0, 2);
        s.U8(KindLan);
        s.U8(OpenOne);
        s.U8(ReadBytes);
        s.U16(0xFFFF);  // more than the reader's room: the rest is made up
        WriteSeed(target, "odd-requests", s.bytes);
    }
}

void WriteDeviceIdSeeds()
{
    const char* target = "device_id";
    WriteSeed(target, "default", DefaultDeviceId());
    WriteSeed(target, "long-keys",
              std::string("MANUFACTURER:KR905;COMMAND SET:KRLP;MODEL:KR905 XL;CLASS:PRINTER;"
                          "DESCRIPTOR:label printer;VERSION:1.2;STATUS:ready;"));
    WriteSeed(target, "key-inside-value", std::string("MFG:KR905;DES:see MDL:inner;CMD:X;"));
    WriteSeed(target, "both-keys", std::string("MODEL:long;MDL:short;"));
    WriteSeed(target, "no-closing", std::string("MFG:KR905;MDL:KR905 LP"));
    WriteSeed(target, "empty-values", std::string("MFG:;CMD:;MDL:;STA:"));
}

void WriteDataFrameSeeds(const Bytes& reply)
{
    const char* target = "data_frame";
    {
        // Record 12, empty gathered area, the status reply with the frame behind it.
        Bytes seed = {0x12, 0, 0};
        seed.insert(seed.end(), reply.begin(), reply.end());
        Bytes frame = Frame(0x12, 8);
        seed.insert(seed.end(), frame.begin(), frame.end());
        WriteSeed(target, "after-reply", seed);
    }
    {
        // Two frames after lead bytes, the area already holding 4000 bytes.
        Bytes seed = {0x06, 0xA0, 0x0F, 0x2E, 0x2E, 0x2E};
        for (const Bytes& frame : {Frame(0x06, 3), Frame(0x47, 5)})
            seed.insert(seed.end(), frame.begin(), frame.end());
        WriteSeed(target, "two-frames", seed);
    }
    {
        // A frame whose declared length runs past the answer.
        Bytes seed = {0x04, 0, 0, 'D', 'A', 'T', ':', 0x72, 0x04, 0x01, 0x02, 1, 2, 3};
        WriteSeed(target, "overlong", seed);
    }
}

// The reply reader of the bench and the monitor's own reading of replies start
// from the same replies.
void WriteStatusReplySeeds(const Bytes& reply)
{
    for (const char* target : {"status_reply", "monitor_reply"}) {
        WriteSeed(target, "default", reply);
        WriteSeed(target, "labels-out", StatusReply("labels out"));
        Bytes cut(reply.begin(), reply.begin() + 40);
        WriteSeed(target, "cut", cut);
    }
}

// The analyzer's seeds start with the kind byte: 0 reply, 1 job notification, 2 link state.
void WriteAnalyzerSeeds(const Bytes& reply)
{
    const char* target = "analyzer";
    auto withKind = [](uint8_t kind, const Bytes& bytes) {
        Bytes seed(1, kind);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        return seed;
    };
    WriteSeed(target, "ready", withKind(0, reply));
    WriteSeed(target, "cover-open-low", withKind(0, StatusReply("cover open")));
    WriteSeed(target, "cut", withKind(0, Bytes(reply.begin(), reply.begin() + 30)));
    WriteSeed(target, "link-busy", withKind(2, Bytes(1, 3)));
    JobNotification job = MakeJobNotification(JobStarted, 12, 3, u"Shipping labels", 15);
    uint8_t bytes[JobNotificationMaxSize];
    size_t size = WriteJobNotification(job, bytes, sizeof(bytes));
    WriteSeed(target, "job-started", withKind(1, Bytes(bytes, bytes + size)));
    // A whole 1024-byte message: its length field agrees, but its 498 characters
    // are two more than a document name may hold.
    Bytes full(bytes, bytes + JobNotificationHeadSize);
    full.resize(JobNotificationMaxSize, 'x');
    full[12] = JobNotificationMaxSize & 0xFF;
    full[13] = JobNotificationMaxSize >> 8;
    size_t chars = (JobNotificationMaxSize - JobNotificationHeadSize) / 2;
    full[24] = static_cast<uint8_t>(chars);
    full[25] = static_cast<uint8_t>(chars >> 8);
    WriteSeed(target, "job-name-too-long", withKind(1, full));
}

// The notification script: 0 write (a 16-bit size, the bytes), 1 a poll cycle, 2 +
// 3n the window takes n blocks.
void WriteNotificationSeeds()
{
    const char* target = "notification";
    auto write = [](Bytes* script, const Bytes& message) {
        script->push_back(0);
        script->push_back(static_cast<uint8_t>(message.size()));
        script->push_back(static_cast<uint8_t>(message.size() >> 8));
        script->insert(script->end(), message.begin(), message.end());
    };
    auto notification = [](JobEvent event, uint32_t jobId, const char16_t* document) {
        uint8_t bytes[JobNotificationMaxSize];
        size_t size = WriteJobNotification(MakeJobNotification(event, jobId, 3, document, 15), bytes, sizeof(bytes));
        return Bytes(bytes, bytes + size);
    };
    {
        // A job starts and ends, with a message too long and an empty one between.
        Bytes script;
        write(&script, notification(JobStarted, 12, u"Shipping labels"));
        write(&script, Bytes(1500, 'x'));
        write(&script, Bytes());
        write(&script, notification(JobEnded, 12, u"Shipping labels"));
        script.push_back(1);
        script.push_back(2 + 3 * 2);
        script.push_back(1);
        script.push_back(2 + 3 * 5);
        WriteSeed(target, "job", script);
    }
    {
        // A flood of short notifications against a window that takes one block a cycle.
        Bytes script;
        for (uint32_t job = 0; job < 40; ++job)
            write(&script, Bytes(14, static_cast<uint8_t>(job)));
        for (int cycle = 0; cycle < 4; ++cycle) {
            script.push_back(1);
            script.push_back(2 + 3);
        }
        WriteSeed(target, "flood", script);
    }
}

// UTF-16 little-endian names; the first byte also says where a server name ends.
void WriteShortcutNameSeeds()
{
    const char* target = "shortcut_name";
    auto utf16 = [](const char16_t* text) {
        Bytes bytes;
        for (; *text != 0; ++text) {
            bytes.push_back(static_cast<uint8_t>(*text));
            bytes.push_back(static_cast<uint8_t>(*text >> 8));
        }
        return bytes;
    };
    WriteSeed(target, "local", utf16(u"KR905 LP Front Desk"));
    WriteSeed(target, "connection", utf16(u"\\SRV\\Label"));
    WriteSeed(target, "out-of-folder", utf16(u"..\\..\\Desktop/P:stream"));
    WriteSeed(target, "reserved", utf16(u"a*b?c\"d<e>f|g\t\x01 \u00C9tiquettes \u30E9\u30D9\u30EB"));
}

// Replies as one read gives them; their bytes are also read as names.
void WriteClientReplySeeds(const Bytes& reply)
{
    const char* target = "client_reply";
    auto withCode = [](int32_t code, const Bytes& data, size_t size) {
        Bytes bytes(4);
        memcpy(bytes.data(), &code, 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.resize(size);
        return bytes;
    };
    Bytes data(reply);
    data.resize(PipeDataSize);
    WriteSeed(target, "data", withCode(ReplyData, data, PipeReplySize));
    WriteSeed(target, "busy", withCode(ReplyBusy, Bytes(), PipeReplySize));
    WriteSeed(target, "no-data", withCode(ReplyNoData, Bytes(), 4));
    WriteSeed(target, "short", Bytes{2, 0, 0});
    WriteSeed(target, "requester", std::string("PC1;operator"));
    WriteSeed(target, "local-pipe", std::string("\\\\.\\PIPE\\kr905\\statusmonitor"));
    WriteSeed(target, "server", std::string("\\\\SRV"));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: kr905_fuzz_seeds <corpus folder with one folder per target>\n");
        return 2;
    }
    corpus = argv[1];
    Bytes reply = StatusReply(nullptr);
    WriteConnectionSeeds(reply);
    WriteDeviceIdSeeds();
    WriteDataFrameSeeds(reply);
    WriteStatusReplySeeds(reply);
    WriteAnalyzerSeeds(reply);
    WriteNotificationSeeds();
    WriteShortcutNameSeeds();
    WriteClientReplySeeds(reply);
    return 0;
}
