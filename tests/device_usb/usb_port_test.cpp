// The service's USB printer access against simulated USB printers, under Wine:
// finding the device behind a port (registry chain, model check against the
// spooler's driver name, walk order), and reads, writes and command blocks on
// the opened device, including printers that are unplugged or never answer;
// what an open remembers against unplugging, replugging on another port,
// swapped printers, a device of another family on a printer's path and a
// spooler printer given another driver.
//
// The printers (models, pipe servers, proxy drivers) and the spooler printers
// are set up once for the whole program; each printer's answers can be
// reshaped per test through a script that its answer filter follows.
#include <windows.h>

#include <setupapi.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../win32/test_support.h"
#include "../win32/win32_test.h"
#include "port_records.h"
#include "usb_device_names.h"
#include "usb_fixture.h"
#include "usb_port.h"
#include "usb_proxy_server.h"
#include "usb_request.h"

namespace {

// ---- reshaping the printers' answers ---------------------------------------

// One answer to a read pass.
struct ReadPass {
    // Left out of account when the pass fails: FollowScript then sends no data and reports 0
    // bytes.
    uint32_t bytes;
    uint32_t flags;  // UsbProxyCompleteAtOnce or 0 (pending)
    bool fails;
};

// What a test imposes on one printer; read and changed under the printer's lock.
struct AnswerScript {
    // FollowScript removes one entry per read request. Once the list is empty, a read gets the
    // answer that the server had prepared.
    std::vector<ReadPass> reads;            // the next read passes, in order
    bool emptyDeviceId = false;             // device ID queries bring 0 bytes
    bool dropLinkOnDeviceId = false;        // the device path stops opening at the ID query
    // Set once in SetUpBench and kept by ResetScript, because DropLink needs it for as long as the
    // bench stands.
    std::string linkName;                   // "\??\usb#..." of the printer
    uint32_t neverMajor = 0xffffffff;       // requests of this kind never complete
    uint32_t neverIoctl = 0;                // ... and of this control code (device control only)
    int writeReports = -1;                  // >= 0: writes report this byte count
    // Has an effect only together with writeReports >= 0; otherwise FollowScript leaves the timing
    // of a write alone.
    uint32_t writeFlags = 0;                // timing of writes
    // Goes before `reads`: while it is set, scripted passes stay in their list unused.
    bool endlessReads = false;              // every read pass brings 4096 bytes, for ever
};

// Native calls, looked up by name in ntdll.dll at run time. They return an NTSTATUS, where 0 is
// success, so the results are compared with 0 and not tested as a BOOL.
typedef LONG(WINAPI* NtOpenSymbolicLinkObjectFn)(HANDLE*, ACCESS_MASK, void*);
typedef LONG(WINAPI* NtMakeTemporaryObjectFn)(HANDLE);
typedef LONG(WINAPI* NtCloseFn)(HANDLE);

// Has the layout of the native UNICODE_STRING, so the order and types of the fields must stay.
// Both lengths count bytes, not characters.
struct CountedUnicode {
    USHORT length;
    USHORT maximumLength;
    wchar_t* buffer;
};

// Has the layout of the native OBJECT_ATTRIBUTES. The record only points at the name, so the name
// must outlive the call that uses it.
struct ObjectAttributes {
    ULONG length;
    HANDLE rootDirectory;
    CountedUnicode* objectName;
    ULONG attributes;
    void* securityDescriptor;
    void* securityQualityOfService;
};

// Takes the device's link away while the device itself stays: a request on a
// handle already open still works, a new open fails.
bool DropLink(const std::string& linkName)
{
    // ntdll.dll is mapped into every Windows process, so the handle is there without loading it
    // and there is no reference to give back.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto openLink = reinterpret_cast<NtOpenSymbolicLinkObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtOpenSymbolicLinkObject")));
    auto makeTemporary = reinterpret_cast<NtMakeTemporaryObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtMakeTemporaryObject")));
    auto close = reinterpret_cast<NtCloseFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtClose")));
    if (!openLink || !makeTemporary || !close)
        return false;
    // Widens character by character, which is right only for ASCII names.
    std::wstring name(linkName.begin(), linkName.end());
    // Two bytes per character: a name of 40 characters gives a length of 80. The buffer is that of
    // `name`, which lives to the end of the function.
    CountedUnicode text = {static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2), &name[0]};
    ObjectAttributes attributes = {sizeof(attributes), nullptr, &text, 0x40 /* case-insensitive */, nullptr, nullptr};
    HANDLE link = nullptr;
    // DELETE is the access right that making the link temporary requires; a handle opened with
    // less would be refused in the next step.
    if (openLink(&link, DELETE, &attributes) != 0)
        return false;
    // A temporary object disappears with its last handle. The link therefore goes away at the
    // close below, not here, and leaving out that close would keep the path usable.
    bool dropped = makeTemporary(link) == 0;
    close(link);
    return dropped;
}

// Called by the proxy server with the answer it has prepared, which is changed in place. The steps
// build on each other: the never-complete rule stands last so that it overrides any timing set by
// the read and write rules above it.
void FollowScript(void* context, const UsbProxyRequest& request, UsbProxyAnswer* answer)
{
    auto* script = static_cast<AnswerScript*>(context);
    bool isDeviceId = request.majorFunction == UsbProxyDeviceControl && request.ioctlCode == kIoctlParQueryDeviceId;
    // The data and both counts are cleared together so that the answer stays consistent. The
    // status is left as it was, so the query succeeds and brings nothing.
    if (isDeviceId && script->emptyDeviceId) {
        answer->data.clear();
        answer->reply.information = 0;
        answer->reply.dataLength = 0;
    }
    if (isDeviceId && script->dropLinkOnDeviceId) {
        // Works once: the flag is cleared first, so a later ID query does not try to drop a link
        // that is already gone.
        script->dropLinkOnDeviceId = false;
        // The query being answered still gets its ID, as it came over an open handle. What fails
        // is the next open of the device path.
        DropLink(script->linkName);
    }
    if (request.majorFunction == UsbProxyRead && script->endlessReads) {
        answer->data.assign(4096, 'e');
        answer->reply.status = kStatusSuccess;
        answer->reply.information = 4096;
        answer->reply.dataLength = 4096;
        answer->reply.flags = UsbProxyCompleteAtOnce;
        answer->reply.delayMs = 0;
    } else if (request.majorFunction == UsbProxyRead && !script->reads.empty()) {
        ReadPass pass = script->reads.front();
        script->reads.erase(script->reads.begin());
        // The letter tells how many passes are left after this one. With three passes scripted,
        // they carry 'c', 'b' and 'a' in turn, so a test can see from the first byte which pass
        // filled the buffer. The remainder by 26 keeps it a letter.
        answer->data.assign(pass.bytes, static_cast<uint8_t>('a' + script->reads.size() % 26));
        answer->reply.status = pass.fails ? kStatusUnsuccessful : kStatusSuccess;
        answer->reply.information = pass.fails ? 0 : pass.bytes;
        answer->reply.dataLength = pass.fails ? 0 : pass.bytes;
        // The data was filled in above for the pass's nominal size and has to go again, to agree
        // with the dataLength of 0.
        if (pass.fails)
            answer->data.clear();
        answer->reply.flags = pass.flags;
        answer->reply.delayMs = 0;
    }
    // Only the reported count and the timing change, not the status: a short write looks
    // successful to the caller except for its count.
    if (request.majorFunction == UsbProxyWrite && script->writeReports >= 0) {
        answer->reply.information = static_cast<uint32_t>(script->writeReports);
        answer->reply.flags = script->writeFlags;
    }
    // For device control the control code must match too. A silent device ID query thus leaves
    // command blocks answered, and the other way round. For reads and writes the code does not
    // matter.
    if (request.majorFunction == script->neverMajor &&
        (request.majorFunction != UsbProxyDeviceControl || request.ioctlCode == script->neverIoctl)) {
        answer->reply.flags = UsbProxyNeverComplete;
        answer->reply.delayMs = 0;
    }
}

