// kr905pipe --all under Wine against the bench: USB and LAN printers in different
// states behind spooler printers, read through the status service, then with the
// service stopped through the service's device access and the port library; one
// spooler printer on a port without a printer of the family. Where kr905pipe takes
// its libraries from, and that it sends nothing to a program other than the status
// service that serves this computer's pipe name.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_client.h"
#include "lan_fixture.h"
#include "service_fixture.h"
#include "unique_owners.h"
#include "win32_test.h"

namespace {

// SetUp sets this only when the four bench printers, the other printer, the running service and
// the copied kr905pipe are all there. Otherwise main skips the tests, because their failures would
// say nothing about kr905pipe.
bool ready = false;
// Ends with a backslash, so the tests append file names to it directly.
std::string programFolder;  // kr905pipe.exe and KR905AN.dll, as installed beside the monitor
std::string pipeTool;
std::string portLibrary;  // KR905PC.dll, or "" when this tree does not build it

const char kDriver[] = "KR905 LP Driver (bench)";

// The lan field chooses between BenchAddLan and BenchAddUsb in SetUp, and the port name is also
// what the checks look for in the output.
struct BenchPrinter {
    const char* printer;
    const char* port;
    bool lan;
};
const BenchPrinter kReady = {"Glance ready \xC3\xBC", "USB201", false};  // "ü": UTF-8 on the way out
const BenchPrinter kLabels = {"Glance labels", "USB202", false};
const BenchPrinter kCover = {"Glance cover", "USB203", false};
const BenchPrinter kNetwork = {"Glance network", "KR905_GLANCE1:", true};
// The loops over this array set up, check, unplug and replug the printers. kOther stays out of it
// because no bench device stands behind it.
const BenchPrinter kFamily[] = {kReady, kLabels, kCover, kNetwork};
const char kOther[] = "Glance other";  // on LPT1:, no printer of the family behind it

// Returns the full path of the copy, or "" when the copy failed, which callers test with empty().
// The folder must end with a backslash.
std::string CopyInto(const std::string& folder, const std::string& file)
{
    std::string source = WindowsPathOf(file.c_str());
    // The name is what follows the last backslash: "C:\build\KR905AN.dll" gives "KR905AN.dll".
    // Without a backslash, npos + 1 wraps to 0 and the whole string is taken.
    std::string target = folder + source.substr(source.find_last_of('\\') + 1);
    return CopyFileA(source.c_str(), target.c_str(), FALSE) ? target : std::string();
}

// Gives each of the four printers a state on every call, so a test does not depend on what an
// earlier one left behind. kReady is always recovered and serves as the printer that must stay
// ready beside the others.
void SetStates(const char* labels, const char* cover, const char* network)
{
    std::string error;
    ok(BenchNow(kReady.port, "recover", &error), "%s", error.c_str());
    ok(BenchNow(kLabels.port, labels, &error), "%s", error.c_str());
    ok(BenchNow(kCover.port, cover, &error), "%s", error.c_str());
    ok(BenchNow(kNetwork.port, network, &error), "%s", error.c_str());
}

// Checks only that the program ran to its end. The exit code is left to the caller, since 1, 2 and
// 3 are expected results in some tests.
ProgramRun Glance(const std::vector<std::string>& arguments)
{
    ProgramRun run = RunProgram(pipeTool, arguments, 120000);
    ok(run.started && run.ended, "kr905pipe did not run to its end");
    return run;
}

// The output line of a printer ("" when it is not listed).
std::string LineOf(const std::string& out, const char* printer)
{
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        // A last line without a newline ends at the end of the text; start then passes out.size()
        // and the loop stops.
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The two spaces on each side make the whole column match, so a name that is only part of
        // a longer one is not taken for it.
        if (line.find(std::string("  ") + printer + "  ") != std::string::npos)
            return line;
        start = end + 1;
    }
    return std::string();
}

// A macro, so that __FILE__ and __LINE__ are those of the test's own line and a failure is
// reported there, not in the helper.
#define check_line(run, printer, state, words) check_line_(__FILE__, __LINE__, run, printer, state, words)
// The state has to open the line, while port and words may stand anywhere in it. Callers pass the
// state with a trailing space, so "ready " matches only the complete word. A printer that is not
// listed gives an empty line, which fails the comparison.
void check_line_(const char* file, int line_number, const ProgramRun& run, const BenchPrinter& printer,
                 const char* state, const char* words)
{
    std::string line = LineOf(run.out, printer.printer);
    ok_(file, line_number)(line.compare(0, strlen(state), state) == 0 && Contains(line, printer.port) &&
                               Contains(line, words),
                           "%s: '%s', expected %s ... %s\n", printer.printer, line.c_str(), state, words);
}

