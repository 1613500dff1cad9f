#include "pipe_connection.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "connection_device.h"
#include "data_query.h"
#include "pipe_reply.h"

namespace {

constexpr int DataQueryPolls = 60;

void CopyField(char* destination, const char* field, size_t fieldSize)
{
    size_t length = RequestFieldLength(field, fieldSize);
    memcpy(destination, field, length);
    destination[length] = '\0';
}

void SaveRequest(PipeConnection* connection, const uint8_t* request)
{
    memcpy(&connection->savedRequest, request, PipeRequestSize);
    if (connection->verifiedRequester[0])
        memcpy(connection->savedRequest.requester, connection->verifiedRequester, RequesterFieldSize);
    CopyField(connection->printerName, connection->savedRequest.printerName, PrinterNameFieldSize);
    CopyField(connection->portName, connection->savedRequest.portName, PortNameFieldSize);
    connection->hasSavedRequest = true;
    connection->portChecked = false;
}

bool IsLeadByte(uint8_t byte)
{
#if defined(_WIN32)
    return IsDBCSLeadByte(byte) != 0;
#else
    (void)byte;
    return false;  // the native build's text is single-byte
#endif
}

// The spooler is asked about the printer with the service's own account, and a
// name of another computer's queue (\\host\queue) would make it connect out to
// that host. Clients send local queue names only, which hold no backslash and no
// comma; the second byte of a double-byte character is not looked at.
bool IsLocalQueueName(const char* name)
{
    for (const uint8_t* byte = reinterpret_cast<const uint8_t*>(name); *byte; byte++) {
        if (IsLeadByte(*byte)) {
            if (!byte[1])
                break;
            byte++;
        } else if (*byte == '\\' || *byte == ',') {
            return false;
        }
    }
    return true;
}

// Commands that hand the printer name to the device layer (and on to the spooler).
bool UsesPrinterName(uint16_t command)
{
    return command == QueryStatus || command == ReservePort || command == ReadDataShort || command == ReadDataFull ||
           command == ResetPort || IsControlCommand(command);
}

// Holds and cache entries only for the port of a printer of this computer and
// this family: names made up by a client cannot fill the tables or hold a port
// that no printer of ours uses. Asked once per full request.
bool AcceptsPort(PipeConnection* connection)
{
    if (!connection->portChecked) {
        PrinterFacts facts;
        (void)DeviceLookUpPrinter(nullptr, connection->printerName, &facts);  // as the service: never fails
        connection->portAccepted = IsFamilyPrinterPort(facts, connection->portName);
        connection->portChecked = true;
    }
    return connection->portAccepted;
}

void RunQueryStatus(PipeTables* tables, PipeConnection* connection)
{
    if (!AcceptsPort(connection)) {
        connection->lastResult = DeviceFailed;
        return;
    }
    bool added = false;
    uint32_t hold =
        QueryAndAddPortHold(&tables->holds, &connection->savedRequest, connection->serial, &added);
    if (hold & HoldOther) {
        // Another requester reads the port, or holds a reservation on it.
        if (hold & HoldReserved) {
            StoreStatus(&tables->cache, connection->portName, DeviceBusy, connection->dataLength,
                        connection->dataBuffer);
            connection->lastResult = DeviceBusy;
        }
        return;
    }

    PortKind kind = DeviceResolvePortKind(connection->portName);
    DevicePort* port = nullptr;
    DeviceResult result = DeviceFailed;
    if (DeviceOpen(connection->printerName, connection->portName, kind, &port)) {
        result = DeviceRead(port, kind, connection->dataBuffer, PipeDataSize, &connection->dataLength);
        StoreStatus(&tables->cache, connection->portName, result, connection->dataLength,
                    connection->dataBuffer);
        DeviceClose(&port, kind);
    } else if (kind == PortKindUsb) {
        // A LAN port that cannot be opened leaves the cache as it is.
        StoreStatus(&tables->cache, connection->portName, result, connection->dataLength,
                    connection->dataBuffer);
    }
    connection->lastResult = result;
    if (added)
        RemoveOwnPortHold(&tables->holds, &connection->savedRequest, connection->serial);
}

void RunReservePort(PipeTables* tables, PipeConnection* connection)
{
    // The hold is a reservation when the saved request is itself ReservePort with
    // parameter 0. A hold that could not be added (full table, no memory) is
    // answered refused: the client must not think it holds the port.
    if (!AcceptsPort(connection)) {
        connection->lastResult = DeviceRefused;
        return;
    }
    bool added = false;
    uint32_t hold =
        QueryAndAddPortHold(&tables->holds, &connection->savedRequest, connection->serial, &added);
    connection->lastResult = (hold & HoldNone) && added ? DeviceGranted : DeviceRefused;
}

void RunReleasePort(PipeTables* tables, PipeConnection* connection)
{
    // Only the requester who holds the port releases it: its reservation from any
    // of its connections; a temporary hold only when this connection added it
    // (another connection of the requester may be in the middle of a device read
    // under it), though the answer stays granted.
    uint32_t hold = QueryPortHold(&tables->holds, &connection->savedRequest);
    if ((hold & HoldMine) && (hold & HoldReserved)) {
        RemovePortHold(&tables->holds, &connection->savedRequest);
        connection->lastResult = DeviceGranted;
    } else if (hold & HoldMine) {
        RemoveOwnPortHold(&tables->holds, &connection->savedRequest, connection->serial);
        connection->lastResult = DeviceGranted;
    } else {
        connection->lastResult = DeviceRefused;
    }
}

// False when the connection must end (the thread kept the client's identity).
bool RunControl(PipeConnection* connection, uint16_t command, uint16_t parameter)
{
    // Asked as the client: it must be allowed to use the printer, the port must
    // be the printer's own, and a client of another computer needs a shared printer.
    PrinterFacts facts;
    if (!DeviceLookUpPrinter(connection->client, connection->printerName, &facts))
        return false;
    if (!MayCommandPrinter(facts, connection->portName, connection->remoteClient)) {
        connection->lastResult = DeviceFailed;
        return true;
    }
    if (command == ControlCommandWithParameter && parameter != 0) {
        connection->vendorBlock[2] = static_cast<uint8_t>(parameter & 0xFF);
        connection->lastResult = DeviceVendorTransaction(
            connection->printerName, connection->portName, connection->dataBuffer,
            &connection->dataLength, connection->vendorBlock, VendorBlockSize);
        return true;
    }
    uint32_t code = command == ResetPort ? 0 : command;
    connection->lastResult = DeviceControlTransaction(connection->printerName, connection->portName,
                                                      connection->dataBuffer,
                                                      &connection->dataLength, code);
    return true;
}

bool PastDeadline(uint32_t start)
{
    return DeviceTickMs() - start >= DataQueryLimitMs;
}

// Polls for the frame answering one query and appends it to the gathered data.
// False when a read failed, which ends the whole command. A frame that does not
// arrive within the polls or before the command's deadline, is cut off by the
// end of the answer, or does not fit the data area contributes nothing.
bool GatherQueryAnswer(PipeConnection* connection, DevicePort* port, PortKind kind,
                       uint8_t recordByte, uint32_t start, uint32_t* gathered)
{
    // A stale answer is read and dropped; whether the query's writes went through
    // shows in the polls that follow.
    uint32_t count = 0;
    (void)DeviceRead(port, kind, connection->scratchBuffer, PipeDataSize, &count);

    uint8_t query[DataQuerySize];
    MakeDataQuery(recordByte, query);
    uint32_t written = 0;
    (void)DeviceWrite(port, kind, DataQueryHeader, DataQueryHeaderSize, &written);
    (void)DeviceWrite(port, kind, query, DataQuerySize, &written);

    for (int poll = 0; poll < DataQueryPolls && !PastDeadline(start); poll++) {
        DevicePollDelay();
        memset(connection->scratchBuffer, 0, PipeDataSize);
        count = 0;
        connection->lastResult = DeviceRead(port, kind, connection->scratchBuffer, PipeDataSize, &count);
        if (connection->lastResult == DeviceFailed)
            return false;
        if (count > PipeDataSize)
            count = PipeDataSize;
        DataFrameMatch match;
        FrameScan scan = FindDataFrame(connection->scratchBuffer, count, recordByte, &match);
        if (scan == FrameFound)
            AppendDataFrame(connection->dataBuffer, gathered, connection->scratchBuffer, count, match);
        if (scan != FrameNotFound)
            return true;
    }
    return true;
}

void RunReadData(PipeTables* tables, PipeConnection* connection, uint16_t command)
{
    if (!AcceptsPort(connection)) {
        connection->lastResult = DeviceFailed;
        return;
    }
    bool added = false;
    uint32_t hold =
        QueryAndAddPortHold(&tables->holds, &connection->savedRequest, connection->serial, &added);
    if (hold & HoldOther) {
        connection->lastResult = DeviceBusy;
        return;
    }

    memset(connection->dataBuffer, 0, PipeDataSize);
    uint32_t gathered = 0;
    uint32_t start = DeviceTickMs();
    PortKind kind = DeviceResolvePortKind(connection->portName);
    DevicePort* port = nullptr;
    bool opened = DeviceOpen(connection->printerName, connection->portName, kind, &port);
    connection->lastResult = opened ? DeviceSucceeded : DeviceFailed;
    if (opened) {
        QuerySet set = QuerySetForCommand(command);
        for (size_t i = 0; i < set.count && !PastDeadline(start); i++)
            if (!GatherQueryAnswer(connection, port, kind, set.records[i], start, &gathered))
                break;
        connection->dataLength = gathered;
        DeviceClose(&port, kind);
    }
    if (added)
        RemoveOwnPortHold(&tables->holds, &connection->savedRequest, connection->serial);
}

}  // namespace

