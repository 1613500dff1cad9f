#include "bench_client.h"

#include <windows.h>

#include <cstring>

#include "win32_utility.h"
#include "unique_owners.h"

const wchar_t* const kBenchControlPipe = L"\\\\.\\pipe\\KR905Bench\\Control";

namespace {

// The timeout message in LaunchServer says 20 s in plain text, so change the two together.
const DWORD kStartTimeoutMs = 20000;

// Connects to the server; false at once when no server listens.
bool Connect(UniqueHandle* pipe, std::string* error)
{
    // Only a busy pipe is tried again. With 50 attempts and a wait of up to 200 ms after each, a
    // server that stays busy is given up after about 10 s.
    for (int attempt = 0; attempt < 50; attempt++) {
        pipe->reset(CreateFileW(kBenchControlPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr));
        if (*pipe) {
            // A pipe handle opens in byte mode. Message mode lets ReadFile tell a finished reply
            // from a partly read one, which the loop in Exchange depends on.
            DWORD mode = PIPE_READMODE_MESSAGE;
            SetNamedPipeHandleState(pipe->get(), &mode, nullptr, nullptr);
            return true;
        }
        DWORD code = GetLastError();
        if (code != ERROR_PIPE_BUSY)
            return Fail(error, "the bench server is not running (start it with: kr905bench start)");
        WaitNamedPipeW(kBenchControlPipe, 200);
    }
    return Fail(error, "the bench server is busy");
}

bool Exchange(const std::string& request, std::string* reply, std::string* error)
{
    UniqueHandle pipe;
    if (!Connect(&pipe, error))
        return false;
    DWORD written = 0;
    if (!WriteFile(pipe.get(), request.data(), static_cast<DWORD>(request.size()), &written, nullptr))
        return Fail(error, "writing to the bench server failed with error " + std::to_string(GetLastError()));
    reply->clear();
    // Reads one message in pieces: a reply of 40000 bytes arrives as 16384, 16384 and 7232. The
    // first two reads fail with ERROR_MORE_DATA though their bytes are valid, so the bytes are
    // appended before the result is looked at.
    for (;;) {
        char buffer[16384];
        DWORD read = 0;
        BOOL done = ReadFile(pipe.get(), buffer, sizeof(buffer), &read, nullptr);
        reply->append(buffer, read);
        if (done)
            return true;
        if (GetLastError() != ERROR_MORE_DATA)
            return Fail(error, "reading from the bench server failed with error " + std::to_string(GetLastError()));
    }
}

// A std::string must not be built from a null pointer, so null becomes an empty word and the words
// after it keep their places.
std::string Optional(const char* text)
{
    return text ? text : "";
}

std::string ProgramBesideUs()
{
    return ProgramFolder() + "kr905bench.exe";
}

// A Unix path ("/tmp/x") is taken on drive Z: (Wine's view of the Unix root).
std::wstring WindowsPath(const std::string& path)
{
    // "/tmp/x" becomes "Z:\tmp\x"; a path that doesn't begin with a slash passes unchanged.
    std::string out = path;
    if (!out.empty() && out[0] == '/') {
        for (char& c : out)
            if (c == '/')
                c = '\\';
        out = "Z:" + out;
    }
    return Wide(out.c_str());
}

bool LaunchServer(const std::wstring& program, std::string* error)
{
    // The quotes keep a program path with spaces together as one argument.
    std::wstring line = L"\"" + program + L"\" serve";
    // CreateProcessW may write into its command line, so it gets a writable copy with its own
    // closing zero.
    std::vector<wchar_t> text(line.begin(), line.end());
    text.push_back(0);
    // The server must not hold the caller's output: a caller whose output is read
    // through a pipe would otherwise not be seen to end.
    UniqueHandle nul = InheritableNul();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (nul) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.get();
    }
    PROCESS_INFORMATION process = {};
    // Handles are inherited only when the null device was opened, because only then are the
    // standard handles set in the startup data.
    BOOL started = CreateProcessW(program.c_str(), text.data(), nullptr, nullptr, nul.IsValid(),
                                  DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process);
    // Saved before the handle is closed, since a later system call could replace the last error.
    DWORD code = GetLastError();
    nul.reset();
    if (!started)
        return Fail(error, "cannot start " + Utf8(program.c_str()) + ": error " + std::to_string(code));

    UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
    // Wait until it answers, or until it ends (a second server gives way to the first).
    ULONGLONG end = GetTickCount64() + kStartTimeoutMs;
    bool answered = false;
    while (!answered && GetTickCount64() < end) {
        answered = BenchIsRunning();
        // This wait is also the pause between two pings: it lasts up to 50 ms and returns early if
        // the process ends.
        if (!answered && WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
            DWORD exitCode = 0;
            GetExitCodeProcess(process.hProcess, &exitCode);
            // Asks once more after the process has ended: if this one gave way to a server already
            // running, that server answers and the start counts as a success.
            answered = BenchIsRunning();
            if (!answered)
                return Fail(error, "the bench server ended at start with exit code " + std::to_string(exitCode));
        }
    }
    return answered || Fail(error, "the bench server did not answer within 20 s");
}

}  // namespace

