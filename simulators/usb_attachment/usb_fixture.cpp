#include "usb_fixture.h"

#include <windows.h>

#include <vector>

#include "../usb_driver/usb_proxy_protocol.h"
#include "win32_utility.h"
#include "unique_owners.h"

namespace {

// Device setup class of USB devices: a device is listed only with a class.
const char kUsbSetupClassGuid[] = "{36FC9E60-C465-11CF-8056-444553540000}";

// Opens the key, or creates it with any missing parents, in the 64-bit registry view even when the
// caller is a 32-bit program. An existing value of that name is overwritten, so registering the
// same printer again is harmless. Registry calls return their error code directly; GetLastError
// plays no part here.
bool SetStringValue(const std::string& keyPath, const char* name, const std::string& value,
                    std::string* error)
{
    UniqueKey key;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS)
        return Fail(error, "creating " + keyPath, status);
    // The size of a REG_SZ value counts the terminating zero: "USB001" is stored as 7 bytes.
    status = RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    if (status != ERROR_SUCCESS)
        return Fail(error, std::string("setting ") + name, status);
    return true;
}

bool SetDwordValue(const std::string& keyPath, const char* name, DWORD value, std::string* error)
{
    UniqueKey key;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS)
        return Fail(error, "creating " + keyPath, status);
    status = RegSetValueExA(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof(value));
    if (status != ERROR_SUCCESS)
        return Fail(error, std::string("setting ") + name, status);
    return true;
}

// For keys whose mere existence carries the information: the printer-class child has its port name
// in the key name and needs no value.
bool CreateEmptyKey(const std::string& keyPath, std::string* error)
{
    UniqueKey key;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS)
        return Fail(error, "creating " + keyPath, status);
    return true;
}

// Deletes a key with everything below it; a key that is not there is fine.
bool DeleteTree(const std::string& keyPath, std::string* error)
{
    LONG status = RegDeleteTreeA(HKEY_LOCAL_MACHINE, keyPath.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return Fail(error, "deleting " + keyPath, status);
    return true;
}

// Registering, unplugging and replugging all write Linked under this key, so they have to take its
// path from here.
std::string InterfaceControlKey(const UsbSimDevice& device)
{
    return UsbInterfaceKeyPath(device) + "\\#\\Control";
}

// The file carries the service name, so several printers can run from copies of one driver image
// without replacing each other's file.
std::string DriverFileName(const UsbSimDevice& device)
{
    return UsbProxyServiceName(device) + ".sys";
}

// The driver folder as the 64-bit driver host sees it, written by a process
// that may be 32-bit: file system redirection is switched off around the copy.
std::string DriverFolder()
{
    char windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows) + "\\system32\\drivers\\";
}

// Runs a program of the native system folder (64-bit on a 64-bit system, even
// when called from a 32-bit program) and waits for it; true when it exits with 0.
bool RunSystemTool(const std::string& commandLine, std::string* error)
{
    char windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryA(windows, MAX_PATH);
    BOOL isWow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &isWow64);
    // A 32-bit program that asks for system32 is redirected to the 32-bit folder; sysnative is the
    // alias that leads it to the native one. The alias exists only for 32-bit programs, hence the
    // check.
    std::string command = std::string(windows) + (isWow64 ? "\\sysnative\\" : "\\system32\\") + commandLine;

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    UniqueHandle nul = InheritableNul();
    // The tool's input and output go to the null device. Without that handle the tool still runs,
    // but then with no handles inherited.
    if (nul) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.get();
    }
    PROCESS_INFORMATION process = {};
    // CreateProcessA takes the command line as a writable buffer, so the string is copied and
    // terminated by hand.
    std::vector<char> text(command.begin(), command.end());
    text.push_back(0);
    BOOL started = CreateProcessA(nullptr, text.data(), nullptr, nullptr, nul.IsValid(), CREATE_NO_WINDOW, nullptr,
                                  nullptr, &startup, &process);
    // Read before the handle is closed, because closing it may change the last error.
    DWORD startError = GetLastError();
    nul.reset();
    if (!started)
        return Fail(error, "starting " + command, startError);
    UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
    // Starts as a failure, so a tool that has not finished after 30 seconds is reported like one
    // that exited with 1. It is not terminated in that case.
    DWORD exitCode = 1;
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &exitCode);
    if (exitCode != 0)
        return Fail(error, command, exitCode);
    return true;
}