void InitPipeTables(PipeTables* tables)
{
    InitPortHoldTable(&tables->holds);
    InitStatusCache(&tables->cache);
}

void FreePipeTables(PipeTables* tables)
{
    FreePortHoldTable(&tables->holds);
    FreeStatusCache(&tables->cache);
}

void InitPipeConnection(PipeConnection* connection)
{
    static std::atomic<uint64_t> lastSerial{0};
    memset(connection, 0, sizeof(*connection));
    connection->serial = ++lastSerial;
    // '<' cannot occur in a computer name, so no identified client has this name.
    snprintf(connection->verifiedRequester, RequesterFieldSize, "<unidentified>\\connection %" PRIu64,
             connection->serial);
    connection->vendorBlock[0] = 0x06;
}

bool SetConnectionRequester(PipeConnection* connection, const char* requester)
{
    size_t length = strlen(requester);
    if (length == 0 || length >= RequesterFieldSize)
        return false;
    memset(connection->verifiedRequester, 0, RequesterFieldSize);
    memcpy(connection->verifiedRequester, requester, length);
    return true;
}

void TrustClaimedRequester(PipeConnection* connection)
{
    memset(connection->verifiedRequester, 0, RequesterFieldSize);
}

ConnectionStep HandlePipeRequest(PipeTables* tables, PipeConnection* connection,
                                 const uint8_t request[RequestReadBufferSize], PipeReply* reply)
{
    const PipeRequest* received = reinterpret_cast<const PipeRequest*>(request);
    if (!IsShortRequest(*received))
        SaveRequest(connection, request);
    uint16_t command = received->command;
    uint16_t parameter = received->parameter;

    // Without a full request there is no printer, port or identity to work on:
    // no device or hold work, the reply comes from the last result as it is.
    if (connection->hasSavedRequest && UsesPrinterName(command) &&
        !IsLocalQueueName(connection->printerName)) {
        connection->lastResult = DeviceFailed;  // refused before any hold or device work
    } else if (connection->hasSavedRequest) {
        // Reservations left behind by their connections go once their time has come.
        ExpireReservations(&tables->holds, DeviceTickMs());
        switch (command) {
        case QueryStatus:
            RunQueryStatus(tables, connection);
            if (!connection->portAccepted)
                break;  // ReplyFailed: no status is kept for such a port
            if (!LookupStatusReply(&tables->cache, connection->portName, &connection->statusResult,
                                   &connection->statusLength, reply))
                return ConnectionEnd;
            return ConnectionReply;
        case ReservePort:
            RunReservePort(tables, connection);
            break;
        case ReleasePort:
            RunReleasePort(tables, connection);
            break;
        case ReadDataShort:
        case ReadDataFull:
            RunReadData(tables, connection, command);
            break;
        default:
            if ((command == ResetPort || IsControlCommand(command)) && !RunControl(connection, command, parameter))
                return ConnectionEnd;
            break;
        }
    }
    BuildPipeReply(connection->lastResult, connection->dataLength, connection->dataBuffer, reply);
    return ConnectionReply;
}

void EndPipeConnection(PipeTables* tables, PipeConnection* connection)
{
    // Holds on ports of earlier full requests go too, not only the latest port's.
    RemoveOwnerHolds(&tables->holds, connection->serial, DeviceTickMs());
    connection->hasSavedRequest = false;
}
