// Stub message catalogue (KR905DI.dll) for the monitor's tests: text 4805 is "on ",
// text 4847 says the monitor cannot start, 9001 has 70 characters and 9002 ten;
// every other number reads "text <n>".
#include <cstring>
#include <cwchar>

#include "../../../common/driver_kit_entry_points.h"
#include "stub_log.h"

extern "C" {

HANDLE WINAPI DifmMapper(int catalogue, const wchar_t* product)
{
    return catalogue == 127 && std::wcscmp(product, L"KR905") == 0 ? reinterpret_cast<HANDLE>(0x127)
                                                                     : nullptr;
}

BOOL WINAPI DifmGetRealDataStr(HANDLE, DWORD id, void* buffer, DWORD* size)
{
    wchar_t text[80];
    if (id == 4805)
        std::wcscpy(text, L"on ");
    else if (id == 9001)  // 70 characters
        std::wcscpy(text, L"0123456789012345678901234567890123456789012345678901234567890123456789");
    else if (id == 9002)  // 10 characters
        std::wcscpy(text, L"ten chars!");
    else if (id == 4847)
        std::wcscpy(text, L"The status monitor cannot start.");
    else
        swprintf(text, 80, L"text %lu", static_cast<unsigned long>(id));
    DWORD bytes = static_cast<DWORD>(std::wcslen(text) * sizeof(wchar_t));
    if (buffer != nullptr) {
        DWORD copy = bytes < *size ? bytes : *size;
        std::memcpy(buffer, text, copy);
    }
    *size = bytes;
    return 1;
}

BOOL WINAPI DifmUnMapper(int, HANDLE)
{
    return 1;
}

}  // extern "C"

static_assert(EntryPointMatches<DifmMapperFn>(DifmMapper), "DifmMapper");
static_assert(EntryPointMatches<DifmGetRealDataStrFn>(DifmGetRealDataStr), "DifmGetRealDataStr");
static_assert(EntryPointMatches<DifmUnMapperFn>(DifmUnMapper), "DifmUnMapper");
