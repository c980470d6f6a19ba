// Who holds a TCP socket on this machine. The launcher trusts a listener on its
// port, and hands the page with its token to a client, only when the process at
// the other end belongs to the same user: other accounts on the machine are not
// to be trusted. The system's table of sockets answers; these are the rules that
// read it, kept apart from the system calls so that every branch can be tested.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vorbelune {

// A socket address, IPv4 written as IPv4-mapped IPv6 (::ffff:a.b.c.d) so that
// rows from both address families compare alike.
struct TcpEndpoint {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  friend bool operator==(const TcpEndpoint&, const TcpEndpoint&) = default;
};

// `address` in host byte order, 127.0.0.1 being 0x7f000001.
TcpEndpoint ipv4Endpoint(std::uint32_t address, std::uint16_t port);

// One socket of the system's table. `owner` is what the system records of the
// process: a user id on POSIX, a process id on Windows.
struct TcpRow {
  TcpEndpoint local;
  TcpEndpoint remote;
  bool listening = false;
  std::uint64_t owner = 0;
};

enum class SocketOwner {
  us,           // a process of this user
  someoneElse,  // another user's, or one that can't be told to be ours
  unanswered,   // the system was asked and could not answer (descriptors exhausted, a sandbox)
  unknown,      // the system offers no way to tell
};

// Whether a socket may be dealt with as ours: it is, or the system keeps no
// owner to check. A system that failed to answer could be hiding anyone, so
// an unanswered question is not trusted, any more than another user is.
bool trustedAsOurs(SocketOwner owner);

// Judges the owner recorded in a row: SocketOwner::unknown when the row names
// none that can be judged.
using OwnerJudge = std::function<SocketOwner(std::uint64_t owner)>;

// The listener that a connection to 127.0.0.1:`port` reaches: every listening
// row on that port bound to 127.0.0.1 or to any address, of either family, must
// be ours; unknown when none is another's but some can't be told. No such row
// at all is not ours: something answers there that the table does not show.
SocketOwner listenerOwner(const std::vector<TcpRow>& rows, std::uint16_t port, const OwnerJudge& judge);

// The client of the connection whose ends are `peer` (the client's) and `local`
// (ours): the row whose local end is the peer and whose remote end is us, as
// `judge` finds it. No such row (the client has gone, or is out of sight) is
// not ours.
SocketOwner clientOwner(const std::vector<TcpRow>& rows, const TcpEndpoint& peer, const TcpEndpoint& local,
                        const OwnerJudge& judge);

// What can be learnt of a Windows process: whether its token's user is ours,
// when the token could be read, and whether it runs in our session, when that
// could be told.
struct ProcessFacts {
  std::optional<bool> sameUser;
  std::optional<bool> sameSession;
};

// A listener is ours only when its token says so: a process we may not open
// could be anyone's.
SocketOwner judgeListenerProcess(const ProcessFacts& facts);

// A client is judged by its token when that can be read; else by its session,
// since the browser's sandboxed network process may refuse to show its token.
SocketOwner judgeClientProcess(const ProcessFacts& facts);

}  // namespace vorbelune
