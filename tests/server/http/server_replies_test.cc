// The HTTP server's own replies, deadlines and connection handling, over real
// loopback sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <future>

#include "support/http_client.h"
#include "support/test_server.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::parseResponse;
using testing::rawExchange;
using testing::TestServer;

void echoMethod(Reply& reply, Request& request) {
  reply.write(request.method() + " " + request.target() + " " + std::string(request.body()));
}

// Bodies up to 1 MiB are taken.
constexpr std::size_t echoLimit = 1 << 20;

struct RefusalCase {
  const char* name;
  std::string request;
  std::string reply;  // exact bytes expected
};

std::string plain(const std::string& status_text) {
  return "HTTP/1.1 " + status_text + "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
         status_text;
}

TEST(ServerRepliesTest, RefusesUnservableRequestsItselfAndCloses) {
  TestServer server(echoMethod, echoLimit);
  const std::string big_header =
      "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string((1 << 20) + 8192, 'x') + "\r\n\r\n";
  const RefusalCase cases[] = {
      {"header over the limit", big_header, plain("431 Request Header Fields Too Large")},
      {"unknown coding", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
       "Unsupported transfer encoding"},
      {"HTTP/2.0 request line", "GET / HTTP/2.0\r\nHost: a\r\n\r\n",
       plain("505 HTTP Version Not Supported: unsupported protocol version")},
      {"HTTP/0.9 version", "GET / HTTP/0.9\r\nHost: a\r\n\r\n",
       plain("505 HTTP Version Not Supported: unsupported protocol version")},
      {"no Host in 1.1", "GET / HTTP/1.1\r\n\r\n", plain("400 Bad Request: missing required Host header")},
      {"bad Host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", plain("400 Bad Request: malformed Host header")},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", plain("400 Bad Request")},
      {"bad header name", "GET / HTTP/1.1\r\nHost: a\r\nBad Name: x\r\n\r\n",
       plain("400 Bad Request: invalid header name")},
      {"bad header value", std::string("GET / HTTP/1.1\r\nHost: a\r\nX: a\x01z\r\n\r\n"),
       plain("400 Bad Request: invalid header value")},
      {"line without colon", "GET / HTTP/1.1\r\nHost: a\r\nNoColon\r\n\r\n", plain("400 Bad Request")},
      {"malformed request line", "GET/HTTP/1.1\r\n\r\n", plain("400 Bad Request")},
      {"broken escape in target", "GET /%zz HTTP/1.1\r\nHost: a\r\n\r\n", plain("400 Bad Request")},
      {"unknown expectation", "GET / HTTP/1.1\r\nHost: a\r\nExpect: magic\r\n\r\n",
       "HTTP/1.1 417 Expectation Failed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
  };
  for (const RefusalCase& c : cases) {
    bool closed = false;
    EXPECT_EQ(rawExchange(server.port(), c.request, 5s, &closed), c.reply) << c.name;
    EXPECT_TRUE(closed) << c.name;
  }
}

TEST(ServerRepliesTest, PassesHttp10WithoutHostAndTheHttp2PrefaceToTheHandler) {
  TestServer server(echoMethod, echoLimit);
  EXPECT_EQ(parseResponse(rawExchange(server.port(), "GET /a HTTP/1.0\r\n\r\n")).body, "GET /a ");
  EXPECT_EQ(parseResponse(rawExchange(server.port(), "PRI * HTTP/2.0\r\n\r\n", 1s)).body, "PRI * ");
}

TEST(ServerRepliesTest, AnswersOptionsStarWithAnEmptyOk) {
  TestServer server(echoMethod, echoLimit);
  const auto reply =
      parseResponse(rawExchange(server.port(), "OPTIONS * HTTP/1.1\r\nHost: anything\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("content-length"), "0");
  EXPECT_EQ(reply.body, "");
}

TEST(ServerRepliesTest, KeepsConnectionsAliveAndFramesBodies) {
  TestServer server(echoMethod, echoLimit);
  const std::string two =
      "GET /1 HTTP/1.1\r\nHost: a\r\n\r\nPOST /2 HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc"
      "POST /3 HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "2\r\nxy\r\n0\r\n\r\n";
  const std::string replies = rawExchange(server.port(), two);
  EXPECT_NE(replies.find("GET /1 "), std::string::npos);
  EXPECT_NE(replies.find("POST /2 abc"), std::string::npos);
  EXPECT_NE(replies.find("POST /3 xy"), std::string::npos);
  EXPECT_NE(replies.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
}

// A client may send many requests at once. Each is answered in turn, on the
// loop as well as from a worker, and none is lost while the replies go out
// one after another.
TEST(ServerRepliesTest, AnswersPipelinedRequestsInOrderWhereverTheyRun) {
  constexpr int pipelined = 2000;
  std::string requests;
  for (int i = 0; i < pipelined; ++i) requests += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: a\r\n\r\n";
  requests += "GET /last HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  const std::pair<const char*, bool> places[] = {{"on a worker", true}, {"on the loop", false}};
  for (const auto& [place, may_block] : places) {
    TestServer server(echoMethod, echoLimit, may_block);
    const std::string replies = rawExchange(server.port(), requests, 10s);
    std::size_t at = 0;
    for (int i = 0; i < pipelined; ++i) {
      at = replies.find("GET /" + std::to_string(i) + " ", at);
      ASSERT_NE(at, std::string::npos) << place << ": no reply to request " << i << " in order";
    }
    EXPECT_NE(replies.find("GET /last ", at), std::string::npos) << place;
  }
}

TEST(ServerRepliesTest, SendsContinueBeforeReadingAnExpectedBody) {
  TestServer server(echoMethod, echoLimit);
  const std::string reply = rawExchange(
      server.port(),
      "POST /up HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK")) << reply;
  EXPECT_NE(reply.find("POST /up hi"), std::string::npos);
}

TEST(ServerRepliesTest, AClientStillSendingARefusedBodyGetsTheReply) {
  TestServer server(
      [](Reply& reply, Request& request) {
        reply.sendStatus(request.bodyTaken() ? 200 : 400);
        reply.write("bad data\n");
      },
      1000);
  const std::string body(8 << 20, 'x');
  for (const char* framing : {"Content-Length: 8388608\r\n", "Transfer-Encoding: chunked\r\n"}) {
    std::string raw = std::string("POST /big HTTP/1.1\r\nHost: a\r\n") + framing + "\r\n";
    raw += framing[0] == 'C' ? body : "800000\r\n" + body + "\r\n0\r\n\r\n";
    const auto reply = parseResponse(rawExchange(server.port(), raw, 5s));
    EXPECT_EQ(reply.status, 400) << framing;
    EXPECT_EQ(reply.header("connection"), "close") << framing;
  }
}

// The header must be complete within ten seconds of the first read; a silent or
// slow client is then dropped without a reply, while a slow body is not.
TEST(ServerDeadlineTest, DropsSilentAndHalfHeaderClientsAfterTenSeconds) {
  TestServer server(echoMethod, echoLimit);
  auto silent = std::async(std::launch::async, [&] {
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    const std::string got = rawExchange(server.port(), "", 15s, &closed);
    return std::make_tuple(got, closed, std::chrono::steady_clock::now() - start);
  });
  auto half = std::async(std::launch::async, [&] {
    bool closed = false;
    const std::string got = rawExchange(server.port(), "GET / HTTP/1.1\r\nHost: a\r\n", 15s, &closed);
    return std::make_pair(got, closed);
  });
  const auto [silent_got, silent_closed, silent_took] = silent.get();
  EXPECT_EQ(silent_got, "");
  EXPECT_TRUE(silent_closed);
  EXPECT_GE(silent_took, 9500ms);
  EXPECT_LE(silent_took, 12s);
  const auto [half_got, half_closed] = half.get();
  EXPECT_EQ(half_got, "");
  EXPECT_TRUE(half_closed);
}

TEST(ServerDeadlineTest, LetsSlowBodiesAndIdleKeptAliveConnectionsBe) {
  TestServer server(echoMethod, echoLimit);
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(server.port())});
  asio::write(socket, asio::buffer(std::string("POST /slow HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nab")));
  std::this_thread::sleep_for(11s);  // past the header deadline, body half sent
  asio::write(socket, asio::buffer(std::string("cd")));
  std::string reply(4096, '\0');
  reply.resize(socket.read_some(asio::buffer(reply)));
  EXPECT_NE(reply.find("POST /slow abcd"), std::string::npos) << reply;

  std::this_thread::sleep_for(11s);  // idle between requests, past ten seconds
  asio::write(socket, asio::buffer(std::string("GET /again HTTP/1.1\r\nHost: a\r\n\r\n")));
  reply.assign(4096, '\0');
  reply.resize(socket.read_some(asio::buffer(reply)));
  EXPECT_NE(reply.find("GET /again "), std::string::npos) << reply;
}

TEST(ServerCloseTest, CloseEndsServingAndDropsEveryConnectionAlsoBusyOnes) {
  // Shared with the blocked route, which outlives the test body by a little.
  struct Gate {
    std::promise<void> entered;
    std::atomic<bool> release{false};
  };
  auto gate = std::make_shared<Gate>();
  auto server = std::make_unique<TestServer>([gate](Reply& reply, Request& request) {
    if (request.target() == "/block") {
      gate->entered.set_value();
      while (!gate->release) std::this_thread::sleep_for(10ms);
    }
    reply.write("done");
  });
  const int port = server->port();
  auto blocked = std::async(std::launch::async, [&] {
    bool closed = false;
    const std::string got = rawExchange(port, "GET /block HTTP/1.1\r\nHost: a\r\n\r\n", 10s, &closed);
    return std::make_pair(got, closed);
  });
  gate->entered.get_future().wait();
  // A route that blocks holds up only its own connection.
  EXPECT_EQ(testing::request(port, "GET", "/other").body, "done");

  const auto start = std::chrono::steady_clock::now();
  server->http().close();
  server->join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  const auto [got, closed] = blocked.get();
  EXPECT_EQ(got, "");
  EXPECT_TRUE(closed);
  EXPECT_EQ(testing::request(port, "GET", "/after").status, 0);  // nothing listens any more
  gate->release = true;
}

}  // namespace
}  // namespace vorbelune