// ---- the bench ---------------------------------------------------------------

struct BenchPrinter {
    // Also the key for tear-down: its port name is that of the set-up, so a test that moves the
    // printer to another port has to move it back.
    UsbSimDevice device;
    const char* model;
    SimPrinter* printer = nullptr;
    // Guards both `printer` and `script`. The proxy server is given its address, so it must be
    // initialized before the server starts and deleted only after the server has stopped.
    CRITICAL_SECTION lock;
    UsbProxyServer* server = nullptr;
    AnswerScript script;
};

// Printers 0 and 1 are of one model and both carry a child for port "USB010"
// (printer 1 also has its own "USB011"); printer 2 is of another model and
// carries "USB012" and a child three levels down for "DEEP01".
const int kPrinters = 3;
// Lives as long as the program, because the servers and their answer filters hold pointers to the
// locks, printers and scripts inside it.
BenchPrinter bench[kPrinters];
bool benchReady = false;
// Which of printers 0 and 1 device setup lists first.
int firstOfPair = -1;

// The prefix "7&a11&0" is printer 1's parent id prefix, which ties this child to that printer; the
// ending makes it a second device for port USB010.
const char* const kExtraChildOfPrinter1 = "SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\KR905_Label_S1A0\\7&a11&0&USB010";
// Carries printer 2's prefix but lies one level deeper than an ordinary child: KR905_Deep, Level2,
// then the child itself. The discovery test expects a search for DEEP01 to miss it.
const char* const kDeepChildOfPrinter2 = "SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\KR905_Deep\\Level2\\7&a12&0&DEEP01";

// Spooler printers and their driver names: the model check looks for the
// device's model in the driver name.
const struct {
    const wchar_t* printer;
    const wchar_t* driver;
} kSpoolerPrinters[] = {
    {L"KR905 Test S1", L"KR905 Label S1"},
    {L"KR905 Test S1 Series", L"KR905 Label S1 Series Driver"},
    {L"KR905 Test lower", L"kr905 label s1 series driver"},
    {L"KR905 Test L4", L"KR905 Label L4"},
};

// Nothing unlocks by itself, so there must be no return between Lock and Unlock.
void Lock(BenchPrinter& p) { EnterCriticalSection(&p.lock); }
void Unlock(BenchPrinter& p) { LeaveCriticalSection(&p.lock); }

// Puts back the default answers. It takes the lock because the server may be following the script
// at the same moment, for instance while an endless read is still running.
void ResetScript(BenchPrinter& p)
{
    Lock(p);
    // Saved over the reset: a fresh AnswerScript has an empty link name, and DropLink would then
    // find nothing to drop.
    std::string link = p.script.linkName;
    p.script = AnswerScript();
    p.script.linkName = link;
    Unlock(p);
}

void ClearLogs()
{
    for (BenchPrinter& p : bench) {
        Lock(p);
        SimClearLog(p.printer);
        Unlock(p);
    }
}

// Returns a copy made under the lock, so callers can walk through it while the server goes on
// logging.
std::vector<SimLogEntry> LogOf(BenchPrinter& p)
{
    Lock(p);
    std::vector<SimLogEntry> log = SimLog(p.printer);
    Unlock(p);
    return log;
}

// Adds the comparison's value, 0 or 1, for each entry of a copied log; the lock is not held while
// counting.
int CountLogged(BenchPrinter& p, SimLogKind kind)
{
    int n = 0;
    for (const SimLogEntry& e : LogOf(p))
        n += e.kind == kind;
    return n;
}

// True also when the key already exists. Missing parent keys are created on the way, which is how
// the three levels of the deep child come about in one call.
bool RegistryKeyCreated(const char* path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Deletes `path` and then up to `levels` parents. RegDeleteKeyA refuses a key that still has
// subkeys, so a parent in use by others stays; the results are ignored for that reason.
void DeleteRegistryKeyAndEmptyParents(const char* path, int levels)
{
    std::string key = path;
    for (int i = 0; i <= levels; i++) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
        // Runs after the last deletion too, so `path` needs at least levels + 1 backslashes;
        // without one, erase would throw.
        key.erase(key.rfind('\\'));
    }
}

std::vector<std::string> ListedPaths()
{
    std::vector<std::string> paths;
    InterfaceList list = {};
    EnumerateUsbInterfaces(&list);
    // Filled slots lie at the front, so the first null slot ends the list. The strings are copied
    // here because the list is freed before the return.
    for (int i = 0; i < UsbInterfaceListUsable && list.slots[i]; i++)
        paths.push_back(list.slots[i]->DevicePath);
    FreeInterfaceList(&list);
    return paths;
}

