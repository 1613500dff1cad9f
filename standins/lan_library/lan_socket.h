// Socket helpers both ends of the loopback wire share: the LAN library and the
// simulated network printers.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <vector>

// Sends every byte, however the stack splits it; false when the connection failed.
bool LanSendAll(SOCKET socket, const std::vector<uint8_t>& bytes);
