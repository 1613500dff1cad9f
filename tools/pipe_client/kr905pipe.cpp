// kr905pipe: a command-line client of the status pipe, for administrators and
// tests. It speaks only the wire records of common/.
//
//   kr905pipe [options] STEP [STEP ...]
//   options: --printer NAME  --port NAME  --server NAME (another computer)
//            --requester "COMPUTER\user" (default: this computer and user)
//            --full-each (a full request for every step; default: the first only)
//            --repeat N --interval MS (run the steps N times on one connection)
//   steps:   query | reserve | release | reset | read-short | read-full
//            | control:CODE[:PARAMETER] | raw:COMMAND[:PARAMETER]
//
// Each reply prints as "reply CODE NAME" and its data (hex; the frames of a data
// query). Exit status: 0 when every exchange got its reply, 1 when the pipe could
// not be opened, written or read (the service ended the connection or did not
// answer in time, or this computer's pipe is served by a program other than the
// status service, which is then sent nothing), 2 on usage.
//
//   kr905pipe --all [--json] [--all-lines] [--requester ID]
// lists every printer of this family on this computer with its state in words
// (printer_glance_win32.h); exit status 0 none needs the operator, 1 one or more
// do, 3 no printer's status could be read.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data_query.h"
#include "library_loading.h"
#include "pipe_records.h"
#include "printer_glance_win32.h"
#include "pipe_tool_exchange.h"
#include "unique_owners.h"

