// The user-mode end of one simulated USB printer: serves the pipe of its proxy
// driver on a thread of its own and answers every forwarded request from the
// printer model, holding the printer's lock around each model call.
#pragma once

#include <windows.h>

#include "../printer/sim_printer.h"
#include "usb_device_names.h"
#include "usb_proxy_answer.h"

struct UsbProxyServer;

// `lock` guards `printer` (shared with other users of the same printer, such as
// a test that loads scenarios or reads the log); null: the server owns one.
// Null when the thread could not be started.
UsbProxyServer* StartUsbProxyServer(const UsbSimDevice& device, SimPrinter* printer,
                                    CRITICAL_SECTION* lock);
// Ends the current connection and the thread; requests in flight fail as if
// the printer was unplugged.
void StopUsbProxyServer(UsbProxyServer* server);

// Lets a test reshape the model's answers (timing, data) before they go to the
// driver; called with the printer's lock held. Null removes it.
typedef void (*UsbProxyAnswerFilter)(void* context, const UsbProxyRequest& request,
                                     UsbProxyAnswer* answer);
void SetUsbProxyAnswerFilter(UsbProxyServer* server, UsbProxyAnswerFilter filter, void* context);

// Number of requests answered so far.
long UsbProxyRequestCount(const UsbProxyServer* server);
