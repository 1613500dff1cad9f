/*
 * Reaches network printers through a library loaded at run time from the system directory. Its
 * module and entry points sit in the one global lanLibrary, shared by all open ports, while a
 * LanPort record holds the port's name and its two channels. OpenLanPort only loads, binds and
 * fills the record; EnsureLanChannel opens a channel at its first use, and the read, write and
 * command functions go through it. A successful load adds a library reference, and CloseLanPort
 * gives one back.
 */
#include "lan_port.h"

#include <cstring>

#include "control_block.h"
#include "unique_owners.h"

LanLibrarySlots lanLibrary;

namespace {

// These two values also go unchanged to the library's open call as its second argument.
constexpr int32_t WriteChannelMode = 1;
constexpr int32_t ReadChannelMode = 2;

// GetProcAddress with the entry point's own type (through void (*)(), which every
// function pointer type converts from without a warning).
template <typename Function>
Function BindEntry(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

COMMTIMEOUTS ChannelTimeouts()
{
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = 0;
    // With both multipliers 0, the limit for a call is the constant, whatever the length.
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = LanChannelTimeoutMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = LanChannelTimeoutMs;
    return timeouts;
}

}  // namespace

int32_t ToWideString(const char* source, wchar_t* destination, uint32_t destinationSize)
{
    if (!source)
        return 0;
    // Without a destination the result is the length needed, in characters with the NUL; with one
    // it is the bytes stored: "LPT1" gives 5 and 10.
    if (!destination)
        return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, source, -1, nullptr, 0);
    std::memset(destination, 0, destinationSize);
    int room = static_cast<int>(destinationSize / sizeof(wchar_t));
    int converted = room > 0 ? MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, source, -1, destination,
                                                   room)
                             : 0;
    if (converted <= 0) {
        // The conversion may have filled part of the buffer before it ran out of room.
        std::memset(destination, 0, destinationSize);
        return 0;
    }
    return converted * static_cast<int32_t>(sizeof(wchar_t));
}

int32_t LoadLanLibrary()
{
    UniqueLocal block = AllocateZeroed(MAX_PATH);
    char* path = LocalAs<char>(block);
    if (!path)
        return 0;
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    HMODULE module = nullptr;
    // When the buffer is too small, GetSystemDirectoryA returns the size it needs, which this
    // check refuses as well; then nothing is loaded.
    if (length > 0 && length + 1 + sizeof(LanLibraryFileName) <= MAX_PATH) {
        lstrcatA(path, "\\");
        lstrcatA(path, LanLibraryFileName);
        module = LoadLibraryA(path);
    }
    // Only a load that succeeded is stored: another connection may be binding
    // from the slot, and every successful load gives the same module.
    if (module)
        lanLibrary.module = module;
    return module ? 1 : 0;
}

void BindLanFunctionsFrom(HMODULE module)
{
    // An entry point that the library lacks becomes null here, so its users test the pointer
    // before they call it.
    lanLibrary.openPort = BindEntry<WrxOpenPortLanFn>(module, "WRXOpenPortLAN");
    lanLibrary.closeHandle = BindEntry<WrxCloseHandleLanFn>(module, "WRXCloseHandleLAN");
    lanLibrary.read = BindEntry<WrxReadLanFn>(module, "WRXReadLAN");
    lanLibrary.write = BindEntry<WrxWriteLanFn>(module, "WRXWriteLAN");
    lanLibrary.setTimeouts = BindEntry<WrxSetTimeoutsLanFn>(module, "WRXSetTimeoutsLAN");
    lanLibrary.vendorCommandSet =
        BindEntry<WrxVendorCommandSetLanFn>(module, "WRXVendorCommandSetLAN");
    lanLibrary.cancel = BindEntry<WrxCancelLanFn>(module, "WRXCancelLAN");
}

void BindLanFunctions()
{
    BindLanFunctionsFrom(lanLibrary.module);
}

