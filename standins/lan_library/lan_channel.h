// One open channel of a LAN port: a loopback TCP connection to the simulated
// printer. Every call sends one request and waits for its answer, so it has
// finished when it returns. A channel is used by one thread at a time.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <vector>

#include "lan_wire.h"

struct LanChannel {
    uint32_t magic;   // LanChannelMagic while open; cleared on close
    SOCKET socket;
    uint32_t mode;    // 1 write channel, 2 read channel
    uint32_t nextSequence;
    LanTimeouts timeouts;
    bool winsockStarted;
    bool broken;      // a frame was cut short: the stream can no longer be trusted
};

const uint32_t LanChannelMagic = 0x4C414E43;  // "LANC"

// The outcome of one request. `answered` is false when the printer gave no answer
// within the wait (time-out) or the connection failed.
struct LanExchange {
    bool answered = false;
    LanAnswerHeader header;
    std::vector<uint8_t> data;
};

// Connects to 127.0.0.1:tcpPort and asks the printer to open a channel of `mode`.
// Null when the printer is unreachable or refuses.
LanChannel* LanConnectChannel(uint16_t tcpPort, const char* portNameUtf8, uint32_t mode,
                              uint32_t asyncFlag);
// Asks the printer to close the channel (waiting at most `waitMs`), then drops the
// connection and releases the record.
void LanDisconnectChannel(LanChannel* channel, uint32_t waitMs);
// Sends one request and waits up to waitMs (0: without limit) for its answer.
LanExchange LanRequest(LanChannel* channel, uint32_t op, uint32_t arg0, uint32_t arg1,
                       const uint8_t* payload, size_t length, uint32_t waitMs);
