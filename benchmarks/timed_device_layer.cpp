#include "timed_device_layer.h"

#include "connection_device.h"
#include "device_transaction.h"
#include "lan_port.h"
#include "usb_port.h"

namespace {

thread_local PhaseTimes phaseTimes = {};

double FileTimeMs(const FILETIME& time)
{
    return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) /
           10000.0;
}

// Adds the time from its making to its end to one phase of the calling thread.
struct PhaseTimer {
    DevicePhase phase;
    double cpu, wall;
    explicit PhaseTimer(DevicePhase p) : phase(p), cpu(ThreadCpuMs()), wall(WallMs()) {}
    ~PhaseTimer()
    {
        phaseTimes.cpuMs[phase] += ThreadCpuMs() - cpu;
        phaseTimes.wallMs[phase] += WallMs() - wall;
        phaseTimes.calls[phase]++;
    }
};

UsbPort* AsUsb(DevicePort* port) { return reinterpret_cast<UsbPort*>(port); }
LanPort* AsLan(DevicePort* port) { return reinterpret_cast<LanPort*>(port); }

}  // namespace

PhaseTimes& ThreadPhaseTimes() { return phaseTimes; }

double ThreadCpuMs()
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    return FileTimeMs(kernel) + FileTimeMs(user);
}

double WallMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

int32_t DeviceResolvePortKind(const char* portName)
{
    PhaseTimer timer(PhaseResolve);
    return ResolvePortKind(portName);
}

int32_t DeviceOpenUsb(const char* printerName, const char* portName, DevicePort** port)
{
    PhaseTimer timer(PhaseOpen);
    UsbPort* usb = nullptr;
    int32_t result = OpenUsbPort(printerName, portName, 1, 1, &usb);
    *port = reinterpret_cast<DevicePort*>(usb);
    return result;
}

int32_t DeviceOpenLan(const char* portName, int32_t kind, DevicePort** port)
{
    PhaseTimer timer(PhaseOpen);
    LanPort* lan = nullptr;
    int32_t result = OpenLanPort(portName, kind, 1, &lan);
    *port = reinterpret_cast<DevicePort*>(lan);
    return result;
}

int32_t DeviceRead(DevicePort* port, int32_t kind, uint8_t* buffer, uint32_t capacity, uint32_t* count)
{
    PhaseTimer timer(PhaseIo);
    if (kind == PortKindUsb)
        return ReadUsbPort(AsUsb(port), buffer, capacity, count);
    return ReadLanPort(AsLan(port), buffer, capacity, count);
}

int32_t DeviceWrite(DevicePort* port, int32_t kind, const uint8_t* data, uint32_t length, uint32_t* written)
{
    PhaseTimer timer(PhaseIo);
    if (kind == PortKindUsb)
        return WriteUsbPort(AsUsb(port), data, length, written);
    return WriteLanPort(AsLan(port), data, length, written);
}

void DeviceClose(DevicePort** port, int32_t kind)
{
    PhaseTimer timer(PhaseClose);
    if (kind == PortKindUsb) {
        UsbPort* usb = AsUsb(*port);
        CloseUsbPort(&usb);
    } else {
        LanPort* lan = AsLan(*port);
        CloseLanPort(&lan);
    }
    *port = nullptr;
}

int32_t DeviceControlTransaction(const char* printerName, const char* portName, uint8_t* reply, uint32_t* count,
                                 uint32_t code)
{
    PhaseTimer timer(PhaseIo);
    return RunControlTransaction(printerName, portName, reply, count, code);
}

int32_t DeviceVendorTransaction(const char* printerName, const char* portName, uint8_t* reply, uint32_t* count,
                                const uint8_t* command, uint32_t commandLength)
{
    PhaseTimer timer(PhaseIo);
    return RunVendorTransaction(printerName, portName, reply, count, command, commandLength);
}

void DevicePollDelay()
{
    Sleep(100);
}

uint32_t DeviceTickMs()
{
    return GetTickCount();
}
