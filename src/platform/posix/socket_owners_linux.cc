// Linux: sock_diag, the kernel's own table of sockets over netlink. The
// listener is found among the listening sockets alone, and the client of a
// connection by one query for just its socket: neither costs more when the
// machine holds many connections.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/posix/socket_owners.h"

namespace vorbelune {
namespace {

SocketOwner ownedByEffectiveUser(std::uint64_t uid) {
  return uid == ::geteuid() ? SocketOwner::us : SocketOwner::someoneElse;
}

bool isIpv4Mapped(const TcpEndpoint& endpoint) {
  static constexpr std::array<std::uint8_t, 12> prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::equal(prefix.begin(), prefix.end(), endpoint.address.begin());
}

// The address in the query's form: network byte order, IPv4 in the first word.
void copyAddress(const TcpEndpoint& endpoint, bool ipv4, __be32* words) {
  const std::uint8_t* bytes = endpoint.address.data() + (ipv4 ? 12 : 0);
  std::memcpy(words, bytes, ipv4 ? 4 : 16);
}

// The socket's own end as the kernel reports it, in our form.
TcpEndpoint localEnd(const inet_diag_msg& socket) {
  TcpEndpoint endpoint;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(socket.id.idiag_src);
  if (socket.idiag_family == AF_INET) {
    endpoint.address[10] = 0xff;
    endpoint.address[11] = 0xff;
    std::copy(bytes, bytes + 4, endpoint.address.begin() + 12);
  } else {
    std::copy(bytes, bytes + 16, endpoint.address.begin());
  }
  endpoint.port = ntohs(socket.id.idiag_sport);
  return endpoint;
}

class Netlink {
 public:
  Netlink() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
  ~Netlink() {
    if (fd_ >= 0) ::close(fd_);
  }
  Netlink(const Netlink&) = delete;
  Netlink& operator=(const Netlink&) = delete;

  bool open() const { return fd_ >= 0; }

  bool send(const inet_diag_req_v2& request, std::uint16_t flags) {
    struct {
      nlmsghdr header;
      inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | flags;
    message.request = request;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
           static_cast<ssize_t>(sizeof message);
  }

  // Calls `each` for every socket of the answer until it is done; false when
  // the kernel answered with an error or not at all.
  template <class Each>
  bool receive(Each each) {
    alignas(nlmsghdr) char buffer[32 * 1024];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      std::size_t left = static_cast<std::size_t>(got);
      for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
           header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type == NLMSG_DONE) return true;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return false;  // NLMSG_ERROR among them
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return false;
        each(*static_cast<const inet_diag_msg*>(NLMSG_DATA(header)));
        if ((header->nlmsg_flags & NLM_F_MULTI) == 0) return true;
      }
    }
  }

 private:
  int fd_;
};

inet_diag_req_v2 tcpRequest(int family, std::uint32_t states) {
  inet_diag_req_v2 request{};
  request.sdiag_family = static_cast<std::uint8_t>(family);
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = states;
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return request;
}

}  // namespace

SocketOwner systemListenerOwner(std::uint16_t port) {
  std::vector<TcpRow> rows;
  for (const int family : {AF_INET, AF_INET6}) {
    Netlink netlink;
    if (!netlink.open() || !netlink.send(tcpRequest(family, 1u << TCP_LISTEN), NLM_F_DUMP)) {
      return SocketOwner::unanswered;
    }
    const bool answered = netlink.receive([&](const inet_diag_msg& socket) {
      rows.push_back(TcpRow{localEnd(socket), TcpEndpoint{}, true, socket.idiag_uid});
    });
    if (!answered) return SocketOwner::unanswered;
  }
  return listenerOwner(rows, port, ownedByEffectiveUser);
}

SocketOwner systemClientOwner(const TcpEndpoint& peer, const TcpEndpoint& local) {
  Netlink netlink;
  if (!netlink.open()) return SocketOwner::unanswered;
  const bool ipv4 = isIpv4Mapped(peer) && isIpv4Mapped(local);
  inet_diag_req_v2 request = tcpRequest(ipv4 ? AF_INET : AF_INET6, ~0u);
  // The client's socket: its own end is the peer, its far end us.
  request.id.idiag_sport = htons(peer.port);
  request.id.idiag_dport = htons(local.port);
  copyAddress(peer, ipv4, request.id.idiag_src);
  copyAddress(local, ipv4, request.id.idiag_dst);
  if (!netlink.send(request, 0)) return SocketOwner::unanswered;
  std::optional<std::uint64_t> uid;
  // An error answer (no such socket) is a client out of sight: not ours.
  netlink.receive([&](const inet_diag_msg& socket) { uid = socket.idiag_uid; });
  return uid ? ownedByEffectiveUser(*uid) : SocketOwner::someoneElse;
}

}  // namespace vorbelune
