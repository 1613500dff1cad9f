// Stub port library (KR905PC.dll) for the monitor's tests. Settings:
// KR905_STUB_OPEN (WRQOpenPort's result, default 1), KR905_STUB_READ (WRQReadPort's
// result, default 1), KR905_STUB_READ_COUNT (bytes of "STATUS-" then 'x', default
// 64), KR905_STUB_READ_DELAY (ms, default 0), KR905_STUB_RESET (default 1);
// KR905_STUB_OPEN_FAULT=1 and KR905_STUB_READ_FAULT=1 make those calls fault.
#include <cstring>

#include "../../../common/driver_kit_entry_points.h"
#include "stub_log.h"

extern "C" {

int32_t WINAPI WRQOpenPort(const char* printer, const char* port, DWORD, DWORD, HANDLE* handle)
{
    // The setting is returned unchanged, and its sign also decides the handle: 1 gives the dummy
    // handle 0x905, while 0 or -2 gives null.
    long result = StubSetting("KR905_STUB_OPEN", 1);
    StubLog("open printer=%s port=%s", printer, port);
    // Faults after logging but before the handle is written, so the log shows the attempt and the
    // caller's handle keeps its old value.
    if (StubSetting("KR905_STUB_OPEN_FAULT", 0) == 1)
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): the fault asked for
        *static_cast<volatile int*>(nullptr) = 1;
    *handle = result > 0 ? reinterpret_cast<void*>(0x905) : nullptr;
    return static_cast<int>(result);
}

int32_t WINAPI WRQReadPort(HANDLE, void* target, DWORD size, DWORD* count)
{
    BYTE* buffer = static_cast<BYTE*>(target);
    long delay = StubSetting("KR905_STUB_READ_DELAY", 0);
    // The delay comes before both the fault and the log line, so "read" in the log marks a read
    // that is finishing, and a faulting read leaves no line.
    if (delay > 0)
        Sleep(static_cast<DWORD>(delay));
    if (StubSetting("KR905_STUB_READ_FAULT", 0) == 1)
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): the fault asked for
        *static_cast<volatile int*>(nullptr) = 1;
    // The count is capped at the caller's buffer size: a setting of 5000 with a 4096-byte buffer
    // delivers 4096.
    DWORD bytes = static_cast<DWORD>(StubSetting("KR905_STUB_READ_COUNT", 64));
    if (bytes > size)
        bytes = size;
    // Fill first, then lay the prefix over it: 64 bytes become "STATUS-" and 57 'x', while a count
    // of 3 leaves just "STA".
    std::memset(buffer, 'x', bytes);
    std::memcpy(buffer, "STATUS-", bytes < 7 ? bytes : 7);
    *count = bytes;
    StubLog("read");
    // The result is independent of the bytes already delivered, so a test can pair a failing
    // result with a nonzero count.
    return static_cast<int>(StubSetting("KR905_STUB_READ", 1));
}

BOOL WINAPI WRQClosePort(HANDLE* handle)
{
    StubLog("close");
    *handle = nullptr;
    return 1;
}

BOOL WINAPI WRQResetPort(HANDLE, DWORD code)
{
    // Logged as signed, so a code of 0xFFFFFFFF appears as -1.
    StubLog("reset code=%d", static_cast<int>(code));
    return static_cast<int>(StubSetting("KR905_STUB_RESET", 1));
}

BOOL WINAPI WRQVenderReqest(HANDLE, DWORD direction, const void* command, DWORD length, void*, DWORD,
                            DWORD* transferred)
{
    // A null or empty command is logged as first=00 instead of being read. The whole length is
    // then reported as transferred.
    const BYTE* input = static_cast<const BYTE*>(command);
    StubLog("vendor direction=%d length=%lu first=%02x", static_cast<int>(direction),
            static_cast<unsigned long>(length), input != nullptr && length > 0 ? input[0] : 0);
    *transferred = length;
    return 1;
}

}  // extern "C"

// As in the analyzer stub, a signature that does not match its declared type fails the build.
static_assert(EntryPointMatches<WRQOpenPortFn>(WRQOpenPort), "WRQOpenPort");
static_assert(EntryPointMatches<WRQReadPortFn>(WRQReadPort), "WRQReadPort");
static_assert(EntryPointMatches<WRQClosePortFn>(WRQClosePort), "WRQClosePort");
static_assert(EntryPointMatches<WRQResetPortFn>(WRQResetPort), "WRQResetPort");
static_assert(EntryPointMatches<WRQVenderReqestFn>(WRQVenderReqest), "WRQVenderReqest");
