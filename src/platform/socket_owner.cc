/*
 * Decides from socket table rows or process facts whether a socket is held by this user, making no
 * system calls itself. The row functions select by address and port and leave the recorded owner
 * to the caller's judge; without a matching row they answer someoneElse. trustedAsOurs then
 * reduces a verdict to yes or no.
 */
#include "platform/socket_owner.h"

#include <algorithm>

namespace vorbelune {
namespace {

TcpEndpoint mapped(std::array<std::uint8_t, 4> ipv4, std::uint16_t port) {
  TcpEndpoint endpoint;
  endpoint.address[10] = 0xff;
  endpoint.address[11] = 0xff;
  std::copy(ipv4.begin(), ipv4.end(), endpoint.address.begin() + 12);
  endpoint.port = port;
  return endpoint;
}

// 127.0.0.1 and 0.0.0.0 as IPv4-mapped addresses, and the IPv6 any address: a
// dual-stack listener there takes IPv4 connections too.
bool reachesLoopbackIpv4(const std::array<std::uint8_t, 16>& address) {
  static const auto loopback = mapped({127, 0, 0, 1}, 0).address;
  static const auto any_ipv4 = mapped({0, 0, 0, 0}, 0).address;
  static const std::array<std::uint8_t, 16> any_ipv6{};
  return address == loopback || address == any_ipv4 || address == any_ipv6;
}

}  // namespace

TcpEndpoint ipv4Endpoint(std::uint32_t address, std::uint16_t port) {
  // The casts keep the low eight bits of each shift: 0x7f000001 becomes 127, 0, 0, 1.
  return mapped({static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                 static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)},
                port);
}

bool trustedAsOurs(SocketOwner owner) { return owner == SocketOwner::us || owner == SocketOwner::unknown; }

SocketOwner listenerOwner(const std::vector<TcpRow>& rows, std::uint16_t port, const OwnerJudge& judge) {
  bool found = false;
  bool untold = false;
  for (const TcpRow& row : rows) {
    if (!row.listening || row.local.port != port || !reachesLoopbackIpv4(row.local.address)) continue;
    const SocketOwner owner = judge(row.owner);
    // One foreign listener settles it, whatever the other rows say, since the connection might
    // reach that one.
    if (owner == SocketOwner::someoneElse) return SocketOwner::someoneElse;
    untold = untold || owner == SocketOwner::unknown;
    found = true;
  }
  if (!found) return SocketOwner::someoneElse;
  // Rows judged us and unknown together give unknown.
  return untold ? SocketOwner::unknown : SocketOwner::us;
}

SocketOwner clientOwner(const std::vector<TcpRow>& rows, const TcpEndpoint& peer, const TcpEndpoint& local,
                        const OwnerJudge& judge) {
  for (const TcpRow& row : rows) {
    // Listening rows have no far end to compare, and the first row matching both ends decides.
    if (!row.listening && row.local == peer && row.remote == local) return judge(row.owner);
  }
  return SocketOwner::someoneElse;
}

SocketOwner judgeListenerProcess(const ProcessFacts& facts) {
  return facts.sameUser.value_or(false) ? SocketOwner::us : SocketOwner::someoneElse;
}

SocketOwner judgeClientProcess(const ProcessFacts& facts) {
  // A known user outranks the session: sameUser false gives someoneElse even when sameSession is
  // true.
  if (facts.sameUser) return *facts.sameUser ? SocketOwner::us : SocketOwner::someoneElse;
  return facts.sameSession.value_or(false) ? SocketOwner::us : SocketOwner::someoneElse;
}

}  // namespace vorbelune
