// Stub analyzer (KR905AN.dll) for the monitor's tests: logs every analysis, reports
// its own folder as the driver directory, stores nothing. KR905_STUB_FAULT=1 makes
// GetCommandData fault on status bytes.
#include <cstring>

#include "../../../common/driver_kit_entry_points.h"
#include "stub_log.h"

namespace {
// Set when the library is loaded and read by GetDriverFilePath, which needs this library's own
// module: a null module would give the path of the running program instead.
HMODULE gSelf;
// Static, so it starts zeroed and outlives each call. Summaries only point at it, and all of them
// share this one entry.
StatusEntry gEntry;
}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
        gSelf = instance;
    return TRUE;
}

extern "C" {

BOOL WINAPI GetCommandData(HMODULE, DWORD kindValue, const void* bytes, DWORD length, StatusSummary* summary)
{
    // Kind 2 is logged by its first byte alone. Any other kind is logged with its length and a
    // readable prefix.
    int kind = static_cast<int>(kindValue);
    const BYTE* data = static_cast<const BYTE*>(bytes);
    if (kind == 2) {
        StubLog("analyze kind=2 link=%u", data[0]);
    } else {
        // The first bytes, as text where printable, tell the test which piece this was.
        char head[17] = {};
        // At most 16 of the 17 characters are filled, so the zero from the initialiser always ends
        // the string. Bytes 53 54 1B are logged as "ST.".
        for (DWORD i = 0; i < length && i < 16; ++i)
            head[i] = data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.';
        StubLog("analyze kind=%d length=%lu head=%s", kind, static_cast<unsigned long>(length), head);
        // The fault comes after the log line, so the log still shows the analysis that faulted.
        // Only kind 0 faults; the volatile write keeps the compiler from dropping it.
        if (kind == 0 && StubSetting("KR905_STUB_FAULT", 0) == 1)
            // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): the fault asked for
            *static_cast<volatile int*>(nullptr) = 1;
    }
    // Every analysis that returns reports success with one all-zero entry, whatever the bytes
    // were.
    std::memset(summary, 0, sizeof *summary);
    summary->entryCount = 1;
    summary->entries = &gEntry;
    return 1;
}

BOOL WINAPI GetDriverFilePath(const wchar_t*, wchar_t* buffer, DWORD capacity, DWORD* size)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(gSelf, path, MAX_PATH);
    // Cuts the file name but keeps the backslash for now: "C:\kit\KR905AN.dll" goes from length 18
    // to 7, and the step below makes it 6, leaving "C:\kit".
    while (length > 0 && path[length - 1] != L'\\')
        --length;
    if (length > 0)
        --length;  // no trailing '\'
    path[length] = L'\0';
    // The size is in bytes and includes the final zero, 14 for "C:\kit". It is stored before the
    // buffer check, so a call with a null or short buffer fails but still learns the size needed.
    DWORD bytes = (length + 1) * sizeof(wchar_t);
    *size = bytes;
    if (buffer == nullptr || capacity < bytes)
        return 0;
    std::memcpy(buffer, path, bytes);
    return 1;
}

BOOL WINAPI SetWindowHandle(HWND)
{
    return 1;
}
BOOL WINAPI GetWindowPoint(const wchar_t*, RECT*, DWORD)
{
    // Failure here means no stored position; the caller's rectangle is left untouched.
    return 0;
}
BOOL WINAPI SetWindowPoint(const wchar_t*, DWORD, const RECT*, DWORD)
{
    return 1;
}
BOOL WINAPI CheckAccess(const wchar_t*)
{
    return 1;
}
BOOL WINAPI GetWakeUpModeRegistratop(const wchar_t*, WakeUpMode*)
{
    return 0;
}
BOOL WINAPI SetWakeUpModeRegistratop(const wchar_t*, const WakeUpMode*)
{
    return 1;
}

}  // extern "C"

// These checks stop the build when a stub's signature departs from the entry point type the kit
// header declares.
static_assert(EntryPointMatches<GetCommandDataFn>(GetCommandData), "GetCommandData");
static_assert(EntryPointMatches<GetDriverFilePathFn>(GetDriverFilePath), "GetDriverFilePath");
static_assert(EntryPointMatches<SetWindowHandleFn>(SetWindowHandle), "SetWindowHandle");
static_assert(EntryPointMatches<GetWindowPointFn>(GetWindowPoint), "GetWindowPoint");
static_assert(EntryPointMatches<SetWindowPointFn>(SetWindowPoint), "SetWindowPoint");
static_assert(EntryPointMatches<CheckAccessFn>(CheckAccess), "CheckAccess");
static_assert(EntryPointMatches<GetWakeUpModeRegistratopFn>(GetWakeUpModeRegistratop), "GetWakeUpModeRegistratop");
static_assert(EntryPointMatches<SetWakeUpModeRegistratopFn>(SetWakeUpModeRegistratop), "SetWakeUpModeRegistratop");
