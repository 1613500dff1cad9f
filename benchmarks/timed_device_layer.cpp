// The device layer of the poll-cost benchmark: the service's own device layer,
// each call timed and added to its phase (see timed_device_layer.h).
#include "timed_device_layer.h"

#include "connection_device.h"

// The service's own device layer, compiled here once more under other names, so
// that the timed entry points below wrap it: the benchmark times the service's
// code, not a copy of it.
#define DeviceResolvePortKind ServiceDeviceResolvePortKind
#define DeviceOpen ServiceDeviceOpen
#define DeviceRead ServiceDeviceRead
#define DeviceWrite ServiceDeviceWrite
#define DeviceClose ServiceDeviceClose
#define DeviceControlTransaction ServiceDeviceControlTransaction
#define DeviceVendorTransaction ServiceDeviceVendorTransaction
#define DevicePollDelay ServiceDevicePollDelay
#define DeviceTickMs ServiceDeviceTickMs
#include "connection_device_win32.cpp"  // NOLINT(bugprone-suspicious-include): wrapped, see above
#undef DeviceResolvePortKind
#undef DeviceOpen
#undef DeviceRead
#undef DeviceWrite
#undef DeviceClose
#undef DeviceControlTransaction
#undef DeviceVendorTransaction
#undef DevicePollDelay
#undef DeviceTickMs

namespace {

thread_local PhaseTimes phaseTimes = {};
volatile LONG timingOn = 1;

double FileTimeMs(const FILETIME& time)
{
    return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) /
           10000.0;
}

// Adds the time from its making to its end to one phase of the calling thread;
// does nothing while timing is off.
struct PhaseTimer {
    DevicePhase phase;
    bool on;
    double cpu = 0, wall = 0;
    explicit PhaseTimer(DevicePhase p) : phase(p), on(DeviceTimingOn())
    {
        if (on) {
            cpu = ThreadCpuMs();
            wall = WallMs();
        }
    }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;
    ~PhaseTimer()
    {
        if (!on)
            return;
        phaseTimes.cpuMs[phase] += ThreadCpuMs() - cpu;
        phaseTimes.wallMs[phase] += WallMs() - wall;
        phaseTimes.calls[phase]++;
    }
};

}  // namespace

PhaseTimes& ThreadPhaseTimes() { return phaseTimes; }

void SetDeviceTiming(bool on)
{
    InterlockedExchange(&timingOn, on ? 1 : 0);
}
bool DeviceTimingOn()
{
    return InterlockedCompareExchange(&timingOn, 0, 0) != 0;
}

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

PortKind DeviceResolvePortKind(const char* portName)
{
    PhaseTimer timer(PhaseResolve);
    return ServiceDeviceResolvePortKind(portName);
}

bool DeviceOpen(const char* printerName, const char* portName, PortKind kind, DevicePort** port)
{
    PhaseTimer timer(PhaseOpen);
    return ServiceDeviceOpen(printerName, portName, kind, port);
}

DeviceResult DeviceRead(DevicePort* port, PortKind kind, uint8_t* buffer, uint32_t capacity, uint32_t* count)
{
    PhaseTimer timer(PhaseIo);
    return ServiceDeviceRead(port, kind, buffer, capacity, count);
}

DeviceResult DeviceWrite(DevicePort* port, PortKind kind, const uint8_t* data, uint32_t length, uint32_t* written)
{
    PhaseTimer timer(PhaseIo);
    return ServiceDeviceWrite(port, kind, data, length, written);
}

void DeviceClose(DevicePort** port, PortKind kind)
{
    PhaseTimer timer(PhaseClose);
    ServiceDeviceClose(port, kind);
}

DeviceResult DeviceControlTransaction(const char* printerName, const char* portName, uint8_t* reply,
                                      uint32_t* count, uint32_t code)
{
    PhaseTimer timer(PhaseIo);
    return ServiceDeviceControlTransaction(printerName, portName, reply, count, code);
}

DeviceResult DeviceVendorTransaction(const char* printerName, const char* portName, uint8_t* reply,
                                     uint32_t* count, const uint8_t* command, uint32_t commandLength)
{
    PhaseTimer timer(PhaseIo);
    return ServiceDeviceVendorTransaction(printerName, portName, reply, count, command, commandLength);
}

void DevicePollDelay()
{
    ServiceDevicePollDelay();
}

uint32_t DeviceTickMs()
{
    return ServiceDeviceTickMs();
}
