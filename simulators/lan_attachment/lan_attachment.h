// The host side of simulated network printers: one loopback TCP listener per
// printer, answering the LAN library's requests from the printer model. Each
// connection is one channel and is served on its own thread; every model call is
// made under the printer's lock.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim_printer.h"

struct LanSimHost;

// The clock handed to the model (GetTickCount64, milliseconds). Create the printer
// with it too.
uint64_t LanSimNowMs();

// Starts serving `printer` on 127.0.0.1:tcpPort; tcpPort 0 picks a free port
// (see LanSimPort). `printerLock` is the printer's lock when another attachment
// shares the printer; null makes the host keep its own. Null on failure.
LanSimHost* LanSimStart(SimPrinter* printer, CRITICAL_SECTION* printerLock, uint16_t tcpPort);
uint16_t LanSimPort(const LanSimHost* host);
// Closes the listener and every connection, waits for their threads and frees the
// host. The printer is left to its owner.
void LanSimStop(LanSimHost* host);

// The printer's lock, for reading or changing the model while connections run.
void LanSimLock(LanSimHost* host);
void LanSimUnlock(LanSimHost* host);
// The model's log / clearing it, under the lock.
std::vector<std::string> LanSimLog(LanSimHost* host);
void LanSimClearLog(LanSimHost* host);
// Channels currently connected (opened and not yet closed).
int LanSimOpenChannels(LanSimHost* host);
