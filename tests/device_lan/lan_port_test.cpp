// LAN ports of the service against a simulated network printer: the port-kind
// test, opening and closing, reads in passes, writes in pieces, control codes and
// vendor blocks, time-outs and an unplugged printer.
//   lan_port_test <path of wrxnwif_nus.dll to install>
#include <string>
#include <vector>

#include "lan_bench.h"
#include "lan_port.h"
#include "test_support.h"

using namespace lan_bench;

namespace {

// main maps KnownPort to the printer, maps SyncOnlyPort with the setting that refuses asynchronous
// opens, and removes any setting for UnknownPort, so the library finds nothing to connect that
// name to.
const char KnownPort[] = "WRX_LAN1:";
const char SyncOnlyPort[] = "WRX_SYNC:";
const char UnknownPort[] = "WRX_NOWHERE:";

// Longest names the UTF-16 buffers hold: 127 characters in the port-kind test,
// 259 in a LanPort. One more character must not reach the library cut down.
const std::string Port127(127, 'K');
const std::string Port259(259, 'L');

// Null while the library is not loaded in this process. GetModuleHandleA neither loads a module
// nor adds a reference, so asking does not disturb the state being checked.
HMODULE LoadedLibrary()
{
    return GetModuleHandleA("wrxnwif_nus.dll");
}

// Before the library is installed: every port is a USB port and no LAN port opens.
void test_library_missing()
{
    ok(ResolvePortKind(KnownPort) == PortKindUsb, "a port resolved as LAN without the library");
    // A non-null start value, never dereferenced: the check below can then tell that a failed open
    // wrote null rather than leaving the variable alone.
    LanPort* port = reinterpret_cast<LanPort*>(1);
    ok(OpenLanPort(KnownPort, PortKindLan, 1, &port) == 0, "opened without the library");
    ok(port == nullptr, "port not emptied");
}

// Has to be the first test after StartBench, since any earlier open that succeeded would already
// have loaded the library and broken the first check. The failed open of an empty name is itself
// what loads it.
void test_empty_name_leaves_library_loaded()
{
    ok(LoadedLibrary() == nullptr, "library loaded before the first open");
    LanPort* port = nullptr;
    ok(OpenLanPort("", PortKindLan, 1, &port) == 0 && port == nullptr, "empty port name opened");
    ok(LoadedLibrary() != nullptr, "library not left loaded");
    ok(OpenLanPort(KnownPort, PortKindLan, 1, nullptr) == 0, "opened without a place for the port");
}

// Port127 + "X" has 128 characters. Cut down to 127 it would equal Port127, which is mapped, and
// would resolve as LAN with two log lines; USB with an empty log shows that the name was refused
// whole. SyncOnlyPort resolves as LAN only through an open without the asynchronous flag, because
// the library returns null for that port when the flag is set.
void test_resolve_port_kind()
{
    struct Case {
        std::string port;
        PortKind kind;
        int logLines;  // the read channel opened and closed again, or nothing sent
    } cases[] = {
        {KnownPort, PortKindLan, 2},  {SyncOnlyPort, PortKindLan, 2}, {UnknownPort, PortKindUsb, 0},
        {Port127, PortKindLan, 2},    {Port127 + "X", PortKindUsb, 0}, {"", PortKindUsb, 0},
    };
    for (const Case& c : cases) {
        ClearLog();
        PortKind kind = ResolvePortKind(c.port.c_str());
        ok(kind == c.kind, "\"%.20s\" (%u chars): kind %d", c.port.c_str(),
           static_cast<unsigned>(c.port.size()), kind);
        std::vector<std::string> log = Log();
        ok(static_cast<int>(log.size()) == c.logLines, "\"%.20s\": %u log lines", c.port.c_str(),
           static_cast<unsigned>(log.size()));
        // The lines are compared only when both exist; a wrong number of lines has already been
        // reported by the check above.
        if (c.logLines == 2 && log.size() == 2)
            ok(log[0] == "lan-read open 2 00" && log[1] == "lan-read close 2",
               "\"%.20s\": %s / %s", c.port.c_str(), log[0].c_str(), log[1].c_str());
    }
    ok(ResolvePortKind(nullptr) == PortKindUsb, "a null port name resolved as LAN");
    // The printer is shared by all tests, so each step that changes it is undone before the next
    // test. Here the port still has its setting, and it is the failed connection that turns the
    // answer to USB.
    Step("unplug");
    ok(ResolvePortKind(KnownPort) == PortKindUsb, "an unplugged printer's port resolved as LAN");
    Step("replug");
}

void test_open_and_close()
{
    ClearLog();
    LanPort* port = nullptr;
    ok(OpenLanPort(KnownPort, PortKindLan, 1, &port) == 1 && port, "port not opened");
    if (!port)
        return;
    ok(port->portType == 259 && port->asyncMode == 0 && port->kind == PortKindLan,
       "type %u async %u kind %d", port->portType, port->asyncMode, port->kind);
    ok(wcscmp(port->portName, L"WRX_LAN1:") == 0, "name %ls", port->portName);
    // Opening a port only records its name and kind. Channels come with the first operation that
    // needs them, which is why the log is still empty after this open and close.
    ok(!port->readChannel && !port->writeChannel, "a channel opened with the port");
    // Closing takes the address of the caller's pointer and empties it, so the second close sees a
    // null port and returns 0 instead of releasing the port twice.
    ok(CloseLanPort(&port) == 1 && port == nullptr, "close of an unused port");
    ok(CloseLanPort(&port) == 0, "second close");
    ok(CloseLanPort(nullptr) == 0, "close of nothing");
    ExpectLog("open and close", {});

    // The longest name a port holds is read through; one more character is refused.
    uint8_t reply[4096];
    uint32_t count = 0;
    // The whole name has to reach the library for this to work, since only the full 259 characters
    // are mapped. The 256 bytes are the printer's reply while no reply step is in force, short
    // enough to end the read after one pass.
    ok(OpenLanPort(Port259.c_str(), PortKindLan, 1, &port) == 1, "259-character name refused");
    ok(port && ReadLanPort(port, reply, sizeof(reply), &count) && count == 256,
       "259-character port: read %u bytes", count);
    CloseLanPort(&port);
    std::string tooLong = Port259 + "X";
    ok(OpenLanPort(tooLong.c_str(), PortKindLan, 1, &port) == 0 && port == nullptr,
       "260-character name opened");
}

// The reply is read in 4096-byte passes until a shorter one; at most the capacity
// is stored. No status request goes ahead of the read.
void test_read_passes()
{
    // A pass of exactly 4096 bytes does not show that the reply is over, so a 4096-byte reply
    // costs a second, empty pass. With 5000 bytes the second pass brings 904 and ends the read;
    // those 904 are taken from the printer but not stored, as the 4096-byte capacity is already
    // full, and count stays 4096.
    struct Case {
        const char* step;
        size_t replySize;
        uint32_t count;
        std::vector<std::string> reads;
    } cases[] = {
        {"reply size 100", 100, 100, {"lan-read read 100"}},
        {"reply size 0", 0, 0, {"lan-read read 0"}},
        {"reply size 4096", 4096, 4096, {"lan-read read 4096", "lan-read read 0"}},
        {"reply size 5000", 5000, 4096, {"lan-read read 4096", "lan-read read 904"}},
        {"reply size 9000", 9000, 4096,
         {"lan-read read 4096", "lan-read read 4096", "lan-read read 808"}},
    };
    for (const Case& c : cases) {
        Step(c.step);
        // The host serves this same printer, so direct access to it is made under the host's lock,
        // as in Step. The expected bytes are taken before the read so that there is something to
        // compare its result with.
        LanSimLock(bench().host);
        std::vector<uint8_t> expected = SimPeekStatusReply(bench().printer, LanSimNowMs());
        LanSimUnlock(bench().host);
        ok(expected.size() == c.replySize, "%s: the printer would send %u bytes", c.step,
           static_cast<unsigned>(expected.size()));
        ClearLog();
        LanPort* port = nullptr;
        OpenLanPort(KnownPort, PortKindLan, 1, &port);
        // Sixteen bytes beyond the capacity keep the 0xCC fill; the byte at index 4096 is checked
        // later to catch a pass that is stored too far.
        std::vector<uint8_t> reply(4096 + 16, 0xCC);
        uint32_t count = 0xDEAD;
        int32_t result = port ? ReadLanPort(port, reply.data(), 4096, &count) : 0;
        ok(result != 0, "%s: read failed", c.step);
        ok(count == c.count, "%s: count %u", c.step, count);
        size_t compared = expected.size() < count ? expected.size() : count;
        ok(std::equal(expected.begin(), expected.begin() + compared, reply.begin()),
           "%s: reply bytes differ", c.step);
        ok(reply[4096] == 0xCC, "%s: wrote past the capacity", c.step);
        ok(CloseLanPort(&port) == 1, "%s: close failed", c.step);
        // The log was cleared before the port was opened, so it starts with the channel open that
        // the read itself caused and ends with the close made by CloseLanPort.
        std::vector<std::string> log = {"lan-read open 2 00"};
        log.insert(log.end(), c.reads.begin(), c.reads.end());
        log.push_back("lan-read close 2");
        ExpectLog(c.step, log);
    }
    Step("reply normal");
}

// Reads that fail leave the buffer zeroed; a printer that never answers and an
// unplugged printer both end within the channel time-out.
void test_read_failures()
{
    struct Case {
        const char* step;
        const char* after;
    } cases[] = {
        {"reply fails", "reply normal"},
        {"reply never", "reply normal"},
        {"reply delay 3 s", "reply normal"},
        {"unplug", "replug"},
    };
    for (const Case& c : cases) {
        Step(c.step);
        LanPort* port = nullptr;
        OpenLanPort(KnownPort, PortKindLan, 1, &port);
        std::vector<uint8_t> reply(4096, 0xCC);
        uint32_t count = 0xDEAD;
        ULONGLONG start = GetTickCount64();
        // A port that did not open counts as 1 here, the reverse of the tests that expect success,
        // so that the check for a failed read cannot pass without a read having been made.
        int32_t result = port ? ReadLanPort(port, reply.data(), 4096, &count) : 1;
        ULONGLONG waited = GetTickCount64() - start;
        ok(result == 0, "%s: read succeeded", c.step);
        // A refused open fails before anything is stored, so the count stays as it was.
        ok(count == 0 || (count == 0xDEAD && port && !port->readChannel), "%s: count %u", c.step, count);
        // Two outcomes are allowed. Once the channel is open, a failed read gives count 0 and a
        // zeroed buffer; when the channel cannot be opened, as after "unplug", both keep their
        // start values, 0xDEAD and 0xCC.
        ok(reply[0] == (count == 0 ? 0 : 0xCC), "%s: buffer %02X", c.step, reply[0]);
        // 2000 ms is the channel time-out and 3000 ms is slack for a slow machine. The "reply
        // delay 3 s" case fails because its answer comes after the time-out.
        ok(waited < 2000 + 3000, "%s: the read took %llu ms", c.step, waited);
        trace("%s: failed after %llu ms\n", c.step, waited);
        CloseLanPort(&port);
        Step(c.after);
    }
    ok(OpenChannels() == 0, "%d channels open", OpenChannels());
}

// A printer that keeps sending full passes: the read stops at its overall limit
// and fails, keeping the bytes it stored.
void test_endless_reply_ends_at_the_read_limit()
{
    Step("reply endless");
    LanPort* port = nullptr;
    if (!OpenLanPort(KnownPort, PortKindLan, 1, &port) || !port) {
        // Leaving early still has to restore the normal reply, or every later read in the run
        // would meet the endless one.
        skip("%s does not open", KnownPort);
        Step("reply normal");
        return;
    }
    std::vector<uint8_t> reply(4096);
    uint32_t count = 0;
    ULONGLONG start = GetTickCount64();
    int32_t result = ReadLanPort(port, reply.data(), 4096, &count);
    ULONGLONG took = GetTickCount64() - start;
    CloseLanPort(&port);
    Step("reply normal");
    // The first pass already fills the 4096-byte capacity and later passes add nothing to it, so
    // count is 4096 although the result is a failure. Callers cannot take a nonzero count as
    // success.
    ok(result == 0 && count == 4096, "result %d, count %u", result, count);
    // The lower bound gives 100 ms for the coarse steps of the tick count. The upper one leaves
    // room for one more channel time-out of 2000 ms beyond the limit, plus 3000 ms of slack.
    ok(took + 100 >= DeviceReadLimitMs && took < DeviceReadLimitMs + 2000 + 3000, "the read took %llu ms", took);
    trace("endless reply: the read ended after %llu ms\n", took);
}

// Writes go in pieces of at most 0x80000 bytes; a write of 0 bytes is one call.
void test_writes()
{
    struct Case {
        uint32_t length;
        std::vector<size_t> pieces;
    } cases[] = {
        {7, {7}},
        {0, {0}},
        {0x80000, {0x80000}},
        {0x80000 + 10, {0x80000, 10}},
        {2 * 0x80000 + 1, {0x80000, 0x80000, 1}},
    };
    std::vector<uint8_t> data(2 * 0x80000 + 1, 0x5A);
    for (const Case& c : cases) {
        LanPort* port = nullptr;
        OpenLanPort(KnownPort, PortKindLan, 1, &port);
        ClearLog();
        uint32_t written = 0xDEAD;
        int32_t result = port ? WriteLanPort(port, data.data(), c.length, &written) : 0;
        ok(result != 0 && written == c.length, "%u bytes: result %d written %u", c.length, result,
           written);
        std::vector<size_t> pieces;
        for (const std::string& line : Log()) {
            // 15 is the length of "lan-write write". The filter is needed because the write
            // channel opens on the first write, after ClearLog, and so adds an open line of its
            // own.
            if (line.compare(0, 15, "lan-write write") != 0)
                continue;
            // A line with a parenthesis gives the piece's size as a number after it. Otherwise the
            // bytes are listed, each as a space and two hex digits: 7 bytes make 21 characters
            // after the prefix, and 21 / 3 = 7. An empty piece gives 0 / 3 = 0.
            size_t paren = line.find("(");
            pieces.push_back(paren != std::string::npos ? std::stoul(line.substr(paren + 1))
                                                        : (line.size() - 15) / 3);
        }
        ok(pieces == c.pieces, "%u bytes: %u pieces, the first %u bytes", c.length,
           static_cast<unsigned>(pieces.size()),
           static_cast<unsigned>(pieces.empty() ? 0 : pieces[0]));
        CloseLanPort(&port);
    }
    LanPort* port = nullptr;
    OpenLanPort(KnownPort, PortKindLan, 1, &port);
    uint32_t written = 0;
    ok(port && WriteLanPort(port, nullptr, 1, &written) == 0, "write of no data");
    ok(port && WriteLanPort(port, data.data(), 1, nullptr) == 0, "write without a count");
    CloseLanPort(&port);
    ok(WriteLanPort(nullptr, data.data(), 1, &written) == 0, "write without a port");
}

// Codes 10 to 13 send their blocks on the read channel; every other code is a
// cancel carrying the code.
void test_control_codes()
{
    struct Case {
        ControlCode code;
        const char* line;
    } cases[] = {
        {0, "lan-read cancel 0"},
        {10, "lan-read control 10 06 02 00 00 00 00 00 00"},
        {11, "lan-read control 11 06 01 00 00 00 00 00 00"},
        {12, "lan-read control 12 06 00 00 00 00 00 00 00"},
        {13, "lan-read control 13 20 00 00 00 00 00 00 00"},
        {5, "lan-read cancel 5"},
        {0x40, "lan-read cancel 64"},
    };
    LanPort* port = nullptr;
    OpenLanPort(KnownPort, PortKindLan, 1, &port);
    // Opened ahead of the loop so that the open line is cleared away and each code leaves exactly
    // one line in the log.
    ok(port && EnsureLanChannel(port, 2) == 1, "read channel not opened");
    for (const Case& c : cases) {
        ClearLog();
        ok(port && SendLanControl(port, c.code) != 0, "code %u not sent", c.code);
        ExpectLog("control", {c.line});
    }
    ok(SendLanControl(nullptr, 0) == 0, "control without a port");
    CloseLanPort(&port);
    Step("recover");
}

void test_vendor_request()
{
    LanPort* port = nullptr;
    if (!OpenLanPort(KnownPort, PortKindLan, 1, &port) || !port) {
        skip("%s does not open\n", KnownPort);
        return;
    }
    ClearLog();
    const uint8_t feed[8] = {0x06, 0x00, 0x03};
    uint8_t reply[16];
    uint32_t transferred = 0xDEAD;
    // No channel was opened beforehand, so the request opens the read channel itself. It passes no
    // control code, yet the log says "control 12", as for code 12's own block, which also begins
    // 06 00: the number in the log follows from the bytes sent.
    ok(LanVendorRequest(port, 0, feed, 8, nullptr, 0, &transferred) != 0 && transferred == 8,
       "block not sent: %u", transferred);
    ExpectLog("vendor", {"lan-read open 2 00", "lan-read control 12 06 00 03 00 00 00 00 00"});
    ClearLog();
    transferred = 0xDEAD;
    // Direction 1, a get, is refused and the count is set to 0. The read channel is still open at
    // this point, so the empty log expected below shows that none of the three refused requests
    // reached the printer.
    ok(LanVendorRequest(port, 1, nullptr, 0, reply, sizeof(reply), &transferred) == 0 &&
           transferred == 0,
       "a vendor get succeeded: %u", transferred);
    ok(LanVendorRequest(port, 0, feed, 8, nullptr, 0, nullptr) == 0, "no place for the count");
    ok(LanVendorRequest(port, 0, nullptr, 8, nullptr, 0, &transferred) == 0, "no block");
    ExpectLog("refused vendor requests", {});
    CloseLanPort(&port);
    Step("recover");
}

// Each channel opens on first use and stays open; a mode other than 1 and 2 closes both.
void test_channels()
{
    LanPort* port = nullptr;
    if (!OpenLanPort(KnownPort, PortKindLan, 1, &port) || !port) {
        skip("%s does not open\n", KnownPort);
        return;
    }
    ClearLog();
    // The second call must find the channel already open: the expected log holds a single read
    // open for the two calls.
    ok(EnsureLanChannel(port, 2) == 1 && EnsureLanChannel(port, 2) == 1, "read channel");
    ok(EnsureLanChannel(port, 1) == 1, "write channel");
    ok(port->readChannel && port->writeChannel, "channels not kept");
    // An invalid mode is not harmless to the port: it fails and also drops both channels, the
    // write channel first, as the log order shows.
    ok(EnsureLanChannel(port, 3) == 0, "mode 3 accepted");
    ok(!port->readChannel && !port->writeChannel, "channels left open");
    ExpectLog("channels", {"lan-read open 2 00", "lan-write open 1 00", "lan-write close 1",
                           "lan-read close 2"});
    ok(CloseLanChannels(port) == 1, "close with nothing open");
    ok(CloseLanPort(&port) == 1, "close");

    // A port the library cannot open: the failed open closes nothing.
    OpenLanPort(KnownPort, PortKindLan, 1, &port);
    ok(port && EnsureLanChannel(port, 1) == 1, "write channel");
    Step("unplug");
    ok(port && EnsureLanChannel(port, 2) == 0, "read channel of an unplugged printer");
    // The write channel opened before the unplugging is kept, because only the read channel's open
    // failed. This differs from a failed time-out setting, which closes both.
    ok(port && port->writeChannel && !port->readChannel, "the failed open changed the channels");
    Step("replug");
    CloseLanPort(&port);
    // The port itself opens even though its name has no setting; the missing setting is noticed
    // only when a channel is wanted.
    OpenLanPort(UnknownPort, PortKindLan, 1, &port);
    ok(port && EnsureLanChannel(port, 2) == 0 && !port->readChannel, "unknown port opened");
    CloseLanPort(&port);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ExpectArguments(argc, argv, "<wrxnwif_nus.dll>"))
        return 2;
    // A copy left in the system directory would make test_library_missing find a library, so it is
    // removed first; StartBench installs the one under test afterwards.
    RemoveFromSystemDirectory("wrxnwif_nus.dll");
    RUN_TEST(test_library_missing);
    if (StartBench(argv[1])) {
        MapPort(Wide(KnownPort).c_str(), false);
        MapPort(Wide(SyncOnlyPort).c_str(), true);
        MapPort(Wide(Port127).c_str(), false);
        MapPort(Wide(Port259).c_str(), false);
        // Port settings are registry values and outlast a run, so a leftover one for this name
        // would turn the unknown port into a known one.
        LanSimUnmapPort(Wide(UnknownPort).c_str());
        RUN_TEST(test_empty_name_leaves_library_loaded);
        RUN_TEST(test_resolve_port_kind);
        RUN_TEST(test_open_and_close);
        RUN_TEST(test_read_passes);
        RUN_TEST(test_read_failures);
        RUN_TEST(test_endless_reply_ends_at_the_read_limit);
        RUN_TEST(test_writes);
        RUN_TEST(test_control_codes);
        RUN_TEST(test_vendor_request);
        RUN_TEST(test_channels);
        // Counted on the printer's side after all tests, so a test that forgets to close its port
        // is noticed here.
        ok(OpenChannels() == 0, "%d channels left open", OpenChannels());
        for (const std::string& port : {std::string(KnownPort), std::string(SyncOnlyPort), Port127,
                                        Port259})
            LanSimUnmapPort(Wide(port).c_str());
    }
    // Runs even when StartBench failed: the printer is created before serving it is tried, and
    // StopBench skips the host when there is none.
    StopBench();
    return win32_test_finish();
}