// The JSON object of one printer starts with its name, port and server.
#define check_json(json, printer, via, state, text) check_json_(__FILE__, __LINE__, json, printer, via, state, text)
// Compares the head of the object as literal text, so the order of the members and the spacing
// count too. The name goes in unescaped, which means the "ü" of kReady must come out as plain
// UTF-8 bytes, not as an escape.
void check_json_(const char* file, int line, const std::string& json, const BenchPrinter& printer, const char* via,
                 const char* state, const char* text)
{
    std::string head = std::string("{\"printer\": \"") + printer.printer + "\", \"port\": \"" + printer.port +
                       "\", \"server\": \"\", \"via\": \"" + via + "\", \"state\": \"" + state + "\"";
    size_t at = json.find(head);
    ok_(file, line)(at != std::string::npos, "no object for %s via %s in state %s\n", printer.printer, via, state);
    // The text must begin before the next newline after the head, otherwise it belongs to another
    // printer's object. No closing quote is part of the search, so a longer text with this
    // beginning passes as well. A text that is not found gives npos, which is never less than the
    // newline's position.
    if (at != std::string::npos)
        ok_(file, line)(json.find(std::string("\"text\": \"") + text, at) < json.find('\n', at), "%s: no text '%s'\n",
                        printer.printer, text);
}

// Needs pipeTool already filled by main. Printers come before the service, so the service starts
// with all of them in place. Without the bench nothing else can work, so SetUp returns early and
// ready stays false.
void SetUp(const char* hostProgram, const char* benchProgram, const char* lanLibrary)
{
    std::string error;
    ok(InstallIntoSystemDirectory(lanLibrary, "wrxnwif_nus.dll"), "the LAN library is not installed");
    bool started = BenchStart(benchProgram, &error);
    ok(started, "bench: %s", error.c_str());
    if (!started)
        return;
    // Collects the results instead of stopping at the first failure, so each printer that could
    // not be added gets its own message.
    bool all = true;
    for (const BenchPrinter& printer : kFamily) {
        bool added = printer.lan ? BenchAddLan(printer.port, "KR905 NX", false, &error)
                                 : BenchAddUsb(printer.port, "KR905 LP", nullptr, nullptr, &error);
        // The spooler printer is added only when its port exists; after a failed port, error still
        // holds the reason for that failure.
        added = added && BenchSpoolerAdd(printer.printer, printer.port, kDriver, 0, &error);
        ok(added, "%s: %s", printer.printer, error.c_str());
        all = all && added;
    }
    bool other = BenchSpoolerAdd(kOther, "LPT1:", "Other Label Driver", -1, &error);
    ok(other, "%s: %s", kOther, error.c_str());
    bool registered = RegisterStatusService(hostProgram);
    ok(registered, "service not registered: error %lu", GetLastError());
    bool running = registered && StartStatusService();
    ok(running, "the service does not run: error %lu", GetLastError());
    ready = all && other && running && !pipeTool.empty();
}

// Runs after skipped tests too, and after tests that have already stopped the service, so stopping
// a stopped service has to count as success here.
void TearDown()
{
    ok(StopStatusService(), "the service did not stop");
    ok(DeleteStatusService(), "the service registration stays: error %lu", GetLastError());
    std::string error;
    ok(BenchStop(&error), "bench stop: %s", error.c_str());
}

// ---- tests -------------------------------------------------------------------

