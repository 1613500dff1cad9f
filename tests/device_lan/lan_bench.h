// A simulated network printer served from the test process, and the LAN library
// stand-in installed where the service loads it from: the bench of the device
// access tests.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "lan_attachment.h"
#include "lan_fixture.h"
#include "win32_test.h"

namespace lan_bench {

struct Bench {
    SimPrinter* printer;
    LanSimHost* host;
};

inline Bench& bench()
{
    static Bench b = {nullptr, nullptr};
    return b;
}

// Installs the library and starts the printer. False when either is missing.
inline bool StartBench(const char* libraryPath)
{
    ok(InstallIntoSystemDirectory(libraryPath, "wrxnwif_nus.dll"), "library not installed from %s",
       libraryPath);
    bench().printer = SimCreatePrinter("LAN1", LanSimNowMs());
    bench().host = LanSimStart(bench().printer, nullptr, 0);
    ok(bench().host != nullptr, "printer not served");
    return bench().host != nullptr;
}

inline void StopBench()
{
    if (bench().host)
        LanSimStop(bench().host);
    SimDestroyPrinter(bench().printer);
}

inline bool MapPort(const wchar_t* port, bool refuseAsync)
{
    bool mapped = LanSimMapPort(port, LanSimPort(bench().host), refuseAsync);
    ok(mapped, "port %ls not mapped", port);
    return mapped;
}

// A scenario step, run at once.
inline void Step(const char* step)
{
    std::string error;
    LanSimLock(bench().host);
    bool applied = SimApplyNow(bench().printer, step, LanSimNowMs(), &error);
    LanSimUnlock(bench().host);
    ok(applied, "step \"%s\": %s", step, error.c_str());
}

inline void ClearLog()
{
    LanSimClearLog(bench().host);
}

// The printer's log without the time at the start of each line.
inline std::vector<std::string> Log()
{
    std::vector<std::string> lines = LanSimLog(bench().host);
    for (std::string& line : lines) {
        size_t space = line.find(' ');
        line = space == std::string::npos ? line : line.substr(space + 1);
    }
    return lines;
}

inline void ExpectLog(const char* what, const std::vector<std::string>& expected)
{
    std::vector<std::string> actual = Log();
    size_t common = actual.size() < expected.size() ? actual.size() : expected.size();
    for (size_t i = 0; i < common; i++)
        ok(actual[i] == expected[i], "%s: log line %u: got \"%s\", expected \"%s\"", what,
           static_cast<unsigned>(i), actual[i].c_str(), expected[i].c_str());
    ok(actual.size() == expected.size(), "%s: log has %u lines, expected %u", what,
       static_cast<unsigned>(actual.size()), static_cast<unsigned>(expected.size()));
    for (size_t i = common; i < actual.size(); i++)
        trace("  extra log line: %s\n", actual[i].c_str());
    for (size_t i = common; i < expected.size(); i++)
        trace("  missing log line: %s\n", expected[i].c_str());
}

inline int OpenChannels()
{
    return LanSimOpenChannels(bench().host);
}

}  // namespace lan_bench