// Polls up to 200 times with 50 ms between looks, so a service that hangs in a pending state is
// given up after about 10 seconds with ERROR_TIMEOUT.
bool WaitForServiceState(SC_HANDLE service, DWORD wanted, std::string* error)
{
    for (int i = 0; i < 200; i++) {
        SERVICE_STATUS status = {};
        if (!QueryServiceStatus(service, &status))
            return Fail(error, "QueryServiceStatus", GetLastError());
        if (status.dwCurrentState == wanted)
            return true;
        // A driver that fails while loading drops back to stopped, and waiting longer would not
        // help. The first look is exempt, so a state not yet updated after the start call does not
        // count as a failure.
        if (wanted == SERVICE_RUNNING && status.dwCurrentState == SERVICE_STOPPED && i > 0)
            return Fail(error, "starting the driver service (it stopped)", status.dwWin32ExitCode);
        Sleep(50);
    }
    return Fail(error, "waiting for the driver service", ERROR_TIMEOUT);
}

// Returns a handle the caller must close, or null with the error already reported. The service
// handle stays valid after the manager handle is closed on return.
SC_HANDLE OpenProxyService(const UsbSimDevice& device, std::string* error)
{
    UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        Fail(error, "OpenSCManagerA", GetLastError());
        return nullptr;
    }
    SC_HANDLE service = OpenServiceA(manager.get(), UsbProxyServiceName(device).c_str(), SERVICE_ALL_ACCESS);
    if (!service)
        Fail(error, "OpenServiceA " + UsbProxyServiceName(device), GetLastError());
    return service;
}

bool StopService(SC_HANDLE service, std::string* error)
{
    SERVICE_STATUS status = {};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        DWORD code = GetLastError();
        // A service that is not running is already where it should be, so callers need not know
        // its state beforehand.
        if (code == ERROR_SERVICE_NOT_ACTIVE)
            return true;
        // This code is also what a service gives while it is already stopping, so it leads to the
        // wait below instead of a failure.
        if (code != ERROR_SERVICE_CANNOT_ACCEPT_CTRL)
            return Fail(error, "stopping the driver service", code);
    }
    return WaitForServiceState(service, SERVICE_STOPPED, error);
}

}  // namespace

