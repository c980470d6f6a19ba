// The request cycle over real loopback sockets: the plan made from the header
// before any body byte, the body taken within the plan's limit, and the
// bounds on what a client that stops, trickles or never reads can hold.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/raw_socket.h"
#include "support/test_server.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::hasWholeReply;
using testing::parseResponse;
using testing::RawSocket;
using testing::TestServer;
using Clock = std::chrono::steady_clock;

// A planner like the launcher's: without the key a request is refused before
// its body; with it, bodies up to 10 bytes are taken and echoed.
struct KeyedServer {
  std::atomic<int> answered{0};
  TestServer server{Planner([this](Request& request) {
    if (request.header("X-Key") != "k") {
      return RequestPlan::answering([](Reply& reply, Request&) {
        reply.sendStatus(403);
        reply.write("forbidden\n");
      });
    }
    RequestPlan plan = RequestPlan::answering([this](Reply& reply, Request& request) {
      ++answered;
      if (!request.bodyTaken()) return reply.sendStatus(400);
      reply.write("got " + std::string(request.body()));
    });
    plan.bodyLimit = 10;
    return plan;
  })};
};

std::string post(std::string_view framing, std::string_view key = "k") {
  return "POST /up HTTP/1.1\r\nHost: a\r\nX-Key: " + std::string(key) + "\r\n" + std::string(framing) + "\r\n";
}

TEST(RequestCycleTest, ARefusalGoesOutBeforeAnyByteOfTheBody) {
  KeyedServer keyed;
  const struct {
    const char* what;
    std::string head;
    bool closes;
  } cases[] = {
      {"a body to come", post("Content-Length: 10\r\n", "wrong"), false},
      {"a body that waits for 100 Continue", post("Content-Length: 10\r\nExpect: 100-continue\r\n", "wrong"), true},
      {"a chunked body to come", post("Transfer-Encoding: chunked\r\n", "wrong"), false},
  };
  for (const auto& c : cases) {
    RawSocket client(keyed.server.port());
    ASSERT_TRUE(client.sendAll(c.head, 1s)) << c.what;
    const std::string got = client.readUntil(2s, hasWholeReply);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 403 Forbidden\r\n")) << c.what << ": " << got;
    EXPECT_EQ(parseResponse(got).header("connection") == "close", c.closes) << c.what;
  }
  EXPECT_EQ(keyed.answered, 0);
}

TEST(RequestCycleTest, AnExpectedBodyIsAskedForOnlyByAPlanThatTakesIt) {
  KeyedServer keyed;
  RawSocket client(keyed.server.port());
  ASSERT_TRUE(client.sendAll(post("Content-Length: 2\r\nExpect: 100-continue\r\n"), 1s));
  EXPECT_EQ(client.readUntil(2s, [](const std::string& got) { return got.ends_with("\r\n\r\n"); }),
            "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client.sendAll("hi", 1s));
  EXPECT_EQ(parseResponse(client.readUntil(2s, hasWholeReply)).body, "got hi");
}

// Within the limit the answer gets the body whole; past it, a declared length
// is refused unread and a chunked body where it crosses the limit, and the
// connection closes, since the rest of the body is not read.
TEST(RequestCycleTest, TheAnswerGetsTheBodyWholeWithinThePlansLimit) {
  KeyedServer keyed;
  const struct {
    const char* what;
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {"the limit, with its length", post("Content-Length: 10\r\n") + "0123456789", 200, "got 0123456789"},
      {"one byte over, with its length", post("Content-Length: 11\r\n"), 400, ""},
      {"the limit, chunked", post("Transfer-Encoding: chunked\r\n") + "4\r\n0123\r\n6\r\n456789\r\n0\r\n\r\n", 200,
       "got 0123456789"},
      {"one byte over, chunked", post("Transfer-Encoding: chunked\r\n") + "b\r\n0123456789a\r\n0\r\n\r\n", 400, ""},
      {"no body", post(""), 200, "got "},
  };
  for (const auto& c : cases) {
    RawSocket client(keyed.server.port());
    ASSERT_TRUE(client.sendAll(c.request, 1s)) << c.what;
    const auto reply = parseResponse(client.readUntil(2s, hasWholeReply));
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body, c.body) << c.what;
    EXPECT_EQ(reply.header("connection") == "close", c.status != 200) << c.what;
  }
}

