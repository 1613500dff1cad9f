// The 8-byte command block each ControlCode stands for.
#pragma once

#include "port_records.h"

// Fills `block` with the command block for `code`: 00 for 0, 06 02 / 06 01 / 06 00
// for 10 / 11 / 12, 20 for 13, and 04 for every other code; the rest is zero.
void BuildControlBlock(ControlCode code, uint8_t block[VendorCommandBlockSize]);

// True for the codes that a LAN port sends as a vendor block (10 to 13); every
// other code becomes a cancel carrying the code.
bool IsLanControlBlockCode(ControlCode code);