// Runs as a test, so failures are reported, and leaves its verdict in benchReady. It carries on
// past a printer that fails, so that TearDownBench finds every lock initialized.
void SetUpBench()
{
    const struct {
        UsbSimDevice device;  // port, vendor and product id, serial, hardware id, parent id prefix
        const char* model;
    } printers[kPrinters] = {
        {{"USB010", 0x0fe5, 0x0101, "SIM0010", "KR905_Label_S1A0", "7&a10&0"}, "KR905 Label S1"},
        {{"USB011", 0x0fe5, 0x0101, "SIM0011", "KR905_Label_S1A0", "7&a11&0"}, "KR905 Label S1"},
        {{"USB012", 0x0fe5, 0x0202, "SIM0012", "KR905_Label_L4B0", "7&a12&0"}, "KR905 Label L4"},
    };
    std::string driver = ProgramFolder() + "kr905usbsim.sys";
    benchReady = true;
    for (int i = 0; i < kPrinters; i++) {
        BenchPrinter& p = bench[i];
        p.device = printers[i].device;
        p.model = printers[i].model;
        // Must be known before the answer filter is installed, since the filter may be asked to
        // drop this link.
        p.script.linkName = UsbProxyLinkName(p.device);
        InitializeCriticalSection(&p.lock);
        p.printer = SimCreatePrinter(p.device.portName.c_str(), GetTickCount64());
        SimSetModel(p.printer, p.model);
        p.server = StartUsbProxyServer(p.device, p.printer, &p.lock);
        std::string error;
        // Attaching is tried only when the pipe server has started. If the server failed, the
        // message below therefore has an empty error text.
        bool ready = p.server && AttachUsbPrinter(p.device, driver.c_str(), &error);
        ok(ready, "%s: bench set-up: %s", p.device.portName.c_str(), error.c_str());
        if (p.server)
            SetUsbProxyAnswerFilter(p.server, FollowScript, &p.script);
        // `ready` was worked out beforehand, so one failed printer does not keep the next ones
        // from being set up.
        benchReady = benchReady && ready;
    }
    benchReady = benchReady && RegistryKeyCreated(kExtraChildOfPrinter1) && RegistryKeyCreated(kDeepChildOfPrinter2);

    for (const auto& s : kSpoolerPrinters) {
        std::string error;
        // Called outside the && below, so that every spooler printer is tried even when the bench
        // has already failed.
        bool added = AddSpoolerPrinter(s.printer, s.driver, &error);
        ok(added, "%ls: %s", s.printer, error.c_str());
        benchReady = added && benchReady;
    }

    // Device setup decides the order in which the two like printers are listed, so it is looked up
    // here instead of being assumed. The tests of port USB010 derive their expected printer from
    // it.
    std::vector<std::string> paths = ListedPaths();
    for (size_t i = 0; i < paths.size() && firstOfPair < 0; i++)
        for (int j = 0; j < 2; j++)
            if (paths[i] == UsbDevicePath(bench[j].device))
                firstOfPair = j;
    ok(firstOfPair >= 0, "printers 0 and 1 are not listed");
    // The tests use firstOfPair as an array index and as a shift count, so they must not run while
    // it is still -1.
    benchReady = benchReady && firstOfPair >= 0;
}

// Called even after a failed set-up, and has to cope with a bench that is only partly there.
void TearDownBench()
{
    for (const auto& s : kSpoolerPrinters)
        ok(DeleteSpoolerPrinter(s.printer, s.driver), "DeletePrinter(%ls) failed with %lu", s.printer,
           GetLastError());
    // Zero levels here: the parent key also holds the ordinary children of printers 0 and 1. The
    // deep child has two parents of its own, so those are removed with it.
    DeleteRegistryKeyAndEmptyParents(kExtraChildOfPrinter1, 0);
    DeleteRegistryKeyAndEmptyParents(kDeepChildOfPrinter2, 2);
    for (BenchPrinter& p : bench) {
        std::string error;
        ok(DetachUsbPrinter(p.device, &error), "%s: tear-down: %s", p.device.portName.c_str(), error.c_str());
        // The server was handed the simulated printer and the lock, so it has to stop before
        // either is destroyed.
        StopUsbProxyServer(p.server);
        SimDestroyPrinter(p.printer);
        DeleteCriticalSection(&p.lock);
    }
}

// The printer whose device `port` has open: the one that receives a command
// block sent on it. -1 when none did.
int OpenedPrinter(UsbPort* port)
{
    // A control entry found below can then come only from the block sent here. This also wipes the
    // device ID queries, so a caller that wants to count them must do so first.
    for (BenchPrinter& p : bench) {
        Lock(p);
        SimClearLog(p.printer);
        Unlock(p);
    }
    // Code 10 stands for the block 06 02 in test_control_codes_send_their_blocks. The opened
    // record does not tell which bench printer it belongs to, but that printer's log does.
    ok(SendUsbControl(port, 10), "the opened device refused a command block");
    for (int i = 0; i < kPrinters; i++)
        if (CountLogged(bench[i], SimLogControl) > 0)
            return i;
    return -1;
}

// The common signature of OpenUsbPort and OpenUsbPortUncached, so that one helper can check the
// remembering open and the fresh walk alike.
typedef int32_t (*UsbOpener)(const char*, const char*, uint32_t, uint32_t, UsbPort**);

// Opens `port` of `printer` and tells which bench printer it reached (-1: the
// open failed); `queriedMask` gets the printers whose device ID was asked for.
int OpenAndIdentify(const char* printer, const char* port, int* queriedMask, UsbOpener open = OpenUsbPort)
{
    // From here on, the logged ID queries belong to this open alone.
    ClearLogs();
    // Starts as a non-null dummy, so that a failed open has to set the pointer to null itself to
    // pass the check below.
    UsbPort* usb = reinterpret_cast<UsbPort*>(1);
    int32_t opened = open(printer, port, 1, 1, &usb);
    *queriedMask = 0;
    // One bit per printer: queries to printers 0 and 1 give 3, one to printer 2 gives 4. This must
    // come before OpenedPrinter, which clears the logs.
    for (int i = 0; i < kPrinters; i++)
        if (CountLogged(bench[i], SimLogDeviceIdQuery) > 0)
            *queriedMask |= 1 << i;
    if (!opened) {
        ok(usb == nullptr, "%s on %s: a failed open left a port", printer, port);
        return -1;
    }
    // The port type and overlapped values must come back in the record as they were passed to the
    // open above.
    ok(opened == 1 && usb && usb->device && usb->portType == 1 && usb->overlapped == 1,
       "%s on %s: open gave %d with an incomplete record", printer, port, opened);
    int reached = OpenedPrinter(usb);
    ok(CloseUsbPort(&usb) == 1 && usb == nullptr, "%s on %s: closing failed", printer, port);
    return reached;
}

const char* const kS1 = "KR905 Test S1";
const char* const kL4 = "KR905 Test L4";

// Opens printer 2 (USB012) for the input/output tests; a failure is reported at
// the caller's line. (winspool.h takes the name OpenPrinter2.)
#define OpenUsb012() OpenUsb012_(__FILE__, __LINE__)
// The caller gets the port and must close it. A null return has been reported already, so callers
// can simply give up.
UsbPort* OpenUsb012_(const char* file, int line)
{
    UsbPort* port = nullptr;
    int32_t opened = OpenUsbPort(kL4, "USB012", 1, 1, &port);
    ok_(file, line)(opened == 1, "USB012 does not open");
    return port;
}

// ---- discovery ------------------------------------------------------------------