// Requests that many clients send a byte at a time, header and body, make
// their loops batch their wake-ups; each is still served whole once its last
// byte is in, and so is every request that comes whole in the meantime.
TEST(RequestCycleTest, RequestsTrickledByManyClientsAreServedBesideWholeOnes) {
  KeyedServer keyed;
  constexpr int kTricklers = 40;
  constexpr std::size_t kWholeEvery = 16;  // trickled bytes
  const std::string request = post("Content-Length: 5\r\n") + "hello";
  std::vector<RawSocket> tricklers;
  for (int i = 0; i < kTricklers; ++i) {
    tricklers.emplace_back(keyed.server.port());
    ASSERT_TRUE(tricklers.back().connected());
  }
  int whole = 0;
  for (std::size_t at = 0; at < request.size(); ++at) {
    for (RawSocket& trickler : tricklers) ASSERT_TRUE(trickler.sendAll(request.substr(at, 1), 1s));
    std::this_thread::sleep_for(300us);
    if (at % kWholeEvery == 0) {
      RawSocket client(keyed.server.port());
      ASSERT_TRUE(client.sendAll(post("Content-Length: 2\r\n") + "ok", 1s));
      EXPECT_EQ(parseResponse(client.readUntil(2s, hasWholeReply)).body, "got ok") << "at byte " << at;
      ++whole;
    }
  }
  for (RawSocket& trickler : tricklers) {
    EXPECT_EQ(parseResponse(trickler.readUntil(2s, hasWholeReply)).body, "got hello");
  }
  EXPECT_EQ(keyed.answered, kTricklers + whole);
}

// A body left unread after a refusal is dropped only while it keeps coming:
// a client that stops sending loses the connection within a few seconds.
TEST(RequestCycleTest, TheDropOfAnUnreadBodyIsBoundedInTimeAndBytes) {
  KeyedServer keyed;
  {
    RawSocket client(keyed.server.port());
    ASSERT_TRUE(client.sendAll(post("Content-Length: 10\r\n", "wrong") + "01234", 1s));
    EXPECT_EQ(parseResponse(client.readUntil(2s, hasWholeReply)).status, 403);
    const auto start = Clock::now();
    EXPECT_EQ(client.readToEnd(6s), "");
    EXPECT_TRUE(client.ended()) << "the drain waits for ever";
    EXPECT_LT(Clock::now() - start, 5s);
  }
  {
    // The rest, once it comes, is dropped and the connection serves on.
    RawSocket client(keyed.server.port());
    ASSERT_TRUE(client.sendAll(post("Content-Length: 10\r\n", "wrong") + "01234", 1s));
    EXPECT_EQ(parseResponse(client.readUntil(2s, hasWholeReply)).status, 403);
    ASSERT_TRUE(client.sendAll("56789" + post("Content-Length: 2\r\n") + "ok", 1s));
    EXPECT_EQ(parseResponse(client.readUntil(2s, hasWholeReply)).body, "got ok");
  }
  {
    // More than a drain takes: the refusal says the connection closes.
    RawSocket client(keyed.server.port());
    ASSERT_TRUE(client.sendAll(post("Content-Length: 10000000\r\n", "wrong"), 1s));
    EXPECT_EQ(parseResponse(client.readUntil(2s, hasWholeReply)).header("connection"), "close");
  }
}

TEST(RequestCycleTest, AHeaderOfTooManyFieldsIsRefusedBeforeItIsParsed) {
  TestServer server([](Reply& reply, Request&) { reply.write("ok"); });
  const auto withFields = [](int count) {
    std::string request = "GET / HTTP/1.1\r\nHost: a\r\n";
    for (int i = 1; i < count; ++i) request += "a:b\r\n";
    return request + "\r\n";
  };
  EXPECT_EQ(parseResponse(testing::rawExchange(server.port(), withFields(256))).status, 200);
  bool closed = false;
  const std::string refused = testing::rawExchange(server.port(), withFields(257), 3s, &closed);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n")) << refused.substr(0, 80);
  EXPECT_TRUE(closed);
}