void test_through_the_service()
{
    // Three printers differ from ready, yet only "attention" calls for the operator: the low level
    // of the network printer is a "notice" whose first words still say it is ready to print.
    SetStates("labels out", "cover open", "low level");
    ProgramRun run = Glance({"--all"});
    ok(run.exitCode == 1, "exit %lu, expected 1 (needs the operator); stderr: %s\n", run.exitCode, run.err.c_str());
    check_line(run, kReady, "ready ", "The printer is ready to print.");
    check_line(run, kLabels, "attention ", "The printer is out of labels.");
    check_line(run, kCover, "attention ", "The printer cover is open.");
    check_line(run, kNetwork, "notice ", "The printer is ready to print.");
    // A printer that cannot be resolved must not look like a result, so its name belongs on stderr
    // and not among the output lines.
    ok(!Contains(run.out, kOther) && Contains(run.err, kOther), "the other printer: out '%s', err '%s'\n",
       run.out.c_str(), run.err.c_str());
    trace("%s", run.out.c_str());

    // With --all-lines the further status lines follow the first, separated by " | ", which brings
    // out the reason for the notice.
    ProgramRun lines = Glance({"--all", "--all-lines"});
    check_line(lines, kNetwork, "notice ", "The printer is ready to print. | Ink is running low");

    // The states are not set again: JSON has to report the same as the plain output above,
    // including the exit code.
    ProgramRun json = Glance({"--all", "--json"});
    ok(json.exitCode == 1, "exit %lu with --json\n", json.exitCode);
    check_json(json.out, kReady, "service", "ready", "The printer is ready to print.");
    check_json(json.out, kLabels, "service", "attention", "The printer is out of labels.");
    check_json(json.out, kCover, "service", "attention", "The printer cover is open.");
    check_json(json.out, kNetwork, "service", "notice", "The printer is ready to print.");
    // The closing brace in the searched text makes exitCode the last member of its object.
    ok(Contains(json.out, "\"unresolved\": [\"Glance other\"]") && Contains(json.out, "\"exitCode\": 1}"),
       "json tail: %s\n", json.out.c_str());
}

void test_all_ready_exits_0()
{
    SetStates("recover", "recover", "recover");
    ProgramRun run = Glance({"--all"});
    // The other printer is still in the spooler and unresolved, so this also shows that an
    // unresolved printer alone does not raise the exit code.
    ok(run.exitCode == 0, "exit %lu, expected 0; out: %s\n", run.exitCode, run.out.c_str());
    for (const BenchPrinter& printer : kFamily)
        check_line(run, printer, "ready ", "The printer is ready to print.");
}

void test_service_stopped_device_access()
{
    // No test starts the service again, so the tests that main runs after this one find it
    // stopped.
    ok(StopStatusService(), "the service did not stop");
    // The states of kLabels and kCover are swapped against the first test, so an answer remembered
    // from there would fail the checks.
    SetStates("cover open", "labels out", "recover");
    ProgramRun json = Glance({"--all", "--json"});
    ok(json.exitCode == 1, "exit %lu, expected 1; stderr: %s\n", json.exitCode, json.err.c_str());
    check_json(json.out, kReady, "device access", "ready", "The printer is ready to print.");
    check_json(json.out, kLabels, "device access", "attention", "The printer cover is open.");
    check_json(json.out, kCover, "device access", "attention", "The printer is out of labels.");
    check_json(json.out, kNetwork, "device access", "ready", "The printer is ready to print.");
    ok(Contains(json.out, "\"unresolved\": [\"Glance other\"]"), "json: %s\n", json.out.c_str());
}

void test_service_stopped_port_library()
{
    if (portLibrary.empty()) {
        skip("the port library KR905PC.dll is not built in this tree\n");
        return;
    }
    // The library beside kr905pipe is what changes the way: with the service stopped as before,
    // "via" was "device access" without this file and must now be "port library".
    std::string installed = CopyInto(programFolder, portLibrary);
    ok(!installed.empty(), "KR905PC.dll not copied: error %lu", GetLastError());
    SetStates("labels out", "recover", "recover");
    ProgramRun json = Glance({"--all", "--json"});
    ok(json.exitCode == 1, "exit %lu, expected 1; stderr: %s\n", json.exitCode, json.err.c_str());
    check_json(json.out, kReady, "port library", "ready", "The printer is ready to print.");
    check_json(json.out, kLabels, "port library", "attention", "The printer is out of labels.");
    check_json(json.out, kCover, "port library", "ready", "The printer is ready to print.");
    check_json(json.out, kNetwork, "port library", "ready", "The printer is ready to print.");
    // Left in place, the library would stay in use for the later tests and keep main from removing
    // the folder, which has to be empty.
    DeleteFileA(installed.c_str());
}

void test_nothing_read_exits_3()
{
    std::string error;
    for (const BenchPrinter& printer : kFamily)
        ok(BenchUnplug(printer.port, &error), "%s: %s", printer.port, error.c_str());
    ProgramRun run = Glance({"--all"});
    ok(run.exitCode == 3, "exit %lu, expected 3; out: %s\n", run.exitCode, run.out.c_str());
    // Plain output stays empty and the reason goes to stderr. With --json, as checked below,
    // stdout still carries an object, with an empty printer list and the exit code.
    ok(run.out.empty() && Contains(run.err, "no printer of this family answered"), "out '%s', err '%s'\n",
       run.out.c_str(), run.err.c_str());
    ProgramRun json = Glance({"--all", "--json"});
    ok(json.exitCode == 3 && Contains(json.out, "{\"printers\": [],") && Contains(json.out, "\"exitCode\": 3}"),
       "exit %lu, json: %s\n", json.exitCode, json.out.c_str());
    for (const BenchPrinter& printer : kFamily)
        BenchReplug(printer.port, &error);
}

