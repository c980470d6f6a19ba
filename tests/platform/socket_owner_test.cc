// The rules that tell who holds a socket, from tables of rows made by hand with
// each kind of owner; and on Linux the system's own answer for our sockets.
#include "platform/socket_owner.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>
#endif

#include "platform/platform.h"

namespace vorbelune {
namespace {

constexpr std::uint64_t ourUid = 1000;
constexpr std::uint64_t otherUid = 65534;
constexpr std::uint64_t untoldOwner = 0;
constexpr std::uint16_t gamePort = 47322;
constexpr std::uint32_t loopbackAddress = 0x7f000001;

SocketOwner judge(std::uint64_t owner) {
  if (owner == untoldOwner) return SocketOwner::unknown;
  return owner == ourUid ? SocketOwner::us : SocketOwner::someoneElse;
}

TcpRow listener(TcpEndpoint local, std::uint64_t owner) { return TcpRow{local, TcpEndpoint{}, true, owner}; }

TcpEndpoint ipv6Any(std::uint16_t port) { return TcpEndpoint{{}, port}; }

TEST(SocketOwnerTest, AListenerIsOursOnlyWhenEveryRowThatTakesTheConnectionIs) {
  const TcpEndpoint loopback = ipv4Endpoint(loopbackAddress, gamePort);
  const TcpEndpoint any = ipv4Endpoint(0, gamePort);
  struct Case {
    const char* name;
    std::vector<TcpRow> rows;
    SocketOwner expected;
  } cases[] = {
      {"ours on loopback", {listener(loopback, ourUid)}, SocketOwner::us},
      {"ours on any address", {listener(any, ourUid)}, SocketOwner::us},
      {"ours dual-stack", {listener(ipv6Any(gamePort), ourUid)}, SocketOwner::us},
      {"another's on loopback", {listener(loopback, otherUid)}, SocketOwner::someoneElse},
      {"another's dual-stack beside ours",
       {listener(loopback, ourUid), listener(ipv6Any(gamePort), otherUid)},
       SocketOwner::someoneElse},
      {"none in the table", {}, SocketOwner::someoneElse},
      {"one that can't be told", {listener(loopback, untoldOwner)}, SocketOwner::unknown},
      {"one that can't be told beside ours",
       {listener(loopback, ourUid), listener(any, untoldOwner)},
       SocketOwner::unknown},
      {"one that can't be told beside another's",
       {listener(loopback, untoldOwner), listener(any, otherUid)},
       SocketOwner::someoneElse},
      {"only on another port",
       {listener(ipv4Endpoint(loopbackAddress, gamePort + 1), ourUid)},
       SocketOwner::someoneElse},
      {"only on another address", {listener(ipv4Endpoint(0x7f000002, gamePort), ourUid)}, SocketOwner::someoneElse},
      {"another's connection, not a listener, on the port",
       {TcpRow{loopback, ipv4Endpoint(loopbackAddress, 50000), false, otherUid}, listener(loopback, ourUid)},
       SocketOwner::us},
  };
  for (const Case& c : cases) EXPECT_EQ(listenerOwner(c.rows, gamePort, judge), c.expected) << c.name;
}

TEST(SocketOwnerTest, AClientIsJudgedByTheRowOfItsOwnEnd) {
  const TcpEndpoint server = ipv4Endpoint(loopbackAddress, gamePort);
  const TcpEndpoint client = ipv4Endpoint(loopbackAddress, 50000);
  // Both ends of a loopback connection are in the table: ours, accepted, and the client's.
  const TcpRow accepted{server, client, false, ourUid};
  struct Case {
    const char* name;
    std::vector<TcpRow> rows;
    SocketOwner expected;
  } cases[] = {
      {"our own client", {accepted, TcpRow{client, server, false, ourUid}}, SocketOwner::us},
      {"another's client", {accepted, TcpRow{client, server, false, otherUid}}, SocketOwner::someoneElse},
      {"the client has gone", {accepted}, SocketOwner::someoneElse},
      {"a client that can't be told", {accepted, TcpRow{client, server, false, untoldOwner}}, SocketOwner::unknown},
      {"a client of another port",
       {accepted, TcpRow{client, ipv4Endpoint(loopbackAddress, 1), false, ourUid}},
       SocketOwner::someoneElse},
  };
  for (const Case& c : cases) EXPECT_EQ(clientOwner(c.rows, client, server, judge), c.expected) << c.name;
}

// Only ours, or a socket on a system that keeps no owner, is dealt with as
// ours; a question the system failed to answer is not.
TEST(SocketOwnerTest, OnlyOursAndTheUncheckableAreTrusted) {
  EXPECT_TRUE(trustedAsOurs(SocketOwner::us));
  EXPECT_TRUE(trustedAsOurs(SocketOwner::unknown));
  EXPECT_FALSE(trustedAsOurs(SocketOwner::someoneElse));
  EXPECT_FALSE(trustedAsOurs(SocketOwner::unanswered));
}

TEST(SocketOwnerTest, WindowsProcessesAreJudgedByTokenThenSession) {
  struct Case {
    ProcessFacts facts;
    SocketOwner listener;
    SocketOwner client;
  } cases[] = {
      {{true, true}, SocketOwner::us, SocketOwner::us},
      {{true, std::nullopt}, SocketOwner::us, SocketOwner::us},
      {{false, true}, SocketOwner::someoneElse, SocketOwner::someoneElse},
      // The browser's sandboxed network process may hide its token.
      {{std::nullopt, true}, SocketOwner::someoneElse, SocketOwner::us},
      {{std::nullopt, false}, SocketOwner::someoneElse, SocketOwner::someoneElse},
      {{std::nullopt, std::nullopt}, SocketOwner::someoneElse, SocketOwner::someoneElse},
  };
  for (const Case& c : cases) {
    const std::string context =
        std::to_string(c.facts.sameUser.value_or(2)) + "/" + std::to_string(c.facts.sameSession.value_or(2));
    EXPECT_EQ(judgeListenerProcess(c.facts), c.listener) << context;
    EXPECT_EQ(judgeClientProcess(c.facts), c.client) << context;
  }
}

#ifdef __linux__
// The kernel's own answer for this process's sockets: a listener on loopback
// and both ends of a connection to it. Other users' are in the launcher's tests.
TEST(SocketOwnerTest, TheSystemTellsThisUsersOwnSockets) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::uint16_t port = ntohs(address.sin_port);
  Platform& platform = systemPlatform();
  EXPECT_EQ(platform.listenerOwner(port), SocketOwner::us);

  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  sockaddr_in client_end{};
  size = sizeof client_end;
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&client_end), &size), 0);
  const TcpEndpoint peer = ipv4Endpoint(loopbackAddress, ntohs(client_end.sin_port));
  const TcpEndpoint ours = ipv4Endpoint(loopbackAddress, port);
  EXPECT_EQ(platform.clientOwner(peer, ours), SocketOwner::us);
  EXPECT_EQ(platform.clientOwner(ipv4Endpoint(loopbackAddress, 1), ours), SocketOwner::someoneElse);

  // With every descriptor taken, the kernel's table can't be asked: the answer
  // says so rather than passing for one that can't tell.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit low{256, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::dup(listener)) >= 0;) taken.push_back(fd);
  EXPECT_EQ(platform.listenerOwner(port), SocketOwner::unanswered);
  EXPECT_EQ(platform.clientOwner(peer, ours), SocketOwner::unanswered);
  for (const int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(platform.clientOwner(peer, ours), SocketOwner::us) << "answers again once descriptors are free";

  ::close(client);
  ::close(listener);
  EXPECT_EQ(platform.listenerOwner(port), SocketOwner::someoneElse) << "nothing listens there any more";
}
#endif

}  // namespace
}  // namespace vorbelune
