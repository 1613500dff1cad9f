#include "lan_fixture.h"

#include <windows.h>

#include <string>

#include "lan_wire.h"
#include "unique_owners.h"

namespace {

const wchar_t PrintMonitorsKeyPath[] = L"Software\\KR905 Bench\\PrintMonitors\\";

bool SetValue(const std::wstring& keyPath, const wchar_t* name, DWORD type, const void* data,
              DWORD size)
{
    UniqueKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

}  // namespace

namespace {

std::string SystemPath(const char* fileName)
{
    char directory[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    return std::string(directory) + "\\" + fileName;
}

}  // namespace

bool LanSimMapPort(const wchar_t* portName, uint16_t tcpPort, bool refuseAsync)
{
    LanPortSetting setting;
    setting.tcpPort = tcpPort;
    setting.refuseAsync = refuseAsync;
    std::string text = LanFormatPortSetting(setting);
    std::wstring wide(text.begin(), text.end());
    return SetValue(LanPortsKeyPath, portName, REG_SZ, wide.c_str(),
                    static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

bool LanSimUnmapPort(const wchar_t* portName)
{
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, LanPortsKeyPath, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                      key.put()) != ERROR_SUCCESS)
        return false;
    return RegDeleteValueW(key.get(), portName) == ERROR_SUCCESS;
}

bool PrintMonitorSetPort(const wchar_t* monitorName, const wchar_t* portName, bool opens)
{
    DWORD value = opens ? 1 : 0;
    return SetValue(std::wstring(PrintMonitorsKeyPath) + monitorName, portName, REG_DWORD, &value,
                    sizeof(value));
}

bool PrintMonitorRemoveSettings(const wchar_t* monitorName)
{
    std::wstring path = std::wstring(PrintMonitorsKeyPath) + monitorName;
    return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0) == ERROR_SUCCESS;
}

bool InstallIntoSystemDirectory(const char* sourcePath, const char* fileName)
{
    std::string target = SystemPath(fileName);
    return !target.empty() && CopyFileA(WindowsPathOf(sourcePath).c_str(), target.c_str(), FALSE);
}

bool RemoveFromSystemDirectory(const char* fileName)
{
    std::string target = SystemPath(fileName);
    return !target.empty() && DeleteFileA(target.c_str());
}
