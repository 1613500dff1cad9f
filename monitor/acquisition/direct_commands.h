// Printer commands sent straight through the port library (the port is opened and
// closed within each call). Called on the UI thread after the user confirmed.
#pragma once

#include <windows.h>

// Cancels spooler job gMonitor.currentJobId (when not 0) and resets the port with
// code 0. 1 when the reset succeeded, else 0.
int CancelJobAndReset(HWND window);

// Resets the port with the given code (10 or 13). 1 when the reset succeeded, else 0.
int ResetPrinterPort(HWND window, int code);

// Sends a vendor request (direction 0: the 8-byte block 06 00 p 00 00 00 00 00).
// 1 when the request succeeded (or faulted inside the port library) and the port
// was closed; 0 otherwise, and without opening the port when input and output are
// both missing or transferred is null.
int SendVendorRequest(int direction, const void* input, DWORD inputLength, void* output,
                      DWORD outputLength, DWORD* transferred);
