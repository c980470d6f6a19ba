// Linux: the listener from /proc/net/tcp and tcp6, read once at start-up; the
// client of a connection with one sock_diag query for just its socket, which
// costs the same however many connections the machine has open.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/socket_owners.h"
#include "platform/proc_net_tcp.h"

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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

SocketOwner systemListenerOwner(std::uint16_t port) {
  std::vector<TcpRow> rows;
  bool readable = false;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::string text;
    if (const MaybeError error = systemPlatform().readFile(path, &text)) continue;
    readable = true;
    const std::vector<TcpRow> more = parseProcNetTcp(text);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  if (!readable) return SocketOwner::unknown;
  return listenerOwner(rows, port, ownedByEffectiveUser);
}

SocketOwner systemClientOwner(const TcpEndpoint& peer, const TcpEndpoint& local) {
  const FileDescriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (netlink.get() < 0) return SocketOwner::unknown;

  const bool ipv4 = isIpv4Mapped(peer) && isIpv4Mapped(local);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.request.sdiag_family = ipv4 ? AF_INET : AF_INET6;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  // The client's socket: its own end is the peer, its far end us.
  query.request.id.idiag_sport = htons(peer.port);
  query.request.id.idiag_dport = htons(local.port);
  copyAddress(peer, ipv4, query.request.id.idiag_src);
  copyAddress(local, ipv4, query.request.id.idiag_dst);
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.get(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof query)) {
    return SocketOwner::unknown;
  }
  alignas(nlmsghdr) char answer[8192];
  const ssize_t got = ::recv(netlink.get(), answer, sizeof answer, 0);
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  if (got < 0 || !NLMSG_OK(header, static_cast<std::size_t>(got))) return SocketOwner::unknown;
  // An error answer (no such socket) is a client out of sight: not ours.
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return SocketOwner::someoneElse;
  }
  const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  return ownedByEffectiveUser(socket->idiag_uid);
}

}  // namespace vorbelune
