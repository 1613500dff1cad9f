// The bench server seen from outside: printers of both kinds are added through
// the fixture library and the kr905bench tool, a client in another process
// (bench_server_client: platform calls only) talks to them, and what the printers
// received is read back through the tool. The server outlives each client.
//   bench_server_test <kr905bench.exe> <bench_server_client.exe> <wrxnwif_nus.dll>
#include <windows.h>

#include <winspool.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_client.h"
#include "lan_fixture.h"
#include "test_support.h"
#include "win32_test.h"

// A bench call and its message; the message is read only after the call (an
// argument list has no order of evaluation).
#define ok_call(call, what)                                   \
    do {                                                      \
        bool done_ = (call);                                  \
        ok(done_, "%s: %s", (what), error.c_str());           \
    } while (0)

namespace {

// Both paths are filled in by main before the first test runs; Tool and Client read them on each
// call.
std::wstring benchTool;
std::wstring clientProgram;
// Set by SetUpBench once all four printers are in place. While it is false, main skips the tests
// that need those printers, so a failed setup does not cause a string of follow-on failures.
bool benchReady = false;

// The trailing colon belongs to the port name. It shows up in the client's output, in the list
// line and in the registry value that the stop test looks for.
const char kLanPort[] = "KR905_BENCH_LAN1:";
const char kModelA[] = "KR905 LP";
const char kModelB[] = "KR905 XL";
const char kModelLan[] = "KR905 NX";

// Runs a program and waits for it; arguments are UTF-16 like the tool's own.
ProgramRun Run(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    // RunProgram takes UTF-8, so the program path and the arguments are converted here and the
    // callers stay in UTF-16.
    std::vector<std::string> narrow;
    for (const std::wstring& argument : arguments)
        narrow.push_back(Utf8(argument.c_str()));
    ProgramRun run = RunProgram(Utf8(program.c_str()), narrow, 60000);
    ok(run.started, "cannot start %ls: error %lu", program.c_str(), GetLastError());
    // A program that did not start is reported by the check above; testing started again here
    // keeps that one failure from being counted twice.
    ok(!run.started || run.ended, "%ls did not end", program.c_str());
    return run;
}

ProgramRun Tool(const std::vector<std::wstring>& arguments)
{
    return Run(benchTool, arguments);
}

ProgramRun Client(const std::vector<std::wstring>& arguments)
{
    return Run(clientProgram, arguments);
}

// The tool's log lines without their times (and without the console's CR).
std::vector<std::string> LinesWithoutTimes(const std::string& text)
{
    // Splits at each newline. Text ending in a newline gives no extra empty line, because start
    // then equals the size and the loop stops; a last line without a newline is still kept.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Cuts up to the first space and no further, so "812 usb read 256" becomes "usb read 256".
        // A line with no space is kept whole, which makes an odd line visible in the comparison.
        size_t space = line.find(' ');
        lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return lines;
}

// The client's reply size for one printer, or -1.
long ReplySize(const std::string& clientOutput, const std::string& kindAndPort)
{
    // The search includes " status ", which sets this line apart from the device-id line of the
    // same printer.
    size_t at = clientOutput.find(kindAndPort + " status ");
    if (at == std::string::npos)
        return -1;
    // The 8 is the length of " status ". In "usb USB001 status 300 kind 0" the prefix takes 10
    // characters, so the number is read from offset 18, and strtol stops at the space after 300.
    return strtol(clientOutput.c_str() + at + kindAndPort.size() + 8, nullptr, 10);
}

// ---- tests -------------------------------------------------------------------

void test_command_words_and_log_lines_round_trip()
{
    // The words hold what a quoting scheme can lose: spaces, a semicolon, UTF-8 bytes, a newline,
    // a hash, quotes, a backslash and an empty last word.
    const std::vector<std::string> cases[] = {
        {"now", "USB001", "reply size 300"},
        {"spooler-add", "KR905 LP; left \xC3\xBC\xE4\xB8\xAD", "USB001", "KR905 LP Driver"},
        {"scenario", "USB001", "idle 1s\nlabels out # why \"quoted\"", "back\\slash", ""},
    };
    for (const auto& words : cases) {
        std::vector<std::string> back;
        std::string error;
        ok(SplitBenchWords(JoinBenchWords(words), &back, &error) && back == words, "\"%s\" does not split back",
           JoinBenchWords(words).c_str());
    }
    std::vector<std::string> words;
    ok(!SplitBenchWords("now USB001 \"open", &words, nullptr), "an unclosed quote was accepted");

    BenchLogEntry entry, back;
    // The time is above 4294967295, so a format or parser that kept 32 bits would fail the
    // comparison. The bytes below include 0x00 and 0xFF to catch text handling that stops at a
    // zero or extends a sign.
    entry.timeMs = 123456789012ull;
    entry.via = "lan-write";
    entry.kind = "write";
    entry.code = 7;
    entry.refused = true;
    entry.bytes = {0x1B, 0x40, 0x00, 0xFF};
    ok(ParseBenchLogEntry(FormatBenchLogEntry(entry), &back) && back.timeMs == entry.timeMs &&
           back.via == entry.via && back.kind == entry.kind && back.code == 7 && back.refused &&
           back.bytes == entry.bytes,
       "log line \"%s\" does not parse back", FormatBenchLogEntry(entry).c_str());
    // The last byte is the single digit 4, half of a hex pair, so the line must be refused rather
    // than read as a short block.
    ok(!ParseBenchLogEntry("12 usb read 4096 0 4", &back), "odd hex accepted");
}

// Runs as a test so that its checks are counted, but it also leaves the server and its printers
// behind for the tests that follow.
void SetUpBench()
{
    std::string error;
    ProgramRun start = Tool({L"start"});
    ok(start.exitCode == 0, "kr905bench start: exit %lu, %s", start.exitCode, start.err.c_str());
    ok(BenchIsRunning(), "the bench server does not answer");
    // Starting a server that is already running must count as success, so scripts can call start
    // without asking first.
    ok(Tool({L"start"}).exitCode == 0, "a second start failed");

    // Two printers of one model, one of another, and a network printer.
    bool added = BenchAddUsb("USB001", kModelA, nullptr, nullptr, &error);
    ok(added, "add USB001: %s", error.c_str());
    // The variable added is overwritten by the next call, so the results are gathered here.
    bool all = added;
    // This printer gets a name of its own. The others are listed under their port, while "second"
    // lets the removal test address a printer by name.
    added = BenchAddUsb("USB002", kModelA, nullptr, "second", &error);
    ok(added, "add USB002: %s", error.c_str());
    all = all && added;
    // One printer is added through the tool rather than the library, so both ways in are covered
    // before the list is compared.
    ProgramRun third = Tool({L"add-usb", L"USB003", L"--model", Wide(kModelB)});
    ok(third.exitCode == 0, "kr905bench add-usb USB003: %s", third.err.c_str());
    added = BenchAddLan(kLanPort, kModelLan, false, &error);
    ok(added, "add %s: %s", kLanPort, error.c_str());
    benchReady = all && added && third.exitCode == 0;
}

void test_list_shows_every_printer()
{
    std::vector<std::string> lines;
    std::string error;
    ok_call(BenchList(&lines, &error), "list");
    const char* expected[] = {"USB001 usb USB001 \"KR905 LP\" present", "second usb USB002 \"KR905 LP\" present",
                              "USB003 usb USB003 \"KR905 XL\" present"};
    ok(lines.size() == 4, "%u lines listed", static_cast<unsigned>(lines.size()));
    // The second bound keeps a short list from being read past its end; the count check above has
    // already reported it.
    for (size_t i = 0; i < 3 && i < lines.size(); i++)
        ok(lines[i] == expected[i], "line %u: \"%s\"", static_cast<unsigned>(i), lines[i].c_str());
    ok(lines.size() > 3 && Contains(lines[3], "lan KR905_BENCH_LAN1: \"KR905 NX\" present 127.0.0.1:"),
       "LAN line: \"%s\"", lines.size() > 3 ? lines[3].c_str() : "");
}

void test_client_process_reaches_every_printer()
{
    std::string error;
    for (const char* port : {"USB001", "USB002", "USB003", kLanPort})
        ok_call(BenchLog(port, true, nullptr, &error), port);
    // These two readings bracket the client's run. The log times of USB001 are checked against
    // them further down.
    ULONGLONG before = GetTickCount64();
    // One client process talks to all four printers, so a mix-up between ports would show in its
    // output.
    ProgramRun client = Client({L"usb:USB001", L"usb:USB002", L"usb:USB003", L"lan:" + Wide(kLanPort)});
    ULONGLONG after = GetTickCount64();
    ok(client.exitCode == 0, "client: exit %lu:\n%s", client.exitCode, client.out.c_str());
    const struct {
        const char* line;
    } expected[] = {
        {"usb USB001 device-id MFG:KR905;CMD:KRLP;MDL:KR905 LP;"},
        {"usb USB002 device-id MFG:KR905;CMD:KRLP;MDL:KR905 LP;"},
        {"usb USB003 device-id MFG:KR905;CMD:KRLP;MDL:KR905 XL;"},
        {"usb USB001 status 256 kind 0"},
        {"lan KR905_BENCH_LAN1: status 256 kind 0"},
    };
    for (const auto& e : expected)
        ok(Contains(client.out, e.line), "client output lacks \"%s\":\n%s", e.line, client.out.c_str());

    // The log, read through the tool, shows the blocks in order.
    ProgramRun log = Tool({L"log", L"USB002"});
    ok(log.exitCode == 0, "kr905bench log: %s", log.err.c_str());
    std::vector<std::string> usbLines = LinesWithoutTimes(log.out);
    // The whole log is compared, not searched, so an extra, missing or reordered block fails. This
    // relies on the log having been cleared before the client ran.
    std::vector<std::string> usbExpected = {"usb device-id 511", "usb status-request 40 00 00 00 00 00 00 00",
                                            "usb read 256"};
    ok(usbLines == usbExpected, "USB002 log:\n%s", log.out.c_str());
    ProgramRun lanLog = Tool({L"log", Wide(kLanPort)});
    std::vector<std::string> lanLines = LinesWithoutTimes(lanLog.out);
    // Writing and reading are logged under separate names but in one sequence: both opens, the
    // write, the read, then both closes.
    std::vector<std::string> lanExpected = {"lan-write open 1 00", "lan-read open 2 00", "lan-write write 1B 40",
                                            "lan-read read 256",   "lan-write close 1",  "lan-read close 2"};
    ok(lanLines == lanExpected, "LAN log:\n%s", lanLog.out.c_str());

    // The structured log: kinds, bytes and times on this machine's clock.
    std::vector<BenchLogEntry> entries;
    ok_call(BenchLogRaw("USB001", false, &entries, &error), "log-raw");
    bool sawRequest = false;
    for (const BenchLogEntry& entry : entries) {
        ok(entry.via == "usb" && !entry.refused, "unexpected entry %s", FormatBenchLogEntry(entry).c_str());
        // Allows 50 ms on either side of the bracket. The slack is added to the entry's time
        // instead of taken from before, so the unsigned comparison cannot wrap below zero.
        ok(entry.timeMs + 50 >= before && entry.timeMs <= after + 50, "entry time %llu outside %llu..%llu",
           entry.timeMs, before, after);
        // Both the kind and all eight bytes must match in the same entry; the flag then stays set
        // for the rest of the loop.
        sawRequest = sawRequest || (entry.kind == "status-request" &&
                                    entry.bytes == std::vector<uint8_t>{0x40, 0, 0, 0, 0, 0, 0, 0});
    }
    ok(entries.size() == 3 && sawRequest, "%u entries, status request %d", static_cast<unsigned>(entries.size()),
       sawRequest);
}

void test_printers_outlive_their_client()
{
    std::string error;
    ok_call(BenchLog("USB003", true, nullptr, &error), "clearing");
    // Each round is a new client process that ends before the next begins, so whatever the log
    // holds afterwards was kept by something other than the client.
    for (int round = 0; round < 2; round++) {
        ProgramRun client = Client({L"usb:USB003", L"lan:" + Wide(kLanPort)});
        ok(client.exitCode == 0, "client %d: exit %lu:\n%s", round, client.exitCode, client.out.c_str());
    }
    std::vector<BenchLogEntry> entries;
    ok_call(BenchLogRaw("USB003", false, &entries, &error), "log-raw");
    int requests = 0;
    // The comparison adds 1 or 0. One status request per client gives 2; a printer recreated
    // between the rounds would show 1.
    for (const BenchLogEntry& entry : entries)
        requests += entry.kind == "status-request";
    ok(requests == 2, "USB003 saw %d status requests from two clients", requests);
}

void test_scenario_and_now_change_the_status_reply()
{
    std::string error;
    ok_call(BenchNow("USB001", "reply size 300", &error), "now");
    // USB001 is changed through the library and USB003 through the tool, with different sizes.
    // USB002 is left alone and must keep its 256, which shows that a step reaches one printer and
    // not the whole model.
    ProgramRun tool = Tool({L"now", L"USB003", L"reply size 777"});
    ok(tool.exitCode == 0, "kr905bench now: %s", tool.err.c_str());
    ProgramRun client = Client({L"usb:USB001", L"usb:USB002", L"usb:USB003"});
    ok(ReplySize(client.out, "usb USB001") == 300, "USB001 reply:\n%s", client.out.c_str());
    ok(ReplySize(client.out, "usb USB002") == 256, "USB002 changed with USB001:\n%s", client.out.c_str());
    ok(ReplySize(client.out, "usb USB003") == 777, "USB003 reply:\n%s", client.out.c_str());

    // A scenario runs on the server's clock: offline after a moment, then online.
    ok_call(BenchScenario(kLanPort, "wait 200ms; offline; wait 600ms; online", &error), "scenario");
    std::string lan = "lan " + std::string(kLanPort);
    bool sawOffline = false;
    // The offline step comes 200 ms into the scenario and lasts 600 ms, so the state is polled
    // with a new client each time instead of after one fixed sleep. Offline shows as kind 5, with
    // the size still 256.
    for (int i = 0; i < 40 && !sawOffline; i++) {
        ProgramRun poll = Client({L"lan:" + Wide(kLanPort)});
        sawOffline = Contains(poll.out, lan + " status 256 kind 5");
        if (!sawOffline)
            Sleep(50);
    }
    ok(sawOffline, "the scenario never took the printer offline");
    bool backOnline = false;
    // Once the loop above has seen the printer offline, kind 0 means that the online step has run
    // and not that the scenario has yet to begin.
    for (int i = 0; i < 60 && !backOnline; i++) {
        backOnline = Contains(Client({L"lan:" + Wide(kLanPort)}).out, lan + " status 256 kind 0");
        if (!backOnline)
            Sleep(50);
    }
    ok(backOnline, "the scenario never brought the printer back online");
    // Puts the normal replies back, since the unplug test expects USB001 to answer with 256 again.
    // The second call is made if the first succeeds, so error holds the message of the one that
    // failed.
    ok_call(BenchNow("USB001", "reply normal", &error) && BenchNow("USB003", "reply normal", &error), "now");
}

void test_unplug_and_replug()
{
    const struct {
        const char* port;
        std::wstring argument;
    } cases[] = {
        {"USB002", L"usb:USB002"},
        {kLanPort, L"lan:" + Wide(kLanPort)},
    };
    for (const auto& c : cases) {
        std::string error;
        ProgramRun unplug = Tool({L"unplug", Wide(c.port)});
        ok(unplug.exitCode == 0, "%s: unplug: %s", c.port, unplug.err.c_str());
        // Asks for the unplugged printer and for USB001 together. Exit code 3 reports the missing
        // one, and the output must still carry the normal reply of the other.
        ProgramRun gone = Client({c.argument, L"usb:USB001"});
        ok(gone.exitCode == 3, "%s: client exit %lu after the unplug:\n%s", c.port, gone.exitCode, gone.out.c_str());
        ok(Contains(gone.out, "usb USB001 status 256"), "%s: USB001 went away too:\n%s", c.port, gone.out.c_str());
        ok_call(BenchReplug(c.port, &error), c.port);
        // The same argument must work again with no new add call, so a replug has to bring back
        // the existing printer.
        ProgramRun back = Client({c.argument});
        ok(back.exitCode == 0, "%s: client exit %lu after the replug:\n%s", c.port, back.exitCode, back.out.c_str());
    }
}

void test_remove_and_add_again()
{
    std::string error;
    // Uses the name given in SetUpBench, not the port, while the client below checks by port that
    // the right printer went away.
    ok_call(BenchRemove("second", &error), "remove by name");
    ProgramRun gone = Client({L"usb:USB002"});
    ok(gone.exitCode == 3, "USB002 still answers after its removal:\n%s", gone.out.c_str());
    // Begins like the ID that model KR905 LP reported earlier. The DES:custom part is what proves
    // that the given ID is in use and not one made from a model.
    const char* id = "MFG:KR905;CMD:KRLP;MDL:KR905 LP;CLS:PRINTER;DES:custom;";
    // Restores port USB002 under its old name; the spooler test later defines printers on that
    // port.
    ProgramRun add = Tool({L"add-usb", L"USB002", L"--device-id", Wide(id), L"--name", L"second"});
    ok(add.exitCode == 0, "kr905bench add-usb: %s", add.err.c_str());
    ProgramRun back = Client({L"usb:USB002"});
    ok(Contains(back.out, std::string("usb USB002 device-id ") + id), "USB002 after adding again:\n%s",
       back.out.c_str());
}

void test_long_messages_pass_whole()
{
    // Requests and replies larger than the pipe's buffers arrive in pieces.
    std::string word(200000, 'x');
    std::string error;
    std::vector<std::string> output;
    bool done = BenchCommand({word}, &output, &error);
    // The error repeats the unknown word, so a match shows that 200000 characters travelled whole
    // in both directions. The failure message prints sizes, as the text itself would flood the
    // output.
    ok(!done && Contains(error, "unknown command \"" + word + "\""), "a %u-byte command came back as %u bytes",
       static_cast<unsigned>(word.size()), static_cast<unsigned>(error.size()));
}

void test_failures_give_one_line_and_an_exit_code()
{
    // Each row must fail without disturbing the printers the later tests use. The lower-case
    // usb001 checks that a port already taken is recognised whatever its case, and "USB 9" that a
    // space is refused.
    const struct {
        std::vector<std::wstring> arguments;
        const char* message;
    } cases[] = {
        {{L"now", L"USB009", L"idle"}, "no simulated printer named or on port \"USB009\""},
        {{L"add-usb", L"usb001"}, "already on port USB001"},
        {{L"add-usb", L"USB 9"}, "letters, digits"},
        {{L"add-lan"}, "usage: add-lan PORT"},
        {{L"add-usb", L"USB009", L"--colour"}, "unknown option --colour"},
        {{L"scenario", L"USB001", L"print lots"}, "cannot read step"},
        {{L"spooler-remove", L"No such printer"}, "spooler-remove: OpenPrinterW failed"},
        {{L"frobnicate"}, "unknown command \"frobnicate\""},
    };
    for (const auto& c : cases) {
        ProgramRun run = Tool(c.arguments);
        // If there is no newline, find returns npos and substr takes the whole text; the size
        // check below then fails, as it demands one more character.
        std::string firstLine = run.err.substr(0, run.err.find('\n'));
        ok(run.exitCode == 1, "%ls: exit %lu", c.arguments[0].c_str(), run.exitCode);
        // The prefix "kr905bench: " is 12 characters long. A total of one more than the first line
        // means that a single newline ends the message and nothing follows it.
        ok(firstLine.compare(0, 12, "kr905bench: ") == 0 && Contains(firstLine, c.message) &&
               run.err.size() == firstLine.size() + 1,
           "%ls: message \"%s\"", c.arguments[0].c_str(), run.err.c_str());
    }
}

// Look at opened first: a printer that could not be opened leaves flagStatus at 0, which equals
// ERROR_SUCCESS. The flag starts as 0xFFFFFFFF, a value that no row of the test table expects.
struct SpoolerReadBack {
    bool opened = false;
    std::wstring port;
    std::wstring driver;
    DWORD flagStatus = 0;
    DWORD flag = 0xFFFFFFFF;
};

// Asks the Windows spooler directly, not the bench library, so the tests compare against what an
// ordinary program would see.
SpoolerReadBack ReadSpoolerPrinter(const std::wstring& name)
{
    SpoolerReadBack back;
    HANDLE printer = nullptr;
    back.opened = OpenPrinterW(const_cast<wchar_t*>(name.c_str()), &printer, nullptr) != FALSE;
    if (!back.opened)
        return back;
    DWORD needed = 0;
    // The first call has no buffer and is expected to fail; it is made for the size it stores in
    // needed.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    // The extra byte keeps the buffer non-empty even when needed is 0.
    std::vector<BYTE> buffer(needed + 1);
    if (needed && GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
        const PRINTER_INFO_2W* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
        // The strings lie inside buffer, which goes away at the end of the function, so they are
        // copied out here.
        back.port = info->pPortName ? info->pPortName : L"";
        back.driver = info->pDriverName ? info->pDriverName : L"";
    }
    DWORD type = 0, size = 0;
    back.flagStatus = GetPrinterDataW(printer, const_cast<wchar_t*>(L"APUI_DWSTMONSTARTFLAG"), &type,
                                      reinterpret_cast<BYTE*>(&back.flag), sizeof(back.flag), &size);
    // Type and size are checked when the value was read; a missing value is a valid result that
    // the caller judges by flagStatus.
    ok(back.flagStatus != ERROR_SUCCESS || (type == REG_DWORD && size == 4), "start flag type %lu size %lu", type,
       size);
    ClosePrinter(printer);
    return back;
}

// Defined at the end of the spooler test and looked up again in the stop test, which expects stop
// to have removed it.
const wchar_t kLeftForStop[] = L"KR905 LP; left for stop";

void test_spooler_printers_with_awkward_names()
{
    // The names mix semicolons, spaces, accented letters and Chinese characters, so a step that
    // splits at a semicolon or goes through the ANSI code page would lose part of them.
    const struct {
        std::wstring name;
        std::wstring port;
        std::wstring driver;
        long startFlag;  // -1: none
        bool throughTool;
    } cases[] = {
        {L"KR905 LP; front desk", L"USB001", L"KR905 LP Driver (bench)", 0, true},
        {L"KR905 \u00dcml\u00e4ut \u6807\u7b7e;;x", L"USB003", L"KR905 XL series \u00e9", 1, true},
        {L"Label printer ; LAN \u00f1", Wide(kLanPort), L"KR905 NX Network", -1, false},
        {L"KR905 LP second on USB002", L"USB002", L"KR905 LP Driver (bench)", 2, false},
    };
    for (const auto& c : cases) {
        std::string error;
        if (c.throughTool) {
            std::vector<std::wstring> arguments = {L"spooler-add", c.name, c.port, c.driver};
            // Without a flag the option is left out entirely. The library call below gets -1 for
            // the same case.
            if (c.startFlag >= 0)
                arguments.insert(arguments.end(), {L"--start-flag", std::to_wstring(c.startFlag)});
            ProgramRun run = Tool(arguments);
            ok(run.exitCode == 0, "%ls: kr905bench spooler-add: %s", c.name.c_str(), run.err.c_str());
            ok(run.out.empty(), "%ls: unexpected output %s", c.name.c_str(), run.out.c_str());
        } else {
            ok_call(BenchSpoolerAdd(Utf8(c.name.c_str()).c_str(), Utf8(c.port.c_str()).c_str(),
                                    Utf8(c.driver.c_str()).c_str(), c.startFlag, &error),
                    Utf8(c.name.c_str()).c_str());
        }
        SpoolerReadBack back = ReadSpoolerPrinter(c.name);
        ok(back.opened, "%ls: OpenPrinterW failed with %lu", c.name.c_str(), GetLastError());
        ok(back.port == c.port && back.driver == c.driver, "%ls: port \"%ls\", driver \"%ls\"", c.name.c_str(),
           back.port.c_str(), back.driver.c_str());
        // A flag of 0 and no flag at all are different results: the first must read back as a
        // stored 0, the second as ERROR_FILE_NOT_FOUND.
        if (c.startFlag >= 0)
            ok(back.flagStatus == ERROR_SUCCESS && back.flag == static_cast<DWORD>(c.startFlag),
               "%ls: start flag %lu (status %lu)", c.name.c_str(), back.flag, back.flagStatus);
        else
            ok(back.flagStatus == ERROR_FILE_NOT_FOUND, "%ls: start flag status %lu", c.name.c_str(),
               back.flagStatus);
    }
    // Defining a printer again replaces it.
    std::string error;
    ok_call(BenchSpoolerAdd("KR905 LP; front desk", "USB002", "KR905 LP Driver (bench)", 1, &error), "again");
    // The first definition had port USB001 and flag 0. Both were changed, so a redefinition that
    // updated just one of them would fail.
    SpoolerReadBack again = ReadSpoolerPrinter(L"KR905 LP; front desk");
    ok(again.port == L"USB002" && again.flag == 1, "redefined printer: port %ls flag %lu", again.port.c_str(),
       again.flag);

    // Each printer is removed the same way it was added. The first was defined twice but is
    // removed once, so a leftover earlier definition would still open.
    for (const auto& c : cases) {
        if (c.throughTool) {
            ProgramRun run = Tool({L"spooler-remove", c.name});
            ok(run.exitCode == 0, "%ls: kr905bench spooler-remove: %s", c.name.c_str(), run.err.c_str());
        } else {
            ok_call(BenchSpoolerRemove(Utf8(c.name.c_str()).c_str(), &error), Utf8(c.name.c_str()).c_str());
        }
        ok(!ReadSpoolerPrinter(c.name).opened, "%ls is still defined", c.name.c_str());
    }
    // One printer stays for the stop to take away.
    ok_call(BenchSpoolerAdd(Utf8(kLeftForStop).c_str(), "USB001", "KR905 LP Driver (bench)", 0, &error),
            "left for stop");
}

// Is there a key `depth` levels below `path` whose name contains `part` (case-insensitive)?
bool KeyBelowContains(HKEY parent, const std::string& path, const std::string& part, int depth)
{
    HKEY key = nullptr;
    // KEY_WOW64_64KEY selects the 64-bit registry view even from a 32-bit test program. A path
    // that cannot be opened counts as having no match.
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    bool found = false;
    for (DWORD index = 0; !found; index++) {
        char child[512] = {};
        // Must be set again for each key, because RegEnumKeyExA replaces it with the length of the
        // name it returned.
        DWORD length = sizeof(child) - 1;
        if (RegEnumKeyExA(key, index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // CharLowerA changes child in place, so part must be given in lower case. The recursion
        // can use the lowered name, as registry key names ignore case.
        std::string name = CharLowerA(child);
        // Names are compared at the last level and not on the way down. With depth 2 below
        // Enum\USB, each child is opened with depth 1 and the names of its own children are
        // searched.
        found = depth == 1 ? Contains(name, part) : KeyBelowContains(key, child, part, depth - 1);
    }
    RegCloseKey(key);
    return found;
}

bool DriverInstalled(const wchar_t* driver)
{
    DWORD needed = 0, count = 0;
    // Called for the size alone; needed stays 0 when there are no drivers, and the function then
    // returns false.
    EnumPrinterDriversW(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    if (!needed || !EnumPrinterDriversW(nullptr, nullptr, 1, buffer.data(), needed, &needed, &count))
        return false;
    const DRIVER_INFO_1W* info = reinterpret_cast<const DRIVER_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < count; i++)
        if (info[i].pName && wcscmp(info[i].pName, driver) == 0)
            return true;
    return false;
}

void test_stop_leaves_nothing_behind()
{
    // Without this, the check after the stop that the driver is gone would also pass if it had
    // never been installed.
    ok(DriverInstalled(L"KR905 LP Driver (bench)"), "the bench driver is not installed before the stop");
    ProgramRun stop = Tool({L"stop"});
    ok(stop.exitCode == 0, "kr905bench stop: exit %lu, %s", stop.exitCode, stop.err.c_str());
    ok(!BenchIsRunning(), "the bench server still answers");

    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    for (const char* service : {"kr905usbsim_usb001", "kr905usbsim_usb002", "kr905usbsim_usb003"}) {
        // Keeps an old error code from passing for ERROR_SERVICE_DOES_NOT_EXIST. If the service
        // manager could not be opened, OpenServiceA is not called, the sentinel remains and the
        // check fails.
        SetLastError(kLastErrorSentinel);
        SC_HANDLE handle = manager ? OpenServiceA(manager, service, SERVICE_QUERY_STATUS) : nullptr;
        ok(!handle && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST, "driver service %s is still there", service);
        if (handle)
            CloseServiceHandle(handle);
    }
    if (manager)
        CloseServiceHandle(manager);
    // The depth says how many levels below the path the name is found: 1 for direct children, 2
    // for the keys under each of those.
    const struct {
        const char* path;
        int depth;
        const char* part;
    } keys[] = {
        {"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{a5dcbf10-6530-11d2-901f-00c04fb951ed}", 1, "#simusb"},
        {"SYSTEM\\CurrentControlSet\\Enum\\USB", 2, "simusb"},
        {"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT", 2, "&usb00"},
        {"SYSTEM\\CurrentControlSet\\Services", 1, "kr905usbsim_"},
    };
    for (const auto& k : keys)
        ok(!KeyBelowContains(HKEY_LOCAL_MACHINE, k.path, k.part, k.depth), "a key \"%s\" is left below %s", k.part,
           k.path);
    char windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryA(windows, MAX_PATH);
    void* redirection = nullptr;
    // In a 32-bit process system32 is redirected to another directory, where the images would be
    // missing in any case and the check would prove nothing. The call fails in a 64-bit process,
    // which needs no redirection turned off and so nothing reverted.
    BOOL redirectionOff = Wow64DisableWow64FsRedirection(&redirection);
    for (const char* image : {"kr905usbsim_usb001.sys", "kr905usbsim_usb002.sys", "kr905usbsim_usb003.sys"})
        ok(GetFileAttributesA((std::string(windows) + "\\system32\\drivers\\" + image).c_str()) ==
               INVALID_FILE_ATTRIBUTES,
           "driver image %s is left", image);
    if (redirectionOff)
        Wow64RevertWow64FsRedirection(redirection);
    HKEY lanPorts = nullptr;
    bool mapped = false;
    // If the key itself is gone, mapped stays false, which is as good a result as a key without
    // this port's value.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\KR905 Bench\\LanPorts", 0, KEY_READ | KEY_WOW64_64KEY,
                      &lanPorts) == ERROR_SUCCESS) {
        mapped = RegQueryValueExA(lanPorts, kLanPort, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(lanPorts);
    }
    ok(!mapped, "the LAN port setting of %s is left", kLanPort);
    ok(!ReadSpoolerPrinter(kLeftForStop).opened, "the spooler printer is left");
    ok(!DriverInstalled(L"KR905 LP Driver (bench)"), "the bench's spooler driver is left");
    // With the server stopped, list must fail with a message and must not start a new server.
    ProgramRun list = Tool({L"list"});
    ok(list.exitCode == 1 && Contains(list.err, "not running"), "list after stop: exit %lu, %s", list.exitCode,
       list.err.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ExpectArguments(argc, argv, "<kr905bench.exe> <bench_server_client.exe> <wrxnwif_nus.dll>"))
        return 2;
    benchTool = Wide(WindowsPathOf(argv[1]).c_str());
    clientProgram = Wide(WindowsPathOf(argv[2]).c_str());
    // Done before any client is started, so the library is in the system directory by the time a
    // client asks for the LAN printer.
    ok(InstallIntoSystemDirectory(argv[3], "wrxnwif_nus.dll"), "the LAN library is not installed");

    // Needs no server, so it runs ahead of the setup and reports format errors even when the bench
    // cannot start.
    RUN_TEST(test_command_words_and_log_lines_round_trip);
    RUN_TEST(SetUpBench);
    if (benchReady) {
        // The order matters. The list is compared before anything is changed, the scenario, unplug
        // and removal tests put back what they alter, and the spooler test leaves one printer for
        // the stop.
        RUN_TEST(test_list_shows_every_printer);
        RUN_TEST(test_client_process_reaches_every_printer);
        RUN_TEST(test_printers_outlive_their_client);
        RUN_TEST(test_scenario_and_now_change_the_status_reply);
        RUN_TEST(test_unplug_and_replug);
        RUN_TEST(test_remove_and_add_again);
        RUN_TEST(test_long_messages_pass_whole);
        RUN_TEST(test_failures_give_one_line_and_an_exit_code);
        RUN_TEST(test_spooler_printers_with_awkward_names);
    }
    // Outside the condition on purpose: a setup that failed halfway may have left a server and
    // drivers that still have to be stopped.
    RUN_TEST(test_stop_leaves_nothing_behind);
    return win32_test_finish();
}
