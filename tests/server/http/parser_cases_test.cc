// What the server's parser lets through and what it refuses, beyond the reply
// table's own rows: line folding, empty lines before a request, chunk-size
// lines and trailers without end, the HTTP/1.x versions and codings, and the
// interim reply to an "OPTIONS *" that expects one. Over real loopback sockets.
#include <gtest/gtest.h>

#include <string>

#include "support/http_client.h"
#include "support/raw_socket.h"
#include "support/test_server.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::RawSocket;
using testing::TestServer;

// Answers with the method, the target and the body it read.
void echo(Reply& reply, Request& request) {
  if (!request.bodyTaken()) {
    reply.sendStatus(400);
    reply.write("bad body");
    return;
  }
  reply.write(request.method() + " " + request.target() + " " + std::string(request.body()));
}

// Sends `bytes`, half-closes and reads until the server closes.
std::string exchange(int port, const std::string& bytes, bool* ended = nullptr) {
  RawSocket client(port);
  client.sendAll(bytes, 2s);
  client.shutdownSend();
  std::string received = client.readToEnd(3s);
  if (ended) *ended = client.ended();
  return received;
}

std::string plain(const std::string& status_text) {
  return "HTTP/1.1 " + status_text + "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
         status_text;
}

TEST(ParserCasesTest, ServesOrRefusesEachCaseWholeAndClosesWhereItMust) {
  TestServer server(echo, 1 << 20);
  const std::string ok_a =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 7\r\n\r\nGET /a ";
  const struct {
    const char* name;
    std::string request;
    std::string replies;  // exact bytes, up to the server's close
  } cases[] = {
      {"a folded header line", "GET /a HTTP/1.1\r\nHost: a\r\nFoo: bar\r\n Content-Length: 3\r\n\r\nabc",
       plain("400 Bad Request: invalid header name")},
      {"a folded line with a tab", "GET /a HTTP/1.1\r\nHost: a\r\nFoo: bar\r\n\tbaz\r\n\r\n",
       plain("400 Bad Request: invalid header name")},
      {"empty lines before the request", "\r\n\r\nGET /a HTTP/1.1\r\nHost: a\r\n\r\n", ok_a},
      {"an empty line between requests", "GET /a HTTP/1.1\r\nHost: a\r\n\r\n\r\nGET /a HTTP/1.1\r\nHost: a\r\n\r\n",
       ok_a + ok_a},
      {"HTTP/1.2, served as 1.1", "GET /a HTTP/1.2\r\nHost: a\r\n\r\n", ok_a},
      {"HTTP/1.9 without Host", "GET /a HTTP/1.9\r\n\r\n", plain("400 Bad Request: missing required Host header")},
      {"HTTP/1.0 and a coding other than chunked", "POST /a HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
       "Unsupported transfer encoding"},
      {"HTTP/1.0 and chunked: served, then closed",
       "POST /a HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n"
       "GET /a HTTP/1.0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"
       "POST /a hi"},
      {"a chunk-size line of 5 KiB",
       "POST /a HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5;x=\"" + std::string(5000, 'a') +
           "\"\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 8\r\n"
       "Connection: close\r\n\r\nbad body"},
      // The extension's quote never closes: refused at the line's end, not
      // read on as though the quote went on past it.
      {"an unbalanced quote in a chunk extension",
       "POST /a HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5;a=\"b\";c=\"d; e\r\nhello\r\n"
       "6;f\r\n world\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 8\r\n"
       "Connection: close\r\n\r\nbad body"},
      {"a quoted pair in a chunk extension",
       "POST /a HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
       "Connection: close\r\n\r\n5;a=\"b\\\"c\"\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
       "POST /a hello"},
      // A message framed twice, whichever framing comes first.
      {"Content-Length, then chunked",
       "POST /a HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       plain("400 Bad Request")},
      {"chunked, then Content-Length",
       "POST /a HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       plain("400 Bad Request")},
      {"a chunk-size line of 4 KiB",
       "POST /a HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "5;x=\"" +
           std::string(4000, 'a') + "\"\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
       "POST /a hello"},
      {"trailers over the header limit",
       "POST /a HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: " +
           std::string((1 << 20) + 8192, 't') + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 8\r\n"
       "Connection: close\r\n\r\nbad body"},
      {"OPTIONS * expecting 100-continue",
       "OPTIONS * HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    bool ended = false;
    EXPECT_EQ(exchange(server.port(), c.request, &ended), c.replies) << c.name;
    EXPECT_TRUE(ended) << c.name;
  }
}

// The client that expects 100-continue on "OPTIONS *" sends its body only
// after the interim reply: it must come without the body having arrived.
TEST(ParserCasesTest, OptionsStarSendsTheInterimReplyBeforeTheBody) {
  TestServer server(echo, 1 << 20);
  RawSocket client(server.port());
  ASSERT_TRUE(client.sendAll("OPTIONS * HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n", 1s));
  EXPECT_EQ(client.readUntil(2s, [](const std::string& got) { return got.ends_with("\r\n\r\n"); }),
            "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client.sendAll("abc", 1s));
  EXPECT_EQ(client.readUntil(2s, [](const std::string& got) { return got.ends_with("\r\n\r\n"); }),
            "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
}

// A chunk-size line that never ends, to a route that leaves the body unread:
// the server drains it only up to the line's bound and then closes, instead of
// buffering all it gets and waiting for more.
TEST(ParserCasesTest, AnEndlessChunkExtensionEndsTheConnection) {
  TestServer server([](Reply& reply, Request&) { reply.write("forbidden"); });
  RawSocket client(server.port());
  ASSERT_TRUE(client.sendAll(
      "POST /api/data HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5;x=\"" + std::string(64 * 1024, 'a'),
      2s));
  const auto reply = testing::parseResponse(client.readToEnd(3s));
  EXPECT_EQ(reply.body, "forbidden");
  EXPECT_TRUE(client.ended()) << "the connection waits for the line's end";
}

}  // namespace
}  // namespace vorbelune
