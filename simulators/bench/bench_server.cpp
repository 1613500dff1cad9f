#include "bench_server.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "bench_client.h"
#include "bench_printers.h"
#include "bench_spooler.h"
#include "bench_text.h"
#include "win32_utility.h"

namespace {

const char kUsage[] =
    "commands: ping, add-usb PORT [--model M] [--device-id TEXT] [--name N], "
    "add-lan PORT [--model M] [--refuse-async] [--name N], remove NAME|PORT, scenario PORT TEXT, "
    "now PORT STEP, log PORT [--clear], log-raw PORT [--clear], unplug PORT, replug PORT, list, "
    "spooler-add PRINTER PORT DRIVER [--start-flag N], spooler-remove PRINTER, stop";

// Initialised before the pipe exists, so a connection thread can count on it. Held for the whole
// of a command.
CRITICAL_SECTION commandLock;
// Manual reset: once set it stays set, so both AcceptClient and the poll in RunBenchServer see it.
HANDLE stopEvent = nullptr;
// Set under commandLock and not cleared again; from then on Answer turns every command down, so
// nothing can be added after the cleanup.
bool stopping = false;

// The folder and the file name are joined as they are, so ProgramFolder() has to end in a
// separator.
std::string DriverImageBesideServer()
{
    return ProgramFolder() + "kr905usbsim.sys";
}

// The arguments of one command: positional words and "--name value" options.
struct Arguments {
    std::vector<std::string> positional;
    // In the order given, with an empty value for flags. A repeated option is kept twice, and
    // Option() returns the first.
    std::vector<std::pair<std::string, std::string>> options;
};

// `flags` take no value; every other "--x" takes the next word.
bool ParseArguments(const std::vector<std::string>& words, const std::vector<std::string>& valued,
                    const std::vector<std::string>& flags, Arguments* arguments, std::string* error)
{
    // Word 0 is the command itself.
    for (size_t i = 1; i < words.size(); i++) {
        const std::string& word = words[i];
        // Quotes are gone by now, so a quoted word that begins with "--" still counts as an
        // option. A single dash makes a positional word.
        if (word.compare(0, 2, "--") != 0) {
            arguments->positional.push_back(word);
            continue;
        }
        bool isFlag = false, isValued = false;
        for (const std::string& f : flags)
            isFlag = isFlag || f == word;
        for (const std::string& v : valued)
            isValued = isValued || v == word;
        if (isFlag) {
            arguments->options.push_back({word, ""});
        } else if (isValued && i + 1 < words.size()) {
            // The next word is the value whatever it looks like: "--model --name X" gives the
            // model "--name" and leaves X as a positional word.
            arguments->options.push_back({word, words[++i]});
        } else {
            *error = words[0] + ": " + (isValued ? "a value is missing after " : "unknown option ") + word;
            return false;
        }
    }
    return true;
}

// An absent option and an empty value both give "". Where the difference matters, ask HasOption
// first.
std::string Option(const Arguments& arguments, const char* name)
{
    for (const auto& option : arguments.options)
        if (option.first == name)
            return option.second;
    return "";
}

bool HasOption(const Arguments& arguments, const char* name)
{
    for (const auto& option : arguments.options)
        if (option.first == name)
            return true;
    return false;
}

// The count must match exactly; callers index the positional words without a further check once
// this has returned true.
bool Expect(const std::string& command, const Arguments& arguments, size_t count, const char* usage,
            std::string* error)
{
    if (arguments.positional.size() == count)
        return true;
    *error = command + ": usage: " + command + " " + usage;
    return false;
}

// Expects three positional words, already counted by Expect. The start flag is parsed before the
// spooler is touched, so a bad number changes nothing.
bool AddSpoolerPrinter(const Arguments& arguments, std::vector<std::string>* output, std::string* error)
{
    BenchSpoolerPrinter printer;
    printer.name = Wide(arguments.positional[0].c_str());
    printer.port = Wide(arguments.positional[1].c_str());
    printer.driver = Wide(arguments.positional[2].c_str());
    if (HasOption(arguments, "--start-flag")) {
        std::string text = Option(arguments, "--start-flag");
        char* end = nullptr;
        // Base 0 takes the C notations: "16", "0x10" and "020" all give 16.
        printer.startFlag = strtoul(text.c_str(), &end, 0);
        // strtoul stops at the first character it cannot use, so "12x" leaves end on the "x".
        // Empty text leaves end on the terminator and would pass as 0, hence its own test.
        if (text.empty() || *end) {
            *error = "spooler-add: the start flag is not a number: \"" + text + "\"";
            return false;
        }
        printer.hasStartFlag = true;
    }
    if (!AddBenchSpoolerPrinter(printer, error)) {
        *error = "spooler-add: " + *error;
        return false;
    }
    // The service finds a USB printer only when its model occurs in the driver name.
    std::string model = BenchPrinterModel(arguments.positional[1]);
    // Only a note, since the printer is already defined. The search is case-sensitive: "AB10" is
    // not found in "ab10 driver". An empty model means that no bench printer sits on this port.
    if (!model.empty() && arguments.positional[2].find(model) == std::string::npos)
        output->push_back("note: the model \"" + model + "\" of the printer on " + arguments.positional[1] +
                          " does not occur in the driver name");
    return true;
}

void ListSpoolerPrinters(std::vector<std::string>* output)
{
    for (const BenchSpoolerPrinter& p : BenchSpoolerPrinters()) {
        // The names are quoted where needed by JoinBenchWords, so a client can split the line
        // again: spooler "My Printer" USB001 Driver.
        std::vector<std::string> words = {"spooler", Utf8(p.name.c_str()), Utf8(p.port.c_str()),
                                          Utf8(p.driver.c_str())};
        if (p.hasStartFlag)
            words.push_back("start-flag=" + std::to_string(p.startFlag));
        output->push_back(JoinBenchWords(words));
    }
}

bool StopBench(std::string* error)
{
    // Both removals run even if the first one fails, each with its own error text; when both fail,
    // the printers' error is the one reported.
    std::string printerError, spoolerError;
    bool printersClean = RemoveAllBenchPrinters(&printerError);
    bool spoolerClean = RemoveAllBenchSpoolerPrinters(&spoolerError);
    stopping = true;
    if (!printersClean)
        *error = "stop: " + printerError;
    else if (!spoolerClean)
        *error = "stop: " + spoolerError;
    return printersClean && spoolerClean;
}

// ---- the control pipe ------------------------------------------------------

const DWORD kPipeBuffer = 65536;

// One read or write on the overlapped pipe handle, waited for to its end.
bool PipeTransfer(HANDLE pipe, bool isRead, void* buffer, DWORD size, DWORD* bytes, DWORD* code)
{
    OVERLAPPED overlapped = {};
    // Each transfer has its own event. It may be closed on return because the wait below leaves no
    // operation pending that could still signal it.
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    UniqueHandle event(overlapped.hEvent);
    if (!event) {
        *code = GetLastError();
        return false;
    }
    *bytes = 0;
    BOOL done = isRead ? ReadFile(pipe, buffer, size, bytes, &overlapped)
                       : WriteFile(pipe, buffer, size, bytes, &overlapped);
    *code = done ? 0 : GetLastError();
    // A message longer than the buffer ends with ERROR_MORE_DATA, at once or
    // later; the byte count is then only in the overlapped result.
    if (!done && (*code == ERROR_IO_PENDING || *code == ERROR_MORE_DATA)) {
        done = GetOverlappedResult(pipe, &overlapped, bytes, TRUE);
        *code = done ? 0 : GetLastError();
    }
    // False is not always a failure: a 10000-byte message read into 4096 bytes gives false,
    // ERROR_MORE_DATA and a count of 4096. The caller has to look at the code.
    return done != FALSE;
}

// Puts one message together from pieces: 10000 bytes arrive as 4096, 4096 and 1808, and only the
// last read reports success. False means that the connection is over; the request may then hold a
// partial message.
bool ReadRequest(HANDLE pipe, std::string* request)
{
    request->clear();
    for (;;) {
        char buffer[4096];
        DWORD read = 0, code = 0;
        bool done = PipeTransfer(pipe, true, buffer, sizeof(buffer), &read, &code);
        // Appended before the result is checked, because a read that ends with ERROR_MORE_DATA has
        // delivered data too.
        request->append(buffer, read);
        if (done)
            return true;
        if (code != ERROR_MORE_DATA)
            return false;
    }
}

std::string Answer(const std::string& request, bool* stop)
{
    std::vector<std::string> words, output;
    std::string error;
    // Splitting touches no shared state and needs no lock; a line with an unclosed quote is
    // answered without waiting for other commands.
    bool succeeded = SplitBenchWords(request, &words, &error);
    if (succeeded) {
        EnterCriticalSection(&commandLock);
        // Tested inside the lock: a request that waited here while "stop" ran must see the flag.
        if (stopping) {
            succeeded = false;
            error = "the bench server is stopping";
        } else {
            succeeded = RunBenchCommand(words, &output, &error, stop);
        }
        LeaveCriticalSection(&commandLock);
    }
    return FormatBenchReply(succeeded, error, output);
}

DWORD WINAPI ServeConnection(void* parameter)
{
    // Takes over the pipe handle and closes it on every way out, so the caller must not use it
    // afterwards.
    UniqueHandle owner(static_cast<HANDLE>(parameter));
    HANDLE pipe = owner.get();
    std::string request;
    bool stop = false;
    // Ends when the client closes its side, since the read then fails, or after the reply to
    // "stop".
    while (!stop && ReadRequest(pipe, &request)) {
        std::string reply = Answer(request, &stop);
        DWORD written = 0, code = 0;
        // The reply holds at least "ok", so there is always a first character to point at.
        bool sent = PipeTransfer(pipe, false, &reply[0], static_cast<DWORD>(reply.size()), &written, &code);
        if (stop) {
            // The process ends with the stop event: the client gets its answer first.
            FlushFileBuffers(pipe);
            // Set even when the reply could not be sent; otherwise the server would go on
            // listening with all commands refused.
            SetEvent(stopEvent);
        }
        if (!sent)
            break;
    }
    // Disconnecting discards whatever the client has not read yet, which is why the stop path
    // flushes before it gets here.
    DisconnectNamedPipe(pipe);
    return 0;
}

// Waits for the next client; false when the server is to stop.
bool AcceptClient(HANDLE pipe)
{
    OVERLAPPED overlapped = {};
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    overlapped.hEvent = event.get();
    if (!event)
        return false;
    bool connected = ConnectNamedPipe(pipe, &overlapped) != FALSE;
    // Read at once, before another call can change it. It has a meaning only when the connect
    // returned FALSE.
    DWORD code = GetLastError();
    // A client that opened the pipe between its creation and ConnectNamedPipe is reported this
    // way. It is connected already and no event will follow.
    if (!connected && code == ERROR_PIPE_CONNECTED)
        connected = true;
    else if (!connected && code == ERROR_IO_PENDING) {
        // With both handles signalled the wait reports the lower index, so a client that has
        // connected wins over the stop.
        HANDLE waits[2] = {overlapped.hEvent, stopEvent};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
            DWORD ignored = 0;
            connected = GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != FALSE;
        } else {
            // CancelIo only requests the cancellation. The OVERLAPPED lives in this stack frame,
            // so the blocking GetOverlappedResult has to see the operation finished before the
            // function returns.
            CancelIo(pipe);
            DWORD ignored = 0;
            GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
        }
    }
    return connected;
}

}  // namespace

