#include "lan_attachment.h"

#include <ws2tcpip.h>

#include <cstring>

#include "lan_socket.h"
#include "lan_wire.h"
#include "unique_owners.h"

struct LanConnection {
    LanSimHost* host = nullptr;
    UniqueSocket socket;  // closed by the connection's thread when it ends
    UniqueHandle thread;
    LanConnection* next = nullptr;
};

struct LanSimHost {
    SimPrinter* printer;
    CRITICAL_SECTION ownLock;
    CRITICAL_SECTION* lock;
    UniqueSocket listener;
    uint16_t port;
    UniqueHandle acceptThread;
    UniqueHandle stopEvent;  // set by LanSimStop: delays end early, nothing more is answered
    CRITICAL_SECTION connectionsLock;
    LanConnection* connections;
    LONG openChannels;
    bool winsockStarted;
};

namespace {

// State of one connection's channel as the printer sees it.
struct ChannelState {
    int mode = 0;  // 0 until opened
    LanTimeouts timeouts;
};

// Waits until the socket can be read (or accept), looking at the stop event every
// 100 ms: under Wine, closing or shutting down a socket does not wake a thread that
// is blocked in recv or accept on it.
bool WaitReadableUnlessStopped(LanSimHost* host, SOCKET socket)
{
    for (;;) {
        if (WaitForSingleObject(host->stopEvent.get(), 0) == WAIT_OBJECT_0)
            return false;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval slice = {0, 100 * 1000};
        int ready = select(0, &readable, nullptr, nullptr, &slice);
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
    }
}

bool ReceiveExactly(LanSimHost* host, SOCKET socket, uint8_t* buffer, size_t length)
{
    size_t done = 0;
    while (done < length) {
        if (!WaitReadableUnlessStopped(host, socket))
            return false;
        int got = recv(socket, reinterpret_cast<char*>(buffer + done),
                       static_cast<int>(length - done), 0);
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool SendAnswer(SOCKET socket, uint32_t sequence, uint32_t result, uint32_t count,
                const std::vector<uint8_t>& data = std::vector<uint8_t>())
{
    LanAnswerHeader header;
    header.sequence = sequence;
    header.result = result;
    header.count = count;
    return LanSendAll(socket, LanEncodeAnswer(header, data.data(), data.size()));
}

SimAttachment AttachmentOf(const ChannelState& channel)
{
    return channel.mode == 1 ? SimViaLanWrite : SimViaLanRead;
}

// Answers a request the model has decided on, after its delay. A request that the
// model never answers, or whose delay reaches the requester's wait, gets no answer:
// the requester has given up by then. False when the connection is gone or the host
// stops.
bool Deliver(LanSimHost* host, SOCKET socket, uint32_t sequence, const SimAnswer& answer,
             uint32_t waitMs, size_t capacity)
{
    if (answer.outcome == SimNeverAnswers)
        return true;
    if (waitMs != 0 && answer.delayMs >= waitMs)
        return true;
    if (answer.delayMs && WaitForSingleObject(host->stopEvent.get(), answer.delayMs) == WAIT_OBJECT_0)
        return false;
    if (answer.outcome == SimFailed)
        return SendAnswer(socket, sequence, 0, 0);
    std::vector<uint8_t> data = answer.bytes;
    if (data.size() > capacity)
        data.resize(capacity);
    uint32_t count = capacity == 0 ? answer.transferred : static_cast<uint32_t>(data.size());
    return SendAnswer(socket, sequence, 1, count, data);
}

// Carries out one request. False ends the connection.
bool Serve(LanSimHost* host, SOCKET socket, ChannelState& channel, const LanRequestHeader& request,
           const std::vector<uint8_t>& payload)
{
    if (request.op == LanOpOpen) {
        if (channel.mode != 0 || (request.arg0 != 1 && request.arg0 != 2))
            return SendAnswer(socket, request.sequence, 0, 0);
        bool opened;
        {
            CriticalSectionLock lock(*host->lock);
            opened = SimLanOpen(host->printer, LanSimNowMs(), static_cast<int>(request.arg0),
                                static_cast<int>(request.arg1));
        }
        if (opened) {
            channel.mode = static_cast<int>(request.arg0);
            InterlockedIncrement(&host->openChannels);
        }
        return SendAnswer(socket, request.sequence, opened ? 1 : 0, 0);
    }
    if (channel.mode == 0)
        return SendAnswer(socket, request.sequence, 0, 0);

    switch (request.op) {
    case LanOpClose: {
        {
            CriticalSectionLock lock(*host->lock);
            SimLanClose(host->printer, LanSimNowMs(), channel.mode);
        }
        channel.mode = 0;
        InterlockedDecrement(&host->openChannels);
        SendAnswer(socket, request.sequence, 1, 0);
        return false;
    }
    case LanOpSetTimeouts: {
        bool valid = LanDecodeTimeouts(payload.data(), payload.size(), &channel.timeouts);
        return SendAnswer(socket, request.sequence, valid ? 1 : 0, 0);
    }
    case LanOpRead: {
        SimAnswer answer;
        {
            CriticalSectionLock lock(*host->lock);
            answer = SimRead(host->printer, LanSimNowMs(), AttachmentOf(channel), request.arg0);
        }
        // A read of 0 bytes still answers with its count of 0.
        return Deliver(host, socket, request.sequence, answer,
                       LanReadWaitMs(channel.timeouts, request.arg0), request.arg0);
    }
    case LanOpWrite:
    case LanOpVendor: {
        SimAnswer answer;
        {
            CriticalSectionLock lock(*host->lock);
            answer = request.op == LanOpWrite
                         ? SimWrite(host->printer, LanSimNowMs(), AttachmentOf(channel),
                                    payload.data(), payload.size())
                         : SimVendorCommand(host->printer, LanSimNowMs(), AttachmentOf(channel),
                                            payload.data(), payload.size());
        }
        answer.bytes.clear();
        return Deliver(host, socket, request.sequence, answer,
                       LanWriteWaitMs(channel.timeouts, payload.size()), 0);
    }
    case LanOpCancel: {
        SimAnswer answer;
        {
            CriticalSectionLock lock(*host->lock);
            answer = SimCancel(host->printer, LanSimNowMs(), request.arg0);
        }
        answer.bytes.clear();
        return Deliver(host, socket, request.sequence, answer, LanWriteWaitMs(channel.timeouts, 0),
                       0);
    }
    default:
        return SendAnswer(socket, request.sequence, 0, 0);
    }
}

DWORD WINAPI ServeConnection(void* parameter)
{
    LanConnection* connection = static_cast<LanConnection*>(parameter);
    LanSimHost* host = connection->host;
    ChannelState channel;
    for (;;) {
        uint8_t raw[LanRequestHeaderSize];
        if (!ReceiveExactly(host, connection->socket.get(), raw, sizeof(raw)))
            break;
        LanRequestHeader request;
        if (!LanDecodeRequestHeader(raw, &request))
            break;
        std::vector<uint8_t> payload(request.length);
        if (request.length && !ReceiveExactly(host, connection->socket.get(), payload.data(), payload.size()))
            break;
        if (!Serve(host, connection->socket.get(), channel, request, payload))
            break;
    }
    // A connection that ends without a close (the requester went away) closes its channel.
    if (channel.mode != 0 && WaitForSingleObject(host->stopEvent.get(), 0) != WAIT_OBJECT_0) {
        CriticalSectionLock lock(*host->lock);
        SimLanClose(host->printer, LanSimNowMs(), channel.mode);
    }
    if (channel.mode != 0)
        InterlockedDecrement(&host->openChannels);
    connection->socket.reset();  // the thread owns its socket
    return 0;
}

void ReapFinishedConnections(LanSimHost* host);

DWORD WINAPI AcceptConnections(void* parameter)
{
    LanSimHost* host = static_cast<LanSimHost*>(parameter);
    for (;;) {
        if (!WaitReadableUnlessStopped(host, host->listener.get()))
            break;
        UniqueSocket accepted(accept(host->listener.get(), nullptr, nullptr));
        if (!accepted)
            break;
        if (WaitForSingleObject(host->stopEvent.get(), 0) == WAIT_OBJECT_0)
            break;
        BOOL noDelay = TRUE;
        setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                   sizeof(noDelay));
        LanConnection* connection = new LanConnection();
        connection->host = host;
        connection->socket = std::move(accepted);
        EnterCriticalSection(&host->connectionsLock);
        ReapFinishedConnections(host);
        connection->thread.reset(CreateThread(nullptr, 0, ServeConnection, connection, 0, nullptr));
        if (connection->thread) {
            connection->next = host->connections;
            host->connections = connection;
        }
        LeaveCriticalSection(&host->connectionsLock);
        if (!connection->thread)
            delete connection;
    }
    return 0;
}

// Frees the connections whose thread has ended. Called with connectionsLock held.
void ReapFinishedConnections(LanSimHost* host)
{
    LanConnection** link = &host->connections;
    while (*link) {
        LanConnection* connection = *link;
        if (WaitForSingleObject(connection->thread.get(), 0) != WAIT_OBJECT_0) {
            link = &connection->next;
            continue;
        }
        *link = connection->next;
        delete connection;
    }
}

void ReleaseHost(LanSimHost* host)
{
    host->listener.reset();
    host->stopEvent.reset();
    DeleteCriticalSection(&host->connectionsLock);
    DeleteCriticalSection(&host->ownLock);
    if (host->winsockStarted)
        WSACleanup();
    delete host;
}

}  // namespace

uint64_t LanSimNowMs()
{
    return GetTickCount64();
}

LanSimHost* LanSimStart(SimPrinter* printer, CRITICAL_SECTION* printerLock, uint16_t tcpPort)
{
    if (!printer)
        return nullptr;
    LanSimHost* host = new LanSimHost();
    host->printer = printer;
    InitializeCriticalSection(&host->ownLock);
    InitializeCriticalSection(&host->connectionsLock);
    host->lock = printerLock ? printerLock : &host->ownLock;
    WSADATA data;
    host->winsockStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    host->stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!host->winsockStarted || !host->stopEvent) {
        ReleaseHost(host);
        return nullptr;
    }
    host->listener.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(tcpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
    int length = sizeof(address);
    if (!host->listener ||
        bind(host->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(host->listener.get(), SOMAXCONN) != 0 ||
        getsockname(host->listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ReleaseHost(host);
        return nullptr;
    }
    host->port = ntohs(address.sin_port);
    host->acceptThread.reset(CreateThread(nullptr, 0, AcceptConnections, host, 0, nullptr));
    if (!host->acceptThread) {
        ReleaseHost(host);
        return nullptr;
    }
    return host;
}

uint16_t LanSimPort(const LanSimHost* host)
{
    return host ? host->port : 0;
}

void LanSimStop(LanSimHost* host)
{
    if (!host)
        return;
    SetEvent(host->stopEvent.get());
    WaitForSingleObject(host->acceptThread.get(), INFINITE);
    host->acceptThread.reset();
    host->listener.reset();
    // No new connection can appear now; every connection thread sees the stop event.
    while (host->connections) {
        LanConnection* connection = host->connections;
        host->connections = connection->next;
        WaitForSingleObject(connection->thread.get(), INFINITE);
        delete connection;
    }
    ReleaseHost(host);
}

void LanSimLock(LanSimHost* host)
{
    EnterCriticalSection(host->lock);
}

void LanSimUnlock(LanSimHost* host)
{
    LeaveCriticalSection(host->lock);
}

std::vector<std::string> LanSimLog(LanSimHost* host)
{
    CriticalSectionLock lock(*host->lock);
    return SimFormatLog(host->printer);
}

void LanSimClearLog(LanSimHost* host)
{
    CriticalSectionLock lock(*host->lock);
    SimClearLog(host->printer);
}

int LanSimOpenChannels(LanSimHost* host)
{
    return static_cast<int>(InterlockedCompareExchange(&host->openChannels, 0, 0));
}