void test_open_refuses_bad_arguments()
{
    // One character over the limit, the shortest name that has to be refused for its length.
    std::string longName(UsbPortNameMaxLength + 1, 'U');
    const struct {
        const char* name;
        const char* port;
    } cases[] = {
        {"empty port name", ""},
        {"no port name", nullptr},
        {"port name too long for a registry key", longName.c_str()},
    };
    for (const auto& c : cases) {
        UsbPort* port = reinterpret_cast<UsbPort*>(1);
        ok(OpenUsbPort(kS1, c.port, 1, 1, &port) == 0 && port == nullptr, "%s: opened", c.name);
    }
    // With nowhere to store the port, the open has to fail without writing through the null
    // pointer.
    ok(OpenUsbPort(kS1, "USB011", 1, 1, nullptr) == 0, "no place for the port: opened");
}

void test_port_and_model_pick_the_device()
{
    const int first = firstOfPair;
    // The masks pin down the walk: a device whose child does not carry the port is not asked for
    // its ID (mask 0), a model match ends the walk (one bit), and a mismatch lets it go on (3 for
    // both of the pair). A missing spooler printer still costs one query, because the ID is asked
    // for before the open fails.
    const struct {
        const char* name;
        const char* printer;
        const char* port;
        int expected;  // bench printer opened, -1: none
        int queried;   // bench printers whose device ID was asked for
    } cases[] = {
        {"two devices carry the port: the first listed", kS1, "USB010", first, 1 << first},
        {"its own port", kS1, "USB011", 1, 1 << 1},
        {"another model's port", kL4, "USB012", 2, 1 << 2},
        {"port name in other letter case", kS1, "usb011", -1, 0},
        {"only the start of a port name", kS1, "USB01", -1, 0},
        {"no such port", kS1, "USB099", -1, 0},
        {"child key three levels down", kL4, "DEEP01", -1, 0},
        {"model is part of the driver name", "KR905 Test S1 Series", "USB011", 1, 1 << 1},
        {"model in other letter case in the driver name", "KR905 Test lower", "USB011", -1, 1 << 1},
        {"driver of another model", kL4, "USB011", -1, 1 << 1},
        {"two devices, neither of the driver's model", kL4, "USB010", -1, 3},
        {"no such spooler printer", "KR905 Missing", "USB012", -1, 1 << 2},
    };
    for (const auto& c : cases) {
        int queried = 0;
        int reached = OpenAndIdentify(c.printer, c.port, &queried);
        ok(reached == c.expected, "%s: reached printer %d, expected %d", c.name, reached, c.expected);
        ok(queried == c.queried, "%s: device IDs asked of %#x, expected %#x", c.name, queried, c.queried);
    }
}

void test_model_check_reads_the_device_id()
{
    BenchPrinter& p = bench[2];
    // 424 characters in all: 23 up to and including "DES:", 400 times 'x' and the final ';'. The
    // model stands at the front, so cutting off the end of the ID does not lose it.
    std::string longId = "MDL:KR905 Label L4;DES:" + std::string(400, 'x') + ";";
    const struct {
        const char* name;
        const char* deviceId;
        // The driver name is "KR905 Label L4" in each case. The device opens when its model field
        // is complete and the whole model is found in that name: "Label L4" is, "KR905 Label L4
        // Plus" is not.
        bool opens;
    } cases[] = {
        {"no model field", "MFG:KR905;CMD:KRL;CLS:PRINTER;", false},
        {"model without its ';'", "MFG:KR905;MDL:KR905 Label L4", false},
        {"long model key", "MFG:KR905;MODEL:KR905 Label L4;", true},
        {"model is the end of the driver name", "MDL:Label L4;", true},
        {"model longer than the driver name", "MDL:KR905 Label L4 Plus;", false},
        {"ID longer than the buffer", longId.c_str(), true},
    };
    for (const auto& c : cases) {
        Lock(p);
        SimSetDeviceId(p.printer, c.deviceId);
        Unlock(p);
        int queried = 0;
        int reached = OpenAndIdentify(kL4, "USB012", &queried);
        ok(reached == (c.opens ? 2 : -1), "%s: reached printer %d", c.name, reached);
    }
    // Puts the proper ID back for the tests that follow. ResetScript would not do it, as the ID
    // belongs to the simulated printer and not to the script.
    Lock(p);
    SimSetModel(p.printer, p.model);
    Unlock(p);
}

void test_empty_device_id_rejects_only_that_device()
{
    BenchPrinter& first = bench[firstOfPair];
    Lock(first);
    first.script.emptyDeviceId = true;
    Unlock(first);
    int queried = 0;
    int reached = OpenAndIdentify(kS1, "USB010", &queried);
    ResetScript(first);
    // 1 - firstOfPair is the other one of the pair: 0 gives 1 and 1 gives 0.
    ok(reached == 1 - firstOfPair, "reached printer %d, expected the second of the pair", reached);
    // 3 is both bits: the first printer was asked and rejected, then the second was asked and
    // taken.
    ok(queried == 3, "device IDs asked of %#x", queried);
}

void test_chosen_device_that_does_not_open_ends_the_walk()
{
    BenchPrinter& first = bench[firstOfPair];
    Lock(first);
    // The first printer still answers with a matching ID and so is chosen; only the open that
    // follows fails. The second printer would match as well and must not be used in its place.
    first.script.dropLinkOnDeviceId = true;
    Unlock(first);
    int queried = 0;
    int reached = OpenAndIdentify(kS1, "USB010", &queried);
    ResetScript(first);
    ok(reached == -1, "reached printer %d", reached);
    ok(queried == 1 << firstOfPair, "device IDs asked of %#x: the walk went on", queried);

    // The driver makes its link anew when it starts.
    std::string error;
    ok(StopUsbProxyDriver(first.device, &error) && StartUsbProxyDriver(first.device, &error), "restart: %s",
       error.c_str());
    // Shows that the restart restored the link; later tests would otherwise meet a printer that
    // does not open.
    ok(OpenAndIdentify(kS1, "USB010", &queried) == firstOfPair, "the first of the pair does not open again");
}

void test_interface_list_keeps_the_first_127()
{
    // Interfaces of devices that exist only in the registry, listed after the bench's.
    std::vector<UsbSimDevice> extra(UsbInterfaceListSlots + 2);
    // There are two more extra interfaces than the list has slots, so the list overflows whatever
    // the bench adds to it.
    bool registered = true;
    for (size_t i = 0; i < extra.size(); i++) {
        char serial[16];
        // Gives X0000, X0001 and so on, hence port names such as XTRAX0000 that match no port the
        // tests open.
        snprintf(serial, sizeof(serial), "X%04u", static_cast<unsigned>(i));
        extra[i].portName = std::string("XTRA") + serial;
        extra[i].vendorId = 0xffff;
        extra[i].productId = 0xffff;
        extra[i].serial = serial;
        extra[i].hardwareId = "KR905_Extra";
        extra[i].parentIdPrefix = std::string("9&") + serial;
        std::string error;
        // The registration stands first in the && so that each interface is tried even after a
        // failure.
        registered = RegisterUsbPrinter(extra[i], &error) && registered;
    }
    ok(registered, "extra interfaces not registered");

    InterfaceList list;
    memset(&list, 0, sizeof(list));
    int32_t stored = EnumerateUsbInterfaces(&list);
    ok(stored == UsbInterfaceListUsable, "%d interfaces stored", stored);
    // The last slot has to stay null even when there are more interfaces than room, as it marks
    // the end of a full list.
    ok(list.slots[UsbInterfaceListUsable] == nullptr, "the last slot was filled");
    FreeInterfaceList(&list);
    ok(list.slots[0] == nullptr, "the list was not emptied");

    int queried = 0;
    // The bench's printers are listed ahead of the extra ones, so they are still among those kept
    // when the list is cut.
    ok(OpenAndIdentify(kL4, "USB012", &queried) == 2, "USB012 does not open with a full list");

    for (const UsbSimDevice& d : extra) {
        std::string error;
        UnregisterUsbPrinter(d, &error);
    }
}

