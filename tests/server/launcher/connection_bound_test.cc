// The bound on open connections, on the real program: at the bound, the
// connection idle the longest between requests makes room for a new one, and
// one in the middle of a request never does. The bound here comes from a low
// descriptor limit (128 descriptors: room for 64 connections).
#include <gtest/gtest.h>

#include <vector>

#include "support/http_client.h"
#include "support/launcher.h"
#include "support/raw_socket.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::hasWholeReply;
using testing::RawSocket;

constexpr int kDescriptorLimit = 128;
constexpr int kBound = 64;

TEST(ConnectionBoundTest, TheLongestIdleMakesRoomAndOneMidRequestNever) {
  testing::LauncherRun run;
  run.start(kDescriptorLimit);
  const int port = run.port();
  ASSERT_NE(port, 0);
  const std::string hello = "GET /api/hello HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const auto served = [&](RawSocket& socket) {
    return socket.sendAll(hello + "\r\n", 1s) &&
           testing::parseResponse(socket.readUntil(2s, hasWholeReply)).body == "vorbelune";
  };

  // The oldest connection is in the middle of its request.
  RawSocket midway(port);
  ASSERT_TRUE(midway.sendAll(hello, 1s));
  std::this_thread::sleep_for(50ms);
  // The others fill the bound, each idle after one request, oldest first.
  std::vector<RawSocket> idle;
  for (int i = 1; i < kBound; ++i) {
    ASSERT_TRUE(served(idle.emplace_back(port))) << i;
  }

  // Past the bound: a new connection is served, and the oldest idle one closed.
  RawSocket newcomer(port);
  EXPECT_TRUE(served(newcomer));
  EXPECT_EQ(idle.front().readToEnd(2s), "");
  EXPECT_TRUE(idle.front().ended()) << "the longest-idle connection is still open";
  EXPECT_TRUE(served(idle[1])) << "the next one was closed too";
  // The one mid-request was never chosen: it gets its reply.
  ASSERT_TRUE(midway.sendAll("\r\n", 1s));
  EXPECT_EQ(testing::parseResponse(midway.readUntil(2s, hasWholeReply)).body, "vorbelune");

  // More newcomers than the bound: the page is served all the while.
  std::vector<RawSocket> more;
  for (int i = 0; i < 2 * kBound; ++i) ASSERT_TRUE(served(more.emplace_back(port))) << i;
  EXPECT_EQ(testing::request(port, "GET", "/").status, 200);
}

}  // namespace
}  // namespace vorbelune