bool BenchCommand(const std::vector<std::string>& words, std::vector<std::string>* output, std::string* error)
{
    std::string reply;
    if (!Exchange(JoinBenchWords(words), &reply, error))
        return false;
    bool succeeded = false;
    std::string message;
    std::vector<std::string> lines;
    if (!ParseBenchReply(reply, &succeeded, &message, &lines))
        return Fail(error, "the bench server sent a reply that is not one of its own");
    // The lines are handed over even when the server reports a failure; its message then becomes
    // the error.
    if (output)
        *output = lines;
    return succeeded || Fail(error, message);
}

bool BenchIsRunning()
{
    // A failure of whatever kind counts as not running, including a pipe that stays busy through
    // all the attempts.
    return BenchCommand({"ping"}, nullptr, nullptr);
}

bool BenchStart(const char* benchProgram, std::string* error)
{
    if (BenchIsRunning())
        return true;
    std::wstring program = benchProgram ? WindowsPath(benchProgram) : Wide(ProgramBesideUs().c_str());
    return LaunchServer(program, error);
}

bool BenchStop(std::string* error)
{
    if (!BenchCommand({"stop"}, nullptr, error))
        return false;
    // The pipe goes away when the server has ended.
    for (int i = 0; i < 200 && BenchIsRunning(); i++)
        Sleep(25);
    // Pings afresh, as the loop may have ended by its count: 200 pauses of 25 ms make 5 s, plus
    // the time the pings take.
    return !BenchIsRunning() || Fail(error, "the bench server did not end");
}

bool BenchAddUsb(const char* port, const char* model, const char* deviceId, const char* name, std::string* error)
{
    std::vector<std::string> words = {"add-usb", Optional(port)};
    // An option is sent only when it has a value, which leaves the default to the server.
    if (model && *model)
        words.insert(words.end(), {"--model", model});
    if (deviceId && *deviceId)
        words.insert(words.end(), {"--device-id", deviceId});
    if (name && *name)
        words.insert(words.end(), {"--name", name});
    return BenchCommand(words, nullptr, error);
}

bool BenchAddLan(const char* port, const char* model, bool refuseAsync, std::string* error)
{
    std::vector<std::string> words = {"add-lan", Optional(port)};
    if (model && *model)
        words.insert(words.end(), {"--model", model});
    if (refuseAsync)
        words.push_back("--refuse-async");
    return BenchCommand(words, nullptr, error);
}

bool BenchRemove(const char* nameOrPort, std::string* error)
{
    return BenchCommand({"remove", Optional(nameOrPort)}, nullptr, error);
}

bool BenchScenario(const char* port, const char* text, std::string* error)
{
    return BenchCommand({"scenario", Optional(port), Optional(text)}, nullptr, error);
}

bool BenchNow(const char* port, const char* step, std::string* error)
{
    return BenchCommand({"now", Optional(port), Optional(step)}, nullptr, error);
}

bool BenchLog(const char* port, bool clear, std::vector<std::string>* lines, std::string* error)
{
    std::vector<std::string> words = {"log", Optional(port)};
    if (clear)
        words.push_back("--clear");
    return BenchCommand(words, lines, error);
}

bool BenchLogRaw(const char* port, bool clear, std::vector<BenchLogEntry>* entries, std::string* error)
{
    std::vector<std::string> words = {"log-raw", Optional(port)};
    if (clear)
        words.push_back("--clear");
    std::vector<std::string> lines;
    // The caller's entries stay untouched until the command has succeeded.
    if (!BenchCommand(words, &lines, error))
        return false;
    entries->clear();
    for (const std::string& line : lines) {
        BenchLogEntry entry;
        // One unreadable line fails the call; entries parsed before it remain in the vector.
        if (!ParseBenchLogEntry(line, &entry))
            return Fail(error, "unreadable log line \"" + line + "\"");
        entries->push_back(entry);
    }
    return true;
}

bool BenchUnplug(const char* port, std::string* error)
{
    return BenchCommand({"unplug", Optional(port)}, nullptr, error);
}

bool BenchReplug(const char* port, std::string* error)
{
    return BenchCommand({"replug", Optional(port)}, nullptr, error);
}

bool BenchList(std::vector<std::string>* lines, std::string* error)
{
    return BenchCommand({"list"}, lines, error);
}

bool BenchSpoolerAdd(const char* printerName, const char* port, const char* driverName, long startFlag,
                     std::string* error)
{
    std::vector<std::string> words = {"spooler-add", Optional(printerName), Optional(port), Optional(driverName)};
    // Zero is a real value and is sent as "0"; only a negative flag leaves the option out.
    if (startFlag >= 0)
        words.insert(words.end(), {"--start-flag", std::to_string(startFlag)});
    return BenchCommand(words, nullptr, error);
}

bool BenchSpoolerRemove(const char* printerName, std::string* error)
{
    return BenchCommand({"spooler-remove", Optional(printerName)}, nullptr, error);
}
