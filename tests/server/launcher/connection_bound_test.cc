// The bound on open connections, on the real program: at the bound, a new
// connection makes room by ending the oldest one that waits on its client
// (between requests, or still sending its header), and one whose request is
// being served never does. The bound here comes from a low descriptor limit
// (128 descriptors: room for 64 connections).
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

// The page's token, as the page carries it.
std::string tokenOf(int port) {
  const std::string page = testing::request(port, "GET", "/").body;
  const std::string before = "ZARN_TOKEN=\"";
  const std::size_t at = page.find(before);
  return at == std::string::npos ? "" : page.substr(at + before.size(), 32);
}

TEST(ConnectionBoundTest, TheOldestWaitingOnItsClientMakesRoomAndOneBeingServedNever) {
  testing::LauncherRun run;
  run.start(kDescriptorLimit);
  const int port = run.port();
  ASSERT_NE(port, 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string hello = "GET /api/hello HTTP/1.1\r\n" + host;
  const auto served = [&](RawSocket& socket) {
    return socket.sendAll(hello + "\r\n", 1s) &&
           testing::parseResponse(socket.readUntil(2s, hasWholeReply)).body == "vorbelune";
  };
  const std::string token = tokenOf(port);
  ASSERT_EQ(token.size(), 32u);

  // The oldest connection is sending a save: its request is being served.
  RawSocket saving(port);
  ASSERT_TRUE(saving.sendAll(
      "POST /api/data HTTP/1.1\r\n" + host + "X-Zarn-Token: " + token + "\r\nContent-Length: 7\r\n\r\n[1,2", 1s));
  std::this_thread::sleep_for(50ms);
  // The next is still sending its header.
  RawSocket midHeader(port);
  ASSERT_TRUE(midHeader.sendAll(hello, 1s));
  std::this_thread::sleep_for(50ms);
  // The others fill the bound, each idle after one request, oldest first.
  std::vector<RawSocket> idle;
  for (int i = 2; i < kBound; ++i) {
    ASSERT_TRUE(served(idle.emplace_back(port))) << i;
  }

  // Past the bound: each newcomer is served, and the oldest connection that
  // waits on its client is closed, the slow header first, then the oldest idle.
  RawSocket first(port);
  EXPECT_TRUE(served(first));
  EXPECT_EQ(midHeader.readToEnd(2s), "");
  EXPECT_TRUE(midHeader.ended()) << "the slow header is still open";
  RawSocket second(port);
  EXPECT_TRUE(served(second));
  EXPECT_EQ(idle.front().readToEnd(2s), "");
  EXPECT_TRUE(idle.front().ended()) << "the longest-idle connection is still open";
  EXPECT_TRUE(served(idle[1])) << "the next one was closed too";
  // The save was never chosen: it is stored and answered.
  ASSERT_TRUE(saving.sendAll(",3]", 1s));
  EXPECT_EQ(testing::parseResponse(saving.readUntil(2s, hasWholeReply)).body, "ok");

  // More newcomers than the bound: the page is served all the while.
  std::vector<RawSocket> more;
  for (int i = 0; i < 2 * kBound; ++i) ASSERT_TRUE(served(more.emplace_back(port))) << i;
  EXPECT_EQ(testing::request(port, "GET", "/").status, 200);
}

}  // namespace
}  // namespace vorbelune
