#include "usb_proxy_answer.h"

namespace {

UsbProxyAnswer AtOnce(int32_t status)
{
    UsbProxyAnswer answer{};
    answer.reply.status = status;
    answer.reply.flags = UsbProxyCompleteAtOnce;
    return answer;
}

// `countsData`: the byte count is the data handed back (reads, the device ID),
// not the bytes the printer accepted (writes, commands).
UsbProxyAnswer FromModel(SimPrinter* printer, uint64_t nowMs, const UsbProxyRequest& request,
                         const SimAnswer& model, bool countsData)
{
    UsbProxyAnswer answer{};
    answer.reply.delayMs = model.delayMs;
    if (model.completeAtOnce)
        answer.reply.flags |= UsbProxyCompleteAtOnce;
    switch (model.outcome) {
    case SimSucceeded:
        answer.reply.status = kStatusSuccess;
        if (countsData) {
            size_t length = model.bytes.size();
            if (length > request.outputLength)
                length = request.outputLength;
            answer.data.assign(model.bytes.begin(), model.bytes.begin() + length);
            answer.reply.information = static_cast<uint32_t>(length);
        } else {
            answer.reply.information = model.transferred;
        }
        break;
    case SimFailed:
        // An unplugged printer reads as a device that is gone, any other
        // failure as a plain device error.
        answer.reply.status =
            SimIsPresent(printer, nowMs) ? kStatusUnsuccessful : kStatusDeviceNotConnected;
        break;
    case SimNeverAnswers:
        answer.reply.status = kStatusSuccess;
        answer.reply.flags = UsbProxyNeverComplete;
        break;
    }
    answer.reply.dataLength = static_cast<uint32_t>(answer.data.size());
    return answer;
}

}  // namespace

UsbProxyAnswer AnswerUsbProxyRequest(SimPrinter* printer, uint64_t nowMs,
                                     const UsbProxyRequest& request, const uint8_t* input)
{
    switch (request.majorFunction) {
    case UsbProxyCreate:
        // Opening an unplugged printer fails (the requester may not see it:
        // the driver host can ignore the status of an open).
        return AtOnce(SimIsPresent(printer, nowMs) ? kStatusSuccess : kStatusDeviceNotConnected);
    case UsbProxyClose:
        return AtOnce(kStatusSuccess);
    case UsbProxyRead:
        return FromModel(printer, nowMs, request,
                         SimRead(printer, nowMs, SimViaUsb, request.outputLength), true);
    case UsbProxyWrite:
        return FromModel(printer, nowMs, request,
                         SimWrite(printer, nowMs, SimViaUsb, input, request.inputLength), false);
    case UsbProxyDeviceControl:
        if (request.ioctlCode == kIoctlParQueryDeviceId)
            return FromModel(printer, nowMs, request,
                             SimQueryDeviceId(printer, nowMs, request.outputLength), true);
        if (request.ioctlCode == kIoctlUsbprintVendorSetCommand)
            return FromModel(printer, nowMs, request,
                             SimVendorCommand(printer, nowMs, SimViaUsb, input, request.inputLength),
                             false);
        return AtOnce(kStatusInvalidDeviceRequest);
    default:
        return AtOnce(kStatusInvalidDeviceRequest);
    }
}
