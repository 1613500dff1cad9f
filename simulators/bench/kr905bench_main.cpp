// kr905bench: the printer bench's server and its command-line client.
//   kr905bench serve                 run the bench server (normally started by "start")
//   kr905bench start                 start the server detached unless it runs; wait until it answers
//   kr905bench COMMAND ARGS...       send a command to the running server, e.g.
//     add-usb USB001 --model "KR905 LP"     add-lan KR905_LAN1: --refuse-async
//     scenario USB001 "print 3 pages; labels out"     now USB001 "cover open"
//     log USB001 [--clear]   log-raw USB001   unplug USB001   replug USB001   list
//     spooler-add "KR905 LP; front" USB001 "KR905 LP Driver" --start-flag 0
//     spooler-remove "KR905 LP; front"      remove USB001      stop
// Arguments are taken as UTF-16 and passed on as UTF-8, so printer names may hold
// any character. Output lines go to stdout; a failure prints one line
// "kr905bench: <message>" on stderr and exits with 1 (2 for a usage error).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_client.h"
#include "bench_server.h"
#include "win32_utility.h"

namespace {

void PrintLine(const std::string& utf8, FILE* stream)
{
    HANDLE handle = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        std::wstring text = Wide(utf8.c_str()) + L"\r\n";
        DWORD written = 0;
        fflush(stream);
        WriteConsoleW(handle, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    fprintf(stream, "%s\n", utf8.c_str());
    fflush(stream);
}

int Failed(const std::string& message, int code)
{
    PrintLine("kr905bench: " + message, stderr);
    return code;
}

void PrintUsage()
{
    const char* lines[] = {
        "usage: kr905bench serve | start | COMMAND ARGS...",
        "  add-usb PORT [--model M] [--device-id TEXT] [--name N]",
        "  add-lan PORT [--model M] [--refuse-async] [--name N]",
        "  remove NAME|PORT",
        "  scenario PORT TEXT          now PORT STEP",
        "  log PORT [--clear]          log-raw PORT [--clear]",
        "  unplug PORT                 replug PORT              list",
        "  spooler-add \"PRINTER NAME\" PORT \"DRIVER NAME\" [--start-flag N]",
        "  spooler-remove \"PRINTER NAME\"",
        "  stop",
    };
    for (const char* line : lines)
        PrintLine(line, stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; i++)
        words.push_back(Utf8(argv[i]));
    if (words.empty() || words[0] == "help" || words[0] == "--help" || words[0] == "-h") {
        PrintUsage();
        return words.empty() ? 2 : 0;
    }
    std::string error;
    if (words[0] == "serve") {
        if (words.size() != 1)
            return Failed("serve takes no arguments", 2);
        int code = RunBenchServer();
        return code == 0 ? 0 : Failed("cannot serve the control pipe (is another bench server running?)", code);
    }
    if (words[0] == "start") {
        if (words.size() != 1)
            return Failed("start takes no arguments", 2);
        return BenchStart(nullptr, &error) ? 0 : Failed(error, 1);
    }
    if (words[0] == "stop" && words.size() == 1)
        return BenchStop(&error) ? 0 : Failed(error, 1);

    std::vector<std::string> output;
    bool succeeded = BenchCommand(words, &output, &error);
    for (const std::string& line : output)
        PrintLine(line, stdout);
    return succeeded ? 0 : Failed(error, 1);
}
