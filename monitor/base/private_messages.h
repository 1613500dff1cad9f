// The main window's private messages, shared by the monitor's layers and by the
// tests that drive a running monitor from outside.
#pragma once

#include <windows.h>

#include <cstddef>

// Private messages of the main window (WM_APP is 0x8000). The worker's messages
// (1, 2, 7, 11) arrive in the order they were sent.
constexpr UINT MsgJobNotification = WM_APP + 1;  // wParam: notification bytes, lParam: count
constexpr UINT MsgStatusReply = WM_APP + 2;      // wParam: StatusReply bytes, lParam: count
constexpr UINT MsgCancelButton = WM_APP + 3;     // wParam: a CancelButtonState
constexpr UINT MsgShutdown = WM_APP + 4;
constexpr UINT MsgSecondStart = WM_APP + 5;  // wParam: that start's startedByUser
constexpr UINT MsgTrayNotify = WM_APP + 6;
constexpr UINT MsgLinkState = WM_APP + 7;  // wParam: a LinkReport (link_state.h)
constexpr UINT MsgJobId = WM_APP + 8;      // wParam: spooler job id, lParam: lmolMode
constexpr UINT MsgDisplayMode = WM_APP + 9;  // wParam: a DisplayModeRequest
constexpr UINT MsgRebuildColumn = WM_APP + 10;
constexpr UINT MsgSlowRead = WM_APP + 11;  // a direct read runs longer than 2000 ms
constexpr UINT MsgLateStartFailure = WM_APP + 14;

// wParam of MsgCancelButton; any other value changes nothing.
enum CancelButtonState : WPARAM {
    CancelButtonOff = 0,
    CancelButtonOn = 1,
};

// wParam of MsgDisplayMode; any other value changes nothing.
enum DisplayModeRequest : WPARAM {
    PlaceForDisplayMode = 1,  // put the window where its display mode keeps it when minimised
    EnterTaskbarMode = 2,
    EnterTrayMode = 3,
};

// The bytes of MsgJobNotification and MsgStatusReply travel in a block that the
// window takes (TakeDelivery) and frees. A notification's block is at least 1024
// bytes, zero past the message, so its 32-bit length field at offset 12 can always
// be read.
constexpr size_t NotificationBlockSize = 1024;
constexpr size_t StatusBlockSize = 4096;
