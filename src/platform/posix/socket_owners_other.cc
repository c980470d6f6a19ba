// POSIX systems other than Linux offer no way to tell here: the launcher trusts
// what answers on its port as it always has.
#include "platform/posix/socket_owners.h"

namespace vorbelune {

SocketOwner systemListenerOwner(std::uint16_t) { return SocketOwner::unknown; }

SocketOwner systemClientOwner(const TcpEndpoint&, const TcpEndpoint&) { return SocketOwner::unknown; }

}  // namespace vorbelune
