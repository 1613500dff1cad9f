// LAN port operations against answers the bench's library never gives: a write
// piece reported done with nothing taken, a library that overstates a count, a
// failing time-out setting and missing entry points. The library's slots are
// filled with this program's own entry points.
#include <windows.h>

#include <string>
#include <vector>

#include "lan_port.h"
#include "unique_owners.h"
#include "win32_test.h"

namespace {

HANDLE const FakeChannel = reinterpret_cast<HANDLE>(0x5A5A);

struct FakeLibrary {
    DWORD writeTakes;      // bytes each write reports taken (at most what it got)
    DWORD writeOvertakes;  // extra bytes reported beyond the piece
    int writeCalls;
    DWORD readReports;     // count each read reports
    int readsLeft;         // reads that succeed before one reports a short pass
    int readCalls;
    BOOL timeoutsSucceed;
    int opens;
    int closes;
};
FakeLibrary fake;

HANDLE WINAPI FakeOpen(const wchar_t*, DWORD, DWORD, DWORD)
{
    fake.opens++;
    return FakeChannel;
}

BOOL WINAPI FakeClose(HANDLE)
{
    fake.closes++;
    return TRUE;
}

BOOL WINAPI FakeRead(HANDLE, void* buffer, DWORD size, DWORD* count, void*, void*)
{
    fake.readCalls++;
    memset(buffer, 0x11, size);
    *count = fake.readsLeft-- > 0 ? fake.readReports : 10;
    return TRUE;
}

BOOL WINAPI FakeWrite(HANDLE, const void*, DWORD length, DWORD* count, void*, void*)
{
    fake.writeCalls++;
    *count = (fake.writeTakes < length ? fake.writeTakes : length) + fake.writeOvertakes;
    return TRUE;
}

BOOL WINAPI FakeSetTimeouts(HANDLE, COMMTIMEOUTS* timeouts)
{
    return fake.timeoutsSucceed && timeouts->ReadTotalTimeoutConstant == 2000 &&
           timeouts->WriteTotalTimeoutConstant == 2000;
}

void UseFakeLibrary()
{
    fake = FakeLibrary();
    fake.timeoutsSucceed = TRUE;
    lanLibrary.module = nullptr;
    lanLibrary.openPort = FakeOpen;
    lanLibrary.closeHandle = FakeClose;
    lanLibrary.read = FakeRead;
    lanLibrary.write = FakeWrite;
    lanLibrary.setTimeouts = FakeSetTimeouts;
    lanLibrary.vendorCommandSet = nullptr;
    lanLibrary.cancel = nullptr;
}

LanPort* NewPort()
{
    LanPort* port = static_cast<LanPort*>(LocalAlloc(LPTR, sizeof(LanPort)));
    port->portType = LanPortType;
    port->kind = PortKindLan;
    lstrcpyW(port->portName, L"FAKE:");
    return port;
}

// A piece that takes nothing ends the write with a failure instead of being
// sent again for ever; partial pieces go on from where they stopped.
void test_write_progress()
{
    struct Case {
        DWORD takes;
        DWORD overtakes;
        uint32_t length;
        int32_t result;
        int calls;
    } cases[] = {
        {0, 0, 100, 0, 1},             // nothing taken: one call, then failure
        {0, 0, 0, 1, 1},               // a write of 0 bytes is one call and succeeds
        {40, 0, 100, 1, 3},            // 40 + 40 + 20
        {0, 1000, 100, 1, 1},          // an overstated count does not run past the end
        {0x80000, 0, 0x80001, 1, 2},
    };
    std::vector<uint8_t> data(0x80001, 0x22);
    for (const Case& c : cases) {
        UseFakeLibrary();
        fake.writeTakes = c.takes;
        fake.writeOvertakes = c.overtakes;
        LanPort* port = NewPort();
        uint32_t written = 0xDEAD;
        int32_t result = WriteLanPort(port, data.data(), c.length, &written);
        ok(result == c.result && fake.writeCalls == c.calls,
           "takes %lu (+%lu) of %u: result %d after %d calls", c.takes, c.overtakes, c.length,
           result, fake.writeCalls);
        ok(written == (c.result ? c.length : 0xDEAD), "takes %lu of %u: written %u", c.takes,
           c.length, written);
        CloseLanPort(&port);
    }
}

// A library that reports more than a pass holds never makes the read copy more
// than the pass, nor more than the capacity.
void test_read_overstated_count()
{
    UseFakeLibrary();
    fake.readReports = 9000;
    fake.readsLeft = 1;
    LanPort* port = NewPort();
    std::vector<uint8_t> buffer(4096 + 8, 0xCC);
    uint32_t count = 0;
    int32_t result = ReadLanPort(port, buffer.data(), 4096, &count);
    ok(result && count == 4096 && fake.readCalls == 2, "result %d count %u after %d reads", result,
       count, fake.readCalls);
    ok(buffer[4096] == 0xCC, "wrote past the capacity");
    CloseLanPort(&port);
}

// A failed time-out setting closes both channels; the next use opens them again.
void test_timeouts_failure_closes_channels()
{
    UseFakeLibrary();
    LanPort* port = NewPort();
    ok(EnsureLanChannel(port, 1) == 1 && EnsureLanChannel(port, 2) == 1, "channels not opened");
    fake.timeoutsSucceed = FALSE;
    ok(EnsureLanChannel(port, 2) == 0, "channel ready without its time-outs");
    ok(!port->readChannel && !port->writeChannel && fake.closes == 2, "channels: %p %p, %d closes",
       port->readChannel, port->writeChannel, fake.closes);
    fake.timeoutsSucceed = TRUE;
    ok(EnsureLanChannel(port, 2) == 1 && fake.opens == 3, "channel not opened again");
    CloseLanPort(&port);
}

// Entry points the library lacks fail the operations that need them.
void test_missing_entry_points()
{
    UseFakeLibrary();
    LanPort* port = NewPort();
    uint32_t transferred = 0;
    const uint8_t block[8] = {0x06, 0x01};
    ok(SendLanControl(port, 11) == 0, "block sent without the vendor entry point");
    ok(SendLanControl(port, 0) == 0, "cancel sent without the cancel entry point");
    ok(LanVendorRequest(port, 0, block, 8, nullptr, 0, &transferred) == 0, "vendor request");
    lanLibrary.setTimeouts = nullptr;
    ok(EnsureLanChannel(port, 2) == 0, "channel ready without time-outs");
    CloseLanPort(&port);
}

// A load that fails (the library gone from the system directory) while another
// connection binds from the slot its own load filled: the slot keeps that module.
void test_failed_load_keeps_the_module_slot()
{
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    std::string path = std::string(system) + "\\" + LanLibraryFileName;
    std::string aside = path + ".aside";
    // Other tests of the prefix may have installed the library: out of the way for now.
    bool moved = MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    auto restore = ScopeExit([&] {
        if (moved)
            MoveFileExA(aside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    });
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        skip("the library cannot be moved out of the way");
        return;
    }

    HMODULE bound = GetModuleHandleA("kernel32.dll");  // stands for the loaded library
    lanLibrary.module = bound;
    ok(LoadLanLibrary() == 0, "a missing library loaded");
    ok(lanLibrary.module == bound, "the failed load emptied the slot: %p", static_cast<void*>(lanLibrary.module));
    lanLibrary.module = nullptr;
}

}  // namespace

int main()
{
    RUN_TEST(test_write_progress);
    RUN_TEST(test_read_overstated_count);
    RUN_TEST(test_timeouts_failure_closes_channels);
    RUN_TEST(test_missing_entry_points);
    RUN_TEST(test_failed_load_keeps_the_module_slot);
    return win32_test_finish();
}
