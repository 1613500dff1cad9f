// Whole printer commands through the same two calls for a USB printer and a
// network printer: what each printer receives, in order, what comes back, and how
// failures leave the caller's reply area.
//   transaction_test <wrxnwif_nus.dll>   (kr905usbsim.sys beside the program)
#include <winsock2.h>
#include <windows.h>
#include <winspool.h>

#include <string>
#include <vector>

#include "device_transaction.h"
#include "lan_bench.h"
#include "test_support.h"
#include "usb_fixture.h"
#include "usb_proxy_server.h"

using namespace lan_bench;

namespace {

// Only this name gets mapped on the LAN side. main unmaps USB020 there, so a transaction on that
// port can only reach the USB printer.
const char LanPortName[] = "WRX_LAN1:";
const char UsbPortName[] = "USB020";
const char UsbPrinterName[] = "KR905 Transaction T1";
// Must spell the same name as UsbPrinterName: the spooler printer is added under the wide form,
// and the transactions ask for it by the narrow one.
const wchar_t UsbPrinterWide[] = L"KR905 Transaction T1";
// Contains the text of UsbModel, because the USB model check looks for the device's model inside
// the driver name.
const wchar_t UsbDriverName[] = L"KR905 Label T1 Driver";
const char UsbModel[] = "KR905 Label T1";

struct UsbBench {
    UsbSimDevice device;
    SimPrinter* printer;
    // Given to the proxy server together with the printer, so code here that steps the printer or
    // touches its log holds it as well.
    CRITICAL_SECTION lock;
    UsbProxyServer* server;
};
UsbBench usb;

// Which printer a case runs against.
enum Target { ViaUsb, ViaLan };

void UsbStep(const char* step)
{
    // The outcome and the error text are kept in locals, so the check is reported after the lock
    // has been released.
    std::string error;
    EnterCriticalSection(&usb.lock);
    bool applied = SimApplyNow(usb.printer, step, GetTickCount64(), &error);
    LeaveCriticalSection(&usb.lock);
    ok(applied, "USB step \"%s\": %s", step, error.c_str());
}

void StepOn(Target target, const char* step)
{
    if (target == ViaUsb)
        UsbStep(step);
    else
        Step(step);
}

// Called after the preparing steps and before the command, so that a compared log holds the
// command's own requests only.
void ClearBothLogs()
{
    EnterCriticalSection(&usb.lock);
    SimClearLog(usb.printer);
    LeaveCriticalSection(&usb.lock);
    ClearLog();
}

std::vector<std::string> UsbLog()
{
    EnterCriticalSection(&usb.lock);
    std::vector<std::string> lines = SimFormatLog(usb.printer);
    LeaveCriticalSection(&usb.lock);
    // Drops the first word, which differs from run to run: "17 usb read 256" becomes "usb read
    // 256". A line without a space stays whole, since npos + 1 wraps to 0.
    for (std::string& line : lines)
        line = line.substr(line.find(' ') + 1);
    return lines;
}

#define ExpectLines(...) ExpectLines_(__FILE__, __LINE__, __VA_ARGS__)
// Takes the caller's file and line from the macro, so a mismatch is reported at the test and not
// here. Both lists are printed only when they differ.
void ExpectLines_(const char* file, int line, const char* what, const std::vector<std::string>& actual,
                 const std::vector<std::string>& expected)
{
    bool same = actual == expected;
    ok_(file, line)(same, "%s: the printer saw %u requests, expected %u", what,
       static_cast<unsigned>(actual.size()), static_cast<unsigned>(expected.size()));
    if (!same) {
        for (const std::string& line : actual)
            trace("  got:      %s\n", line.c_str());
        for (const std::string& line : expected)
            trace("  expected: %s\n", line.c_str());
    }
}

const char* PortOf(Target target)
{
    return target == ViaUsb ? UsbPortName : LanPortName;
}

const char* NameOf(Target target)
{
    return target == ViaUsb ? "USB" : "LAN";
}

// What a printer sees ahead of the command: the USB model check reads the device
// ID; on LAN the port-kind test opens and closes the read channel, then the
// transaction opens it again.
std::vector<std::string> Lead(Target target)
{
    if (target == ViaUsb)
        return {"usb device-id 256"};
    return {"lan-read open 2 00", "lan-read close 2", "lan-read open 2 00"};
}

std::vector<std::string> Tail(Target target, uint32_t replyBytes)
{
    // A USB printer logs no close, so its sequence ends with the read; on LAN the closing of the
    // channel is part of what must be seen.
    if (target == ViaUsb)
        return {"usb status-request 40 00 00 00 00 00 00 00", "usb read " + std::to_string(replyBytes)};
    return {"lan-read read " + std::to_string(replyBytes), "lan-read close 2"};
}

std::vector<std::string> Log(Target target)
{
    // The qualification is needed: inside this namespace a plain Log() would find this
    // one-argument function and hide the bench's.
    return target == ViaUsb ? UsbLog() : lan_bench::Log();
}

// Each code sends its block (LAN: 0 and unknown codes become cancels), then the
// reply is read; on USB the status request goes between them.
void test_control_transactions()
{
    struct Case {
        Target target;
        ControlCode code;
        const char* command;
    } cases[] = {
        {ViaUsb, 0, "usb control 0 00 00 00 00 00 00 00 00"},
        {ViaUsb, 10, "usb control 10 06 02 00 00 00 00 00 00"},
        {ViaUsb, 11, "usb control 11 06 01 00 00 00 00 00 00"},
        {ViaUsb, 12, "usb control 12 06 00 00 00 00 00 00 00"},
        {ViaUsb, 13, "usb control 13 20 00 00 00 00 00 00 00"},
        {ViaUsb, 7, "usb control 4 04 00 00 00 00 00 00 00"},
        {ViaLan, 0, "lan-read cancel 0"},
        {ViaLan, 10, "lan-read control 10 06 02 00 00 00 00 00 00"},
        {ViaLan, 11, "lan-read control 11 06 01 00 00 00 00 00 00"},
        {ViaLan, 12, "lan-read control 12 06 00 00 00 00 00 00 00"},
        {ViaLan, 13, "lan-read control 13 20 00 00 00 00 00 00 00"},
        {ViaLan, 7, "lan-read cancel 7"},
    };
    for (const Case& c : cases) {
        // Recovers before the logs are cleared, so nothing this step may log counts against the
        // case, and a state left by the code before does not carry over.
        StepOn(c.target, "recover");
        ClearBothLogs();
        std::vector<uint8_t> reply(4096, 0xCC);
        // A start value that no reply has, so a count that was never written fails the check for
        // 256.
        uint32_t count = 0xDEAD;
        int32_t result = RunControlTransaction(UsbPrinterName, PortOf(c.target), reply.data(), &count,
                                               c.code);
        ok(result != 0 && count == 256, "%s code %u: result %d count %u", NameOf(c.target), c.code,
           result, count);
        // Order matters as much as content: code 10 must give four lines on USB (1 lead, the
        // block, 2 tail) and six on LAN (3, 1, 2).
        std::vector<std::string> expected = Lead(c.target);
        expected.push_back(c.command);
        for (const std::string& line : Tail(c.target, 256))
            expected.push_back(line);
        ExpectLines(c.command, Log(c.target), expected);
    }
    StepOn(ViaUsb, "recover");
    StepOn(ViaLan, "recover");
}

void test_vendor_transactions()
{
    // The five bytes not listed are zero, so the full block of 8 is 06 00 03 00 00 00 00 00.
    const uint8_t feed[8] = {0x06, 0x00, 0x03};
    for (Target target : {ViaUsb, ViaLan}) {
        ClearBothLogs();
        std::vector<uint8_t> reply(4096);
        uint32_t count = 0;
        int32_t result =
            RunVendorTransaction(UsbPrinterName, PortOf(target), reply.data(), &count, feed, 8);
        ok(result != 0 && count == 256, "%s: result %d count %u", NameOf(target), result, count);
        std::vector<std::string> expected = Lead(target);
        // The caller's block must arrive unchanged, the 03 included. Both printers log it under
        // 12, the number of the built-in block that also starts with 06 00.
        expected.push_back(target == ViaUsb ? "usb control 12 06 00 03 00 00 00 00 00"
                                            : "lan-read control 12 06 00 03 00 00 00 00 00");
        for (const std::string& line : Tail(target, 256))
            expected.push_back(line);
        ExpectLines(NameOf(target), Log(target), expected);
        StepOn(target, "recover");
    }
}

// Replies at the edges of the reply area, and empty replies.
void test_reply_sizes()
{
    // A reply of 5000 bytes still succeeds and is cut to the area's 4096. An empty reply succeeds
    // with count 0, except on USB when the empty read completes later instead of within the call.
    struct Case {
        Target target;
        const char* steps;
        int32_t succeeds;
        uint32_t count;
    } cases[] = {
        {ViaUsb, "reply size 0", 1, 0},  // an empty read completing in the call
        {ViaUsb, "reply size 0; empty reads pending", 0, 0},
        {ViaUsb, "reply size 4096", 1, 4096},
        {ViaUsb, "reply size 5000", 1, 4096},
        {ViaLan, "reply size 0", 1, 0},
        {ViaLan, "reply size 4096", 1, 4096},
        {ViaLan, "reply size 5000", 1, 4096},
    };
    for (const Case& c : cases) {
        StepOn(c.target, c.steps);
        // Eight bytes beyond the 4096 the transaction may fill; reply[4096] is the first of them
        // and shows an overrun.
        std::vector<uint8_t> reply(4096 + 8, 0xCC);
        uint32_t count = 0xDEAD;
        int32_t result =
            RunControlTransaction(UsbPrinterName, PortOf(c.target), reply.data(), &count, 13);
        ok((result != 0) == (c.succeeds != 0) && count == c.count, "%s %s: result %d count %u",
           NameOf(c.target), c.steps, result, count);
        ok(reply[4096] == 0xCC, "%s %s: wrote past the reply area", NameOf(c.target), c.steps);
        // Undoes each thing a case can have changed, whichever case ran, so the next one starts
        // from normal answers.
        StepOn(c.target, "reply normal; empty reads at once; recover");
    }
}

// A port neither library reaches, an unplugged printer and one that never
// answers: the transaction fails; when nothing opened, the reply area is untouched.
void test_failures()
{
    struct Case {
        Target target;
        const char* port;
        const char* step;
        const char* after;
        // Also selects the checks: when false, count and reply must keep their fill values; when
        // true they are left unchecked, because the read may have written them.
        bool opens;  // the port opens and only the read fails
    } cases[] = {
        {ViaLan, "WRX_NOWHERE:", nullptr, nullptr, false},
        {ViaLan, LanPortName, "unplug", "replug", false},  // then it resolves as USB: no device
        {ViaLan, LanPortName, "reply never", "reply normal", true},
        {ViaUsb, UsbPortName, "reply never", "reply normal", true},
        {ViaUsb, UsbPortName, "reply fails", "reply normal", true},
        {ViaUsb, UsbPortName, "unplug", "replug", false},
    };
    for (const Case& c : cases) {
        std::string error;
        // True for the last case only. There the device is taken away as well as the simulated
        // printer being stepped; for LAN the step alone does it.
        if (c.step && c.target == ViaUsb && !c.opens)
            ok(UnplugUsbPrinter(usb.device, &error), "unplug: %s", error.c_str());
        if (c.step)
            StepOn(c.target, c.step);
        ClearBothLogs();
        std::vector<uint8_t> reply(4096, 0xCC);
        uint32_t count = 0xDEAD;
        ULONGLONG start = GetTickCount64();
        int32_t result = RunControlTransaction(UsbPrinterName, c.port, reply.data(), &count, 0);
        ULONGLONG waited = GetTickCount64() - start;
        const char* what = c.step ? c.step : c.port;
        ok(result == 0, "%s %s: succeeded", NameOf(c.target), what);
        if (!c.opens)
            ok(count == 0xDEAD && reply[0] == 0xCC, "%s %s: reply area touched (count %u)",
               NameOf(c.target), what, count);
        // Bounds: the LAN channel time-out (2 s) and the USB wait limit (5 s), with room.
        ok(waited < 9000, "%s %s: took %llu ms", NameOf(c.target), what, waited);
        trace("%s %s: failed after %llu ms\n", NameOf(c.target), what, waited);
        if (c.after)
            StepOn(c.target, c.after);
        // Mirrors the unplugging, so the device is back for whatever runs next.
        if (c.step && c.target == ViaUsb && !c.opens)
            ok(ReplugUsbPrinter(usb.device, &error), "replug: %s", error.c_str());
    }
    // Covers all cases at once: a failed transaction must close its read channel too, also after a
    // read that timed out.
    ok(OpenChannels() == 0, "%d LAN channels left open", OpenChannels());
}

bool StartUsbPrinter()
{
    usb.device = UsbSimDevice{UsbPortName, 0x0fe5, 0x0303, "SIM0020", "KR905_Label_T1A0", "7&a20&0"};
    InitializeCriticalSection(&usb.lock);
    usb.printer = SimCreatePrinter(UsbPortName, GetTickCount64());
    SimSetModel(usb.printer, UsbModel);
    // The lock, the printer and its model are ready before this, because the server receives
    // pointers to them and may use them from here on.
    usb.server = StartUsbProxyServer(usb.device, usb.printer, &usb.lock);
    std::string driver = ProgramFolder() + "kr905usbsim.sys";
    std::string error;
    // Without a server the device is not attached, and error stays empty in the message below.
    bool ready = usb.server && AttachUsbPrinter(usb.device, driver.c_str(), &error);
    ok(ready, "USB printer set-up: %s", error.c_str());
    bool added = AddSpoolerPrinter(UsbPrinterWide, UsbDriverName, &error);
    ok(added, "spooler printer not added: %s", error.c_str());
    return ready && added;
}

// Runs whatever StartUsbPrinter returned. The server stops before the printer and the lock go,
// since it holds pointers to both.
void StopUsbPrinter()
{
    DeleteSpoolerPrinter(UsbPrinterWide, UsbDriverName);
    std::string error;
    ok(DetachUsbPrinter(usb.device, &error), "USB printer tear-down: %s", error.c_str());
    StopUsbProxyServer(usb.server);
    SimDestroyPrinter(usb.printer);
    DeleteCriticalSection(&usb.lock);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ExpectArguments(argc, argv, "<wrxnwif_nus.dll>"))
        return 2;
    bool lanReady = StartBench(argv[1]) && MapPort(L"WRX_LAN1:", false);
    // These two names must not resolve on the LAN side: the first is the port nobody reaches, the
    // second has to fall through to USB.
    LanSimUnmapPort(L"WRX_NOWHERE:");
    LanSimUnmapPort(L"USB020");
    bool usbReady = StartUsbPrinter();
    // With either side not ready the tests are skipped, but the tear-down below still runs and the
    // failed set-up check is still counted.
    if (lanReady && usbReady) {
        RUN_TEST(test_control_transactions);
        RUN_TEST(test_vendor_transactions);
        RUN_TEST(test_reply_sizes);
        RUN_TEST(test_failures);
    }
    StopUsbPrinter();
    LanSimUnmapPort(L"WRX_LAN1:");
    StopBench();
    return win32_test_finish();
}
