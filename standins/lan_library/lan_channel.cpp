/*
 * Carries framed request and answer exchanges over one loopback TCP connection per channel.
 * Connecting creates the record, starts Winsock, connects and sends the open request;
 * disconnecting sends the close request and then frees the record. Both go through LanRequest,
 * which sends a frame and reads answers until one bears the request's sequence number or the
 * deadline passes. The channel's broken flag is shared by all these calls: once a frame has been
 * cut short, later requests return unanswered without touching the socket.
 */
#include "lan_channel.h"

#include <ws2tcpip.h>

#include <cstring>
#include <new>

#include "lan_socket.h"

namespace {

// Opening waits this long for the connection and the printer's answer; the
// channel's own time-outs are not set yet.
const uint32_t OpenWaitMs = 5000;

// Milliseconds left until `deadline` (a GetTickCount64 value); `limited` false means
// wait for ever.
struct Deadline {
    bool limited;
    ULONGLONG at;
};

Deadline DeadlineAfter(uint32_t waitMs)
{
    // A wait of 0 gives an unlimited deadline, and its time value is then not looked at.
    return Deadline{waitMs != 0, GetTickCount64() + waitMs};
}

// Waits until the socket can be read. False on time-out or error.
bool WaitReadable(SOCKET socket, const Deadline& deadline)
{
    for (;;) {
        // select overwrites the set it is given, so the set is built afresh on every turn.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval pause;
        timeval* limit = nullptr;
        if (deadline.limited) {
            ULONGLONG now = GetTickCount64();
            if (now >= deadline.at)
                return false;
            ULONGLONG left = deadline.at - now;
            // The remaining time is split into seconds and microseconds: 1500 ms left becomes 1 s
            // and 500000 us.
            pause.tv_sec = static_cast<long>(left / 1000);
            pause.tv_usec = static_cast<long>((left % 1000) * 1000);
            limit = &pause;
        }
        // A result of 0 loops back to the clock test, which decides whether the wait is really
        // over.
        int ready = select(0, &readable, nullptr, nullptr, limit);
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
    }
}

enum Received { ReceivedAll, ReceivedNothing, ReceivedPart };

// ReceivedNothing: the wait ended before the first byte, the stream is still whole.
Received ReceiveExactly(SOCKET socket, uint8_t* buffer, size_t length, const Deadline& deadline)
{
    size_t done = 0;
    while (done < length) {
        if (!WaitReadable(socket, deadline))
            return done == 0 ? ReceivedNothing : ReceivedPart;
        int got = recv(socket, reinterpret_cast<char*>(buffer + done),
                       static_cast<int>(length - done), 0);
        // Zero means the peer closed the connection. This counts as ReceivedPart even before the
        // first byte, so that LanRequest marks the channel broken.
        if (got <= 0)
            return ReceivedPart;
        done += static_cast<size_t>(got);
    }
    return ReceivedAll;
}

void ReleaseChannel(LanChannel* channel)
{
    // The socket must be closed before WSACleanup, and WSACleanup may run only to balance a
    // WSAStartup that succeeded. Both tests let this serve a half-built channel.
    if (channel->socket != INVALID_SOCKET)
        closesocket(channel->socket);
    if (channel->winsockStarted)
        WSACleanup();
    channel->magic = 0;
    delete channel;
}

}  // namespace

LanChannel* LanConnectChannel(uint16_t tcpPort, const char* portNameUtf8, uint32_t mode,
                              uint32_t asyncFlag)
{
    LanChannel* channel = new (std::nothrow) LanChannel();
    if (!channel)
        return nullptr;
    channel->magic = LanChannelMagic;
    // Set before the first step that can fail, since ReleaseChannel would otherwise take the
    // zeroed field for a real socket.
    channel->socket = INVALID_SOCKET;
    channel->mode = mode;
    channel->nextSequence = 1;
    channel->broken = false;
    WSADATA data;
    channel->winsockStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!channel->winsockStarted) {
        ReleaseChannel(channel);
        return nullptr;
    }
    channel->socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (channel->socket == INVALID_SOCKET) {
        ReleaseChannel(channel);
        return nullptr;
    }
    BOOL noDelay = TRUE;
    setsockopt(channel->socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof(noDelay));
    sockaddr_in printer = {};
    printer.sin_family = AF_INET;
    printer.sin_port = htons(tcpPort);
    printer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(channel->socket, reinterpret_cast<sockaddr*>(&printer), sizeof(printer)) != 0) {
        ReleaseChannel(channel);
        return nullptr;
    }
    size_t nameLength = strlen(portNameUtf8);
    LanExchange opened = LanRequest(channel, LanOpOpen, mode, asyncFlag,
                                    reinterpret_cast<const uint8_t*>(portNameUtf8), nameLength,
                                    OpenWaitMs);
    if (!opened.answered || opened.header.result == 0) {
        ReleaseChannel(channel);
        return nullptr;
    }
    return channel;
}

// The record is freed whether or not the printer answered, so the pointer is invalid afterwards.
void LanDisconnectChannel(LanChannel* channel, uint32_t waitMs)
{
    // The answer tells that the printer has closed the channel, so that a later open
    // on another connection is seen after this close.
    LanRequest(channel, LanOpClose, 0, 0, nullptr, 0, waitMs);
    ReleaseChannel(channel);
}

LanExchange LanRequest(LanChannel* channel, uint32_t op, uint32_t arg0, uint32_t arg1,
                       const uint8_t* payload, size_t length, uint32_t waitMs)
{
    LanExchange exchange;
    LanRequestHeader header;
    header.op = op;
    header.sequence = channel->nextSequence++;
    header.arg0 = arg0;
    header.arg1 = arg1;
    // The sequence number is used up even when nothing is sent.
    if (channel->broken || length > LanMaxPayload)
        return exchange;
    // One deadline covers the whole exchange, so dropped answers do not lengthen the wait.
    Deadline deadline = DeadlineAfter(waitMs);
    if (!LanSendAll(channel->socket, LanEncodeRequest(header, payload, length))) {
        channel->broken = true;
        return exchange;
    }
    // Answers to requests given up earlier carry older sequence numbers: drop them.
    for (;;) {
        uint8_t raw[LanAnswerHeaderSize];
        Received received = ReceiveExactly(channel->socket, raw, sizeof(raw), deadline);
        if (received != ReceivedAll) {
            // A time-out between frames leaves the channel usable; one inside a header does not,
            // because the next read would start in the middle of a frame.
            channel->broken = received == ReceivedPart;
            return exchange;
        }
        LanAnswerHeader answer;
        if (!LanDecodeAnswerHeader(raw, &answer)) {
            channel->broken = true;
            return exchange;
        }
        // The decoder has already limited the length to LanMaxPayload, which bounds this
        // allocation. The data is read even for an old answer, to reach the next header.
        std::vector<uint8_t> data(answer.length);
        if (answer.length &&
            ReceiveExactly(channel->socket, data.data(), data.size(), deadline) != ReceivedAll) {
            channel->broken = true;
            return exchange;
        }
        // If request 7 timed out and request 8 is waiting, a late answer 7 is skipped here and the
        // loop reads on for 8.
        if (answer.sequence != header.sequence)
            continue;
        exchange.answered = true;
        exchange.header = answer;
        exchange.data.swap(data);
        return exchange;
    }
}