// Branches that take arguments check them with ParseArguments and Expect before they act, so a
// malformed command changes nothing. The add, scenario, now and spooler branches put the command
// name before an error from below; remove, log, unplug and replug pass it on as it is.
bool RunBenchCommand(const std::vector<std::string>& words, std::vector<std::string>* output, std::string* error,
                     bool* stop)
{
    // A request of blanks only splits into no words and ends here.
    if (words.empty()) {
        *error = "empty command; " + std::string(kUsage);
        return false;
    }
    const std::string& command = words[0];
    Arguments arguments;
    if (command == "ping") {
        return true;
    } else if (command == "add-usb") {
        if (!ParseArguments(words, {"--model", "--device-id", "--name"}, {}, &arguments, error) ||
            !Expect(command, arguments, 1, "PORT [--model M] [--device-id TEXT] [--name N]", error))
            return false;
        BenchUsbOptions options;
        options.port = arguments.positional[0];
        // An option left out yields an empty string, which the options struct takes as a request
        // for the default.
        options.model = Option(arguments, "--model");
        options.deviceId = Option(arguments, "--device-id");
        options.name = Option(arguments, "--name");
        if (!AddBenchUsbPrinter(options, DriverImageBesideServer(), error)) {
            *error = "add-usb: " + *error;
            return false;
        }
        return true;
    } else if (command == "add-lan") {
        if (!ParseArguments(words, {"--model", "--name"}, {"--refuse-async"}, &arguments, error) ||
            !Expect(command, arguments, 1, "PORT [--model M] [--refuse-async] [--name N]", error))
            return false;
        BenchLanOptions options;
        options.port = arguments.positional[0];
        options.model = Option(arguments, "--model");
        options.name = Option(arguments, "--name");
        options.refuseAsync = HasOption(arguments, "--refuse-async");
        if (!AddBenchLanPrinter(options, error)) {
            *error = "add-lan: " + *error;
            return false;
        }
        return true;
    } else if (command == "remove") {
        return ParseArguments(words, {}, {}, &arguments, error) &&
               Expect(command, arguments, 1, "NAME|PORT", error) &&
               RemoveBenchPrinter(arguments.positional[0], error);
    } else if (command == "scenario" || command == "now") {
        // The text or step must be a single word, so the client quotes it and may write line
        // breaks as \n.
        if (!ParseArguments(words, {}, {}, &arguments, error) ||
            !Expect(command, arguments, 2, command == "now" ? "PORT STEP" : "PORT TEXT", error))
            return false;
        bool done = command == "now" ? ApplyBenchStep(arguments.positional[0], arguments.positional[1], error)
                                     : LoadBenchScenario(arguments.positional[0], arguments.positional[1], error);
        if (!done)
            *error = command + ": " + *error;
        return done;
    } else if (command == "log" || command == "log-raw") {
        if (!ParseArguments(words, {}, {"--clear"}, &arguments, error) ||
            !Expect(command, arguments, 1, "PORT [--clear]", error))
            return false;
        bool clear = HasOption(arguments, "--clear");
        if (command == "log")
            return ReadBenchLog(arguments.positional[0], clear, output, error);
        // The raw form keeps all fields of an entry in one line that ParseBenchLogEntry can read
        // back.
        std::vector<BenchLogEntry> entries;
        if (!ReadBenchLogEntries(arguments.positional[0], clear, &entries, error))
            return false;
        for (const BenchLogEntry& entry : entries)
            output->push_back(FormatBenchLogEntry(entry));
        return true;
    } else if (command == "unplug" || command == "replug") {
        return ParseArguments(words, {}, {}, &arguments, error) && Expect(command, arguments, 1, "PORT", error) &&
               (command == "unplug" ? UnplugBenchPrinter(arguments.positional[0], error)
                                    : ReplugBenchPrinter(arguments.positional[0], error));
    } else if (command == "list") {
        *output = ListBenchPrinters();
        // Appends, so it has to follow the assignment above, which replaces the whole output.
        ListSpoolerPrinters(output);
        return true;
    } else if (command == "spooler-add") {
        // The chain stops at the first failure, so AddSpoolerPrinter runs only with its three
        // words present.
        return ParseArguments(words, {"--start-flag"}, {}, &arguments, error) &&
               Expect(command, arguments, 3, "\"PRINTER NAME\" PORT \"DRIVER NAME\" [--start-flag N]", error) &&
               AddSpoolerPrinter(arguments, output, error);
    } else if (command == "spooler-remove") {
        if (!ParseArguments(words, {}, {}, &arguments, error) ||
            !Expect(command, arguments, 1, "\"PRINTER NAME\"", error))
            return false;
        if (!RemoveBenchSpoolerPrinter(Wide(arguments.positional[0].c_str()), error)) {
            *error = "spooler-remove: " + *error;
            return false;
        }
        return true;
    } else if (command == "stop") {
        *stop = true;
        // *stop is already set, so the server ends even when a fixture could not be removed; the
        // reply then carries the error.
        return StopBench(error);
    }
    *error = "unknown command \"" + command + "\"; " + kUsage;
    return false;
}