// ---- remembered resolutions against device changes --------------------------

// Moves a printer's printer-class child from one port name to another, as when
// the printer is plugged into another port.
bool MoveChild(const BenchPrinter& p, const char* from, const char* to)
{
    // Only the port name differs between the two; the parent id prefix stays, so the new child key
    // still leads to the same device.
    UsbSimDevice was = p.device, now = p.device;
    was.portName = from;
    now.portName = to;
    return RegDeleteKeyA(HKEY_LOCAL_MACHINE, UsbPrintChildKeyPath(was).c_str()) == ERROR_SUCCESS &&
           RegistryKeyCreated(UsbPrintChildKeyPath(now).c_str());
}

// Printer 1 (S1) and printer 2 (L4) unplugged, their ports changed, plugged in again.
bool Replug(const char* port1From, const char* port1To, const char* port2From, const char* port2To)
{
    std::string error;
    // Both printers are away before any key is moved, so no port changes hands while a device is
    // present.
    bool done = UnplugUsbPrinter(bench[1].device, &error) && UnplugUsbPrinter(bench[2].device, &error);
    // A null `from` leaves that printer on its port.
    done = done && (!port1From || MoveChild(bench[1], port1From, port1To)) &&
           (!port2From || MoveChild(bench[2], port2From, port2To));
    // `done` stands last so that replugging is tried even after a failed move; otherwise the
    // printers would stay unplugged for the rest of the run.
    done = ReplugUsbPrinter(bench[1].device, &error) && ReplugUsbPrinter(bench[2].device, &error) && done;
    ok(done, "replugging: %s", error.c_str());
    return done;
}

// This and the functions below take no arguments, so that the table of steps can hold them as
// plain function pointers.
bool Unplug2()
{
    std::string error;
    return UnplugUsbPrinter(bench[2].device, &error);
}

bool Plug2Back()
{
    std::string error;
    return ReplugUsbPrinter(bench[2].device, &error);
}

bool Plug2OnUsb013() { return Replug(nullptr, nullptr, "USB012", "USB013"); }
// The present port has to be named, because bench[2].device still says USB012 while the printer is
// on USB013.
bool Plug2BackOnUsb012() { return Replug(nullptr, nullptr, "USB013", "USB012"); }
// Printer 1 goes from USB011 to USB012 and printer 2 the other way, so each port name now leads to
// a device of the other model.
bool Swap() { return Replug("USB011", "USB012", "USB012", "USB011"); }
bool SwapBack() { return Replug("USB012", "USB011", "USB011", "USB012"); }

// The device path stops opening; the registry stays as it was.
bool DropLink2() { return DropLink(bench[2].script.linkName); }

// Undoes DropLink2: starting the driver creates the link again.
bool RestartDriver2()
{
    std::string error;
    return StopUsbProxyDriver(bench[2].device, &error) && StartUsbProxyDriver(bench[2].device, &error);
}

// The same path answers with the ID of a printer of another family.
bool OtherFamily2()
{
    // Only the ID changes; port, registry keys and device path stay. An open that trusted its
    // memory of the path without asking for the ID would wrongly succeed.
    Lock(bench[2]);
    SimSetDeviceId(bench[2].printer, "MFG:Other;CMD:ESC/P;MDL:Photo 9;CLS:PRINTER;");
    Unlock(bench[2]);
    return true;
}

bool Family2Back()
{
    Lock(bench[2]);
    SimSetModel(bench[2].printer, bench[2].model);
    Unlock(bench[2]);
    return true;
}

// Printer 2's spooler printer is given the driver of printer 1's model, and back.
bool SetDriverOfL4(const wchar_t* driver)
{
    PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    UniquePrinter printer;
    if (!OpenPrinterW(const_cast<wchar_t*>(L"KR905 Test L4"), printer.put(), &access))
        return false;
    DWORD needed = 0;
    // Asks for the size only: with no buffer the call fails, but it stores the bytes required in
    // `needed`.
    GetPrinterW(printer.get(), 2, nullptr, 0, &needed);
    // At least one byte, so that info.data() is a usable pointer even if no size came back.
    std::vector<BYTE> info(needed ? needed : 1);
    if (!GetPrinterW(printer.get(), 2, info.data(), needed, &needed))
        return false;
    // The strings of the record lie in the same buffer behind it. The driver name is replaced by
    // the caller's own string, which must stay valid until SetPrinterW returns.
    auto* record = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    record->pDriverName = const_cast<wchar_t*>(driver);
    // A null descriptor tells SetPrinterW to leave the printer's security as it is.
    record->pSecurityDescriptor = nullptr;
    return SetPrinterW(printer.get(), 2, info.data(), 0) != FALSE;
}

bool L4GetsDriverOfS1()
{
    return SetDriverOfL4(L"KR905 Label S1");
}
bool L4DriverBack()
{
    return SetDriverOfL4(L"KR905 Label L4");
}

