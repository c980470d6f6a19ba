// The Windows side of trusting sockets: the listener holds its port alone, and
// the owner tables tell this process's own sockets as ours. Wine has a single
// user, so the other-user branches are tested through the rules' own tests.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "server/http/http_server.h"

namespace vorbelune {
namespace {

class Winsock {
 public:
  Winsock() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { WSACleanup(); }
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

TcpEndpoint endpointOf(SOCKET socket, bool peer) {
  sockaddr_in address{};
  int size = sizeof address;
  if (peer) {
    getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size);
  } else {
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
  }
  return ipv4Endpoint(ntohl(address.sin_addr.s_addr), ntohs(address.sin_port));
}

TEST(SocketsWin32Test, APortKeptExclusiveSaysSoWhenAsked) {
  const Winsock winsock;
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(socket, INVALID_SOCKET);
  EXPECT_FALSE(keepPortExclusive(socket));
  BOOL exclusive = FALSE;
  int size = sizeof exclusive;
  ASSERT_EQ(getsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive), &size), 0);
  EXPECT_TRUE(exclusive);
  closesocket(socket);
}

TEST(SocketsWin32Test, NoSocketAskingForReuseCanShareTheListenersPort) {
  const Winsock winsock;
  std::unique_ptr<Listener> listener;
  ASSERT_FALSE(Listener::open(0, &listener));
  const SOCKET intruder = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const BOOL on = TRUE;
  setsockopt(intruder, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  const sockaddr_in address = loopback(static_cast<std::uint16_t>(listener->port()));
  EXPECT_NE(bind(intruder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  closesocket(intruder);
}

bool runningUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Wine's table of listeners names no owning process: there the launcher can't
// tell, and trusts the listener's answer as it did before it asked.
TEST(SocketsWin32Test, OurOwnListenerAndClientAreTakenForOurs) {
  const Winsock winsock;
  std::unique_ptr<Listener> listener;
  ASSERT_FALSE(Listener::open(0, &listener));
  const std::uint16_t port = static_cast<std::uint16_t>(listener->port());
  Platform& platform = systemPlatform();
  EXPECT_EQ(platform.listenerOwner(port), runningUnderWine() ? SocketOwner::unknown : SocketOwner::us);

  const SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const sockaddr_in address = loopback(port);
  ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const TcpEndpoint peer = endpointOf(client, /*peer=*/false);
  const TcpEndpoint local = endpointOf(client, /*peer=*/true);
  EXPECT_EQ(platform.clientOwner(peer, local), SocketOwner::us);
  // A client that is not in the table is nobody we know.
  EXPECT_EQ(platform.clientOwner(ipv4Endpoint(0x7f000001, 1), local), SocketOwner::someoneElse);
  closesocket(client);
}

}  // namespace
}  // namespace vorbelune
