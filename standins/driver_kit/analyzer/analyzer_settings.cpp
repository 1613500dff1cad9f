// The monitor's per-printer settings, kept under the current user's registry:
//   HKCU\Software\KR905\Status Monitor\Display Choices   one REG_BINARY of 12 bytes per printer
//   HKCU\Software\KR905\Status Monitor\Window Rectangles one REG_BINARY of 16 bytes per printer
// The printer name is the value's name, so names with backslashes (printer
// connections) need no escaping. Values that do not hold what the monitor can
// use are not reported; the monitor then takes its defaults.
#include "analyzer_library.h"

#include "unique_owners.h"

namespace {

const wchar_t kChoicesKey[] = L"Software\\KR905\\Status Monitor\\Display Choices";
const wchar_t kRectanglesKey[] = L"Software\\KR905\\Status Monitor\\Window Rectangles";

bool ReadValue(const wchar_t* keyPath, const wchar_t* name, void* data, DWORD size)
{
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, got = size;
    return RegQueryValueExW(key.get(), name, nullptr, &type, static_cast<BYTE*>(data), &got) ==
               ERROR_SUCCESS &&
           type == REG_BINARY && got == size;
}

bool WriteValue(const wchar_t* keyPath, const wchar_t* name, const void* data, DWORD size)
{
    UniqueKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueExW(key.get(), name, 0, REG_BINARY, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

bool UsableName(const wchar_t* printerName)
{
    return printerName && *printerName;
}

bool UsableChoices(const WakeUpMode& mode)
{
    return (mode.startupChoice == 40008 || mode.startupChoice == 40009) &&
           (mode.topmost == 0 || mode.topmost == 2013) &&
           (mode.displayMode >= 40010 && mode.displayMode <= 40012);
}

// A rectangle a window can have: not empty, not absurdly large, coordinates
// within what any desktop spans.
bool UsableRect(const RECT& rect)
{
    const LONG limit = 32000;
    return rect.left < rect.right && rect.top < rect.bottom && rect.left > -limit && rect.top > -limit &&
           rect.right < limit && rect.bottom < limit;
}

}  // namespace

BOOL WINAPI GetWakeUpModeRegistratop(const wchar_t* printerName, WakeUpMode* mode)
{
    WakeUpMode stored;
    if (!UsableName(printerName) || !mode || !ReadValue(kChoicesKey, printerName, &stored, sizeof(stored)) ||
        !UsableChoices(stored))
        return FALSE;
    *mode = stored;
    return TRUE;
}

BOOL WINAPI SetWakeUpModeRegistratop(const wchar_t* printerName, const WakeUpMode* mode)
{
    if (!UsableName(printerName) || !mode || !UsableChoices(*mode))
        return FALSE;
    return WriteValue(kChoicesKey, printerName, mode, sizeof(*mode)) ? TRUE : FALSE;
}

BOOL WINAPI GetWindowPoint(const wchar_t* printerName, RECT* rect, DWORD rectSize)
{
    RECT stored;
    if (!UsableName(printerName) || !rect || rectSize != sizeof(RECT) ||
        !ReadValue(kRectanglesKey, printerName, &stored, sizeof(stored)) || !UsableRect(stored))
        return FALSE;
    *rect = stored;
    return TRUE;
}

// `flags` is passed as 3 by the monitor and has no meaning here.
BOOL WINAPI SetWindowPoint(const wchar_t* printerName, DWORD flags, const RECT* rect, DWORD rectSize)
{
    if (!UsableName(printerName) || !rect || rectSize != sizeof(RECT) || !UsableRect(*rect))
        return FALSE;
    return WriteValue(kRectanglesKey, printerName, rect, sizeof(*rect)) ? TRUE : FALSE;
}
