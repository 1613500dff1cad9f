// Reads which simulated printer a port name stands for.
#pragma once

#include "lan_wire.h"

// False when the port has no setting or its text is not valid: such a port is
// unknown and opens in no mode.
bool LanReadPortSetting(const wchar_t* portName, LanPortSetting* setting);