// Decides by trying: a port is LAN only when the library loads and opens a channel to it by name.
// A failure on the way means USB, so a network port that the library cannot open at this moment is
// classed as USB too.
PortKind ResolvePortKind(const char* portName)
{
    wchar_t name[PortNameProbeBytes / sizeof(wchar_t)];
    if (!ToWideString(portName, name, sizeof(name)))
        return PortKindUsb;  // no name, or one too long for any LAN port
    if (LoadLanLibrary() != 1)
        return PortKindUsb;
    // The reference just taken is kept: the library stays loaded for the process.
    HMODULE module = lanLibrary.module;
    lanLibrary.openPort = BindEntry<WrxOpenPortLanFn>(module, "WRXOpenPortLAN");
    lanLibrary.closeHandle = BindEntry<WrxCloseHandleLanFn>(module, "WRXCloseHandleLAN");
    WrxOpenPortLanFn openPort = lanLibrary.openPort;
    WrxCloseHandleLanFn closeHandle = lanLibrary.closeHandle;
    if (!openPort)
        return PortKindUsb;
    HANDLE channel = openPort(name, ReadChannelMode, 0, 0);
    if (!channel)
        return PortKindUsb;
    if (closeHandle)
        closeHandle(channel);
    return PortKindLan;
}

int32_t OpenLanPort(const char* portName, PortKind kind, int32_t flag, LanPort** port)
{
    if (port)
        *port = nullptr;
    if (LoadLanLibrary() != 1)
        return 0;
    BindLanFunctions();
    // From here on the library stays loaded when the arguments are refused.
    if (!portName || !portName[0] || !port)
        return 0;
    UniqueLocal block = AllocateZeroed(sizeof(LanPort));
    LanPort* record = LocalAs<LanPort>(block);
    if (!record)
        return 0;
    // Both channels stay null from the zeroed block, so success here does not show that the
    // printer can be reached.
    record->portType = LanPortType;
    record->asyncMode = 0;
    record->kind = kind;
    if (!ToWideString(portName, record->portName, sizeof(record->portName)))
        return 0;
    *port = static_cast<LanPort*>(block.release());  // CloseLanPort frees it
    return 1;
}

int32_t CloseLanChannels(LanPort* port)
{
    if (!port)
        return 0;
    WrxCloseHandleLanFn closeHandle = lanLibrary.closeHandle;
    // Stays 1 when no channel is open; with both open, the read channel's result is returned.
    int32_t result = 1;
    if (port->writeChannel) {
        result = closeHandle ? closeHandle(port->writeChannel) : 0;
        // Forgotten even if the close failed, so that it is not closed twice and the next use
        // opens a new one.
        port->writeChannel = nullptr;
    }
    if (port->readChannel) {
        result = closeHandle ? closeHandle(port->readChannel) : 0;
        port->readChannel = nullptr;
    }
    return result;
}

int32_t CloseLanPort(LanPort** port)
{
    if (!port || !*port)
        return 0;
    // Channels first: the function that closes them is in the library released below.
    int32_t result = CloseLanChannels(*port);
    // Gives back the library reference that the open took.
    HMODULE module = lanLibrary.module;
    if (module)
        FreeLibrary(module);
    LocalFree(*port);
    *port = nullptr;
    return result;
}

int32_t EnsureLanChannel(LanPort* port, int32_t mode)
{
    if (!port)
        return 0;
    void** channel;
    if (mode == WriteChannelMode) {
        channel = &port->writeChannel;
    } else if (mode == ReadChannelMode) {
        channel = &port->readChannel;
    } else {
        CloseLanChannels(port);
        return 0;
    }
    if (!*channel) {
        WrxOpenPortLanFn openPort = lanLibrary.openPort;
        if (openPort)
            *channel = openPort(port->portName, static_cast<DWORD>(mode), 0, port->asyncMode);
    }
    if (!*channel)
        return 0;  // an open that fails closes nothing
    WrxSetTimeoutsLanFn setTimeouts = lanLibrary.setTimeouts;
    COMMTIMEOUTS timeouts = ChannelTimeouts();
    // Set at each use, also on a channel that was open before. A failure closes both channels, so
    // the next use starts with a new open.
    if (!setTimeouts || !setTimeouts(*channel, &timeouts)) {
        CloseLanChannels(port);
        return 0;
    }
    return 1;
}