void test_remembered_resolution_gives_the_fresh_walks_result()
{
    // Each step first opens every pair through the remembered path (so that what
    // the step before found is remembered), then compares it with a fresh walk.
    const struct {
        // Both printer names on USB011 and USB012, plus USB013, which exists only while printer 2
        // is plugged in there. The crossed pairs fail as set up and succeed after a swap.
        const char* printer;
        const char* port;
    } pairs[] = {{kS1, "USB011"}, {kL4, "USB012"}, {kS1, "USB012"}, {kL4, "USB011"}, {kL4, "USB013"}};
    const int kPairs = sizeof(pairs) / sizeof(pairs[0]);
    const struct {
        const char* name;
        bool (*change)();
        // One entry per pair, in the order of `pairs`. After the swap, for example, S1 on USB012
        // reaches printer 1 and L4 on USB011 reaches printer 2, while the two pairs that worked
        // before give -1.
        int expected[kPairs];  // bench printer reached per pair, -1: none
    } steps[] = {
        {"as set up", nullptr, {1, 2, -1, -1, -1}},
        {"printer 2 unplugged", Unplug2, {1, -1, -1, -1, -1}},
        {"printer 2 plugged in again", Plug2Back, {1, 2, -1, -1, -1}},
        {"printer 2 replugged on another port", Plug2OnUsb013, {1, -1, -1, -1, 2}},
        {"printer 2 back on its port", Plug2BackOnUsb012, {1, 2, -1, -1, -1}},
        {"printers 1 and 2 swapped between ports", Swap, {-1, -1, 1, 2, -1}},
        {"swapped back", SwapBack, {1, 2, -1, -1, -1}},
        {"printer 2's device stops opening, registry unchanged", DropLink2, {1, -1, -1, -1, -1}},
        {"printer 2's device opens again", RestartDriver2, {1, 2, -1, -1, -1}},
        {"printer 2 replaced by another family's device on its path", OtherFamily2, {1, -1, -1, -1, -1}},
        {"printer 2 of this family again", Family2Back, {1, 2, -1, -1, -1}},
        {"printer 2's spooler printer given printer 1's driver", L4GetsDriverOfS1, {1, -1, -1, 1, -1}},
        {"printer 2's spooler printer given its driver back", L4DriverBack, {1, 2, -1, -1, -1}},
    };
    for (const auto& step : steps) {
        // The steps build on one another, so after a failed change the expectations of all later
        // ones would be meaningless.
        if (step.change && !step.change()) {
            ok(false, "%s: the change failed", step.name);
            break;
        }
        for (int i = 0; i < kPairs; i++) {
            int rememberedQueried = 0, againQueried = 0, freshQueried = 0;
            // The first open meets what the previous step left remembered, the second what the
            // first has just stored. The fresh walk comes after both and serves as the measure for
            // them.
            int remembered = OpenAndIdentify(pairs[i].printer, pairs[i].port, &rememberedQueried);
            int again = OpenAndIdentify(pairs[i].printer, pairs[i].port, &againQueried);
            int fresh = OpenAndIdentify(pairs[i].printer, pairs[i].port, &freshQueried, OpenUsbPortUncached);
            ok(fresh == step.expected[i], "%s: %s on %s: a fresh walk reached printer %d, expected %d", step.name,
               pairs[i].printer, pairs[i].port, fresh, step.expected[i]);
            ok(remembered == fresh && again == fresh,
               "%s: %s on %s: reached printer %d, then %d, a fresh walk %d", step.name, pairs[i].printer,
               pairs[i].port, remembered, again, fresh);
            // The same result is not enough: the same printers must have been asked for their IDs
            // too. A remembered port that skipped the query would show up here even if it reached
            // the right printer.
            ok(rememberedQueried == freshQueried && againQueried == freshQueried,
               "%s: %s on %s: device IDs asked of %#x, then %#x, by a fresh walk %#x", step.name, pairs[i].printer,
               pairs[i].port, rememberedQueried, againQueried, freshQueried);
        }
    }
}

// ---- input and output -------------------------------------------------------------

void test_reads_collect_the_reply_in_passes()
{
    // Decides the meaning of an empty pass in the cases below: 0 bytes at once end the reply
    // successfully, 0 bytes after a pending read are a failure.
    const uint32_t kAtOnce = UsbProxyCompleteAtOnce;
    const struct {
        // A pass of 4096 bytes calls for another, a shorter one ends the reply. With 4096 and then
        // 904 bytes, both passes are read but only the first 4096 bytes are kept. The last case
        // has room for 8192, fails in its second pass and still reports the 4096 bytes stored
        // before.
        const char* name;
        std::vector<ReadPass> passes;
        uint32_t capacity;
        int32_t result;
        uint32_t count;
    } cases[] = {
        {"short reply", {{100, 0, false}}, 4096, 1, 100},
        {"exactly 4096 takes a further pass", {{4096, 0, false}, {0, kAtOnce, false}}, 4096, 1, 4096},
        {"longer than 4096 is cut", {{4096, 0, false}, {904, 0, false}}, 4096, 1, 4096},
        {"three passes, cut", {{4096, 0, false}, {4096, kAtOnce, false}, {1, 0, false}}, 4096, 1, 4096},
        {"room smaller than the reply", {{100, 0, false}}, 10, 1, 10},
        {"pending read of 0 bytes fails", {{0, 0, false}}, 4096, 0, 0},
        {"read of 0 bytes at once is an empty reply", {{0, kAtOnce, false}}, 4096, 1, 0},
        {"short reply at once", {{7, kAtOnce, false}}, 4096, 1, 7},
        {"failing pass keeps what came before", {{4096, 0, false}, {0, 0, true}}, 8192, 0, 4096},
    };
    BenchPrinter& p = bench[2];
    for (const auto& c : cases) {
        UsbPort* port = OpenUsb012();
        if (!port)
            return;
        // The script is set only after the open, and the log is cleared with it, so that the first
        // entry checked below stems from the read.
        Lock(p);
        p.script.reads = c.passes;
        SimClearLog(p.printer);
        Unlock(p);
        // The 16 bytes behind the room hold a marker; the first of them is checked after the read.
        std::vector<uint8_t> buffer(c.capacity + 16, 0xee);
        // A value that no case expects, so a read that leaves the count alone is noticed, also
        // where 0 is expected.
        uint32_t count = 0xdead;
        int32_t result = ReadUsbPort(port, buffer.data(), c.capacity, &count);
        ResetScript(p);
        CloseUsbPort(&port);
        ok(result == c.result, "%s: result %d", c.name, result);
        ok(count == c.count, "%s: count %u", c.name, count);
        ok(buffer[c.capacity] == 0xee, "%s: written past the room", c.name);
        // The first pass's bytes are 'a' + passes left after it.
        ok(c.count == 0 || buffer[0] == 'a' + (c.passes.size() - 1), "%s: first byte %#x", c.name, buffer[0]);

        std::vector<SimLogEntry> log = LogOf(p);
        ok(!log.empty() && log[0].kind == SimLogStatusRequest, "%s: no status request ahead of the reads", c.name);
        int reads = 0;
        for (const SimLogEntry& e : log)
            reads += e.kind == SimLogRead;
        // The passes must match exactly: fewer would mean that the reply was cut short, more that
        // the read went on after its end.
        ok(reads == static_cast<int>(c.passes.size()), "%s: %d read passes, expected %u", c.name, reads,
           static_cast<unsigned>(c.passes.size()));
    }
}

