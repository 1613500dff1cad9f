// Fixture for the simulated USB printers of the printer bench under Wine:
// installs, starts and stops the proxy driver service of each printer, and
// writes the registry entries through which device setup lists the printer and
// through which the service maps a port name to it. Needs administrator rights
// in the prefix (every Wine user has them).
#pragma once

#include <string>

#include "usb_device_names.h"

// Copies the driver image into the system's driver folder under the printer's
// own service name and creates (or reuses) its kernel-driver service with the
// values that name the device, the link and the pipe. Does not start it.
bool InstallUsbProxyDriver(const UsbSimDevice& device, const char* driverImage, std::string* error);
// Starts the service and waits until it runs: the device path then opens.
bool StartUsbProxyDriver(const UsbSimDevice& device, std::string* error);
// Stops the service and waits until it stopped: the device path no longer opens.
bool StopUsbProxyDriver(const UsbSimDevice& device, std::string* error);
// Stops and deletes the service and its driver image.
bool RemoveUsbProxyDriver(const UsbSimDevice& device, std::string* error);

// The device, its USB interface (listed as present) and its printer-class child
// carrying the port name.
bool RegisterUsbPrinter(const UsbSimDevice& device, std::string* error);
bool UnregisterUsbPrinter(const UsbSimDevice& device, std::string* error);

// The whole attachment of a printer whose proxy server runs: the driver
// installed, the device registered, the driver started; and its undoing (both
// steps are tried, the first failure is reported).
bool AttachUsbPrinter(const UsbSimDevice& device, const char* driverImage, std::string* error);
bool DetachUsbPrinter(const UsbSimDevice& device, std::string* error);

// Unplugging takes the interface off the present list and stops the driver, so
// the device path no longer opens; replugging undoes both.
bool UnplugUsbPrinter(const UsbSimDevice& device, std::string* error);
bool ReplugUsbPrinter(const UsbSimDevice& device, std::string* error);