// A new listening instance of the control pipe; the first one claims the name.
static HANDLE CreateControlPipe(bool first)
{
    // The first-instance flag makes creation fail while any instance of the name exists. Later
    // instances must leave it out, because the server's own are open. Overlapped mode lets
    // AcceptClient wait for a client and stopEvent together.
    DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return CreateNamedPipeW(kBenchControlPipe, openMode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, nullptr);
}

int RunBenchServer()
{
    InitializeCriticalSection(&commandLock);
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Another server owns the pipe when the first instance cannot be made.
    UniqueHandle listening(stopEvent ? CreateControlPipe(true) : INVALID_HANDLE_VALUE);
    // Settled by the first instance alone; whatever ends the loop later leaves it unchanged.
    int exitCode = listening ? 0 : 1;
    while (listening) {
        if (!AcceptClient(listening.get())) {
            // AcceptClient returns false for a stop and for a failed connect. The zero timeout
            // only polls the event: if it is not set, a fresh instance replaces this one,
            // otherwise the invalid handle ends the loop.
            listening.reset(WaitForSingleObject(stopEvent, 0) == WAIT_TIMEOUT ? CreateControlPipe(false)
                                                                               : INVALID_HANDLE_VALUE);
            continue;
        }
        // The next instance listens before this one can end its conversation, so
        // that a client never finds the pipe missing between two conversations.
        // The connection's thread owns the connected instance.
        HANDLE connected = listening.release();
        listening.reset(CreateControlPipe(false));
        UniqueHandle thread(CreateThread(nullptr, 0, ServeConnection, connected, 0, nullptr));
        // Without a thread the conversation is held right here, and the loop accepts nobody else
        // until it is over. Otherwise only the thread's handle is closed at the end of the block;
        // the thread runs on.
        if (!thread)
            ServeConnection(connected);
    }
    // Connection threads still reading end with the process; every fixture is
    // gone by now (the stop command removed them before it answered).
    if (stopEvent)
        CloseHandle(stopEvent);
    return exitCode;
}
