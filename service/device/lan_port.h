// Network printer ports through the LAN library "wrxnwif_nus.dll" in the system
// directory: loading and binding the library, telling LAN ports from USB ports,
// and open, close, read, write, control and vendor operations on a LanPort.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "port_records.h"

// The LAN library's entry points, bound by name.
typedef HANDLE(WINAPI* WrxOpenPortLanFn)(const wchar_t* portName, DWORD mode, DWORD reserved,
                                         DWORD asyncFlag);
typedef BOOL(WINAPI* WrxCloseHandleLanFn)(HANDLE channel);
typedef BOOL(WINAPI* WrxReadLanFn)(HANDLE channel, void* buffer, DWORD size, DWORD* count,
                                   void* context, void* routine);
typedef BOOL(WINAPI* WrxWriteLanFn)(HANDLE channel, const void* data, DWORD length, DWORD* count,
                                    void* context, void* routine);
typedef BOOL(WINAPI* WrxSetTimeoutsLanFn)(HANDLE channel, COMMTIMEOUTS* timeouts);
typedef BOOL(WINAPI* WrxVendorCommandSetLanFn)(HANDLE channel, const void* command, DWORD length,
                                               DWORD* count);
typedef BOOL(WINAPI* WrxCancelLanFn)(HANDLE channel, DWORD code);

// Process-wide library slots, shared by every connection thread. Every writer
// stores the same module and the same addresses while the library stays loaded.
struct LanLibrarySlots {
    std::atomic<HMODULE> module;
    std::atomic<WrxOpenPortLanFn> openPort;
    std::atomic<WrxCloseHandleLanFn> closeHandle;
    std::atomic<WrxReadLanFn> read;
    std::atomic<WrxWriteLanFn> write;
    std::atomic<WrxSetTimeoutsLanFn> setTimeouts;
    std::atomic<WrxVendorCommandSetLanFn> vendorCommandSet;
    std::atomic<WrxCancelLanFn> cancel;
};
extern LanLibrarySlots lanLibrary;

constexpr const char LanLibraryFileName[] = "wrxnwif_nus.dll";
// Largest piece handed to one library write, and the read pass size.
constexpr DWORD LanWritePieceBytes = 0x80000;
constexpr DWORD LanReadPassBytes = 4096;
// Read and write time-out of every channel, set before each use.
constexpr DWORD LanChannelTimeoutMs = 2000;

// 8-bit text in the system code page to UTF-16. No source: 0. No destination: the
// UTF-16 characters needed, terminator included. Otherwise destinationSize bytes
// are zeroed, the text and its terminator converted into them, and the result is
// the bytes written; a text that does not fit leaves the destination zeroed and
// gives 0, so that a long name is never cut down to another port's name.
int32_t ToWideString(const char* source, wchar_t* destination, uint32_t destinationSize);

int32_t LoadLanLibrary();
void BindLanFunctions();
// Binds all seven entry points from `module` (the port-type probe passes its own).
void BindLanFunctionsFrom(HMODULE module);

PortKind ResolvePortKind(const char* portName);

int32_t OpenLanPort(const char* portName, PortKind kind, int32_t flag, LanPort** port);
int32_t CloseLanPort(LanPort** port);
int32_t EnsureLanChannel(LanPort* port, int32_t mode);
int32_t CloseLanChannels(LanPort* port);
int32_t ReadLanPort(LanPort* port, uint8_t* buffer, uint32_t capacity, uint32_t* count);
int32_t WriteLanPort(LanPort* port, const uint8_t* data, uint32_t length, uint32_t* written);
int32_t SendLanControl(LanPort* port, ControlCode code);
int32_t LanVendorRequest(LanPort* port, int32_t direction, const uint8_t* command,
                         uint32_t commandLength, uint8_t* reply, uint32_t replySize,
                         uint32_t* transferred);
