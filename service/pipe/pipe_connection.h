// One client connection of the status pipe: its state and the handling of one
// request, from the request bytes read to the reply to write. Plain C++; the
// pipe I/O around it is the server's.
#pragma once

#include <cstdint>

#include "pipe_records.h"
#include "port_hold_table.h"
#include "status_cache.h"

// The process-wide tables every connection shares.
struct PipeTables {
    PortHoldTable holds;
    StatusCache cache;
};

constexpr size_t VendorBlockSize = 8;

// Deadline of a data query command (ReadDataShort, ReadDataFull), from its start:
// no poll and no further query starts after it, and the queries not yet answered
// contribute nothing. A read under way when it passes ends within its own bound
// (5 s per USB request, 2 s per LAN pass, 10 s for all passes of one read).
// Each poll waits 100 ms, so a printer that answers at once but never sends a
// frame still runs its full 60 polls per query within it (9 queries: about 54 s).
constexpr uint32_t DataQueryLimitMs = 60000;

struct PipeConnection {
    uint64_t serial;  // unique to the connection in this process; owns its holds
    // The platform's handle of the client (the pipe), through which the device
    // layer asks the spooler as the client; and whether the client is on another
    // computer. Set by the server.
    void* client;
    bool remoteClient;
    // Whether savedRequest's port is one of this computer's printers of this
    // family, asked once per full request.
    bool portChecked;
    bool portAccepted;
    bool hasSavedRequest;
    PipeRequest savedRequest;  // latest full request (identity, printer, port)
    // Zero-terminated copies of savedRequest's names, each read within its field.
    char printerName[PrinterNameFieldSize + 1];
    char portName[PortNameFieldSize + 1];
    // The identity that replaces the requester a full request claims: the one the
    // server established for the client, else one unique to the connection. Empty
    // only when the server trusts claims (TrustClaimedRequester).
    char verifiedRequester[RequesterFieldSize];
    uint8_t dataBuffer[PipeDataSize];
    uint32_t dataLength;
    DeviceResult lastResult;
    uint8_t scratchBuffer[PipeDataSize];
    uint8_t vendorBlock[VendorBlockSize];  // 06 00 p 00 00 00 00 00
    // The result and length of the cache entry that the latest QueryStatus's reply
    // was built from (the reply itself holds its bytes).
    DeviceResult statusResult;
    uint32_t statusLength;
};

void InitPipeTables(PipeTables* tables);
void FreePipeTables(PipeTables* tables);

// A connection starts with an identity of its own, unique to it, so that a client
// the server cannot identify never speaks for another requester.
void InitPipeConnection(PipeConnection* connection);
// The client's identity as the platform tells it ("COMPUTER\user"); false, and
// the connection's own identity kept, when it does not fit the requester field.
bool SetConnectionRequester(PipeConnection* connection, const char* requester);
// Test set-ups that simulate several users on one machine: the claim stands.
void TrustClaimedRequester(PipeConnection* connection);

enum ConnectionStep {
    ConnectionReply,  // write *reply and read the next request
    ConnectionEnd,    // write nothing and end the connection
};

// Handles one request. `request` is the server's 4096-byte read buffer, zeroed
// before the read, so that fields beyond a short request read as empty. Holds and
// status are kept only for a port of this computer's printers of this family that
// is the named printer's own; a reset, control or vendor command goes to the
// printer only when the client may use it.
ConnectionStep HandlePipeRequest(PipeTables* tables, PipeConnection* connection,
                                 const uint8_t request[RequestReadBufferSize], PipeReply* reply);

// At the end of a connection: removes every temporary hold it added; its
// reservations stay for ReservationExpiryMs.
void EndPipeConnection(PipeTables* tables, PipeConnection* connection);
