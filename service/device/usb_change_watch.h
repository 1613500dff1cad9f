// Whether the registry that maps USB device interfaces to printer ports may
// have changed, or a printer's driver: a cheap check for remembered USB port
// resolutions.
#pragma once

// True when a USB device interface came or went, a device's registry chain
// (instance, parent prefix, printer-class children) changed, or a printer's
// record in the spooler (its driver among them) changed since the last call;
// also true on the first call and whenever the watch cannot be kept, so that
// nothing remembered is trusted without it. Not thread-safe: the caller
// serialises calls.
bool UsbDeviceChangeSeen();