void test_without_the_analyzer_nothing_is_worded()
{
    // Runs while the service still answers, so exit code 3 comes from the absent analyzer and not
    // from unreachable printers.
    std::string analyzer = programFolder + "KR905AN.dll", aside = analyzer + ".aside";
    ok(MoveFileA(analyzer.c_str(), aside.c_str()), "KR905AN.dll not moved aside: error %lu", GetLastError());
    ProgramRun run = Glance({"--all"});
    ok(run.exitCode == 3 && run.out.empty() && Contains(run.err, "KR905AN.dll cannot be loaded"),
       "exit %lu, out '%s', err '%s'\n", run.exitCode, run.out.c_str(), run.err.c_str());
    // Every later test that expects status texts needs the analyzer back under its own name, and
    // main deletes it by that name.
    ok(MoveFileA(aside.c_str(), analyzer.c_str()), "KR905AN.dll not moved back: error %lu", GetLastError());
}

// The analyzer only in a folder on PATH: kr905pipe takes driver libraries from its
// own folder or the system folder, so it is not loaded and nothing is worded.
void test_analyzer_only_on_path_is_not_loaded()
{
    std::string analyzer = programFolder + "KR905AN.dll", elsewhere = programFolder + "elsewhere\\";
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    ok(MoveFileA(analyzer.c_str(), (elsewhere + "KR905AN.dll").c_str()), "KR905AN.dll not moved: error %lu",
       GetLastError());
    // Large enough for any value, as Windows limits an environment variable to 32767 characters.
    char path[32768] = {};
    GetEnvironmentVariableA("PATH", path, sizeof path);
    // The folder goes to the front of PATH, so a search along PATH would meet this copy first. The
    // old value follows it, which keeps the usual folders reachable.
    ProgramRun run = RunProgram(pipeTool, {"--all"}, 120000, {"PATH=" + elsewhere + ";" + path});
    ok(run.exitCode == 3 && run.out.empty() && Contains(run.err, "KR905AN.dll cannot be loaded"),
       "on PATH: exit %lu, out '%s', err '%s'\n", run.exitCode, run.out.c_str(), run.err.c_str());
    // The file has to leave the subfolder first, because RemoveDirectoryA removes only an empty
    // one.
    ok(MoveFileA((elsewhere + "KR905AN.dll").c_str(), analyzer.c_str()), "KR905AN.dll not moved back: error %lu",
       GetLastError());
    RemoveDirectoryA(elsewhere.c_str());
}

// A program that took this computer's pipe name while the service is stopped.
struct FakeServer {
    // Signaled once the pipe exists. The test creates and closes this event; the other two fields
    // are written by the serving thread and read only after that thread has ended.
    HANDLE ready = nullptr;
    DWORD requestBytes = 0;  // what the client wrote; 0: nothing
    int impersonation = -1;  // the level the served end could act as the client; -1 none
};

// Serves a single client and notes how far it came. When the client closes the pipe without
// writing, ReadFile fails and the thread returns with requestBytes 0 and impersonation -1, which
// is what the test expects.
DWORD WINAPI ServeAsImpostor(void* parameter)
{
    auto* fake = static_cast<FakeServer*>(parameter);
    UniqueHandle pipe(CreateNamedPipeA("\\\\.\\pipe\\KR905\\StatusMonitor", PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 8192, 8192, 0,
                                       nullptr));
    // Set after the pipe is created, so the client finds the name, and set even if creation
    // failed, so the test does not wait in vain.
    SetEvent(fake->ready);
    // A client may connect between CreateNamedPipeA and ConnectNamedPipe. The call then returns
    // FALSE with ERROR_PIPE_CONNECTED, although the connection stands.
    if (!pipe || (!ConnectNamedPipe(pipe.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED))
        return 0;
    BYTE request[4096];
    if (!ReadFile(pipe.get(), request, sizeof request, &fake->requestBytes, nullptr))
        return 0;
    // Comes after the read because Windows lets a pipe server impersonate only once it has read
    // from the pipe.
    if (ImpersonateNamedPipeClient(pipe.get())) {
        HANDLE token = nullptr;
        // TRUE checks access to the token as the process, not as the client, whose impersonation
        // level may not allow opening it.
        if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
            SECURITY_IMPERSONATION_LEVEL level;
            DWORD size = 0;
            if (GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &size))
                fake->impersonation = level;
            CloseHandle(token);
        }
        RevertToSelf();
    }
    BYTE reply[4100] = {2};
    DWORD written = 0;
    WriteFile(pipe.get(), reply, sizeof reply, &written, nullptr);
    // DisconnectNamedPipe discards what the client has not read yet, so the flush first waits
    // until the reply is taken.
    FlushFileBuffers(pipe.get());
    DisconnectNamedPipe(pipe.get());
    return 0;
}

