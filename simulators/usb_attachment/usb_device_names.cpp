/*
 * Builds every name of a simulated printer from its UsbSimDevice alone, with no system calls and
 * no stored state. The instance id and interface path come from vendor id, product id and serial.
 * The service name comes from the port name only and is carried into the driver's device name and
 * pipe, so printers used together need different port names.
 */
#include "usb_device_names.h"

#include <cctype>
#include <cstdio>

const char* const kUsbDeviceInterfaceGuid = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string VidPid(const UsbSimDevice& device)
{
    // Two 16-bit ids print as four hex digits each: 17 characters and the terminator, which fit in
    // 32.
    char text[32];
    std::snprintf(text, sizeof(text), "VID_%04X&PID_%04X", device.vendorId, device.productId);
    return text;
}

}  // namespace

std::string UsbDeviceInstanceId(const UsbSimDevice& device)
{
    return "USB\\" + VidPid(device) + "\\" + device.serial;
}

std::string UsbDevicePath(const UsbSimDevice& device)
{
    return "\\\\?\\" + Lower("usb#" + VidPid(device) + "#" + device.serial + "#") +
           kUsbDeviceInterfaceGuid;
}

std::string UsbInterfaceKeyName(const UsbSimDevice& device)
{
    std::string name = UsbDevicePath(device);
    for (char& c : name)
        if (c == '\\')
            c = '#';
    return name;
}

std::string UsbInterfaceKeyPath(const UsbSimDevice& device)
{
    return std::string("SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\") +
           kUsbDeviceInterfaceGuid + "\\" + UsbInterfaceKeyName(device);
}

std::string UsbDeviceKeyPath(const UsbSimDevice& device)
{
    return "SYSTEM\\CurrentControlSet\\Enum\\" + UsbDeviceInstanceId(device);
}

std::string UsbPrintHardwareKeyPath(const UsbSimDevice& device)
{
    return "SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\" + device.hardwareId;
}

std::string UsbPrintChildKeyPath(const UsbSimDevice& device)
{
    return UsbPrintHardwareKeyPath(device) + "\\" + device.parentIdPrefix + "&" + device.portName;
}

std::string UsbProxyServiceName(const UsbSimDevice& device)
{
    return Lower("kr905usbsim_" + device.portName);
}

std::string UsbProxyDeviceName(const UsbSimDevice& device)
{
    return "\\Device\\" + UsbProxyServiceName(device);
}

std::string UsbProxyLinkName(const UsbSimDevice& device)
{
    return "\\??\\" + UsbDevicePath(device).substr(4);
}

std::string UsbProxyPipePath(const UsbSimDevice& device)
{
    return "\\\\.\\pipe\\" + UsbProxyServiceName(device);
}

std::string UsbProxyPipeKernelName(const UsbSimDevice& device)
{
    return "\\??\\pipe\\" + UsbProxyServiceName(device);
}
