// Turns one request forwarded by the USB proxy driver into a call of the
// printer model and the model's answer into the driver's reply. Portable C++.
// The caller holds the printer's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "../printer/sim_printer.h"
#include "../usb_driver/usb_proxy_protocol.h"

// Control codes of the USB printer class driver that the printer answers.
constexpr uint32_t kIoctlParQueryDeviceId = 0x0016000C;
constexpr uint32_t kIoctlUsbprintVendorSetCommand = 0x00220038;
constexpr uint32_t kIoctlUsbprintVendorGetCommand = 0x0022003C;

// Completion statuses the driver hands back to the requester.
constexpr int32_t kStatusSuccess = 0;
constexpr int32_t kStatusUnsuccessful = static_cast<int32_t>(0xC0000001);          // error 31
constexpr int32_t kStatusInvalidDeviceRequest = static_cast<int32_t>(0xC0000010);  // error 1
constexpr int32_t kStatusDeviceNotConnected = static_cast<int32_t>(0xC000009D);    // error 1167

struct UsbProxyAnswer {
    UsbProxyReply reply;
    std::vector<uint8_t> data;  // never more than the request's outputLength
};

UsbProxyAnswer AnswerUsbProxyRequest(SimPrinter* printer, uint64_t nowMs,
                                     const UsbProxyRequest& request, const uint8_t* input);