namespace {

struct Step {
    uint16_t command;
    uint16_t parameter;
    bool showFrames;
};

struct Options {
    std::string printer;
    std::string port;
    std::string server;
    std::string requester;
    bool fullEach = false;
    bool all = false;
    GlanceOptions glance;
    int repeat = 1;
    DWORD interval = 1000;
    std::vector<Step> steps;
};

const char* ReplyName(int32_t code)
{
    switch (code) {
    case ReplyBusy: return "ReplyBusy";
    case ReplyNoData: return "ReplyNoData";
    case ReplyFailed: return "ReplyFailed";
    case ReplyData: return "ReplyData";
    case ReplyGranted: return "ReplyGranted";
    case ReplyRefused: return "ReplyRefused";
    default: return "ReplyData";
    }
}

bool ParseNumber(const char* text, unsigned long limit, uint16_t* value)
{
    char* end = nullptr;
    unsigned long number = strtoul(text, &end, 0);
    if (!*text || *end || number > limit)
        return false;
    *value = static_cast<uint16_t>(number);
    return true;
}

bool ParseStep(const char* text, Step* step)
{
    *step = {0, 0, false};
    std::string word = text;
    std::string rest;
    size_t colon = word.find(':');
    if (colon != std::string::npos) {
        rest = word.substr(colon + 1);
        word = word.substr(0, colon);
    }
    if (word == "query") step->command = QueryStatus;
    else if (word == "reserve") step->command = ReservePort;
    else if (word == "release") step->command = ReleasePort;
    else if (word == "reset") step->command = ResetPort;
    else if (word == "read-short") step->command = ReadDataShort, step->showFrames = true;
    else if (word == "read-full") step->command = ReadDataFull, step->showFrames = true;
    else if (word == "control" || word == "raw") {
        std::string value = rest, parameter;
        size_t second = rest.find(':');
        if (second != std::string::npos) {
            value = rest.substr(0, second);
            parameter = rest.substr(second + 1);
        }
        if (!ParseNumber(value.c_str(), 0xFFFF, &step->command))
            return false;
        if (word == "control" && !IsControlCommand(step->command))
            return false;
        return parameter.empty() || ParseNumber(parameter.c_str(), 0xFFFF, &step->parameter);
    } else
        return false;
    return rest.empty();
}

// Hex rows of 16 bytes; a run of all-zero rows shows as its first row and "*".
void PrintHex(const uint8_t* data, size_t count)
{
    bool previousZero = false, skipping = false;
    for (size_t offset = 0; offset < count; offset += 16) {
        size_t end = offset + 16 < count ? offset + 16 : count;
        bool zero = true;
        for (size_t i = offset; i < end; i++)
            zero = zero && data[i] == 0;
        if (zero && previousZero) {
            if (!skipping)
                printf("  *\n");
            skipping = true;
            continue;
        }
        previousZero = zero;
        skipping = false;
        printf("  %04zx:", offset);
        for (size_t i = offset; i < end; i++)
            printf(" %02x", data[i]);
        printf("\n");
    }
}

void PrintReply(const PipeReply& reply, bool showFrames)
{
    printf("reply %d %s\n", reply.code, ReplyName(reply.code));
    // The reply carries no count: the data runs to its last nonzero byte.
    size_t count = PipeDataSize;
    while (count && reply.data[count - 1] == 0)
        count--;
    if (showFrames && reply.code == ReplyData) {
        size_t position = 0;
        GatheredFrame frame;
        while (NextGatheredFrame(reply.data, PipeDataSize, &position, &frame)) {
            printf("frame %02x, %u bytes\n", frame.recordByte, frame.payloadLength);
            PrintHex(frame.payload, frame.payloadLength);
        }
        return;
    }
    PrintHex(reply.data, count);
}

int Usage()
{
    fprintf(stderr,
            "usage: kr905pipe [--printer NAME] [--port NAME] [--server NAME] [--requester ID]\n"
            "                 [--full-each] [--repeat N] [--interval MS] STEP...\n"
            "steps: query reserve release reset read-short read-full control:CODE[:PARAM] "
            "raw:COMMAND[:PARAM]\n"
            "       kr905pipe --all [--json] [--all-lines] [--requester ID]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any library is loaded: the driver libraries come from beside the
    // program or the system folder, never from the current folder or PATH.
    RestrictLibrarySearch();
    Options options;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--printer" && hasValue) options.printer = argv[++i];
        else if (arg == "--port" && hasValue) options.port = argv[++i];
        else if (arg == "--server" && hasValue) options.server = argv[++i];
        else if (arg == "--requester" && hasValue) options.requester = argv[++i];
        else if (arg == "--full-each") options.fullEach = true;
        else if (arg == "--all") options.all = true;
        else if (arg == "--json") options.glance.json = true;
        else if (arg == "--all-lines") options.glance.allLines = true;
        else if (arg == "--repeat" && hasValue) options.repeat = atoi(argv[++i]);
        else if (arg == "--interval" && hasValue) options.interval = strtoul(argv[++i], nullptr, 10);
        else {
            Step step;
            if (!ParseStep(argv[i], &step)) {
                fprintf(stderr, "kr905pipe: unknown step or option '%s'\n", argv[i]);
                return Usage();
            }
            options.steps.push_back(step);
        }
    }
    if (options.requester.empty())
        options.requester = DefaultRequester();
    if (options.all) {
        if (!options.steps.empty() || !options.printer.empty() || !options.port.empty() ||
            !options.server.empty())
            return Usage();
        options.glance.requester = options.requester;
        return RunPrinterGlance(options.glance);
    }
    if (options.steps.empty() || options.repeat < 1 || options.glance.json || options.glance.allLines)
        return Usage();

    PipeRequest request = {};
    if (!StoreRequestField(request.requester, sizeof(request.requester), options.requester.c_str()) ||
        !StoreRequestField(request.printerName, sizeof(request.printerName), options.printer.c_str()) ||
        !StoreRequestField(request.portName, sizeof(request.portName), options.port.c_str())) {
        fprintf(stderr, "kr905pipe: a name is too long for its request field\n");
        return 2;
    }

    UniqueHandle pipe(OpenToolPipe(options.server, true));
    if (!pipe)
        return 1;
    bool first = true;
    int status = 0;
    for (int round = 0; round < options.repeat && status == 0; round++) {
        if (round > 0)
            Sleep(options.interval);
        for (const Step& step : options.steps) {
            request.command = step.command;
            request.parameter = step.parameter;
            bool full = first || options.fullEach;
            PipeReply reply;
            if (!ExchangeRequest(pipe.get(), request, full, &reply, true)) {
                status = 1;
                break;
            }
            first = false;
            PrintReply(reply, step.showFrames);
            fflush(stdout);
        }
    }
    return status;
}
