// How a save's body reaches the data route over a real loopback connection:
// cut into many pieces, chunked, 20 MiB at once, and refused where it goes
// wrong, to the real handler of run(). Every reply must be the one the whole
// body read at once would get, and the connection stay usable after it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <thread>

#include "support/http_client.h"
#include "support/in_process_run.h"
#include "support/raw_socket.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::InProcessRun;
using testing::RawSocket;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto replyWait = 30s;
#else
constexpr auto replyWait = 5s;
#endif

// The route's refusal, every byte of it, as it has always been sent.
constexpr std::string_view badDataReply =
    "HTTP/1.1 400 Bad Request\r\nX-Content-Type-Options: nosniff\r\n"
    "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n\r\nbad data\n";

class BodyReceiveTest : public ::testing::Test {
 protected:
  BodyReceiveTest() : run(100ms, 60s), token(run.token()) {}
  ~BodyReceiveTest() override { EXPECT_TRUE(run.quit()); }

  std::string head(std::string_view framing) const {
    return "POST /api/data HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(run.port()) + "\r\nX-Zarn-Token: " + token +
           "\r\n" + std::string(framing) + "\r\n";
  }
  std::string load() const { return testing::request(run.port(), "GET", "/api/data", {{"X-Zarn-Token", token}}).body; }
  // A load on `client`'s own connection: it must still be served after a reply.
  std::string loadOn(RawSocket& client) const {
    const std::string get = "GET /api/data HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(run.port()) +
                            "\r\nX-Zarn-Token: " + token + "\r\n\r\n";
    if (!client.sendAll(get, replyWait)) return "(not sent)";
    return testing::parseResponse(client.readUntil(replyWait, testing::hasWholeReply)).body;
  }
  // The framing headers and the body as sent: whole, or in chunks of 1 to 97 bytes.
  static std::pair<std::string, std::string> framed(const std::string& document, bool chunked) {
    if (!chunked) return {"Content-Length: " + std::to_string(document.size()) + "\r\n", document};
    std::string body;
    char size[16];
    for (std::size_t at = 0, step = 1; at < document.size(); at += step, step = step % 97 + 13) {
      const std::string_view chunk = std::string_view(document).substr(at, step);
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      body += size + std::string(chunk) + "\r\n";
    }
    return {"Transfer-Encoding: chunked\r\n", body + "0\r\n\r\n"};
  }

  InProcessRun run;
  const std::string token;
};

// A save-like document of a few KiB, nested, with strings that cross the
// check's 64-byte blocks.
std::string saveLike(std::size_t games) {
  std::string document = "{\"format\":2,\"games\":[";
  for (std::size_t i = 0; i < games; ++i) {
    if (i > 0) document += ',';
    document += "{\"cells\":\"" + std::string(150 + i, static_cast<char>('0' + i % 3)) + "\",\"history\":[[" +
                std::to_string(i) + ",0,1],[2,\"\\u00e9\",-1.5e3]]}";
  }
  return document + "]}";
}

TEST_F(BodyReceiveTest, ABodyCutAnyWayIsSavedWhole) {
  const std::string small = saveLike(20);
  const std::string large = "{\"board\":\"" + std::string(20'971'520 - 12, 'x') + "\"}";
  // As long as a body that comes with its header is read along with it.
  const std::string sent_along = "{\"board\":\"" + std::string(65'536 - 12, 'x') + "\"}";
  const struct {
    const char* what;
    const std::string& document;
    bool chunked;
    std::size_t piece;  // bytes per send, each on its own segment; 0: all at once
  } cases[] = {
      {"known length, 7-byte pieces", small, false, 7},
      {"known length, at once", small, false, 0},
      {"64 KiB with its length, at once", sent_along, false, 0},
      {"chunked, 5-byte pieces", small, true, 5},
      {"chunked, at once", small, true, 0},
      {"20 MiB, the most, with its length", large, false, 0},
  };
  for (const auto& c : cases) {
    RawSocket client(run.port());
    ASSERT_TRUE(client.connected());
    const int one = 1;
    setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const auto [framing, body] = framed(c.document, c.chunked);
    const std::string request = head(framing) + body;
    const std::size_t piece = c.piece == 0 ? request.size() : c.piece;
    for (std::size_t at = 0; at < request.size(); at += piece) {
      ASSERT_TRUE(client.sendAll(std::string_view(request).substr(at, piece), replyWait)) << c.what;
      if (c.piece != 0) std::this_thread::sleep_for(50us);
    }
    const auto reply = testing::parseResponse(client.readUntil(replyWait, testing::hasWholeReply));
    EXPECT_EQ(reply.status, 200) << c.what;
    EXPECT_EQ(reply.body, "ok") << c.what;
    EXPECT_TRUE(loadOn(client) == c.document) << c.what;
  }
}

// A document valid up to its last byte is refused with it, with the reply a
// whole read always gave, and the connection goes on.
TEST_F(BodyReceiveTest, ADocumentThatTurnsInvalidInItsLastByteIsRefusedAsEver) {
  const std::string saved = saveLike(3);
  ASSERT_EQ(testing::request(run.port(), "POST", "/api/data", {{"X-Zarn-Token", token}}, saved).body, "ok");
  for (const std::string& document : {saveLike(30) + "}", "[" + saveLike(30) + "}", saveLike(30) + " x"}) {
    for (const bool chunked : {false, true}) {
      RawSocket client(run.port());
      ASSERT_TRUE(client.connected());
      const auto [framing, body] = framed(document, chunked);
      ASSERT_TRUE(client.sendAll(head(framing) + body, replyWait));
      EXPECT_EQ(client.readUntil(replyWait, testing::hasWholeReply), badDataReply) << (chunked ? "chunked" : "length");
      EXPECT_EQ(loadOn(client), saved) << (chunked ? "chunked" : "length");
    }
  }
  EXPECT_EQ(load(), saved);
}

// A body of known length is refused at its first bad byte (the check takes
// 64-byte blocks, so within a block or two of it): the reply comes while the
// rest is still unsent, and the rest is then read and dropped so the
// connection serves the next request.
TEST_F(BodyReceiveTest, ABodyOfKnownLengthIsRefusedAtItsFirstBadByte) {
  const std::string saved = saveLike(2);
  ASSERT_EQ(testing::request(run.port(), "POST", "/api/data", {{"X-Zarn-Token", token}}, saved).body, "ok");
  const std::string rest(8 << 20, ' ');
  RawSocket client(run.port());
  ASSERT_TRUE(client.connected());
  const std::string start = "{" + std::string(4095, ' ') + "]" + std::string(127, ' ');
  ASSERT_TRUE(client.sendAll(head("Content-Length: " + std::to_string(start.size() + rest.size()) + "\r\n") + start,
                             replyWait));
  EXPECT_EQ(client.readUntil(replyWait, testing::hasWholeReply), badDataReply);
  ASSERT_TRUE(client.sendAll(rest, replyWait));
  EXPECT_EQ(loadOn(client), saved);
}

}  // namespace
}  // namespace vorbelune
