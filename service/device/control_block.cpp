/*
 * Maps a control code to its command bytes, and tells which codes the LAN side sends as such a
 * block instead of through a cancel call.
 */
#include "control_block.h"

#include <cstring>

void BuildControlBlock(ControlCode code, uint8_t block[VendorCommandBlockSize])
{
    // Clearing first lets each case set only its nonzero bytes; a cancel keeps all eight at 0.
    std::memset(block, 0, VendorCommandBlockSize);
    switch (code) {
    case ControlCancelJob:
        break;
    case ControlResume:
        block[0] = 0x06;
        block[1] = 0x02;
        break;
    case ControlPause:
        block[0] = 0x06;
        block[1] = 0x01;
        break;
    case ControlFeed:
        block[0] = 0x06;
        break;
    case ControlMaintenance:
        block[0] = 0x20;
        break;
    default:
        block[0] = 0x04;
        break;
    }
}

bool IsLanControlBlockCode(ControlCode code)
{
    return code == ControlResume || code == ControlPause || code == ControlFeed ||
           code == ControlMaintenance;
}
