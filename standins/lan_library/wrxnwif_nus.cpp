// The LAN library: opens printer ports by their spooler port name and gives
// channels for writing (mode 1) and reading (mode 2), with time-outs, vendor
// commands and cancel. Each channel is one TCP connection to the printer found
// through the port's setting. Every call has finished when it returns; the
// asynchronous flag is accepted (unless the port's setting refuses it) but changes
// nothing, and the completion context and routine are not used.
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "lan_channel.h"
#include "lan_port_setting.h"
#include "utf8_text.h"

namespace {

// Close waits this long for the printer to confirm when no write time-out is set.
const uint32_t DefaultCloseWaitMs = 2000;

LanChannel* ChannelOf(HANDLE handle)
{
    LanChannel* channel = static_cast<LanChannel*>(handle);
    if (!channel || channel->magic != LanChannelMagic)
        return nullptr;
    return channel;
}

void StoreCount(DWORD* count, DWORD value)
{
    if (count)
        *count = value;
}

}  // namespace

extern "C" {

HANDLE WINAPI WRXOpenPortLAN(const wchar_t* portName, DWORD mode, DWORD reserved, DWORD asyncFlag)
{
    if (mode != 1 && mode != 2)
        return nullptr;
    LanPortSetting setting;
    if (!LanReadPortSetting(portName, &setting))
        return nullptr;
    if (asyncFlag && setting.refuseAsync)
        return nullptr;
    std::string name = Utf8Of(portName);
    return LanConnectChannel(setting.tcpPort, name.c_str(), mode, asyncFlag ? 1 : 0);
}

BOOL WINAPI WRXCloseHandleLAN(HANDLE handle)
{
    LanChannel* channel = ChannelOf(handle);
    if (!channel)
        return FALSE;
    uint32_t wait = LanWriteWaitMs(channel->timeouts, 0);
    LanDisconnectChannel(channel, wait ? wait : DefaultCloseWaitMs);
    return TRUE;
}

BOOL WINAPI WRXReadLAN(HANDLE handle, void* buffer, DWORD size, DWORD* count, void* context,
                       void* routine)
{
    StoreCount(count, 0);
    LanChannel* channel = ChannelOf(handle);
    if (!channel || (!buffer && size))
        return FALSE;
    LanExchange exchange = LanRequest(channel, LanOpRead, size, 0, nullptr, 0,
                                      LanReadWaitMs(channel->timeouts, size));
    if (!exchange.answered || exchange.header.result == 0)
        return FALSE;
    DWORD delivered = static_cast<DWORD>(exchange.data.size());
    if (delivered > size)
        delivered = size;
    if (delivered)
        memcpy(buffer, exchange.data.data(), delivered);
    StoreCount(count, delivered);
    return TRUE;
}

BOOL WINAPI WRXWriteLAN(HANDLE handle, const void* data, DWORD length, DWORD* count, void* context,
                        void* routine)
{
    StoreCount(count, 0);
    LanChannel* channel = ChannelOf(handle);
    if (!channel || (!data && length))
        return FALSE;
    LanExchange exchange = LanRequest(channel, LanOpWrite, 0, 0, static_cast<const uint8_t*>(data),
                                      length, LanWriteWaitMs(channel->timeouts, length));
    if (!exchange.answered || exchange.header.result == 0)
        return FALSE;
    StoreCount(count, exchange.header.count > length ? length : exchange.header.count);
    return TRUE;
}

BOOL WINAPI WRXSetTimeoutsLAN(HANDLE handle, const COMMTIMEOUTS* timeouts)
{
    LanChannel* channel = ChannelOf(handle);
    if (!channel || !timeouts)
        return FALSE;
    LanTimeouts wanted;
    wanted.readInterval = timeouts->ReadIntervalTimeout;
    wanted.readMultiplier = timeouts->ReadTotalTimeoutMultiplier;
    wanted.readConstant = timeouts->ReadTotalTimeoutConstant;
    wanted.writeMultiplier = timeouts->WriteTotalTimeoutMultiplier;
    wanted.writeConstant = timeouts->WriteTotalTimeoutConstant;
    // The printer learns them too, so that it does not answer a request whose
    // requester has already given up.
    std::vector<uint8_t> payload = LanEncodeTimeouts(wanted);
    LanExchange exchange = LanRequest(channel, LanOpSetTimeouts, 0, 0, payload.data(),
                                      payload.size(), DefaultCloseWaitMs);
    if (!exchange.answered || exchange.header.result == 0)
        return FALSE;
    channel->timeouts = wanted;
    return TRUE;
}

BOOL WINAPI WRXVendorCommandSetLAN(HANDLE handle, const void* command, DWORD length, DWORD* count)
{
    StoreCount(count, 0);
    LanChannel* channel = ChannelOf(handle);
    if (!channel || (!command && length))
        return FALSE;
    LanExchange exchange =
        LanRequest(channel, LanOpVendor, 0, 0, static_cast<const uint8_t*>(command), length,
                   LanWriteWaitMs(channel->timeouts, length));
    if (!exchange.answered || exchange.header.result == 0)
        return FALSE;
    StoreCount(count, exchange.header.count > length ? length : exchange.header.count);
    return TRUE;
}

BOOL WINAPI WRXCancelLAN(HANDLE handle, DWORD code)
{
    LanChannel* channel = ChannelOf(handle);
    if (!channel)
        return FALSE;
    LanExchange exchange = LanRequest(channel, LanOpCancel, code, 0, nullptr, 0,
                                      LanWriteWaitMs(channel->timeouts, 0));
    return exchange.answered && exchange.header.result != 0;
}

}  // extern "C"
