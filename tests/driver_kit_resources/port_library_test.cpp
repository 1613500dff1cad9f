// The port library KR905PC.dll as the monitor binds it (by file name and entry
// point name), against printers of the bench on USB and on the network: opening a
// port, reading a status reply, a port in use by another request, a port lock
// that another user made first, the reset codes and the vendor block arriving at
// the printer, and the failures.
//   port_library_test <KR905PC.dll> <kr905bench.exe> <wrxnwif_nus.dll>
#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_client.h"
#include "driver_kit_binding.h"
#include "lan_fixture.h"
#include "unique_owners.h"
#include "user_owned_mutex.h"
#include "win32_test.h"

namespace {

PortLibraryEntryPoints gPc = {};

const char kUsbPort[] = "USB051";
const char kUsbPrinter[] = "KR905 PC on USB";
const char kLanPort[] = "KR905_PC_LAN1:";
const char kLanPrinter[] = "KR905 PC on LAN";
bool gBenchReady = false;

// Each printer: its spooler printer and port.
const struct {
    const char* printer;
    const char* port;
} kPrinters[] = {{kUsbPrinter, kUsbPort}, {kLanPrinter, kLanPort}};

std::vector<BenchLogEntry> TakeLog(const char* port)
{
    std::vector<BenchLogEntry> entries;
    std::string error;
    ok(BenchLogRaw(port, true, &entries, &error), "log of %s: %s", port, error.c_str());
    return entries;
}

bool Logged(const std::vector<BenchLogEntry>& entries, const char* kind, const std::vector<uint8_t>& bytes)
{
    for (const BenchLogEntry& e : entries)
        if (e.kind == kind && (bytes.empty() || e.bytes == bytes) && !e.refused)
            return true;
    return false;
}

std::string Describe(const std::vector<BenchLogEntry>& entries)
{
    std::string text;
    for (const BenchLogEntry& e : entries)
        text += "\n  " + FormatBenchLogEntry(e);
    return text;
}

void SetUpBench(const char* benchProgram)
{
    std::string error;
    bool ready = BenchStart(benchProgram, &error);
    ok(ready, "bench: %s", error.c_str());
    ready = ready && BenchAddUsb(kUsbPort, "KR905 LP", nullptr, nullptr, &error) &&
            BenchSpoolerAdd(kUsbPrinter, kUsbPort, "KR905 LP Driver", 0, &error) &&
            BenchAddLan(kLanPort, "KR905 NX", false, &error) &&
            BenchSpoolerAdd(kLanPrinter, kLanPort, "KR905 NX Driver", 0, &error);
    ok(ready, "bench printers: %s", error.c_str());
    gBenchReady = ready;
}

void test_open_read_close_on_usb_and_lan()
{
    for (const auto& p : kPrinters) {
        TakeLog(p.port);
        HANDLE port = nullptr;
        int32_t opened = gPc.WRQOpenPort(p.printer, p.port, 2, 1, &port);
        ok(opened > 0 && port != nullptr, "%s: open gave %d", p.port, opened);
        if (opened <= 0)
            continue;
        std::vector<uint8_t> reply(4096, 0xCC);
        DWORD count = 12345;
        int32_t read = gPc.WRQReadPort(port, reply.data(), 4096, &count);
        ok(read == 1 && count == 256, "%s: read gave %d with %lu bytes", p.port, read, count);
        ok(reply[0] == 'K' && reply[1] == 'S' && reply[4] == 0, "%s: reply starts %02x %02x, kind %u", p.port,
           reply[0], reply[1], reply[4]);
        // A second read on the same handle asks the printer again.
        ok(gPc.WRQReadPort(port, reply.data(), 4096, &count) == 1 && count == 256, "%s: second read", p.port);
        ok(gPc.WRQClosePort(&port) && port == nullptr, "%s: close", p.port);
        ok(!gPc.WRQClosePort(&port), "%s: a closed handle closed again", p.port);
        std::vector<BenchLogEntry> log = TakeLog(p.port);
        int reads = 0;
        for (const BenchLogEntry& e : log)
            reads += e.kind == "read" && !e.refused;
        ok(reads >= 2, "%s: %d reads reached the printer:%s", p.port, reads, Describe(log).c_str());
        if (std::string(p.port) == kUsbPort)
            ok(Logged(log, "status-request", {0x40, 0, 0, 0, 0, 0, 0, 0}), "no status request:%s",
               Describe(log).c_str());
    }
}

void test_reset_codes_and_vendor_block_reach_the_printer()
{
    const uint8_t target4[8] = {6, 0, 4, 0, 0, 0, 0, 0};
    const struct {
        const char* printer;
        const char* port;
        DWORD code;
        const char* kind;  // what the printer logs
        std::vector<uint8_t> bytes;
    } resets[] = {
        {kUsbPrinter, kUsbPort, 0, "control", {0, 0, 0, 0, 0, 0, 0, 0}},
        {kUsbPrinter, kUsbPort, 10, "control", {6, 2, 0, 0, 0, 0, 0, 0}},
        {kUsbPrinter, kUsbPort, 13, "control", {0x20, 0, 0, 0, 0, 0, 0, 0}},
        {kLanPrinter, kLanPort, 0, "cancel", {}},
        {kLanPrinter, kLanPort, 10, "control", {6, 2, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& r : resets) {
        TakeLog(r.port);
        HANDLE port = nullptr;
        ok(gPc.WRQOpenPort(r.printer, r.port, 2, 1, &port) > 0, "%s: open", r.port);
        ok(gPc.WRQResetPort(port, r.code), "%s: reset %lu failed", r.port, r.code);
        gPc.WRQClosePort(&port);
        std::vector<BenchLogEntry> log = TakeLog(r.port);
        ok(Logged(log, r.kind, r.bytes), "%s: reset %lu not in the log:%s", r.port, r.code, Describe(log).c_str());
    }
    // The target command: the 8-byte vendor block, no reply asked for.
    for (const auto& p : kPrinters) {
        TakeLog(p.port);
        HANDLE port = nullptr;
        ok(gPc.WRQOpenPort(p.printer, p.port, 2, 1, &port) > 0, "%s: open", p.port);
        DWORD moved = 99;
        ok(gPc.WRQVenderReqest(port, 0, target4, 8, nullptr, 0, &moved), "%s: vendor request failed", p.port);
        ok(!gPc.WRQVenderReqest(port, 0, nullptr, 8, nullptr, 0, &moved), "%s: a request without blocks succeeded",
           p.port);
        gPc.WRQClosePort(&port);
        std::vector<BenchLogEntry> log = TakeLog(p.port);
        bool arrived = false;
        for (const BenchLogEntry& e : log)
            arrived = arrived || e.bytes == std::vector<uint8_t>(target4, target4 + 8);
        ok(arrived, "%s: the vendor block did not arrive:%s", p.port, Describe(log).c_str());
    }
}

struct SlowRead {
    HANDLE port;
    int32_t result;
    DWORD count;
    uint8_t reply[4096];
};

DWORD WINAPI SlowReadThread(void* context)
{
    auto* job = static_cast<SlowRead*>(context);
    job->result = gPc.WRQReadPort(job->port, job->reply, sizeof(job->reply), &job->count);
    return 0;
}

void test_a_port_in_use_answers_minus_one()
{
    std::string error;
    ok(BenchNow(kUsbPort, "reply delay 3500ms", &error), "now: %s", error.c_str());
    static SlowRead slow;
    slow = SlowRead();
    HANDLE second = nullptr;
    ok(gPc.WRQOpenPort(kUsbPrinter, kUsbPort, 2, 1, &slow.port) > 0 &&
           gPc.WRQOpenPort(kUsbPrinter, kUsbPort, 2, 1, &second) > 0,
       "two handles of one port");
    UniqueHandle thread(CreateThread(nullptr, 0, SlowReadThread, &slow, 0, nullptr));
    Sleep(300);
    uint8_t reply[4096];
    DWORD count = 77;
    DWORD before = GetTickCount();
    int32_t busy = gPc.WRQReadPort(second, reply, sizeof(reply), &count);
    DWORD waited = GetTickCount() - before;
    ok(busy == -1 && count == 0, "read while another request holds the port: %d, %lu bytes", busy, count);
    ok(waited >= 900 && waited < 3000, "the busy answer came after %lu ms", waited);
    HANDLE third = nullptr;
    int32_t opened = gPc.WRQOpenPort(kUsbPrinter, kUsbPort, 2, 1, &third);
    ok(opened == -2 && third == nullptr, "open while the port is held: %d", opened);
    ok(WaitForSingleObject(thread.get(), 10000) == WAIT_OBJECT_0, "the slow read did not end");
    ok(slow.result == 1 && slow.count == 256, "the slow read: %d, %lu bytes", slow.result, slow.count);
    ok(BenchNow(kUsbPort, "reply normal", &error), "now: %s", error.c_str());
    // Once free, the port serves the waiting handle.
    ok(gPc.WRQReadPort(second, reply, sizeof(reply), &count) == 1 && count == 256, "read after the port came free");
    gPc.WRQClosePort(&second);
    gPc.WRQClosePort(&slow.port);
}

// The port's lock made first by "another user" (its owner another user's
// identifier, everyone may open it): the port counts as in use, and the library
// does not fall back to a lock of its own in the session's namespace.
void test_a_port_lock_of_another_user_is_refused()
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ok(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                            &descriptor, nullptr),
       "descriptor");
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    UniqueHandle squatter(CreateMutexW(&attributes, FALSE, L"Global\\KR905PC.Port.USB051"));
    DWORD error = GetLastError();
    LocalFree(descriptor);
    if (!squatter) {
        skip("no mutex with another user's owner (%lu)", error);
        return;
    }
    HANDLE port = reinterpret_cast<HANDLE>(1);
    int32_t opened = gPc.WRQOpenPort(kUsbPrinter, kUsbPort, 2, 1, &port);
    ok(opened == -2 && port == nullptr, "open under another user's port lock: %d", opened);
    UniqueHandle local(OpenMutexW(SYNCHRONIZE, FALSE, L"KR905PC.Port.USB051"));
    ok(!local, "no lock in the session's namespace instead");
    // The network printer's port has a lock of its own and opens as before.
    HANDLE lan = nullptr;
    ok(gPc.WRQOpenPort(kLanPrinter, kLanPort, 2, 1, &lan) == 1, "another port opens");
    gPc.WRQClosePort(&lan);
    squatter.reset();
    // The global name taken by another kind of object: no lock can be had there,
    // and none is made in the session's namespace instead.
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, L"Global\\KR905PC.Port.USB051"));
    opened = gPc.WRQOpenPort(kUsbPrinter, kUsbPort, 2, 1, &port);
    local.reset(OpenMutexW(SYNCHRONIZE, FALSE, L"KR905PC.Port.USB051"));
    ok(opened == -2 && port == nullptr && !local, "open with the global name taken: %d, session lock %s", opened,
       local ? "made" : "none");
    if (opened == 1)
        gPc.WRQClosePort(&port);
    event.reset();
    // The other user's lock gone, the port opens, and its lock is this user's.
    ok(gPc.WRQOpenPort(kUsbPrinter, kUsbPort, 2, 1, &port) == 1, "open once the other user's lock is gone");
    UniqueHandle lock(OpenMutexW(READ_CONTROL | SYNCHRONIZE, FALSE, L"Global\\KR905PC.Port.USB051"));
    std::vector<uint8_t> owner, user;
    ok(lock && ReadObjectOwnerSid(lock.get(), &owner) && ReadProcessUserSid(&user) && owner == user,
       "the port's lock belongs to this user");
    gPc.WRQClosePort(&port);
}