void test_writes_go_in_chunks()
{
    const uint32_t kChunk = UsbWriteChunkSize;
    const struct {
        // `written` is the count of the last request, not the total: a chunk and 10 more bytes
        // give 10, two full chunks give one chunk. In the last case the printer takes 0 bytes of a
        // full chunk and reports success; a write that only moved on by the count would repeat
        // that request without end.
        const char* name;
        uint32_t length;
        int writeReports;  // -1: what the printer takes
        uint32_t writeFlags;
        int32_t result;
        std::vector<uint32_t> requests;  // sizes of the write requests the printer sees
        uint32_t written;
    } cases[] = {
        {"short data", 10, -1, 0, 1, {10}, 10},
        {"no data is one empty write", 0, -1, 0, 1, {0}, 0},
        {"exactly one chunk, no empty follow-up", kChunk, -1, 0, 1, {kChunk}, kChunk},
        {"one chunk and a rest", kChunk + 10, -1, 0, 1, {kChunk, 10}, 10},
        {"two chunks", 2 * kChunk, -1, 0, 1, {kChunk, kChunk}, kChunk},
        {"pending write short of its count fails", 10, 4, 0, 0, {10}, 4},
        {"write at once of nothing fails instead of looping", kChunk, 0, UsbProxyCompleteAtOnce, 0, {kChunk}, 0},
    };
    BenchPrinter& p = bench[2];
    std::vector<uint8_t> data(size_t{2} * kChunk);
    // As 7 is odd, any 256 neighbouring bytes are all different, so data shifted by up to 255
    // bytes does not compare equal.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7);
    for (const auto& c : cases) {
        UsbPort* port = OpenUsb012();
        if (!port)
            return;
        // Set after the open, so that only the write under test meets the scripted counts.
        Lock(p);
        p.script.writeReports = c.writeReports;
        p.script.writeFlags = c.writeFlags;
        SimClearLog(p.printer);
        Unlock(p);
        uint32_t written = 0xdead;
        int32_t result = WriteUsbPort(port, data.data(), c.length, &written);
        ResetScript(p);
        CloseUsbPort(&port);
        ok(result == c.result, "%s: result %d", c.name, result);
        ok(written == c.written, "%s: written %u", c.name, written);
        std::vector<uint32_t> seen;
        // Runs through the source data along with the logged requests, so the chunks must arrive
        // complete and in order to compare equal.
        size_t offset = 0;
        bool sameBytes = true;
        for (const SimLogEntry& e : LogOf(p)) {
            if (e.kind != SimLogWrite)
                continue;
            seen.push_back(static_cast<uint32_t>(e.bytes.size()));
            // The length is checked before memcmp, which could otherwise read past the end of
            // `data` if the printer received too much.
            sameBytes = sameBytes && offset + e.bytes.size() <= data.size() &&
                        memcmp(e.bytes.data(), data.data() + offset, e.bytes.size()) == 0;
            offset += e.bytes.size();
        }
        ok(seen == c.requests, "%s: %u write requests, first of %u bytes", c.name, static_cast<unsigned>(seen.size()),
           seen.empty() ? 0u : seen[0]);
        ok(sameBytes, "%s: the printer got other bytes", c.name);
    }
}

void test_control_codes_send_their_blocks()
{
    // The codes differ only in the first two bytes of an eight-byte block. Code 99 sends the same
    // block as 4, which is what a code without an entry of its own gets.
    const struct {
        uint32_t code;
        uint8_t first, second;
    } cases[] = {
        {0, 0x00, 0x00}, {10, 0x06, 0x02}, {11, 0x06, 0x01}, {12, 0x06, 0x00},
        {13, 0x20, 0x00}, {4, 0x04, 0x00}, {99, 0x04, 0x00},
    };
    BenchPrinter& p = bench[2];
    UsbPort* port = OpenUsb012();
    if (!port)
        return;
    for (const auto& c : cases) {
        // Cleared for each code, so that exactly one log line has to come from it.
        ClearLogs();
        ok(SendUsbControl(port, c.code) == 1, "code %u: refused", c.code);
        const uint8_t expected[8] = {c.first, c.second, 0, 0, 0, 0, 0, 0};
        std::vector<SimLogEntry> log = LogOf(p);
        ok(log.size() == 1 && log[0].bytes == std::vector<uint8_t>(expected, expected + 8), "code %u: %u log lines",
           c.code, static_cast<unsigned>(log.size()));
    }

    // A block of the caller's own, with a third byte that none of the codes above sets; it must
    // reach the printer unchanged.
    const uint8_t feed[8] = {0x06, 0x00, 0x05, 0, 0, 0, 0, 0};
    uint32_t transferred = 0;
    ClearLogs();
    ok(UsbVendorRequest(port, 0, feed, 8, nullptr, 0, &transferred) == 1, "vendor block refused");
    std::vector<SimLogEntry> log = LogOf(p);
    ok(log.size() == 1 && log[0].bytes == std::vector<uint8_t>(feed, feed + 8), "vendor block not seen");
    ok(transferred == 8, "vendor block: %u bytes", transferred);
    ok(UsbVendorRequest(port, 0, nullptr, 8, nullptr, 0, &transferred) == 0, "no command and no reply: sent");
    ok(UsbVendorRequest(port, 0, feed, 8, nullptr, 0, nullptr) == 0, "no count: sent");

    // The first close sets the pointer to null, so the next line really passes a null port and
    // gets 0 instead of closing twice.
    ok(CloseUsbPort(&port) == 1 && port == nullptr, "closing failed");
    ok(CloseUsbPort(&port) == 0, "closing a null port");
    ok(CloseUsbPort(nullptr) == 0, "closing with no pointer");
    uint32_t count = 0;
    uint8_t buffer[16];
    // All fields are zero, so there is no device handle; each call has to notice this and return
    // 0.
    UsbPort empty = {};
    ok(ReadUsbPort(&empty, buffer, sizeof(buffer), &count) == 0 && WriteUsbPort(&empty, buffer, 1, &count) == 0 &&
           SendUsbControl(&empty, 0) == 0,
       "a record without a device was used");
}

// ---- printers that are gone or silent ---------------------------------------

// Each wait is bounded; a little slack covers the cancellation and Wine.
const DWORD kBoundWithSlack = UsbWaitLimitMs + 2500;

