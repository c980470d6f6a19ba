// Peers that don't behave: bodies left unsent or unread, slow headers, huge
// headers, clients that never read, connections opened and dropped by the
// thousand. Each case is bounded to a few seconds; all traffic is on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/http_client.h"
#include "support/raw_socket.h"
#include "support/test_server.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::parseResponse;
using testing::RawSocket;
using testing::TestServer;

bool hasWholeReply(const std::string& received) {
  const std::size_t head_end = received.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  const auto reply = parseResponse(received);
  const std::string length = reply.header("content-length");
  return !length.empty() && received.size() >= head_end + 4 + std::stoul(length);
}

// A route that answers without reading the body (a refused token, say) leaves
// the server with a body it will not drain. It must still end the connection
// the way it ends any other: say so in the reply, and read and drop what the
// client goes on sending for a moment, so that the client finishes its upload
// and reads the reply instead of meeting a reset.
TEST(UnreadBodyTest, ALargeBodyTheRouteLeftUnreadEndsTheConnectionPolitely) {
  TestServer server([](Reply& reply, Request&) {
    reply.sendStatus(403);
    reply.write("forbidden\n");
  });
  const std::string body(4 << 20, 'x');
  struct Case {
    const char* framing;
    std::string header;
    std::string rest;
    bool announcesClose;  // a chunked body's size is not known when the reply goes
  } cases[] = {
      {"length", "Content-Length: " + std::to_string(body.size()) + "\r\n", body, true},
      {"chunked", "Transfer-Encoding: chunked\r\n", "400000\r\n" + body + "\r\n0\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    RawSocket client(server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendAll("POST /api/data HTTP/1.1\r\nHost: a\r\n" + c.header + "\r\n", 2s)) << c.framing;
    const auto reply = parseResponse(client.readUntil(2s, hasWholeReply));
    EXPECT_EQ(reply.status, 403) << c.framing;
    if (c.announcesClose) {
      EXPECT_EQ(reply.header("connection"), "close") << c.framing;
    }
    EXPECT_TRUE(client.sendAll(c.rest, 2s)) << c.framing << ": " << std::strerror(client.error());
    client.shutdownSend();
    EXPECT_EQ(client.readToEnd(2s), "") << c.framing;
    EXPECT_TRUE(client.ended()) << c.framing << ": " << std::strerror(client.error());
  }
}

}  // namespace
}  // namespace vorbelune