// However many answers may block, a few worker threads take them in turn.
TEST(RequestCycleTest, BlockingAnswersQueueForAFewThreads) {
  TestServer server([](Reply& reply, Request&) {
    std::this_thread::sleep_for(100ms);
    reply.write("done");
  });
  // Serving the first call starts the loops and a worker.
  EXPECT_EQ(testing::request(server.port(), "GET", "/").body, "done");
  const int before = testing::threadCount();
  constexpr int kClients = 40;
  std::vector<RawSocket> clients;
  for (int i = 0; i < kClients; ++i) {
    ASSERT_TRUE(clients.emplace_back(server.port()).sendAll("GET / HTTP/1.1\r\nHost: a\r\n\r\n", 1s)) << i;
  }
  int most = 0;
  for (int i = 0; i < 20; ++i) {
    most = std::max(most, testing::threadCount());
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(most, before + 3) << "a thread per waiting call";
  for (RawSocket& client : clients) EXPECT_EQ(parseResponse(client.readUntil(10s, hasWholeReply)).body, "done");
}

// Once the budget is spent, a header that would grow past the small share
// every request starts with is refused as too large; the page's own short
// requests still get in, even with the budget past what large headers may
// take, and once those headers go, so do large ones.
TEST(RequestCycleTest, LargeHeadersAreRefusedOnceTheBudgetIsSpent) {
  testing::raiseDescriptorLimit();
  TestServer server([](Reply& reply, Request&) { reply.write("ok"); });
  // 1 MB in fields of 50 KB, which the parser takes (it holds no value over 64 KiB).
  std::string part = "GET / HTTP/1.1\r\nHost: a\r\n";
  for (int i = 0; i < 20; ++i) part += "X-Big-" + std::to_string(i) + ": " + std::string(50'000, 'x') + "\r\n";
  constexpr int kHolders = 80;  // ~80 MiB of unfinished headers, past the 64 MiB budget
  std::vector<RawSocket> holders;
  for (int i = 0; i < kHolders; ++i) {
    ASSERT_TRUE(holders.emplace_back(server.port()).sendAll(part, 5s)) << i;
  }
  // The refusals counted from the first until no more come, well within the
  // headers' 10 s deadline on a fast build: those held must still be held
  // when the short request comes.
  int refused = 0;
  const auto until = Clock::now() + 8s;
  for (auto quiet = Clock::now(); Clock::now() < until && (refused == 0 || Clock::now() - quiet < 500ms);) {
    std::this_thread::sleep_for(50ms);
    for (RawSocket& holder : holders) {
      if (holder.readUntil(0ms, hasWholeReply).starts_with("HTTP/1.1 431 ")) {
        ++refused;
        quiet = Clock::now();
      }
    }
  }
  EXPECT_GT(refused, 0) << "the budget was never spent";
  EXPECT_LT(refused, kHolders) << "no large header was held at all";
  // What the large ones left, and more, taken by unfinished headers of 7 KB,
  // each holding 14 KB, small enough to wait for room rather than be refused:
  // the budget is then past what large headers may hold, as a crowd of both
  // can leave it at any time.
  const std::string small = "GET / HTTP/1.1\r\nHost: a\r\nX-Pad: " + std::string(7000, 'x');
  std::vector<RawSocket> smallHolders;
  for (int i = 0; i < 144; ++i) ASSERT_TRUE(smallHolders.emplace_back(server.port()).sendAll(small, 5s)) << i;
  std::this_thread::sleep_for(200ms);
  for (RawSocket& holder : smallHolders)
    EXPECT_EQ(holder.readUntil(0ms, hasWholeReply), "") << "a small header refused";
  EXPECT_EQ(testing::request(server.port(), "GET", "/").body, "ok");
  smallHolders.clear();
  holders.clear();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(parseResponse(testing::rawExchange(server.port(), part + "\r\n")).status, 200);
}

// A reply the client takes none of ends the connection after a while without
// progress, where it would otherwise hold its memory for as long as the
// client likes.
TEST(RequestCycleTest, AReplyThatMakesNoProgressEndsTheConnection) {
  const std::string large(32 << 20, 'x');
  TestServer server([&large](Reply& reply, Request&) { reply.write(large); });
  RawSocket client(server.port(), 4096);
  ASSERT_TRUE(client.sendAll("GET / HTTP/1.1\r\nHost: a\r\n\r\n", 1s));
  std::this_thread::sleep_for(13s);  // past the ten seconds a write may stall
  const std::string got = client.readToEnd(5s);
  EXPECT_LT(got.size(), large.size());
  EXPECT_TRUE(client.ended() || client.error() != 0) << "the stalled reply is still being held";
}

}  // namespace
}  // namespace vorbelune
