/* Messages between the proxy driver and the user-mode printer simulator.
 * One byte-mode named pipe per simulated device; the driver is the client and
 * makes one round trip per request: a request header followed by
 * `inputLength` bytes, then a reply header followed by `dataLength` bytes.
 * Shared by the kernel driver (C) and the user-mode side (C++). */
#ifndef KR905_USB_PROXY_PROTOCOL_H
#define KR905_USB_PROXY_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

typedef struct UsbProxyRequest {
    uint32_t majorFunction; /* IRP_MJ_CREATE, _CLOSE, _READ, _WRITE, _DEVICE_CONTROL */
    uint32_t ioctlCode;     /* device control code, else 0 */
    uint32_t inputLength;   /* bytes that follow this header */
    uint32_t outputLength;  /* room the requester gave for data coming back */
} UsbProxyRequest;

enum {
    UsbProxyCompleteAtOnce = 1, /* complete in the call instead of leaving it pending */
    UsbProxyNeverComplete = 2,  /* stay pending until the requester cancels or closes */
};

typedef struct UsbProxyReply {
    int32_t status;        /* NTSTATUS the request completes with */
    uint32_t information;  /* byte count reported to the requester */
    uint32_t dataLength;   /* bytes that follow; never more than outputLength */
    uint32_t delayMs;      /* time until completion */
    uint32_t flags;        /* UsbProxyCompleteAtOnce, UsbProxyNeverComplete */
} UsbProxyReply;

/* The driver is always 64-bit and its simulator has the tree's bitness: both
   records are sent as they lie in memory and must be laid out alike in both. */
#ifdef __cplusplus
#define USB_PROXY_LAYOUT(condition, text) static_assert(condition, text)
#else
#define USB_PROXY_LAYOUT(condition, text) _Static_assert(condition, text)
#endif
USB_PROXY_LAYOUT(sizeof(UsbProxyRequest) == 16 && offsetof(UsbProxyRequest, ioctlCode) == 4 &&
                     offsetof(UsbProxyRequest, inputLength) == 8 && offsetof(UsbProxyRequest, outputLength) == 12,
                 "UsbProxyRequest is four 32-bit fields");
USB_PROXY_LAYOUT(sizeof(UsbProxyReply) == 20 && offsetof(UsbProxyReply, information) == 4 &&
                     offsetof(UsbProxyReply, dataLength) == 8 && offsetof(UsbProxyReply, delayMs) == 12 &&
                     offsetof(UsbProxyReply, flags) == 16,
                 "UsbProxyReply is five 32-bit fields");

/* Major function numbers as the driver sees them. */
enum {
    UsbProxyCreate = 0x00,
    UsbProxyClose = 0x02,
    UsbProxyRead = 0x03,
    UsbProxyWrite = 0x04,
    UsbProxyDeviceControl = 0x0e,
};

/* Values of the driver's service key that name its device. */
#define USB_PROXY_VALUE_DEVICE_NAME L"DeviceName" /* \Device\... */
#define USB_PROXY_VALUE_LINK_NAME L"LinkName"     /* \??\usb#vid_... */
#define USB_PROXY_VALUE_PIPE_NAME L"PipeName"     /* \??\pipe\... */

#endif
