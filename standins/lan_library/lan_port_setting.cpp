/*
 * Looks up a port name as a registry value, narrows its text to ASCII and leaves the syntax to
 * LanParsePortSetting.
 */
#include "lan_port_setting.h"

#include <windows.h>

#include <string>

bool LanReadPortSetting(const wchar_t* portName, LanPortSetting* setting)
{
    if (!portName || !*portName)
        return false;
    // The 64-bit view, so that 32-bit and 64-bit programs share one setting.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, LanPortsKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return false;
    wchar_t text[128] = {};
    DWORD type = 0;
    // Offers 254 of the 256 bytes, so the last character stays zero and ends the text even if the
    // stored string has no terminator. Longer values fail the query.
    DWORD size = sizeof(text) - sizeof(wchar_t);
    LONG status = RegQueryValueExW(key, portName, nullptr, &type, reinterpret_cast<BYTE*>(text),
                                   &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return false;
    std::string narrow;
    for (const wchar_t* p = text; *p; p++) {
        if (*p > 0x7F)
            return false;
        narrow.push_back(static_cast<char>(*p));
    }
    return LanParsePortSetting(narrow, setting);
}
