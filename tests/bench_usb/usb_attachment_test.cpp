// The simulated USB printers seen from unmodified Win32 code.
//
// The client half of this program uses only what a USB status reader uses:
// device setup enumeration, the registry chain from the interface to its
// printer-class child, CreateFileA on the device path, DeviceIoControl with the
// parallel-port and USB-printing codes, and ReadFile/WriteFile, overlapped and
// not. The simulator half (fixture, pipe servers, printer models) runs in the
// same process on threads of its own.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "../win32/test_support.h"
#include "../win32/win32_test.h"
#include "unique_owners.h"
#include "usb_device_names.h"
#include "usb_fixture.h"
#include "usb_presence_watch.h"
#include "usb_proxy_server.h"

namespace {

// ---- client half: platform calls only -------------------------------------

const DWORD kIoctlQueryDeviceId = 0x0016000C;
const DWORD kIoctlVendorSetCommand = 0x00220038;
// The simulator logs this block as a status request, while the blocks starting 0x04 and 0x06 in
// the tests below are logged as plain control commands.
const uint8_t kStatusRequest[8] = {0x40, 0, 0, 0, 0, 0, 0, 0};

// Returns the raw handle, so the caller must give it to an owner at once. A failed open gives
// INVALID_HANDLE_VALUE and leaves the reason in GetLastError. A handle opened with
// FILE_FLAG_OVERLAPPED needs an OVERLAPPED record on its later calls, which is why Device keeps
// the mode next to the handle.
HANDLE OpenDevice(const std::string& path, bool overlapped)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       overlapped ? FILE_FLAG_OVERLAPPED : FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Keeps a handle together with the mode it was opened in, since Transfer decides from that mode
// whether to pass an OVERLAPPED. A failed open still builds the object; callers ask IsOpen.
struct Device {
    UniqueHandle handle;
    bool overlapped = false;
    Device(const std::string& path, bool isOverlapped) : handle(OpenDevice(path, isOverlapped)), overlapped(isOverlapped) {}
    bool IsOpen() const { return handle.IsValid(); }
};

enum IoKind { IoRead, IoWrite, IoControl };

struct IoResult {
    bool succeeded = false;
    bool wentPending = false;  // overlapped: the call returned ERROR_IO_PENDING
    // Stays 0 when the request succeeds, whether at once or after pending. After a pending request
    // that failed it holds the final error, not ERROR_IO_PENDING.
    DWORD error = 0;
    DWORD bytes = 0;
};

// One request, waited for to the end (overlapped or plain).
IoResult Transfer(const Device& device, IoKind kind, DWORD code, const void* input, DWORD inputLength,
                  void* output, DWORD outputLength)
{
    IoResult result;
    UniqueHandle event;
    // The record and its event live on this stack frame, so the function must not return while the
    // request is in flight. Both calls to GetOverlappedResult below therefore pass TRUE and wait.
    OVERLAPPED overlapped = {};
    OVERLAPPED* use = nullptr;
    if (device.overlapped) {
        // A manual-reset event of its own for each request: it stays signalled after completion,
        // so the wait works even when the request ended before the wait began.
        event.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        overlapped.hEvent = event.get();
        use = &overlapped;
    }
    BOOL done = FALSE;
    // With the sentinel in place, a call that fails without setting an error shows up as such and
    // not as some older, plausible code.
    SetLastError(kLastErrorSentinel);
    switch (kind) {
    case IoRead:
        done = ReadFile(device.handle.get(), output, outputLength, &result.bytes, use);
        break;
    case IoWrite:
        done = WriteFile(device.handle.get(), input, inputLength, &result.bytes, use);
        break;
    case IoControl:
        // DeviceIoControl takes its input through a non-const pointer, hence the cast.
        done = DeviceIoControl(device.handle.get(), code, const_cast<void*>(input), inputLength, output,
                               outputLength, &result.bytes, use);
        break;
    }
    if (done) {
        result.succeeded = true;
        // On an overlapped handle the count written by the call itself is not reliable, so it is
        // taken from the completed record instead.
        if (use)
            GetOverlappedResult(device.handle.get(), use, &result.bytes, TRUE);
    } else {
        result.error = GetLastError();
        // Pending is not a failure yet. For a vendor command delayed by 150 ms the call returns
        // FALSE with ERROR_IO_PENDING, the wait below blocks until the answer arrives, and the
        // result ends as succeeded, wentPending true and error 0.
        if (use && result.error == ERROR_IO_PENDING) {
            result.wentPending = true;
            SetLastError(kLastErrorSentinel);
            result.succeeded = GetOverlappedResult(device.handle.get(), use, &result.bytes, TRUE) != FALSE;
            result.error = result.succeeded ? 0 : GetLastError();
        }
    }
    return result;
}

// Gives an empty string on any failure, including a device that did not open, so comparing the
// result with the expected ID covers those cases too. The buffer starts zeroed and its last byte
// is never offered to the device, which keeps the text terminated.
std::string QueryDeviceId(const Device& device)
{
    char id[256] = {};
    IoResult result = Transfer(device, IoControl, kIoctlQueryDeviceId, nullptr, 0, id, sizeof(id) - 1);
    return result.succeeded && result.bytes > 0 ? std::string(id) : std::string();
}

// A status request, then 4096-byte reads until a short one.
std::vector<uint8_t> ReadStatus(const Device& device, int* passes)
{
    // The outcome of the request is not looked at here; callers judge by the reply and the number
    // of passes.
    Transfer(device, IoControl, kIoctlVendorSetCommand, kStatusRequest, 8, nullptr, 0);
    std::vector<uint8_t> reply;
    *passes = 0;
    for (;;) {
        std::vector<uint8_t> work(4096);
        IoResult result = Transfer(device, IoRead, 0, nullptr, 0, work.data(), 4096);
        // Counted before the result is checked, so a first read that fails gives an empty reply
        // and one pass.
        ++*passes;
        if (!result.succeeded)
            break;
        reply.insert(reply.end(), work.begin(), work.begin() + result.bytes);
        // A full pass does not tell whether more data follows, so only a shorter one ends the
        // loop. A reply of exactly 4096 bytes takes two passes, the second with 0 bytes; 4096 and
        // then 10 gives 4106 bytes in two.
        if (result.bytes != 4096)
            break;
    }
    return reply;
}

// ---- simulator half --------------------------------------------------------

struct BenchPrinter {
    UsbSimDevice device;
    const char* deviceId;
    // Shared by the proxy server, the presence watch and the tests, so hold the lock around each
    // use while the server or the watch is running.
    SimPrinter* model = nullptr;
    // The server and the watch keep working with the address of this lock, so the record must stay
    // in place and the lock must outlive both of them.
    CRITICAL_SECTION lock;
    UsbProxyServer* server = nullptr;
    UsbPresenceWatch* watch = nullptr;
};

// Tests pick printers by index: 0 is USB001, 1 is USB002 and 2 is USB003, in the order of the
// table in SetUpBench.
BenchPrinter bench[3];
const int kPrinters = 3;

// What the tests impose on the model's answers: the timing of one kind of
// request and, for reads, the data of the next passes.
struct AnswerScript {
    // The default is meant to match no request, so a script that sets only reads leaves delay and
    // flags as the model chose them.
    uint32_t majorFunction = 0xffffffff;
    uint32_t delayMs = 0;
    uint32_t flags = 0;
    std::vector<std::vector<uint8_t>> reads;
};

// Answer filter for SetUsbProxyAnswerFilter, changing the answer the model has already given. The
// context is an AnswerScript local to the test, so each test must remove the filter before its
// script goes out of scope.
void ScriptAnswers(void* context, const UsbProxyRequest& request, UsbProxyAnswer* answer)
{
    auto* script = static_cast<AnswerScript*>(context);
    // Each read uses up one scripted entry. When none is left, the model's own data passes through
    // unchanged.
    if (request.majorFunction == UsbProxyRead && !script->reads.empty()) {
        answer->data = script->reads.front();
        // This is the byte count the client gets to see, so it has to follow the replaced data.
        answer->reply.information = static_cast<uint32_t>(answer->data.size());
        script->reads.erase(script->reads.begin());
    }
    // Independent of the step above: one read can get both scripted data and scripted timing.
    if (request.majorFunction == script->majorFunction) {
        answer->reply.delayMs = script->delayMs;
        answer->reply.flags = script->flags;
    }
}

// One logged request as the tests expect it: its kind and bytes.
struct Logged {
    SimLogKind kind;
    std::vector<uint8_t> bytes;
};

// Reads exactly 8 bytes from block, so shorter arrays must not be passed.
Logged LoggedBlock(SimLogKind kind, const uint8_t* block) { return {kind, std::vector<uint8_t>(block, block + 8)}; }
Logged LoggedWrite(const uint8_t* data, size_t length) { return {SimLogWrite, std::vector<uint8_t>(data, data + length)}; }
Logged LoggedRead() { return {SimLogRead, {}}; }

void ClearModelLog(BenchPrinter& printer)
{
    EnterCriticalSection(&printer.lock);
    SimClearLog(printer.model);
    LeaveCriticalSection(&printer.lock);
}

// The printer's log holds exactly the expected requests, in order (reads are
// compared by kind only: their byte count is the model's business).
#define CheckLog(...) CheckLog_(__FILE__, __LINE__, __VA_ARGS__)
// Takes the file and line of the calling test so that a failure is reported there. The macro is
// variadic because the preprocessor splits a braced list at its commas; __VA_ARGS__ puts the
// pieces together again.
void CheckLog_(const char* file, int line, BenchPrinter& printer, const std::vector<Logged>& expected)
{
    EnterCriticalSection(&printer.lock);
    // Entries and text are copied under one hold of the lock, so that entry i and line i describe
    // the same request. The checks then run on the copies without holding up the server.
    std::vector<SimLogEntry> log = SimLog(printer.model);
    std::vector<std::string> text = SimFormatLog(printer.model);
    LeaveCriticalSection(&printer.lock);
    const char* port = printer.device.portName.c_str();
    ok_(file, line)(log.size() == expected.size(), "%s: %u log lines, expected %u", port, static_cast<unsigned>(log.size()),
       static_cast<unsigned>(expected.size()));
    // Walks the actual log only. Missing requests are caught by the size check above, and surplus
    // ones fail here because i runs past the expected list.
    for (size_t i = 0; i < log.size(); i++) {
        // The bounds test comes first and guards the access to expected[i]. Matching bytes are not
        // enough: the request must also have come in over USB and not have been refused.
        bool same = i < expected.size() && log[i].kind == expected[i].kind && log[i].via == SimViaUsb &&
                    !log[i].refused && (log[i].kind == SimLogRead || log[i].bytes == expected[i].bytes);
        ok_(file, line)(same, "%s: unexpected log line %u: %s", port, static_cast<unsigned>(i), text[i].c_str());
    }
}

// True only when all printers were attached; main skips the tests that need the devices otherwise.
bool benchReady = false;

void SetUpBench()
{
    // Two printers of one model (same vendor and product id, different serial)
    // and one of another model.
    const struct {
        UsbSimDevice device;  // port, vendor and product id, serial, hardware id, parent id prefix
        const char* deviceId;
    } printers[kPrinters] = {
        {{"USB001", 0x0fe5, 0x0101, "SIM0001", "KR905_Label_S1A0", "7&1a2b3c4&0"},
         "MFG:KR905;CMD:KRL;MDL:KR905 Label S1;CLS:PRINTER;DES:KR905 Label S1;"},
        {{"USB002", 0x0fe5, 0x0101, "SIM0002", "KR905_Label_S1A0", "7&1a2b3c4&1"},
         "MFG:KR905;CMD:KRL;MDL:KR905 Label S1;CLS:PRINTER;DES:KR905 Label S1;"},
        {{"USB003", 0x0fe5, 0x0202, "SIM0003", "KR905_Label_L4B0", "7&5d6e7f8&0"},
         "MFG:KR905;CMD:KRL;MDL:KR905 Label L4;CLS:PRINTER;DES:KR905 Label L4;"},
    };
    std::string driver = ProgramFolder() + "kr905usbsim.sys";
    benchReady = true;
    // The loop goes on after a failure, so that every entry has a lock and a model when
    // TearDownBench runs over the whole array.
    for (int i = 0; i < kPrinters; i++) {
        BenchPrinter& p = bench[i];
        p.device = printers[i].device;
        p.deviceId = printers[i].deviceId;
        InitializeCriticalSection(&p.lock);
        p.model = SimCreatePrinter(p.device.portName.c_str(), GetTickCount64());
        SimSetDeviceId(p.model, printers[i].deviceId);
        // Order matters: the lock and the model exist before the server gets them, and the server
        // runs before the device is attached, so that requests to the new device find someone to
        // answer. Without a server the attach is skipped.
        p.server = StartUsbProxyServer(p.device, p.model, &p.lock);
        std::string error;
        bool ready = p.server && AttachUsbPrinter(p.device, driver.c_str(), &error);
        ok(ready, "%s: bench set-up: %s", p.device.portName.c_str(), error.c_str());
        // The watch carries unplug and replug steps from the model over to the device;
        // test_scenario_unplug_takes_the_device_away depends on it. It stays null for a printer
        // that was not attached.
        p.watch = ready ? StartUsbPresenceWatch(p.device, p.model, &p.lock, 50) : nullptr;
        benchReady = benchReady && ready;
    }
}

// Undoes SetUpBench from the outside in. The watch stops first so that it cannot act on a device
// being removed, then the device goes, then the server that answers for it. The model and the lock
// go last because the other parts use them. It also runs after a failed set-up, when the server or
// the watch may be null.
void TearDownBench()
{
    for (int i = 0; i < kPrinters; i++) {
        BenchPrinter& p = bench[i];
        StopUsbPresenceWatch(p.watch);
        std::string error;
        ok(DetachUsbPrinter(p.device, &error), "%s: tear-down: %s", p.device.portName.c_str(), error.c_str());
        StopUsbProxyServer(p.server);
        SimDestroyPrinter(p.model);
        DeleteCriticalSection(&p.lock);
    }
    ok(FindUsbInterfaceOfPort("USB001").empty(), "USB001 still resolves after tear-down");
}

bool Listed(const std::vector<std::string>& paths, const std::string& path)
{
    for (const std::string& p : paths)
        if (p == path)
            return true;
    return false;
}

// ---- tests -------------------------------------------------------------------

void test_printers_are_listed()
{
    // Only the presence of the bench's own paths is checked, so other USB printers on the machine
    // do not disturb the test.
    std::vector<std::string> paths = PresentUsbInterfaces();
    for (BenchPrinter& p : bench)
        ok(Listed(paths, UsbDevicePath(p.device)), "%s: %s not listed", p.device.portName.c_str(),
           UsbDevicePath(p.device).c_str());
}

// USB001 and USB002 share vendor and product id, so a lookup that looked no further than those
// would return the wrong one of the two.
void test_port_names_resolve_to_their_device()
{
    const struct {
        const char* port;
        int printer;  // -1: no device
    } cases[] = {
        {"USB001", 0}, {"USB002", 1}, {"USB003", 2},
        {"USB009", -1},  // no such port
        {"usb001", -1},  // the key names are compared case-sensitively
        {"USB00", -1},   // nor by prefix
    };
    for (const auto& c : cases) {
        std::string expected = c.printer < 0 ? "" : UsbDevicePath(bench[c.printer].device);
        std::string found = FindUsbInterfaceOfPort(c.port);
        ok(found == expected, "%s resolves to \"%s\", expected \"%s\"", c.port, found.c_str(), expected.c_str());
    }
}

void test_device_id_comes_back()
{
    for (BenchPrinter& p : bench) {
        // Both modes are tried because Transfer and the system take different routes for them.
        for (bool overlapped : {true, false}) {
            Device device(FindUsbInterfaceOfPort(p.device.portName), overlapped);
            ok(device.IsOpen(), "%s: CreateFileA failed with %lu", p.device.portName.c_str(), GetLastError());
            if (!device.IsOpen())
                continue;
            std::string id = QueryDeviceId(device);
            ok(id == p.deviceId, "%s (overlapped %d): device ID \"%s\"", p.device.portName.c_str(),
               overlapped, id.c_str());
        }
    }
}

void test_status_request_then_read()
{
    BenchPrinter& p = bench[0];
    Device device(FindUsbInterfaceOfPort("USB001"), true);
    ok(device.IsOpen(), "CreateFileA failed with %lu", GetLastError());
    // Cleared after the open and just before the requests, so that the log can be compared as a
    // whole.
    ClearModelLog(p);
    int passes = 0;
    std::vector<uint8_t> reply = ReadStatus(device, &passes);
    ok(!reply.empty() && reply.size() < 4096, "status reply of %u bytes", static_cast<unsigned>(reply.size()));
    ok(passes == 1, "%d read passes", passes);
    CheckLog(p, {LoggedBlock(SimLogStatusRequest, kStatusRequest), LoggedRead()});
}

void test_writes_and_commands_reach_the_printer_in_order()
{
    BenchPrinter& p = bench[1];
    const uint8_t cancel[8] = {0x06, 0x02, 0, 0, 0, 0, 0, 0};
    const uint8_t other[8] = {0x04, 0, 0, 0, 0, 0, 0, 0};
    // The zero byte, 0xff and the line end would suffer if the data were treated as text anywhere
    // on the way; CheckLog compares all 7 bytes.
    const uint8_t job[] = {0x1b, 'K', 'R', 0x00, 0xff, '\r', '\n'};
    const uint8_t tail[] = {'E', 'N', 'D'};
    // Cleared once, before both rounds. The log therefore holds the four requests of the plain
    // handle followed by the same four of the overlapped one, which is what twice describes.
    ClearModelLog(p);
    for (bool overlapped : {false, true}) {
        Device device(FindUsbInterfaceOfPort("USB002"), overlapped);
        ok(device.IsOpen(), "CreateFileA failed with %lu", GetLastError());
        IoResult r = Transfer(device, IoControl, kIoctlVendorSetCommand, cancel, 8, nullptr, 0);
        ok(r.succeeded, "vendor command failed with %lu", r.error);
        r = Transfer(device, IoWrite, 0, job, sizeof(job), nullptr, 0);
        ok(r.succeeded && r.bytes == sizeof(job), "write: ok %d, %lu bytes, error %lu", r.succeeded, r.bytes, r.error);
        r = Transfer(device, IoWrite, 0, tail, sizeof(tail), nullptr, 0);
        ok(r.succeeded && r.bytes == sizeof(tail), "write: ok %d, %lu bytes", r.succeeded, r.bytes);
        r = Transfer(device, IoControl, kIoctlVendorSetCommand, other, 8, nullptr, 0);
        ok(r.succeeded, "vendor command failed with %lu", r.error);
    }
    std::vector<Logged> once = {LoggedBlock(SimLogControl, cancel), LoggedWrite(job, sizeof(job)),
                                LoggedWrite(tail, sizeof(tail)), LoggedBlock(SimLogControl, other)};
    std::vector<Logged> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    CheckLog(p, twice);
}

void test_pending_and_immediate_completion()
{
    BenchPrinter& p = bench[0];
    const struct {
        const char* name;
        uint32_t major;
        uint32_t delayMs;
        uint32_t flags;
        bool overlapped;
        // What the client sees, not what the driver does: on a plain handle the system waits
        // inside ReadFile, so a read delayed by 150 ms never shows ERROR_IO_PENDING. A completion
        // at once with a delay of 100 ms likewise blocks the call itself for that time.
        bool expectPending;
    } cases[] = {
        {"vendor, pending", UsbProxyDeviceControl, 150, 0, true, true},
        {"vendor, at once", UsbProxyDeviceControl, 0, UsbProxyCompleteAtOnce, true, false},
        {"read, pending", UsbProxyRead, 150, 0, true, true},
        {"read, at once", UsbProxyRead, 0, UsbProxyCompleteAtOnce, true, false},
        {"write, pending", UsbProxyWrite, 100, 0, true, true},
        {"write, at once after a delay", UsbProxyWrite, 100, UsbProxyCompleteAtOnce, true, false},
        {"read, pending, plain handle", UsbProxyRead, 150, 0, false, false},
    };
    for (const auto& c : cases) {
        AnswerScript script;
        script.majorFunction = c.major;
        script.delayMs = c.delayMs;
        script.flags = c.flags;
        // Set for every case, but only the read cases use it up.
        script.reads = {{'S', 'T', 'S'}};
        SetUsbProxyAnswerFilter(p.server, ScriptAnswers, &script);
        Device device(FindUsbInterfaceOfPort("USB001"), c.overlapped);
        ok(device.IsOpen(), "%s: CreateFileA failed with %lu", c.name, GetLastError());
        IoResult r;
        uint8_t data[4096] = {};
        ULONGLONG start = GetTickCount64();
        if (c.major == UsbProxyDeviceControl)
            r = Transfer(device, IoControl, kIoctlVendorSetCommand, kStatusRequest, 8, nullptr, 0);
        else if (c.major == UsbProxyRead)
            r = Transfer(device, IoRead, 0, nullptr, 0, data, sizeof(data));
        else
            r = Transfer(device, IoWrite, 0, "abcd", 4, nullptr, 0);
        ULONGLONG took = GetTickCount64() - start;
        // Removed before the checks and before the script, which the filter points to, ends with
        // this round of the loop.
        SetUsbProxyAnswerFilter(p.server, nullptr, nullptr);
        ok(r.succeeded, "%s: failed with %lu", c.name, r.error);
        ok(r.wentPending == c.expectPending, "%s: pending %d", c.name, r.wentPending);
        // The 20 ms allow for the coarse steps of GetTickCount64: a delay of 150 ms passes from
        // 130 ms on. There is no upper limit, so a slow machine does not fail the test.
        ok(took + 20 >= c.delayMs, "%s: completed after %llu ms, delay %u", c.name, took, c.delayMs);
        if (c.major == UsbProxyRead)
            ok(r.bytes == 3 && memcmp(data, "STS", 3) == 0, "%s: read %lu bytes", c.name, r.bytes);
        if (c.major == UsbProxyWrite)
            ok(r.bytes == 4, "%s: wrote %lu bytes", c.name, r.bytes);
    }
}

void test_exact_4096_pass_is_followed_by_another()
{
    const struct {
        const char* name;
        std::vector<size_t> passes;
        int expectedPasses;
        size_t expectedBytes;
    } cases[] = {
        {"short reply", {100}, 1, 100},
        {"exactly 4096", {4096, 0}, 2, 4096},
        {"4096 then 10", {4096, 10}, 2, 4106},
        {"two full passes", {4096, 4096, 1}, 3, 8193},
    };
    BenchPrinter& p = bench[2];
    for (const auto& c : cases) {
        AnswerScript script;
        // Each pass is filled with its own letter, 'a' for the first and 'b' for the second, so
        // that the order of the data can be checked afterwards.
        for (size_t i = 0; i < c.passes.size(); i++)
            script.reads.push_back(std::vector<uint8_t>(c.passes[i], static_cast<uint8_t>('a' + i)));
        SetUsbProxyAnswerFilter(p.server, ScriptAnswers, &script);
        Device device(FindUsbInterfaceOfPort("USB003"), true);
        int passes = 0;
        std::vector<uint8_t> reply = ReadStatus(device, &passes);
        SetUsbProxyAnswerFilter(p.server, nullptr, nullptr);
        ok(passes == c.expectedPasses, "%s: %d passes", c.name, passes);
        ok(reply.size() == c.expectedBytes, "%s: %u bytes", c.name, static_cast<unsigned>(reply.size()));
        // Index 4096 is the first byte of the second pass. Replies of up to 4096 bytes have no
        // such byte and skip the comparison.
        ok(reply.size() < 4097 || reply[4096] == 'b', "%s: second pass data out of order", c.name);
    }
}

void test_request_that_never_answers_stays_pending_until_cancelled()
{
    BenchPrinter& p = bench[0];
    AnswerScript script;
    script.majorFunction = UsbProxyRead;
    script.flags = UsbProxyNeverComplete;
    SetUsbProxyAnswerFilter(p.server, ScriptAnswers, &script);

    // Cancelled by CancelIoEx.
    {
        Device device(FindUsbInterfaceOfPort("USB001"), true);
        UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED overlapped = {};
        overlapped.hEvent = event.get();
        uint8_t data[4096];
        DWORD bytes = 0;
        // ReadFile is called directly because Transfer would wait for ever on this request.
        SetLastError(kLastErrorSentinel);
        BOOL done = ReadFile(device.handle.get(), data, sizeof(data), &bytes, &overlapped);
        ok(!done && GetLastError() == ERROR_IO_PENDING, "read: done %d, error %lu", done, GetLastError());
        ok(WaitForSingleObject(overlapped.hEvent, 300) == WAIT_TIMEOUT, "the read completed");
        ok(CancelIoEx(device.handle.get(), &overlapped), "CancelIoEx failed with %lu", GetLastError());
        SetLastError(kLastErrorSentinel);
        // CancelIoEx only asks for the cancellation. Waiting here keeps data and overlapped, both
        // on the stack, alive until the request has really ended.
        BOOL result = GetOverlappedResult(device.handle.get(), &overlapped, &bytes, TRUE);
        ok(!result && GetLastError() == ERROR_OPERATION_ABORTED, "cancelled read: %d, error %lu", result,
           GetLastError());
    }
    // Ended by closing the handle.
    {
        // The request outlives the handle: its record and buffer must stay valid
        // until it completes, whatever happens.
        static OVERLAPPED overlapped;
        static uint8_t data[4096];
        // Declared before the handle and so destroyed after it: the event is still needed when
        // closing the handle completes the read.
        UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        overlapped.hEvent = event.get();
        UniqueHandle handle(OpenDevice(FindUsbInterfaceOfPort("USB001"), true));
        DWORD bytes = 0;
        SetLastError(kLastErrorSentinel);
        BOOL done = ReadFile(handle.get(), data, sizeof(data), &bytes, &overlapped);
        ok(!done && GetLastError() == ERROR_IO_PENDING, "read: done %d, error %lu", done, GetLastError());
        handle.reset();
        ok(WaitForSingleObject(overlapped.hEvent, 3000) == WAIT_OBJECT_0, "closing did not end the read");
        // With the handle closed GetOverlappedResult can no longer be asked, so the status is read
        // from the record. This is STATUS_CANCELLED, which Win32 reports as
        // ERROR_OPERATION_ABORTED in the case above.
        ok(overlapped.Internal == 0xC0000120, "read ended with status %#lx",
           static_cast<unsigned long>(overlapped.Internal));
    }
    SetUsbProxyAnswerFilter(p.server, nullptr, nullptr);

    Device device(FindUsbInterfaceOfPort("USB001"), true);
    ok(QueryDeviceId(device) == p.deviceId, "the printer does not answer after the cancellations");
}

void test_stopped_simulator_reads_as_gone_device()
{
    BenchPrinter& p = bench[2];
    // Only the server goes; the device stays attached. Opening it must therefore still work, while
    // a request fails as if the printer were disconnected.
    StopUsbProxyServer(p.server);
    p.server = nullptr;
    {
        Device device(FindUsbInterfaceOfPort("USB003"), true);
        ok(device.IsOpen(), "CreateFileA failed with %lu", GetLastError());
        IoResult r = Transfer(device, IoControl, kIoctlQueryDeviceId, nullptr, 0, nullptr, 0);
        ok(!r.succeeded && r.error == ERROR_DEVICE_NOT_CONNECTED, "query: ok %d, error %lu", r.succeeded, r.error);
    }
    // The new server gets the same model and lock, so the printer keeps its device ID and state.
    // Later tests need it running again.
    p.server = StartUsbProxyServer(p.device, p.model, &p.lock);
    Device device(FindUsbInterfaceOfPort("USB003"), true);
    ok(QueryDeviceId(device) == p.deviceId, "USB003 does not answer after the simulator came back");
}

void test_unplug_and_replug()
{
    BenchPrinter& gone = bench[1];
    std::string path = UsbDevicePath(gone.device);
    std::string error;
    // Opened before the unplug to show that an existing handle stops answering too, not just that
    // new opens fail.
    Device early(path, true);
    ok(early.IsOpen(), "CreateFileA failed with %lu", GetLastError());

    // Acts on the device directly, without telling the model. The route through the model and the
    // watch is tested in test_scenario_unplug_takes_the_device_away.
    ok(UnplugUsbPrinter(gone.device, &error), "unplug: %s", error.c_str());
    ok(!Listed(PresentUsbInterfaces(), path), "an unplugged printer is still listed");
    ok(FindUsbInterfaceOfPort("USB002").empty(), "USB002 still resolves");
    SetLastError(kLastErrorSentinel);
    UniqueHandle handle(OpenDevice(path, true));
    // Saved at once, since the ok calls that follow may change the last error.
    DWORD openError = GetLastError();
    ok(!handle, "an unplugged printer opens");
    if (!handle)
        ok(openError == ERROR_FILE_NOT_FOUND, "open failed with %lu", openError);
    if (early.IsOpen()) {
        char id[256];
        IoResult r = Transfer(early, IoControl, kIoctlQueryDeviceId, nullptr, 0, id, sizeof(id));
        ok(!r.succeeded, "a handle opened before the unplug still answers");
    }
    {
        Device other(FindUsbInterfaceOfPort("USB001"), true);
        ok(QueryDeviceId(other) == bench[0].deviceId, "USB001 went away with USB002");
    }

    ok(ReplugUsbPrinter(gone.device, &error), "replug: %s", error.c_str());
    // The path must be the same as before the unplug, so that a client that remembered it can
    // reconnect.
    ok(FindUsbInterfaceOfPort("USB002") == path, "USB002 does not resolve after the replug");
    Device device(path, true);
    ok(device.IsOpen(), "CreateFileA failed with %lu after the replug", GetLastError());
    ok(QueryDeviceId(device) == gone.deviceId, "USB002 does not answer after the replug");
}

// How the model's answers become the driver's replies (no driver involved).
void test_model_answers_become_driver_replies()
{
    const uint32_t kAtOnce = UsbProxyCompleteAtOnce, kNever = UsbProxyNeverComplete;
    const struct {
        const char* name;
        const char* steps;      // applied to a fresh printer first
        bool statusFirst;       // a status request goes ahead of the request
        UsbProxyRequest request;
        int32_t status;
        uint32_t flagsSet;      // flags that must be set
        uint32_t flagsClear;    // flags that must be clear
        uint32_t information;   // ~0: not checked
    } cases[] = {
        {"unknown control code", "", false, {UsbProxyDeviceControl, 0x00220040, 0, 0},
         kStatusInvalidDeviceRequest, kAtOnce, 0, 0},
        {"device ID cut to the room given", "", false, {UsbProxyDeviceControl, kIoctlParQueryDeviceId, 0, 10},
         kStatusSuccess, 0, 0, 10},
        {"vendor block counts its bytes", "", false, {UsbProxyDeviceControl, kIoctlUsbprintVendorSetCommand, 8, 0},
         kStatusSuccess, 0, kNever, 8},
        {"write counts its bytes", "", false, {UsbProxyWrite, 0, 8, 0}, kStatusSuccess, 0, kNever, 8},
        {"unplugged printer is gone", "unplug", false,
         {UsbProxyDeviceControl, kIoctlUsbprintVendorSetCommand, 8, 0}, kStatusDeviceNotConnected, 0, 0, ~0u},
        {"unplugged printer does not open", "unplug", false, {UsbProxyCreate, 0, 0, 0},
         kStatusDeviceNotConnected, kAtOnce, 0, ~0u},
        {"failing reply is a device error", "reply fails", true, {UsbProxyRead, 0, 0, 4096},
         kStatusUnsuccessful, 0, 0, ~0u},
        {"reply that never comes stays pending", "reply never", true, {UsbProxyRead, 0, 0, 4096},
         kStatusSuccess, kNever, kAtOnce, ~0u},
        {"reads at once", "reads at once", true, {UsbProxyRead, 0, 0, 4096}, kStatusSuccess, kAtOnce, kNever, ~0u},
        {"reads pending", "reads pending", true, {UsbProxyRead, 0, 0, 4096}, kStatusSuccess, 0, kAtOnce | kNever, ~0u},
    };
    const uint8_t input[8] = {0x04, 0, 0, 0, 0, 0, 0, 0};
    for (const auto& c : cases) {
        // One time value serves creation, steps and requests, so the answers do not depend on how
        // long the test takes.
        uint64_t now = GetTickCount64();
        SimPrinter* printer = SimCreatePrinter("table", now);
        std::string error;
        ok(!*c.steps || SimApplyNow(printer, c.steps, now, &error), "%s: %s", c.name, error.c_str());
        if (c.statusFirst) {
            // Gives the read that follows a reply to fetch; the answer to the status request
            // itself is not checked.
            UsbProxyRequest status = {UsbProxyDeviceControl, kIoctlUsbprintVendorSetCommand, 8, 0};
            AnswerUsbProxyRequest(printer, now, status, kStatusRequest);
        }
        UsbProxyAnswer answer = AnswerUsbProxyRequest(printer, now, c.request, input);
        ok(answer.reply.status == c.status, "%s: status %#lx", c.name, static_cast<unsigned long>(answer.reply.status));
        // Both masks must hold, and flags in neither are left open. "reads pending" sets nothing
        // and clears two: the read must neither complete at once nor stay pending for ever.
        ok((answer.reply.flags & c.flagsSet) == c.flagsSet && !(answer.reply.flags & c.flagsClear), "%s: flags %u",
           c.name, answer.reply.flags);
        ok(c.information == ~0u || answer.reply.information == c.information, "%s: information %u", c.name,
           answer.reply.information);
        // The length announced must match the data and fit the caller's room: a device ID query
        // with room for 10 bytes may carry at most 10.
        ok(answer.reply.dataLength == answer.data.size() && answer.data.size() <= c.request.outputLength,
           "%s: %u data bytes for room %u", c.name, static_cast<unsigned>(answer.data.size()), c.request.outputLength);
        SimDestroyPrinter(printer);
    }
}

// Changes the model only, under the lock. The device follows later, when the watch notices, so
// callers must wait with ResolvesWithin before they check the port.
bool ApplyStep(BenchPrinter& printer, const char* step)
{
    std::string error;
    EnterCriticalSection(&printer.lock);
    bool applied = SimApplyNow(printer.model, step, GetTickCount64(), &error);
    LeaveCriticalSection(&printer.lock);
    ok(applied, "%s: step \"%s\": %s", printer.device.portName.c_str(), step, error.c_str());
    return applied;
}

// Polls until the port resolves to expected; an empty string waits for it to disappear. The lookup
// comes before the deadline check, so it is tried at least once even with a time-out of 0.
bool ResolvesWithin(const char* port, const std::string& expected, DWORD timeoutMs)
{
    ULONGLONG end = GetTickCount64() + timeoutMs;
    while (FindUsbInterfaceOfPort(port) != expected) {
        if (GetTickCount64() > end)
            return false;
        Sleep(20);
    }
    return true;
}

void test_scenario_unplug_takes_the_device_away()
{
    BenchPrinter& p = bench[2];
    std::string path = UsbDevicePath(p.device);
    Device early(path, true);
    ok(early.IsOpen(), "CreateFileA failed with %lu", GetLastError());

    ApplyStep(p, "unplug");
    char id[256];
    // No wait is needed here: the model refuses requests as soon as the step is applied, even if
    // the device is still attached.
    IoResult r = Transfer(early, IoControl, kIoctlQueryDeviceId, nullptr, 0, id, sizeof(id));
    ok(!r.succeeded, "an unplugged printer answers");
    ok(ResolvesWithin("USB003", "", 5000), "USB003 still resolves after the unplug");
    ok(!UniqueHandle(OpenDevice(path, true)), "an unplugged printer opens");

    ApplyStep(p, "replug");
    ok(ResolvesWithin("USB003", path, 5000), "USB003 does not resolve after the replug");
    Device device(path, true);
    ok(QueryDeviceId(device) == p.deviceId, "USB003 does not answer after the replug");
}

}  // namespace

int main()
{
    // Needs neither driver nor bench, so it runs first and reports even when the set-up fails.
    RUN_TEST(test_model_answers_become_driver_replies);
    RUN_TEST(SetUpBench);
    // The tests share one bench and run in this order, so each must leave it as it found it:
    // filter removed, server running, printer plugged in.
    if (benchReady) {
        RUN_TEST(test_printers_are_listed);
        RUN_TEST(test_port_names_resolve_to_their_device);
        RUN_TEST(test_device_id_comes_back);
        RUN_TEST(test_status_request_then_read);
        RUN_TEST(test_writes_and_commands_reach_the_printer_in_order);
        RUN_TEST(test_pending_and_immediate_completion);
        RUN_TEST(test_exact_4096_pass_is_followed_by_another);
        RUN_TEST(test_request_that_never_answers_stays_pending_until_cancelled);
        RUN_TEST(test_stopped_simulator_reads_as_gone_device);
        RUN_TEST(test_unplug_and_replug);
        RUN_TEST(test_scenario_unplug_takes_the_device_away);
    }
    // Runs even when the set-up failed part way, so that printers already attached are removed
    // again.
    RUN_TEST(TearDownBench);
    return win32_test_finish();
}
