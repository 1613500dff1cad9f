// The LAN library as the service uses it: loaded from the system directory and
// reached only through its seven entry points, talking to a simulated network
// printer served from this process on loopback.
//   lan_library_test <path of wrxnwif_nus.dll to install>
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "lan_attachment.h"
#include "lan_fixture.h"
#include "test_support.h"
#include "win32_test.h"

namespace {

// Drives the library through function pointers kept in one global table, while a host in this
// process answers for the model printer and logs what arrives. main installs the library, starts
// the host, maps port names to its TCP port and only then runs the tests, which share lan, printer
// and host. A test usually changes the model with Step, calls the library, and checks both the
// return values and, through ExpectLog, what the printer received. Since the model is shared, a
// test that changes its behaviour has to set it back before the next one runs.
typedef HANDLE(WINAPI* OpenPortFn)(const wchar_t*, DWORD, DWORD, DWORD);
typedef BOOL(WINAPI* CloseHandleFn)(HANDLE);
typedef BOOL(WINAPI* ReadFn)(HANDLE, void*, DWORD, DWORD*, void*, void*);
typedef BOOL(WINAPI* WriteFn)(HANDLE, const void*, DWORD, DWORD*, void*, void*);
typedef BOOL(WINAPI* SetTimeoutsFn)(HANDLE, COMMTIMEOUTS*);
typedef BOOL(WINAPI* VendorFn)(HANDLE, const void*, DWORD, DWORD*);
typedef BOOL(WINAPI* CancelFn)(HANDLE, DWORD);

// Filled by BindLibrary. The function pointers are valid only while module stays loaded, so main
// frees it after the last test.
struct LanLibrary {
    HMODULE module;
    OpenPortFn open;
    CloseHandleFn close;
    ReadFn read;
    WriteFn write;
    SetTimeoutsFn setTimeouts;
    VendorFn vendor;
    CancelFn cancel;
};

// The tests call through these pointers without checking them, so main runs them only after
// BindLibrary has returned true.
LanLibrary lan;
// Created before the host that serves it and destroyed after that host has stopped. While the host
// runs, change it through Step, which takes the host's lock.
SimPrinter* printer;
LanSimHost* host;

const wchar_t KnownPort[] = L"WRX_LAN1:";
// Mapped to the same TCP port as KnownPort, with only the refusal flag different, so a different
// outcome comes from the port setting and not from the printer.
const wchar_t SyncOnlyPort[] = L"WRX_LAN1_SYNC:";
// main removes any mapping of this name before the tests, so a leftover setting cannot make it
// open.
const wchar_t UnknownPort[] = L"WRX_NOWHERE:";
const wchar_t DeadPort[] = L"WRX_DEAD:";  // mapped, but nothing listens there

// The channel time-outs the service sets before every use.
COMMTIMEOUTS ServiceTimeouts()
{
    // The interval and the multipliers stay zero, so the limit is 2000 ms whatever the number of
    // bytes.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadTotalTimeoutConstant = 2000;
    timeouts.WriteTotalTimeoutConstant = 2000;
    return timeouts;
}

// The model's log without the time at the start of each line.
std::vector<std::string> LogWithoutTimes()
{
    std::vector<std::string> lines = LanSimLog(host);
    for (std::string& line : lines) {
        size_t space = line.find(' ');
        // Cuts at the first space only, so "17 lan-read open 2 00" becomes "lan-read open 2 00"; a
        // line without a space is kept whole.
        line = space == std::string::npos ? line : line.substr(space + 1);
    }
    return lines;
}

// Variadic because the preprocessor splits a braced list at its commas; __VA_ARGS__ joins the
// pieces again. The file and line are those of the calling test, so a failure points there.
#define ExpectLog(...) ExpectLog_(__FILE__, __LINE__, __VA_ARGS__)
void ExpectLog_(const char* file, int line, const std::vector<std::string>& expected)
{
    std::vector<std::string> actual = LogWithoutTimes();
    // Only the lines both logs have are compared, which keeps the indexing in range. With 3 actual
    // and 2 expected lines, two are compared, the count check fails and the third is traced.
    size_t common = actual.size() < expected.size() ? actual.size() : expected.size();
    for (size_t i = 0; i < common; i++)
        ok_(file, line)(actual[i] == expected[i], "log line %u: got \"%s\", expected \"%s\"",
           static_cast<unsigned>(i), actual[i].c_str(), expected[i].c_str());
    ok_(file, line)(actual.size() == expected.size(), "log has %u lines, expected %u",
       static_cast<unsigned>(actual.size()), static_cast<unsigned>(expected.size()));
    for (size_t i = common; i < actual.size(); i++)
        trace("  extra log line: %s\n", actual[i].c_str());
}

void Step(const char* step)
{
    std::string error;
    // The host works on the same model, so the step is applied under its lock. The result is
    // reported after the unlock, so the lock is not held while printing.
    LanSimLock(host);
    bool applied = SimApplyNow(printer, step, LanSimNowMs(), &error);
    LanSimUnlock(host);
    ok(applied, "step \"%s\": %s", step, error.c_str());
}

// Reads like the service does: 4096-byte passes until a shorter one.
bool ReadReply(HANDLE channel, std::vector<uint8_t>* reply, int* passes)
{
    reply->clear();
    *passes = 0;
    for (;;) {
        uint8_t buffer[4096];
        DWORD n = 0xDEAD;
        // On failure the reply keeps the bytes of the earlier passes, and passes counts only the
        // reads that succeeded.
        if (!lan.read(channel, buffer, sizeof(buffer), &n, nullptr, nullptr))
            return false;
        (*passes)++;
        reply->insert(reply->end(), buffer, buffer + n);
        // A full pass cannot tell whether more follows, so only a shorter one ends the reply: 5000
        // bytes come as 4096 and 904, two passes.
        if (n < sizeof(buffer))
            return true;
    }
}

void test_unknown_port_opens_in_no_mode()
{
    // Starts from an empty log, so the empty expectation at the end shows that none of these opens
    // was recorded by the printer.
    LanSimClearLog(host);
    // The two KnownPort rows use a port that does open in modes 1 and 2, so their refusal can only
    // come from modes 0 and 3.
    struct Case {
        const wchar_t* port;
        DWORD mode;
        DWORD asyncFlag;
    } cases[] = {
        {UnknownPort, 1, 0}, {UnknownPort, 1, 1}, {UnknownPort, 2, 0}, {UnknownPort, 2, 1},
        {DeadPort, 1, 0},    {DeadPort, 2, 0},    {L"", 2, 0},         {KnownPort, 0, 0},
        {KnownPort, 3, 0},
    };
    for (const Case& c : cases) {
        HANDLE channel = lan.open(c.port, c.mode, 0, c.asyncFlag);
        ok(channel == nullptr, "\"%ls\" mode %lu async %lu opened", c.port, c.mode, c.asyncFlag);
        // An open that wrongly succeeds is closed again, so it does not also upset the later
        // checks for open channels.
        if (channel)
            lan.close(channel);
    }
    ok(lan.open(nullptr, 2, 0, 0) == nullptr, "a null port name opened");
    ExpectLog({});
}

void test_port_refusing_async_opens()
{
    LanSimClearLog(host);
    // The four probes of the port-type check, in their order.
    for (DWORD mode = 1; mode <= 2; mode++) {
        HANDLE async = lan.open(SyncOnlyPort, mode, 0, 1);
        ok(async == nullptr, "mode %lu opened with the asynchronous flag", mode);
        HANDLE sync = lan.open(SyncOnlyPort, mode, 0, 0);
        ok(sync != nullptr, "mode %lu did not open without the asynchronous flag", mode);
        // The test of sync comes first, so a failed open is reported as a failure here without
        // passing null to close.
        ok(sync && lan.close(sync), "mode %lu did not close", mode);
    }
    // The same printer under a port that allows it.
    for (DWORD mode = 1; mode <= 2; mode++) {
        HANDLE async = lan.open(KnownPort, mode, 0, 1);
        ok(async != nullptr, "mode %lu did not open with the asynchronous flag", mode);
        ok(async && lan.close(async), "mode %lu did not close", mode);
    }
    // The printer itself may refuse them too; the library passes the flag on.
    Step("lan async refused");
    ok(lan.open(KnownPort, 2, 0, 1) == nullptr, "opened while the printer refuses");
    // The printer is shared, so the refusal has to be lifted before other tests open channels.
    Step("lan async allowed");
    // The two asynchronous opens of SyncOnlyPort leave no line, so they were turned down before
    // reaching the printer. The open refused by the printer itself does leave one, ending in
    // "refused". The last number of an open line is the asynchronous flag: 00 without it, 01 with
    // it.
    ExpectLog({"lan-write open 1 00", "lan-write close 1", "lan-read open 2 00", "lan-read close 2",
               "lan-write open 1 01", "lan-write close 1", "lan-read open 2 01",
               "lan-read close 2", "lan-read open 2 01 refused"});
    ok(LanSimOpenChannels(host) == 0, "%d channels still open", LanSimOpenChannels(host));
}

// One conversation as the service holds it: channels opened without the asynchronous
// flag, time-outs set, data written, the reply read in passes, control blocks and
// cancels on the read channel.
void test_conversation()
{
    Step("reply size 5000");
    LanSimClearLog(host);
    // The read channel is opened first and closed last; the expected log depends on this order,
    // because both channels write to the same log.
    HANDLE reader = lan.open(KnownPort, 2, 0, 0);
    HANDLE writer = lan.open(KnownPort, 1, 0, 0);
    ok(reader && writer, "channels: read %p write %p", reader, writer);
    if (!reader || !writer)
        return;
    COMMTIMEOUTS timeouts = ServiceTimeouts();
    ok(lan.setTimeouts(reader, &timeouts), "time-outs of the read channel not set");
    ok(lan.setTimeouts(writer, &timeouts), "time-outs of the write channel not set");

    const uint8_t data[] = {0x1B, 0x40, 0x4B, 0x52, 0x39, 0x30, 0x35};
    // A count that no correct call could give here, so a library that leaves it untouched fails
    // the check.
    DWORD written = 0xDEAD;
    ok(lan.write(writer, data, sizeof(data), &written, nullptr, nullptr), "write failed");
    ok(written == sizeof(data), "written %lu", written);

    std::vector<uint8_t> reply;
    int passes = 0;
    ok(ReadReply(reader, &reply, &passes), "read failed");
    ok(reply.size() == 5000 && passes == 2, "reply %u bytes in %d passes",
       static_cast<unsigned>(reply.size()), passes);

    // The initializer gives two bytes and the language fills the other six with zero, which is why
    // the log shows "06 01" followed by six 00 bytes.
    const uint8_t pause[8] = {0x06, 0x01};
    const uint8_t status[8] = {0x20};
    DWORD sent = 0xDEAD;
    ok(lan.vendor(reader, pause, sizeof(pause), &sent) && sent == 8, "block 06 01: sent %lu", sent);
    // Set again so that the second block cannot pass on the 8 left by the first.
    sent = 0xDEAD;
    ok(lan.vendor(reader, status, sizeof(status), &sent) && sent == 8, "block 20 00: sent %lu",
       sent);
    ok(lan.cancel(reader, 0), "cancel 0 failed");
    ok(lan.cancel(reader, 11), "cancel 11 failed");
    ok(lan.close(writer), "write channel did not close");
    ok(lan.close(reader), "read channel did not close");

    // One line for each call after the log was cleared, except the time-out settings, which leave
    // none. The two reads add up to the reply: 4096 + 904 = 5000.
    ExpectLog({
        "lan-read open 2 00",
        "lan-write open 1 00",
        "lan-write write 1B 40 4B 52 39 30 35",
        "lan-read read 4096",
        "lan-read read 904",
        "lan-read control 11 06 01 00 00 00 00 00 00",
        "lan-read control 13 20 00 00 00 00 00 00 00",
        "lan-read cancel 0",
        "lan-read cancel 11",
        "lan-write close 1",
        "lan-read close 2",
    });
}

// Reads of replies at the edges of a pass: exactly 4096 bytes needs a second, empty pass;
// an empty reply ends at once.
void test_reply_sizes()
{
    // The expected passes are size / 4096 rounded down, plus one: 100 gives 1, 4096 gives 2 and
    // 8192 gives 3.
    struct Case {
        const char* step;
        size_t size;
        int passes;
    } cases[] = {
        {"reply size 4096", 4096, 2},
        {"reply size 8192", 8192, 3},
        {"reply size 100", 100, 1},
    };
    // One channel serves all the sizes, so bytes left over from one reply would show up in the
    // size of the next.
    HANDLE reader = lan.open(KnownPort, 2, 0, 0);
    COMMTIMEOUTS timeouts = ServiceTimeouts();
    ok(reader && lan.setTimeouts(reader, &timeouts), "read channel not ready");
    for (const Case& c : cases) {
        Step(c.step);
        std::vector<uint8_t> reply;
        int passes = 0;
        ok(ReadReply(reader, &reply, &passes), "%s: read failed", c.step);
        ok(reply.size() == c.size && passes == c.passes, "%s: %u bytes in %d passes", c.step,
           static_cast<unsigned>(reply.size()), passes);
    }
    // Puts back the size that test_conversation set, for the tests that follow.
    Step("reply size 5000");
    if (reader)
        lan.close(reader);
}

// The largest piece the service writes goes in one call.
void test_large_write()
{
    HANDLE writer = lan.open(KnownPort, 1, 0, 0);
    COMMTIMEOUTS timeouts = ServiceTimeouts();
    ok(writer && lan.setTimeouts(writer, &timeouts), "write channel not ready");
    if (!writer)
        return;
    // 0x80000 is 524288, the byte count looked for in the log line below.
    std::vector<uint8_t> data(0x80000, 0x55);
    LanSimClearLog(host);
    DWORD written = 0;
    ok(lan.write(writer, data.data(), static_cast<DWORD>(data.size()), &written, nullptr, nullptr),
       "write failed");
    ok(written == data.size(), "written %lu", written);
    std::vector<std::string> log = LogWithoutTimes();
    // A single line shows that the data reached the printer as one write and was not split. The
    // size is tested first, so log[0] is read only when it exists.
    ok(log.size() == 1 && log[0].find("(524288 bytes)") != std::string::npos,
       "log: %s", log.empty() ? "(empty)" : log[0].c_str());
    lan.close(writer);
}

// A printer that does not answer within the channel's time-out fails the read; the
// channel stays usable and the next read gets its own answer.
void test_read_time_out()
{
    // Both cases outlast the 2000 ms limit. In the second the answer still comes, about a second
    // after the read gave up, and the next read must not be upset by it.
    struct Case {
        const char* step;
    } cases[] = {{"reply never"}, {"reply delay 3 s"}};
    HANDLE reader = lan.open(KnownPort, 2, 0, 0);
    COMMTIMEOUTS timeouts = ServiceTimeouts();
    ok(reader && lan.setTimeouts(reader, &timeouts), "read channel not ready");
    if (!reader)
        return;
    for (const Case& c : cases) {
        Step(c.step);
        uint8_t buffer[4096];
        DWORD n = 0xDEAD;
        ULONGLONG start = GetTickCount64();
        BOOL result = lan.read(reader, buffer, sizeof(buffer), &n, nullptr, nullptr);
        ULONGLONG waited = GetTickCount64() - start;
        ok(!result, "%s: read succeeded", c.step);
        // A failed read has to set the count to 0, not leave the starting value in place.
        ok(n == 0, "%s: count %lu", c.step, n);
        // The bound is 100 ms below the limit, because GetTickCount64 advances in steps of several
        // milliseconds and could make a full wait look slightly short.
        ok(waited >= 1900, "%s: gave up after %llu ms", c.step, waited);
        // Both steps come before the next read: the first ends the silence or the delay, the
        // second makes the reply fit into one pass.
        Step("reply normal");
        Step("reply size 100");
        std::vector<uint8_t> reply;
        int passes = 0;
        ok(ReadReply(reader, &reply, &passes) && reply.size() == 100,
           "%s: the next read gave %u bytes", c.step, static_cast<unsigned>(reply.size()));
    }
    Step("reply size 5000");
    lan.close(reader);
}

void test_bad_handles()
{
    uint8_t buffer[16];
    DWORD n = 0xDEAD;
    COMMTIMEOUTS timeouts = ServiceTimeouts();
    ok(!lan.close(nullptr), "close of null");
    // The count is checked after the call because && evaluates from left to right, so it must have
    // been changed from 0xDEAD to 0 even for a null handle.
    ok(!lan.read(nullptr, buffer, sizeof(buffer), &n, nullptr, nullptr) && n == 0,
       "read of null");
    ok(!lan.write(nullptr, buffer, sizeof(buffer), &n, nullptr, nullptr), "write of null");
    ok(!lan.setTimeouts(nullptr, &timeouts), "time-outs of null");
    ok(!lan.vendor(nullptr, buffer, 8, &n), "vendor of null");
    ok(!lan.cancel(nullptr, 0), "cancel of null");
}

// A printer that goes away under an open channel fails the next call without waiting.
void test_printer_gone()
{
    HANDLE reader = lan.open(KnownPort, 2, 0, 0);
    // The channel is opened before this step, since opening an unplugged printer fails, as the
    // check further down shows.
    Step("unplug");
    uint8_t buffer[4096];
    DWORD n = 0xDEAD;
    ok(reader && !lan.read(reader, buffer, sizeof(buffer), &n, nullptr, nullptr) && n == 0,
       "read from an unplugged printer");
    ok(lan.open(KnownPort, 1, 0, 0) == nullptr, "opened an unplugged printer");
    Step("replug");
    if (reader)
        lan.close(reader);
    // A second printer with its own host is used for the harder case, because stopping the shared
    // host would take the printer away from main and its final checks.
    SimPrinter* other = SimCreatePrinter("LAN2", LanSimNowMs());
    LanSimHost* otherHost = LanSimStart(other, nullptr, 0);
    ok(otherHost != nullptr, "second printer not served");
    if (!otherHost) {
        SimDestroyPrinter(other);
        return;
    }
    ok(LanSimMapPort(L"WRX_LAN2:", LanSimPort(otherHost), false), "port not mapped");
    reader = lan.open(L"WRX_LAN2:", 2, 0, 0);
    COMMTIMEOUTS timeouts = ServiceTimeouts();
    ok(reader && lan.setTimeouts(reader, &timeouts), "read channel not ready");
    // Stops the host while the channel is still open. The port name stays mapped, so the failures
    // below come from the lost printer and not from an unknown name.
    LanSimStop(otherHost);
    ok(reader && !lan.read(reader, buffer, sizeof(buffer), &n, nullptr, nullptr),
       "read from a printer that is gone succeeded");
    ok(lan.open(L"WRX_LAN2:", 2, 0, 0) == nullptr, "opened a printer that is gone");
    // The handle must still be released by the library, although there is no printer left to tell
    // about it.
    if (reader)
        ok(lan.close(reader), "close of a channel whose printer is gone failed");
    LanSimUnmapPort(L"WRX_LAN2:");
    SimDestroyPrinter(other);
}

bool BindLibrary()
{
    char path[MAX_PATH] = {};
    GetSystemDirectoryA(path, MAX_PATH);
    // The full path makes Windows load the copy that main has just installed, not one found
    // elsewhere on the search path.
    std::string file = std::string(path) + "\\wrxnwif_nus.dll";
    lan.module = LoadLibraryA(file.c_str());
    ok(lan.module != nullptr, "LoadLibraryA(%s): error %lu", file.c_str(), GetLastError());
    if (!lan.module)
        return false;
    lan.open = BindEntryPoint<OpenPortFn>(lan.module, "WRXOpenPortLAN");
    lan.close = BindEntryPoint<CloseHandleFn>(lan.module, "WRXCloseHandleLAN");
    lan.read = BindEntryPoint<ReadFn>(lan.module, "WRXReadLAN");
    lan.write = BindEntryPoint<WriteFn>(lan.module, "WRXWriteLAN");
    lan.setTimeouts =
        BindEntryPoint<SetTimeoutsFn>(lan.module, "WRXSetTimeoutsLAN");
    lan.vendor = BindEntryPoint<VendorFn>(lan.module, "WRXVendorCommandSetLAN");
    lan.cancel = BindEntryPoint<CancelFn>(lan.module, "WRXCancelLAN");
    // All seven are required; if one is missing, main skips the tests and no null pointer is
    // called.
    bool bound = lan.open && lan.close && lan.read && lan.write && lan.setTimeouts && lan.vendor &&
                 lan.cancel;
    ok(bound, "an entry point is missing");
    return bound;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ExpectArguments(argc, argv, "<wrxnwif_nus.dll>"))
        return 2;
    ok(InstallIntoSystemDirectory(argv[1], "wrxnwif_nus.dll"), "library not installed from %s",
       argv[1]);
    printer = SimCreatePrinter("LAN1", LanSimNowMs());
    host = LanSimStart(printer, nullptr, 0);
    ok(host != nullptr, "printer not served");
    // A port on which nothing listens: a free port taken and given back at once.
    LanSimHost* probe = LanSimStart(printer, nullptr, 0);
    // The probe runs while the first host still holds its own port, so this number differs from
    // that of the live printer.
    uint16_t deadPort = LanSimPort(probe);
    LanSimStop(probe);
    // Without a host or a complete library the tests are skipped, but the host and the printer are
    // still cleaned up below.
    if (host && BindLibrary()) {
        ok(LanSimMapPort(KnownPort, LanSimPort(host), false), "port not mapped");
        ok(LanSimMapPort(SyncOnlyPort, LanSimPort(host), true), "port not mapped");
        ok(LanSimMapPort(DeadPort, deadPort, false), "port not mapped");
        LanSimUnmapPort(UnknownPort);
        RUN_TEST(test_unknown_port_opens_in_no_mode);
        RUN_TEST(test_port_refusing_async_opens);
        RUN_TEST(test_conversation);
        RUN_TEST(test_reply_sizes);
        RUN_TEST(test_large_write);
        RUN_TEST(test_read_time_out);
        RUN_TEST(test_bad_handles);
        RUN_TEST(test_printer_gone);
        // Checked after the last test, while the host can still be asked, to catch a channel that
        // some test did not close.
        ok(LanSimOpenChannels(host) == 0, "%d channels left open", LanSimOpenChannels(host));
        LanSimUnmapPort(KnownPort);
        LanSimUnmapPort(SyncOnlyPort);
        LanSimUnmapPort(DeadPort);
        FreeLibrary(lan.module);
    }
    // The host serves the printer, so it is stopped before the printer is destroyed.
    LanSimStop(host);
    SimDestroyPrinter(printer);
    return win32_test_finish();
}
