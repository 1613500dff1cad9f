// Stub message catalogue (KR905DI.dll) for the monitor's tests: text 4805 is "on ",
// text 4847 says the monitor cannot start, every other number reads "text <n>".
#include <cstring>
#include <cwchar>

#include "stub_log.h"

extern "C" {

HANDLE WINAPI DifmMapper(int catalogue, const wchar_t* product)
{
    return catalogue == 127 && std::wcscmp(product, L"KR905") == 0 ? reinterpret_cast<HANDLE>(0x127)
                                                                     : nullptr;
}

int WINAPI DifmGetRealDataStr(HANDLE, DWORD id, void* buffer, DWORD* size)
{
    wchar_t text[64];
    if (id == 4805)
        std::wcscpy(text, L"on ");
    else if (id == 4847)
        std::wcscpy(text, L"The status monitor cannot start.");
    else
        swprintf(text, 64, L"text %lu", static_cast<unsigned long>(id));
    DWORD bytes = static_cast<DWORD>(std::wcslen(text) * sizeof(wchar_t));
    if (buffer != nullptr) {
        DWORD copy = bytes < *size ? bytes : *size;
        std::memcpy(buffer, text, copy);
    }
    *size = bytes;
    return 1;
}

int WINAPI DifmUnMapper(int, HANDLE) { return 1; }

}  // extern "C"