// The library as it ships has no test switch: with KR905_TEST_PC_OPEN_DELAY_MS
// set to a minute, an open still comes at once.
void test_no_test_switch_in_the_shipped_library()
{
    SetEnvironmentVariableA("KR905_TEST_PC_OPEN_DELAY_MS", "60000");
    HANDLE port = nullptr;
    ULONGLONG start = GetTickCount64();
    int32_t opened = gPc.WRQOpenPort(kUsbPrinter, kUsbPort, 2, 1, &port);
    ULONGLONG took = GetTickCount64() - start;
    SetEnvironmentVariableA("KR905_TEST_PC_OPEN_DELAY_MS", nullptr);
    ok(opened > 0, "open gave %d", opened);
    ok(took < 30000, "the open waited %llu ms", took);
    if (opened > 0)
        gPc.WRQClosePort(&port);
}

void test_failures()
{
    HANDLE port = reinterpret_cast<HANDLE>(1);
    const struct {
        const char* printer;
        const char* port;
        bool withHandle;
    } cases[] = {
        {kUsbPrinter, "USB099", true},  // no printer on that port
        {"KR905 printer of another make", kUsbPort, true},  // the device's model is not the printer's
        {nullptr, kUsbPort, true},
        {kUsbPrinter, "", true},
        {kUsbPrinter, kUsbPort, false},
    };
    for (const auto& c : cases) {
        port = reinterpret_cast<HANDLE>(1);
        int32_t opened = gPc.WRQOpenPort(c.printer, c.port, 2, 1, c.withHandle ? &port : nullptr);
        ok(opened == 0 && (!c.withHandle || port == nullptr), "open %s / %s gave %d", c.printer ? c.printer : "(none)",
           c.port, opened);
    }
    // An unplugged printer fails at the open; a handle of an earlier open fails its read.
    std::string error;
    HANDLE open = nullptr;
    ok(gPc.WRQOpenPort(kUsbPrinter, kUsbPort, 2, 1, &open) > 0, "open before the unplug");
    ok(BenchUnplug(kUsbPort, &error), "unplug: %s", error.c_str());
    uint8_t reply[64];
    DWORD count = 5;
    ok(gPc.WRQReadPort(open, reply, sizeof(reply), &count) == 0 && count == 0, "read of an unplugged printer");
    ok(!gPc.WRQResetPort(open, 10), "reset of an unplugged printer");
    ok(gPc.WRQOpenPort(kUsbPrinter, kUsbPort, 2, 1, &port) == 0, "open of an unplugged printer");
    ok(BenchReplug(kUsbPort, &error), "replug: %s", error.c_str());
    ok(gPc.WRQReadPort(open, reply, sizeof(reply), &count) == 1 && count == sizeof(reply), "read after the replug: %lu",
       count);
    gPc.WRQClosePort(&open);
    // Handles that are not the library's.
    HANDLE stranger = GetCurrentProcess();
    ok(gPc.WRQReadPort(stranger, reply, sizeof(reply), &count) == 0 && !gPc.WRQResetPort(nullptr, 0) &&
           !gPc.WRQClosePort(&stranger) && !gPc.WRQClosePort(nullptr),
       "a foreign handle was taken");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        printf("usage: port_library_test <KR905PC.dll> <kr905bench.exe> <wrxnwif_nus.dll>\n");
        return 2;
    }
    UniqueModule library(LoadLibraryA(argv[1]));
    ok(library.IsValid(), "%s does not load: error %lu", argv[1], GetLastError());
    bool bound = BindPortLibraryEntryPoints(library.get(), &gPc) && gPc.WRQVenderReqest;
    ok(bound, "an entry point is not exported by its name");
    if (!bound)
        return win32_test_finish();
    ok(InstallIntoSystemDirectory(argv[3], "wrxnwif_nus.dll"), "the LAN library is not installed");
    SetUpBench(argv[2]);
    if (gBenchReady) {
        RUN_TEST(test_open_read_close_on_usb_and_lan);
        RUN_TEST(test_reset_codes_and_vendor_block_reach_the_printer);
        RUN_TEST(test_a_port_in_use_answers_minus_one);
        RUN_TEST(test_a_port_lock_of_another_user_is_refused);
        RUN_TEST(test_no_test_switch_in_the_shipped_library);
        RUN_TEST(test_failures);
    }
    std::string error;
    ok(BenchStop(&error), "bench stop: %s", error.c_str());
    return win32_test_finish();
}