int32_t ReadLanPort(LanPort* port, uint8_t* buffer, uint32_t capacity, uint32_t* count)
{
    if (!port || !buffer || !count)
        return 0;
    UniqueLocal passBlock = AllocateZeroed(LanReadPassBytes);
    uint8_t* pass = LocalAs<uint8_t>(passBlock);
    if (!pass || !EnsureLanChannel(port, ReadChannelMode))
        return 0;
    WrxReadLanFn read = lanLibrary.read;
    uint32_t stored = 0;
    uint32_t room = capacity;
    BOOL result = 0;
    DWORD start = GetTickCount();
    for (;;) {
        DWORD n = 0;
        result = read ? read(port->readChannel, pass, LanReadPassBytes, &n, nullptr, nullptr) : 0;
        if (!result) {
            std::memset(buffer, 0, capacity);
            break;
        }
        if (n > LanReadPassBytes)
            n = LanReadPassBytes;  // never trust a count beyond the pass buffer
        // Bytes beyond the caller's room are read and dropped, so a long reply is still taken to
        // its end: with room for 10 and a pass of 64, 10 are copied and room falls to 0.
        uint32_t copied = n < room ? n : room;
        std::memcpy(buffer + stored, pass, copied);
        stored += copied;
        room -= copied;
        // A pass that is not full ends the reply. A reply that fills its last pass exactly needs
        // one more, which then brings less.
        if (n < LanReadPassBytes)
            break;
        // The unsigned difference stays right when the tick count wraps to 0. Only full passes get
        // here.
        if (GetTickCount() - start >= DeviceReadLimitMs) {
            // A reply that does not end fails as a failed pass does.
            std::memset(buffer, 0, capacity);
            result = 0;
            break;
        }
    }
    *count = stored;
    return result;
}

int32_t WriteLanPort(LanPort* port, const uint8_t* data, uint32_t length, uint32_t* written)
{
    if (!port || !data || !written)
        return 0;
    if (!EnsureLanChannel(port, WriteChannelMode))
        return 0;
    WrxWriteLanFn write = lanLibrary.write;
    if (!write)
        return 0;
    uint32_t position = 0;
    uint32_t remaining = length;
    // A length of 0 still makes one write call, of 0 bytes, and ends at the test for nothing
    // remaining if that call succeeds.
    for (;;) {
        DWORD piece = remaining < LanWritePieceBytes ? remaining : LanWritePieceBytes;
        DWORD w = 0;
        BOOL result = write(port->writeChannel, data + position, piece, &w, nullptr, nullptr);
        if (!result)
            return result;
        // A larger count would make `remaining` wrap below 0 and the loop run past the data.
        if (w > piece)
            w = piece;
        // A piece taken in part is continued: with 100 bytes offered and 60 taken, the next piece
        // starts at 60 with 40 left.
        position += w;
        remaining -= w;
        if (remaining == 0) {
            *written = length;
            return result;
        }
        // A piece reported written with nothing taken would be sent again for ever.
        if (w == 0)
            return 0;
    }
}

int32_t SendLanControl(LanPort* port, ControlCode code)
{
    if (!port || !EnsureLanChannel(port, ReadChannelMode))
        return 0;
    // Codes 10 to 13 travel as an eight-byte block, so 11 sends 06 01 and six zeros; another code
    // goes as the argument of a cancel call.
    if (IsLanControlBlockCode(code)) {
        WrxVendorCommandSetLanFn vendorCommandSet = lanLibrary.vendorCommandSet;
        VendorCommandBlock block;
        BuildControlBlock(code, block);
        DWORD sent = 0;
        return vendorCommandSet ? vendorCommandSet(port->readChannel, block, sizeof(block), &sent)
                                : 0;
    }
    WrxCancelLanFn cancel = lanLibrary.cancel;
    return cancel ? cancel(port->readChannel, code) : 0;
}

int32_t LanVendorRequest(LanPort* port, int32_t direction, const uint8_t* command,
                         uint32_t commandLength, uint8_t* reply, uint32_t replySize,
                         uint32_t* transferred)
{
    if (!port || (!command && !reply) || !transferred)
        return 0;
    if (!EnsureLanChannel(port, ReadChannelMode))
        return 0;
    if (direction != 0 || !command) {
        // The library has no vendor get operation.
        *transferred = 0;
        return 0;
    }
    WrxVendorCommandSetLanFn vendorCommandSet = lanLibrary.vendorCommandSet;
    // Stays 0 when the entry point is missing, so `transferred` is set in that case too.
    DWORD sent = 0;
    BOOL result =
        vendorCommandSet ? vendorCommandSet(port->readChannel, command, commandLength, &sent) : 0;
    *transferred = sent;
    return result;
}
