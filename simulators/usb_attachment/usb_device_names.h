// The names under which one simulated USB printer shows itself: its device
// instance, its interface path, the registry keys that lead from the interface
// to the printer-class child that carries the port name, and the names of its
// proxy driver service, device, link and pipe. Portable C++: no Windows headers.
#pragma once

#include <cstdint>
#include <string>

// What the bench knows of one simulated USB printer.
struct UsbSimDevice {
    std::string portName;        // spooler port name of the printer, e.g. "USB001"
    uint16_t vendorId = 0;       // USB vendor and product id
    uint16_t productId = 0;
    std::string serial;          // last part of the device instance id
    std::string hardwareId;      // key name of the printer-class child under Enum\USBPRINT
    std::string parentIdPrefix;  // prefix of the child instance ids, e.g. "7&2f1c5a3&0"
};

// "{a5dcbf10-6530-11d2-901f-00c04fb951ed}": the USB device interface class.
extern const char* const kUsbDeviceInterfaceGuid;

// "USB\VID_04B8&PID_0E28\SIM001"
std::string UsbDeviceInstanceId(const UsbSimDevice& device);
// "\\?\usb#vid_04b8&pid_0e28#sim001#{a5dcbf10-...}" (lower case, as it is listed)
std::string UsbDevicePath(const UsbSimDevice& device);
// The device path with every '\' replaced by '#'.
std::string UsbInterfaceKeyName(const UsbSimDevice& device);
// "SYSTEM\CurrentControlSet\Control\DeviceClasses\{guid}\<interface key name>"
std::string UsbInterfaceKeyPath(const UsbSimDevice& device);
// "SYSTEM\CurrentControlSet\Enum\<device instance id>"
std::string UsbDeviceKeyPath(const UsbSimDevice& device);
// "SYSTEM\CurrentControlSet\Enum\USBPRINT\<hardware id>" and its child "<prefix>&<port>"
std::string UsbPrintHardwareKeyPath(const UsbSimDevice& device);
std::string UsbPrintChildKeyPath(const UsbSimDevice& device);

// The proxy driver service of this printer and the values it reads.
std::string UsbProxyServiceName(const UsbSimDevice& device);   // "kr905usbsim_usb001"
std::string UsbProxyDeviceName(const UsbSimDevice& device);    // "\Device\kr905usbsim_usb001"
std::string UsbProxyLinkName(const UsbSimDevice& device);      // "\??\usb#vid_..."
std::string UsbProxyPipePath(const UsbSimDevice& device);      // "\\.\pipe\kr905usbsim_usb001"
std::string UsbProxyPipeKernelName(const UsbSimDevice& device);  // "\??\pipe\kr905usbsim_usb001"
