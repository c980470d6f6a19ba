// The rules that tell who holds a socket, from a table of rows as the system
// gives it: here tables made by hand, with each kind of owner.
#include "platform/socket_owner.h"

#include <gtest/gtest.h>

#include "platform/proc_net_tcp.h"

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
      {"another's dual-stack beside ours", {listener(loopback, ourUid), listener(ipv6Any(gamePort), otherUid)},
       SocketOwner::someoneElse},
      {"none in the table", {}, SocketOwner::someoneElse},
      {"one that can't be told", {listener(loopback, untoldOwner)}, SocketOwner::unknown},
      {"one that can't be told beside ours", {listener(loopback, ourUid), listener(any, untoldOwner)}, SocketOwner::unknown},
      {"one that can't be told beside another's", {listener(loopback, untoldOwner), listener(any, otherUid)},
       SocketOwner::someoneElse},
      {"only on another port", {listener(ipv4Endpoint(loopbackAddress, gamePort + 1), ourUid)}, SocketOwner::someoneElse},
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
      {"a client of another port", {accepted, TcpRow{client, ipv4Endpoint(loopbackAddress, 1), false, ourUid}},
       SocketOwner::someoneElse},
  };
  for (const Case& c : cases) EXPECT_EQ(clientOwner(c.rows, client, server, judge), c.expected) << c.name;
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
    const std::string context = std::to_string(c.facts.sameUser.value_or(2)) + "/" +
                                std::to_string(c.facts.sameSession.value_or(2));
    EXPECT_EQ(judgeListenerProcess(c.facts), c.listener) << context;
    EXPECT_EQ(judgeClientProcess(c.facts), c.client) << context;
  }
}

// As Linux prints the two files on a little-endian machine.
TEST(SocketOwnerTest, ProcNetTcpRowsAreReadForAddressesPortsStatesAndUsers) {
  const std::string text =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:B8DA 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0\n"
      "   1: 0100007F:C350 0100007F:B8DA 01 00000000:00000000 00:00000000 00000000 65534        0 4243 1 0\n"
      "   2: garbage\n"
      "   0: 00000000000000000000000000000000:B8DA 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000     0        0 4244 1 0\n"
      "   1: 0000000000000000FFFF00000100007F:C351 0000000000000000FFFF00000100007F:B8DA 06 "
      "00000000:00000000 00:00000000 00000000     7        0 0 1 0\n";
  const std::vector<TcpRow> rows = parseProcNetTcp(text);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].local, ipv4Endpoint(loopbackAddress, 47322));
  EXPECT_TRUE(rows[0].listening);
  EXPECT_EQ(rows[0].owner, 1000u);
  EXPECT_EQ(rows[1].local, ipv4Endpoint(loopbackAddress, 50000));
  EXPECT_EQ(rows[1].remote, ipv4Endpoint(loopbackAddress, 47322));
  EXPECT_FALSE(rows[1].listening);
  EXPECT_EQ(rows[1].owner, 65534u);
  EXPECT_EQ(rows[2].local, ipv6Any(47322));
  EXPECT_EQ(rows[2].owner, 0u);
  EXPECT_EQ(rows[3].local, ipv4Endpoint(loopbackAddress, 50001));
  EXPECT_EQ(rows[3].remote, ipv4Endpoint(loopbackAddress, 47322));
  EXPECT_EQ(rows[3].owner, 7u);
}

}  // namespace
}  // namespace vorbelune
