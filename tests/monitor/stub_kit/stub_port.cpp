// Stub port library (KR905PC.dll) for the monitor's tests. Settings:
// KR905_STUB_OPEN (WRQOpenPort's result, default 1), KR905_STUB_READ (WRQReadPort's
// result, default 1), KR905_STUB_READ_COUNT (bytes of "STATUS-" then 'x', default
// 64), KR905_STUB_READ_DELAY (ms, default 0), KR905_STUB_RESET (default 1);
// KR905_STUB_OPEN_FAULT=1 and KR905_STUB_READ_FAULT=1 make those calls fault.
#include <cstring>

#include "stub_log.h"

extern "C" {

int WINAPI WRQOpenPort(const char* printer, const char* port, int, int, void** handle)
{
    long result = StubSetting("KR905_STUB_OPEN", 1);
    StubLog("open printer=%s port=%s", printer, port);
    if (StubSetting("KR905_STUB_OPEN_FAULT", 0) == 1)
        *static_cast<volatile int*>(nullptr) = 1;
    *handle = result > 0 ? reinterpret_cast<void*>(0x905) : nullptr;
    return static_cast<int>(result);
}

int WINAPI WRQReadPort(void*, BYTE* buffer, DWORD size, DWORD* count)
{
    long delay = StubSetting("KR905_STUB_READ_DELAY", 0);
    if (delay > 0)
        Sleep(static_cast<DWORD>(delay));
    if (StubSetting("KR905_STUB_READ_FAULT", 0) == 1)
        *static_cast<volatile int*>(nullptr) = 1;
    DWORD bytes = static_cast<DWORD>(StubSetting("KR905_STUB_READ_COUNT", 64));
    if (bytes > size)
        bytes = size;
    std::memset(buffer, 'x', bytes);
    std::memcpy(buffer, "STATUS-", bytes < 7 ? bytes : 7);
    *count = bytes;
    StubLog("read");
    return static_cast<int>(StubSetting("KR905_STUB_READ", 1));
}

int WINAPI WRQClosePort(void** handle)
{
    StubLog("close");
    *handle = nullptr;
    return 1;
}

int WINAPI WRQResetPort(void*, int code)
{
    StubLog("reset code=%d", code);
    return static_cast<int>(StubSetting("KR905_STUB_RESET", 1));
}

int WINAPI WRQVenderReqest(void*, int direction, const BYTE* input, DWORD length, void*, DWORD,
                           DWORD* transferred)
{
    StubLog("vendor direction=%d length=%lu first=%02x", direction, static_cast<unsigned long>(length),
            input != nullptr && length > 0 ? input[0] : 0);
    *transferred = length;
    return 1;
}

}  // extern "C"
