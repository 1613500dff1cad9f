// Clients of the status pipe as monitors use it: each client thread keeps its
// own connection, sends a full QueryStatus first and then the 4-byte short
// request, and times every round trip with the performance counter. The same
// code drives the service and the bare echo server, so their figures compare.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct LoadTarget {
    std::string printer;
    std::string port;
};

struct LoadConfig {
    std::string pipeName;              // "\\.\pipe\..."
    std::vector<LoadTarget> targets;   // client i polls targets[i % count]
    int clients = 1;
    DWORD periodMs = 1000;             // 0: back to back
    DWORD runMs = 0;                   // polling time (when periodMs > 0)
    int exchangesPerClient = 0;        // back to back: timed exchanges per client
    int warmUpPerClient = 0;           // back to back: untimed exchanges first
    std::string requesterPrefix = "BENCH\\monitor";  // + client number
    DWORD replyLimitMs = 10000;        // a reply later than this counts as lost
};

struct LoadResult {
    std::vector<double> roundTripsUs;  // every answered exchange (warm-up excluded)
    long exchanges = 0;                // attempted (warm-up excluded)
    long answered = 0;
    long failed = 0;                   // answered with a code other than ReplyData
    long lost = 0;                     // no reply: open, write or read failed, or too late
    long lostAt[4] = {};               // of them: the open, the request, the reply, a client never started
    unsigned long firstLostError = 0;  // GetLastError of the first loss in a client (0: none or too late)
    long reconnects = 0;
    long codes[6] = {};                // ReplyBusy..ReplyRefused, index code + 1
};

LoadResult RunLoadClients(const LoadConfig& config);

// Percentile p (0..100) of the values, nearest rank; 0 for none.
double Percentile(std::vector<double> values, double p);
