// Who holds a TCP socket, as the system tells it: see Platform::listenerOwner
// and Platform::clientOwner. One implementation for Linux, which tells, and
// one for the other POSIX systems, which don't (here).
#pragma once

#include <cstdint>

#include "platform/socket_owner.h"

namespace vorbelune {

SocketOwner systemListenerOwner(std::uint16_t port);
SocketOwner systemClientOwner(const TcpEndpoint& peer, const TcpEndpoint& local);

}  // namespace vorbelune
