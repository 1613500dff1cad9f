/*
 * Repeats send from the first unsent byte until the vector is finished; an empty vector succeeds
 * without a call.
 */
#include "lan_socket.h"

bool LanSendAll(SOCKET socket, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        int sent = send(socket, reinterpret_cast<const char*>(bytes.data() + done),
                        static_cast<int>(bytes.size() - done), 0);
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}
