// Linux's table of TCP sockets, as /proc/net/tcp and /proc/net/tcp6 print it.
#pragma once

#include <string_view>
#include <vector>

#include "platform/socket_owner.h"

namespace vorbelune {

// The rows of either file, `owner` being the socket's user id. Lines that don't
// read as a row (the heading among them) are left out. Addresses are printed
// as 32-bit words in the machine's own byte order, so the text is read for the
// machine that printed it.
std::vector<TcpRow> parseProcNetTcp(std::string_view text);

}  // namespace vorbelune