bool InstallUsbProxyDriver(const UsbSimDevice& device, const char* driverImage, std::string* error)
{
    std::string name = UsbProxyServiceName(device);
    // The path is written with system32 because the service keeps it for the 64-bit driver host;
    // the copy below reaches the same folder by switching redirection off.
    std::string imagePath = DriverFolder() + DriverFileName(device);

    UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return Fail(error, "OpenSCManagerA", GetLastError());
    UniqueService service(OpenServiceA(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
    if (service) {
        // Left over from an earlier run: reuse it, stopped.
        if (!StopService(service.get(), error))
            return false;
    } else {
        // Wine starts a driver in a 32-bit driver host when the service was
        // created by a 32-bit program; the 64-bit service tool creates it instead.
        std::string command = "sc.exe create " + name + " type= kernel start= demand binpath= " + imagePath;
        // With start= demand the new service stays stopped, so both branches reach the copy with
        // the driver not running and its image free to be replaced.
        if (!RunSystemTool(command, error))
            return false;
    }

    void* redirection = nullptr;
    BOOL redirectionOff = Wow64DisableWow64FsRedirection(&redirection);
    BOOL copied = CopyFileA(driverImage, imagePath.c_str(), FALSE);
    // Saved first, since turning redirection back on may overwrite the last error.
    DWORD copyError = GetLastError();
    // Redirection is restored only if it was really switched off; on a system without it the first
    // call fails and there is nothing to undo.
    if (redirectionOff)
        Wow64RevertWow64FsRedirection(redirection);
    if (!copied)
        return Fail(error, std::string("copying ") + driverImage + " to " + imagePath, copyError);

    // The driver's settings go directly under its service key. They are written on every install,
    // so a reused service takes on the names of the current device before it is started.
    std::string serviceKey = "SYSTEM\\CurrentControlSet\\Services\\" + name;
    return SetStringValue(serviceKey, "DeviceName", UsbProxyDeviceName(device), error) &&
           SetStringValue(serviceKey, "LinkName", UsbProxyLinkName(device), error) &&
           SetStringValue(serviceKey, "PipeName", UsbProxyPipeKernelName(device), error);
}

bool StartUsbProxyDriver(const UsbSimDevice& device, std::string* error)
{
    UniqueService service(OpenProxyService(device, error));
    if (!service)
        return false;
    // A driver that already runs is accepted, which lets a replug be repeated after its registry
    // step failed.
    if (!StartServiceA(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return Fail(error, "StartServiceA " + UsbProxyServiceName(device), GetLastError());
    return WaitForServiceState(service.get(), SERVICE_RUNNING, error);
}

bool StopUsbProxyDriver(const UsbSimDevice& device, std::string* error)
{
    UniqueService service(OpenProxyService(device, error));
    return service && StopService(service.get(), error);
}

// Fails when the service does not exist. The driver has to be stopped first: the service manager
// only marks a running service for deletion, and its image would still be in use.
bool RemoveUsbProxyDriver(const UsbSimDevice& device, std::string* error)
{
    UniqueService service(OpenProxyService(device, error));
    if (!service)
        return false;
    if (!StopService(service.get(), error))
        return false;
    if (!DeleteService(service.get()))
        return Fail(error, "DeleteService", GetLastError());

    void* redirection = nullptr;
    BOOL redirectionOff = Wow64DisableWow64FsRedirection(&redirection);
    // The result is ignored: a file left behind is overwritten by the next install.
    DeleteFileA((DriverFolder() + DriverFileName(device)).c_str());
    if (redirectionOff)
        Wow64RevertWow64FsRedirection(redirection);
    return true;
}

// Linked is set to 1 only after the keys that describe the device and its interface are written,
// so the interface is not marked present while its symbolic link is still missing.
bool RegisterUsbPrinter(const UsbSimDevice& device, std::string* error)
{
    std::string interfaceKey = UsbInterfaceKeyPath(device);
    std::string deviceKey = UsbDeviceKeyPath(device);
    return SetStringValue(deviceKey, "ClassGUID", kUsbSetupClassGuid, error) &&
           SetStringValue(deviceKey, "ParentIdPrefix", device.parentIdPrefix, error) &&
           SetStringValue(interfaceKey, "DeviceInstance", UsbDeviceInstanceId(device), error) &&
           SetStringValue(interfaceKey + "\\#", "SymbolicLink", UsbDevicePath(device), error) &&
           SetDwordValue(InterfaceControlKey(device), "Linked", 1, error) &&
           CreateEmptyKey(UsbPrintChildKeyPath(device), error);
}

// Keys that are already gone count as deleted, so this can follow a registration that stopped
// halfway, or be run twice.
bool UnregisterUsbPrinter(const UsbSimDevice& device, std::string* error)
{
    if (!DeleteTree(UsbInterfaceKeyPath(device), error) || !DeleteTree(UsbDeviceKeyPath(device), error) ||
        !DeleteTree(UsbPrintChildKeyPath(device), error))
        return false;
    // The hardware id key goes with its last child; the call fails while others remain.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, UsbPrintHardwareKeyPath(device).c_str());
    return true;
}

// If the stop fails, Linked stays 1 and the printer remains listed. If only the registry step
// fails, calling again works, because stopping a stopped driver succeeds.
bool UnplugUsbPrinter(const UsbSimDevice& device, std::string* error)
{
    // The device stops opening before it leaves the list, and opens again before
    // it comes back on the list: whoever finds it listed can open it.
    return StopUsbProxyDriver(device, error) &&
           SetDwordValue(InterfaceControlKey(device), "Linked", 0, error);
}

// Linked stays 0 when the driver does not start, so a printer that cannot be opened is not put
// back on the list.
bool ReplugUsbPrinter(const UsbSimDevice& device, std::string* error)
{
    return StartUsbProxyDriver(device, error) &&
           SetDwordValue(InterfaceControlKey(device), "Linked", 1, error);
}

// The start comes last because the driver's values and the device's keys must be in place before
// the driver runs.
bool AttachUsbPrinter(const UsbSimDevice& device, const char* driverImage, std::string* error)
{
    return InstallUsbProxyDriver(device, driverImage, error) && RegisterUsbPrinter(device, error) &&
           StartUsbProxyDriver(device, error);
}

bool DetachUsbPrinter(const UsbSimDevice& device, std::string* error)
{
    bool removed = RemoveUsbProxyDriver(device, error);
    std::string step;
    // After a failed removal the second error goes into a scratch string, so the caller's text
    // still names the first failure. The keys are deleted either way.
    bool unregistered = UnregisterUsbPrinter(device, removed ? error : &step);
    return removed && unregistered;
}