void test_printer_that_never_answers_fails_within_the_bound()
{
    const struct {
        const char* name;
        uint32_t major, ioctl;
    } cases[] = {
        {"device ID query", UsbProxyDeviceControl, kIoctlParQueryDeviceId},
        {"read", UsbProxyRead, 0},
        {"write", UsbProxyWrite, 0},
        {"command block", UsbProxyDeviceControl, kIoctlUsbprintVendorSetCommand},
    };
    BenchPrinter& p = bench[2];
    uint8_t buffer[4096];
    for (const auto& c : cases) {
        UsbPort* port = nullptr;
        // An open asks for the device ID itself. The other cases therefore open the port before
        // the printer falls silent, while for the ID query the port stays null and the open is
        // what gets timed.
        if (c.major != UsbProxyDeviceControl || c.ioctl != kIoctlParQueryDeviceId)
            port = OpenUsb012();
        Lock(p);
        p.script.neverMajor = c.major;
        p.script.neverIoctl = c.ioctl;
        Unlock(p);
        // Taken after the set-up, so that the time of a preceding successful open does not count.
        ULONGLONG start = GetTickCount64();
        int32_t result = 0;
        uint32_t count = 0;
        if (!port)
            result = OpenUsbPort(kL4, "USB012", 1, 1, &port);
        else if (c.major == UsbProxyRead)
            result = ReadUsbPort(port, buffer, sizeof(buffer), &count);
        else if (c.major == UsbProxyWrite)
            result = WriteUsbPort(port, "abc", 3, &count);
        else
            result = SendUsbControl(port, 10);
        ULONGLONG took = GetTickCount64() - start;
        // The printer answers again before the port is closed and before the next case opens it.
        ResetScript(p);
        ok(result == 0, "%s: succeeded", c.name);
        ok(took < kBoundWithSlack, "%s: failed after %llu ms", c.name, took);
        // After the failed open the port is null, which CloseUsbPort accepts and answers with 0.
        CloseUsbPort(&port);
    }
    // A cancelled request must not leave the device blocked: a new open and read have to bring
    // data again.
    UsbPort* port = OpenUsb012();
    uint32_t count = 0;
    ok(port && ReadUsbPort(port, buffer, sizeof(buffer), &count) == 1 && count > 0,
       "the printer does not answer after the cancellations");
    CloseUsbPort(&port);
}

// Shared with the reading thread. It lies on the test's stack, so the test must not return, or
// look at the results, before the thread has ended.
struct EndlessRead {
    UsbPort* port;
    int32_t result;
    uint32_t count;
    std::vector<uint8_t> buffer;
};

DWORD WINAPI ReadEndlessly(void* parameter)
{
    EndlessRead* read = static_cast<EndlessRead*>(parameter);
    read->result = ReadUsbPort(read->port, read->buffer.data(), 4096, &read->count);
    return 0;
}

// A printer that keeps sending full passes: the read stops at its overall limit
// and fails, keeping the bytes it stored.
void test_endless_reply_ends_at_the_read_limit()
{
    BenchPrinter& p = bench[2];
    // `result` starts at 1, the value of success, so the expected 0 can only have been written by
    // the read.
    EndlessRead read = {OpenUsb012(), 1, 0, std::vector<uint8_t>(4096)};
    if (!read.port) {
        skip("USB012 does not open");
        return;
    }
    Lock(p);
    p.script.endlessReads = true;
    Unlock(p);
    ULONGLONG start = GetTickCount64();
    // The read runs in a thread of its own so that the test can give up waiting and report the
    // failure if the limit does not work.
    UniqueHandle thread(CreateThread(nullptr, 0, ReadEndlessly, &read, 0, nullptr));
    ok(thread.IsValid(), "no reading thread: error %lu", GetLastError());
    // The overall limit is allowed for, plus one wait for a single request and the slack, since
    // the last pass may still be under way when the limit is reached.
    bool ended = thread && WaitForSingleObject(thread.get(), DeviceReadLimitMs + kBoundWithSlack) == WAIT_OBJECT_0;
    ULONGLONG took = GetTickCount64() - start;
    ResetScript(p);  // a read still running ends at its next pass
    // Needed even after a timeout, because the thread still uses `read` and the port. It does end,
    // as the script no longer supplies endless passes.
    if (thread)
        WaitForSingleObject(thread.get(), INFINITE);
    CloseUsbPort(&read.port);
    if (!thread)
        return;
    ok(ended, "the read of an endless reply still ran after %llu ms", took);
    ok(read.result == 0 && read.count == 4096 && read.buffer[0] == 'e', "result %d, count %u", read.result,
       read.count);
    // The 100 ms allow for the coarse steps of the tick count; an earlier end would mean that the
    // read stopped for some other reason than its limit.
    ok(took + 100 >= DeviceReadLimitMs, "the read ended after %llu ms, before its limit", took);
    trace("endless reply: the read ended after %llu ms\n", took);
}

void test_unplugged_printer_fails_within_the_bound()
{
    BenchPrinter& p = bench[2];
    // Opened before the unplugging, so that calls on a handle from before are tested as well as a
    // new open.
    UsbPort* early = OpenUsb012();
    std::string error;
    ok(UnplugUsbPrinter(p.device, &error), "unplug: %s", error.c_str());

    // One bound covers the open, the read, the write and the command together, so they cannot each
    // use up a full wait of their own.
    ULONGLONG start = GetTickCount64();
    UsbPort* port = nullptr;
    ok(OpenUsbPort(kL4, "USB012", 1, 1, &port) == 0 && port == nullptr, "an unplugged printer opens");
    uint8_t buffer[4096];
    uint32_t count = 0;
    if (early) {
        ok(ReadUsbPort(early, buffer, sizeof(buffer), &count) == 0, "a read of an unplugged printer succeeded");
        ok(WriteUsbPort(early, "abc", 3, &count) == 0, "a write to an unplugged printer succeeded");
        ok(SendUsbControl(early, 0) == 0, "a command to an unplugged printer succeeded");
        CloseUsbPort(&early);
    }
    ULONGLONG took = GetTickCount64() - start;
    ok(took < kBoundWithSlack, "the unplugged printer took %llu ms to fail", took);

    ok(ReplugUsbPrinter(p.device, &error), "replug: %s", error.c_str());
    // The old port belongs to the unplugged device and is closed by now; the check after the
    // replug needs a newly opened one.
    port = OpenUsb012();
    ok(port && ReadUsbPort(port, buffer, sizeof(buffer), &count) == 1, "USB012 does not answer after the replug");
    CloseUsbPort(&port);
}

}  // namespace

// The tests share one bench, and each puts back what it changed, since the next one relies on the
// printers being as set up.
int main()
{
    RUN_TEST(SetUpBench);
    if (benchReady) {
        RUN_TEST(test_open_refuses_bad_arguments);
        RUN_TEST(test_port_and_model_pick_the_device);
        RUN_TEST(test_model_check_reads_the_device_id);
        RUN_TEST(test_empty_device_id_rejects_only_that_device);
        RUN_TEST(test_chosen_device_that_does_not_open_ends_the_walk);
        RUN_TEST(test_interface_list_keeps_the_first_127);
        RUN_TEST(test_remembered_resolution_gives_the_fresh_walks_result);
        RUN_TEST(test_reads_collect_the_reply_in_passes);
        RUN_TEST(test_writes_go_in_chunks);
        RUN_TEST(test_control_codes_send_their_blocks);
        RUN_TEST(test_printer_that_never_answers_fails_within_the_bound);
        RUN_TEST(test_endless_reply_ends_at_the_read_limit);
        RUN_TEST(test_unplugged_printer_fails_within_the_bound);
    }
    // Outside the condition, so that devices, registry keys and spooler printers of an incomplete
    // set-up are removed too.
    RUN_TEST(TearDownBench);
    return win32_test_finish();
}