// The service stopped and its pipe name served by another program: kr905pipe
// closes the pipe before it writes, so that program learns no user, printer or port
// and never gets to act as the user; the step fails.
void test_pipe_of_another_program_is_refused()
{
    // Lives on this stack while the thread writes to it, so the function must wait for the thread
    // before it returns.
    FakeServer fake;
    fake.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    UniqueHandle server(CreateThread(nullptr, 0, ServeAsImpostor, &fake, 0, nullptr));
    WaitForSingleObject(fake.ready, 5000);
    ProgramRun run = RunProgram(pipeTool, {"--printer", kReady.printer, "--port", kReady.port, "query"}, 60000);
    ok(run.exitCode == 1 && Contains(run.err, "other than the status service"), "exit %lu, out '%s', err '%s'\n",
       run.exitCode, run.out.c_str(), run.err.c_str());
    // The end of the thread also settles the fields of fake, which the next checks read without a
    // lock.
    ok(WaitForSingleObject(server.get(), 10000) == WAIT_OBJECT_0, "the served end did not see the client go\n");
    ok(fake.requestBytes == 0, "%lu bytes of request reached the other program\n", fake.requestBytes);
    // The levels count from 0 (anonymous), so any impersonation at all would give a value of 0 or
    // more.
    ok(fake.impersonation < 0, "the other program could take the user's identity at level %d\n", fake.impersonation);
    CloseHandle(fake.ready);
}

void test_usage()
{
    ok(Glance({"--all", "query"}).exitCode == 2, "--all with a step is a usage error");
    ok(Glance({"--json", "query"}).exitCode == 2, "--json without --all is a usage error");
}

}  // namespace

int main(int argc, char** argv)
{
    // The program name and five files are required; the port library is an optional sixth.
    if (argc < 6) {
        printf("usage: printer_glance_wine_test <KR905HOST.exe> <kr905bench.exe> <wrxnwif_nus.dll> "
               "<kr905pipe.exe> <KR905AN.dll> [<KR905PC.dll>]\n");
        return 2;
    }
    // kr905pipe and the analyzer in a folder of their own, as beside the monitor.
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA returns a path with a closing backslash. The process id keeps parallel runs
    // apart: id 4321 gives the folder "kr905_glance_4321".
    programFolder = std::string(temp) + "kr905_glance_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(programFolder.c_str(), nullptr);
    pipeTool = CopyInto(programFolder, argv[4]);
    ok(!pipeTool.empty() && !CopyInto(programFolder, argv[5]).empty(), "kr905pipe and KR905AN not copied");
    portLibrary = argc > 6 ? argv[6] : "";

    SetUp(argv[1], argv[2], argv[3]);
    if (ready) {
        // The order matters: the first four tests read through the running service or need it as
        // background, and test_service_stopped_device_access stops it for the rest.
        RUN_TEST(test_through_the_service);
        RUN_TEST(test_all_ready_exits_0);
        RUN_TEST(test_without_the_analyzer_nothing_is_worded);
        RUN_TEST(test_analyzer_only_on_path_is_not_loaded);
        RUN_TEST(test_usage);
        RUN_TEST(test_service_stopped_device_access);
        RUN_TEST(test_service_stopped_port_library);
        RUN_TEST(test_pipe_of_another_program_is_refused);
        RUN_TEST(test_nothing_read_exits_3);
    } else {
        skip("the bench printers or the service are not ready\n");
    }
    TearDown();
    DeleteFileA((programFolder + "KR905AN.dll").c_str());
    DeleteFileA(pipeTool.c_str());
    RemoveDirectoryA(programFolder.c_str());
    return win32_test_finish();
}
