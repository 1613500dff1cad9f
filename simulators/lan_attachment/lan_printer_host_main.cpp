// A simulated network printer in a process of its own, for tests and demos whose
// LAN client runs in another process (the service):
//   lan_printer_host --stop EVENT [--ready EVENT] [--port NAME]... [--sync-port NAME]...
//                    [--tcp-port N] [--scenario TEXT] [--log FILE]
// Serves one printer on 127.0.0.1, maps each --port name to it (each --sync-port
// name refusing asynchronous opens), sets the --ready event once it listens and
// runs until the --stop event is set. Then it removes its port settings and writes
// the printer's log, one line per request, to --log. Exit code 0, or 2 on bad
// arguments, 1 when the printer could not be served.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lan_attachment.h"
#include "lan_fixture.h"
#include "unique_owners.h"

namespace {

struct HostOptions {
    std::string stopEvent;
    std::string readyEvent;
    std::vector<std::wstring> ports;
    std::vector<std::wstring> syncPorts;
    unsigned long tcpPort = 0;
    std::string scenario;
    std::string logFile;
};

std::wstring Wide(const char* text)
{
    int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], size);
    out.resize(wcslen(out.c_str()));
    return out;
}

bool ParseOptions(int argc, char** argv, HostOptions* options)
{
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (option == "--stop")
            options->stopEvent = value;
        else if (option == "--ready")
            options->readyEvent = value;
        else if (option == "--port")
            options->ports.push_back(Wide(value));
        else if (option == "--sync-port")
            options->syncPorts.push_back(Wide(value));
        else if (option == "--tcp-port")
            options->tcpPort = strtoul(value, nullptr, 10);
        else if (option == "--scenario")
            options->scenario = value;
        else if (option == "--log")
            options->logFile = value;
        else
            return false;
    }
    return !options->stopEvent.empty() && options->tcpPort <= 65535;
}

// A named event, created if nobody has yet; none for an empty name.
UniqueHandle OpenNamedEvent(const std::string& name)
{
    return UniqueHandle(name.empty() ? nullptr : CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
}

bool WriteLog(const std::string& path, const std::vector<std::string>& lines)
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file)
        return false;
    for (const std::string& line : lines)
        fprintf(file, "%s\n", line.c_str());
    return fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    HostOptions options;
    if (!ParseOptions(argc, argv, &options)) {
        fprintf(stderr, "usage: lan_printer_host --stop EVENT [--ready EVENT] [--port NAME]... "
                        "[--sync-port NAME]... [--tcp-port N] [--scenario TEXT] [--log FILE]\n");
        return 2;
    }
    UniqueHandle stop = OpenNamedEvent(options.stopEvent);
    UniqueHandle ready = OpenNamedEvent(options.readyEvent);
    if (!stop)
        return 1;

    SimPrinter* printer = SimCreatePrinter("LAN", LanSimNowMs());
    if (!options.scenario.empty()) {
        std::string error;
        if (!SimLoadScenario(printer, options.scenario.c_str(), LanSimNowMs(), &error)) {
            fprintf(stderr, "lan_printer_host: %s\n", error.c_str());
            SimDestroyPrinter(printer);
            return 2;
        }
    }
    LanSimHost* host = LanSimStart(printer, nullptr, static_cast<uint16_t>(options.tcpPort));
    if (!host) {
        fprintf(stderr, "lan_printer_host: cannot listen on 127.0.0.1:%lu\n", options.tcpPort);
        SimDestroyPrinter(printer);
        return 1;
    }
    bool mapped = true;
    for (const std::wstring& port : options.ports)
        mapped = LanSimMapPort(port.c_str(), LanSimPort(host), false) && mapped;
    for (const std::wstring& port : options.syncPorts)
        mapped = LanSimMapPort(port.c_str(), LanSimPort(host), true) && mapped;
    printf("lan_printer_host: listening on 127.0.0.1:%u%s\n", LanSimPort(host),
           mapped ? "" : " (a port setting could not be written)");
    fflush(stdout);
    if (ready)
        SetEvent(ready.get());

    WaitForSingleObject(stop.get(), INFINITE);

    for (const std::wstring& port : options.ports)
        LanSimUnmapPort(port.c_str());
    for (const std::wstring& port : options.syncPorts)
        LanSimUnmapPort(port.c_str());
    std::vector<std::string> log = LanSimLog(host);
    LanSimStop(host);
    SimDestroyPrinter(printer);
    if (!options.logFile.empty() && !WriteLog(options.logFile, log)) {
        fprintf(stderr, "lan_printer_host: cannot write %s\n", options.logFile.c_str());
        return 1;
    }
    return mapped ? 0 : 1;
}
