// Peers that don't behave: bodies left unsent or unread, slow headers, huge
// headers, clients that never read, connections opened and dropped by the
// thousand. Each case is bounded to a few seconds; all traffic is on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/http_client.h"
#include "support/in_process_run.h"
#include "support/raw_socket.h"
#include "support/test_server.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
using testing::InProcessRun;
using testing::parseResponse;
using testing::RawSocket;
using testing::TestServer;
using Clock = std::chrono::steady_clock;

// How soon "promptly" is, and how long the launcher may take to work through a
// flood of connections. Sanitizer builds run several times slower (a thread
// start under ThreadSanitizer takes a millisecond or more), and a server that
// let one client hold up the others would miss any bound.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kPrompt = 5s;
constexpr auto kBacklog = 60s;
#else
constexpr auto kPrompt = 1s;
constexpr auto kBacklog = 5s;
#endif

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

// The real handler and routes, run() in this process on a free port. The idle
// limit is far beyond any test; each test ends the launcher with a quit.
class HostileRunTest : public ::testing::Test {
 protected:
  HostileRunTest() : run(100ms, 60s), token(run.token()) { testing::raiseDescriptorLimit(); }
  ~HostileRunTest() override { EXPECT_TRUE(run.quit()); }

  int port() const { return run.port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(run.port()); }
  testing::Response ping() { return testing::request(port(), "GET", "/api/ping", {{"X-Zarn-Token", token}}); }

  // The page's own requests: the page, a ping and, unless the save is a large
  // one, the save. Returns the slowest.
  Clock::duration pageRequests(bool load = true) {
    Clock::duration slowest{};
    const auto timed = [&](auto call) {
      const auto start = Clock::now();
      call();
      slowest = std::max(slowest, Clock::now() - start);
    };
    timed([&] {
      const auto page = testing::request(port(), "GET", "/");
      EXPECT_EQ(page.status, 200);
      EXPECT_NE(page.body.find(token), std::string::npos);
    });
    timed([&] { EXPECT_EQ(ping().body, "ok"); });
    if (load) {
      timed([&] { EXPECT_EQ(testing::request(port(), "GET", "/api/data", {{"X-Zarn-Token", token}}).status, 200); });
    }
    return slowest;
  }

  // Waits up to `wait` for the thread count to come down to `most`.
  static int threadsSettleTo(int most, std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    int count = testing::threadCount();
    while (count > most && Clock::now() < until) {
      std::this_thread::sleep_for(20ms);
      count = testing::threadCount();
    }
    return count;
  }

  InProcessRun run;
  const std::string token;
};

// A request line and headers of exactly `size` bytes, the empty line included,
// made up to that size with filler fields of at most `fieldSize` bytes each.
std::string headerOfSize(std::size_t size, const std::string& host, const std::string& token,
                         std::size_t fieldSize = 60'000) {
  std::string header =
      "GET /api/ping HTTP/1.1\r\nHost: " + host + "\r\nX-Zarn-Token: " + token + "\r\nConnection: close\r\n";
  const std::string field_start = "X-Fill: ";
  const std::string end = "\r\n";
  for (;;) {
    // Room for one more field, leaving room for the empty line after it.
    const std::size_t room = size - header.size() - end.size();
    const std::size_t value = room - field_start.size() - end.size();
    if (value <= fieldSize) {
      header += field_start + std::string(value, 'f') + end;
      break;
    }
    header += field_start + std::string(fieldSize, 'f') + end;
  }
  return header + end;
}

// The request line and headers may take 1 MiB and 4 KiB of slack, counted
// together; one byte more is refused with 431 before any route runs, and so is
// a single header value longer than the server can hold (64 KiB).
TEST_F(HostileRunTest, HeadersUpToTheLimitAreServedAndLongerOnesGet431) {
  constexpr std::size_t kMiB = 1 << 20;
  const std::string long_target = "/" + std::string(kMiB, 'a');
  const struct {
    const char* name;
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {"1 MiB", headerOfSize(kMiB, host(), token), 200, "ok"},
      {"the limit", headerOfSize(kMiB + 4096, host(), token), 200, "ok"},
      {"the limit and a byte", headerOfSize(kMiB + 4097, host(), token), 431, "431 Request Header Fields Too Large"},
      {"4 MiB", headerOfSize(4 * kMiB, host(), token), 431, "431 Request Header Fields Too Large"},
      {"a 1 MiB target", "GET " + long_target + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n", 404,
       "404 page not found\n"},
      {"a 1 MiB target and 4 KiB of headers",
       "GET " + long_target + " HTTP/1.1\r\nHost: " + host() + "\r\nX-Fill: " + std::string(4096, 'f') +
           "\r\nConnection: close\r\n\r\n",
       431, "431 Request Header Fields Too Large"},
      {"one 70,000-byte value", headerOfSize(100'000, host(), token, 70'000), 431,
       "431 Request Header Fields Too Large"},
  };
  for (const auto& c : cases) {
    RawSocket client(port());
    ASSERT_TRUE(client.connected());
    // A refused header is not read to its end, so the sending may be cut short.
    client.sendAll(c.request, 3s);
    const auto reply = parseResponse(client.readToEnd(3s));
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body, c.body) << c.name;
    EXPECT_TRUE(client.ended()) << c.name << ": " << std::strerror(client.error());
  }
  EXPECT_EQ(ping().body, "ok");
}

// Slow-loris clients each hold a connection and trickle a header byte a second.
// Every connection has its own thread, so the page is served as promptly as
// ever; the header deadline drops the trickles later.
TEST_F(HostileRunTest, SlowLorisClientsDoNotHoldUpThePage) {
  constexpr int kLorises = 200;
  std::vector<RawSocket> lorises;
  for (int i = 0; i < kLorises; ++i) {
    lorises.emplace_back(port());
    ASSERT_TRUE(lorises.back().connected());
    ASSERT_TRUE(lorises.back().sendAll("GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Slow: ", 1s));
  }
  Clock::duration slowest{};
  const auto until = Clock::now() + 3500ms;
  for (auto next_drip = Clock::now(); Clock::now() < until;) {
    if (Clock::now() >= next_drip) {
      for (RawSocket& loris : lorises) EXPECT_TRUE(loris.sendAll("z", 1s));
      next_drip += 1s;
    }
    slowest = std::max(slowest, pageRequests());
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LT(slowest, kPrompt);
  // None was answered or dropped: the server really was holding all of them.
  int still_waiting = 0;
  for (RawSocket& loris : lorises) {
    if (loris.readUntil(0ms, [](const std::string& got) { return !got.empty(); }).empty() && !loris.ended()) {
      ++still_waiting;
    }
  }
  EXPECT_EQ(still_waiting, kLorises);
}

// A client that asks for a large save and never reads it, and one that
// pipelines requests for the page without reading the replies, each block
// only their own connection's thread; when they come back to read, they get
// everything.
TEST_F(HostileRunTest, ClientsThatNeverReadBlockOnlyThemselves) {
  std::string document = "[";
  while (document.size() < (8u << 20)) document += "\"a save line that goes on and on\",";
  document += "0]";
  // Written as a save would leave it; loading it is what the test is about.
  testing::writeFile(run.dir() / "Data" / "vorbelune.json", document);
  const int threads_before = testing::threadCount();

  // Small receive buffers: the system takes in little of what they don't read,
  // and 8 MiB, or 200 pages of 100 KiB, are more than the server's side holds.
  RawSocket reader(port(), 4096);
  ASSERT_TRUE(reader.connected());
  ASSERT_TRUE(reader.sendAll(
      "GET /api/data HTTP/1.1\r\nHost: " + host() + "\r\nX-Zarn-Token: " + token + "\r\nConnection: close\r\n\r\n",
      1s));
  RawSocket pipeliner(port(), 4096);
  ASSERT_TRUE(pipeliner.connected());
  constexpr int kPipelined = 200;
  std::string pages;
  for (int i = 0; i < kPipelined; ++i) pages += "GET / HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  ASSERT_TRUE(pipeliner.sendAll(pages, 1s));

  Clock::duration slowest{};
  for (int i = 0; i < 10; ++i) {
    slowest = std::max(slowest, pageRequests(/*load=*/false));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LT(slowest, kPrompt);
  // Their unread replies wait on the event loop, not on threads: while they are
  // still stuck, the count goes back to where it was once the workers that
  // served the requests above have ended.
  EXPECT_LE(threadsSettleTo(threads_before, 5s), threads_before) << "threads held for the stuck clients";

  const auto data = parseResponse(reader.readToEnd(10s));
  EXPECT_EQ(data.status, 200);
  EXPECT_TRUE(data.body == document) << "got " << data.body.size() << " of " << document.size() << " bytes";

  // The pages, one whole reply after another.
  int pages_read = 0;
  std::string pending;
  const auto read_until = Clock::now() + 10s;
  while (pages_read < kPipelined && Clock::now() < read_until && !pipeliner.ended()) {
    pending += pipeliner.readUntil(1s, [](const std::string& got) { return got.size() >= (1u << 20); });
    for (;;) {
      const std::size_t head_end = pending.find("\r\n\r\n");
      if (head_end == std::string::npos) break;
      const auto head = parseResponse(pending.substr(0, head_end + 4));
      const std::size_t length = std::stoul(head.header("content-length"));
      if (pending.size() < head_end + 4 + length) break;
      EXPECT_EQ(head.status, 200);
      EXPECT_NE(pending.find(token, head_end), std::string::npos);
      pending.erase(0, head_end + 4 + length);
      ++pages_read;
    }
  }
  EXPECT_EQ(pages_read, kPipelined);
  reader.close();
  pipeliner.close();
  EXPECT_LE(threadsSettleTo(threads_before, 5s), threads_before);
}

// Connections by the thousand, opened and dropped every which way: closed
// before sending anything, after half a request line, or with a reset. The
// launcher then answers as before and has no thread left over for them.
TEST_F(HostileRunTest, TenThousandDroppedConnectionsLeaveNothingBehind) {
  ASSERT_EQ(ping().body, "ok");
  const int threads_before = threadsSettleTo(0, 200ms);
  constexpr int kConnections = 10'000;
  constexpr int kBatch = 100;
  int opened = 0;
  for (int batch = 0; batch < kConnections / kBatch; ++batch) {
    std::vector<RawSocket> batch_sockets;
    for (int i = 0; i < kBatch; ++i) {
      batch_sockets.emplace_back(port());
      opened += batch_sockets.back().connected();
    }
    for (int i = 0; i < kBatch; ++i) {
      RawSocket& socket = batch_sockets[i];
      switch (i % 3) {
        case 0: socket.close(); break;
        case 1:
          socket.sendAll("GET /api/pi", 100ms);
          socket.close();
          break;
        case 2: socket.closeWithReset(); break;
      }
    }
  }
  EXPECT_EQ(opened, kConnections);
  // The ping waits in the queue behind what is left of the flood.
  const auto until = Clock::now() + kBacklog;
  bool answered = false;
  while (!answered && Clock::now() < until) answered = ping().body == "ok";
  EXPECT_TRUE(answered);
  EXPECT_LE(threadsSettleTo(threads_before + 1, kBacklog), threads_before + 1);
}

// Requests that try to reach a file beside the page, or to change the save
// without the token, by every route in: traversal plain and escaped, other
// hosts, the token misplaced or misspelt. None gets a byte of the file, and the
// save stays as it was.
TEST_F(HostileRunTest, BadRequestsReachNoFileAndLeaveTheSaveAlone) {
  const std::string secret = "SECRET-7f3a9c";
  testing::writeFile(run.dir() / "secret.txt", secret);
  const std::string saved = "{\"level\":3}";
  ASSERT_EQ(testing::request(port(), "POST", "/api/data", {{"X-Zarn-Token", token}}, saved).body, "ok");
  const std::string document = "{\"level\":99}";
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const auto get = [&](const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n";
  };
  const auto save = [&](const std::string& target, const std::string& headers) {
    return "POST " + target + " HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(document.size()) +
           "\r\nConnection: close\r\n\r\n" + document;
  };
  const std::string good_host = "Host: " + host() + "\r\n";
  const std::string good_token = "X-Zarn-Token: " + token + "\r\n";
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {get("/secret.txt"), 404},
      {get("/../secret.txt"), 301},
      {get("/%2e%2e/secret.txt"), 404},
      {get("/..%2fsecret.txt"), 404},
      {get("//secret.txt"), 301},
      {get("/index.html/../secret.txt"), 301},
      {get("http://" + host() + "/../secret.txt"), 301},
      {get("/Vorbelune.html"), 404},
      {get("/index.html%00.txt"), 404},
      {get("/browser.sh"), 404},
      {get("/Data/vorbelune.json"), 404},
      {save("/api/data", good_host), 403},
      {save("/api/data", good_host + "X-Zarn-Token: wrong\r\n"), 403},
      {save("/api/data", good_host + "X-Zarn-Token: " + upper + "\r\n"), 403},
      {save("/api/data?X-Zarn-Token=" + token, good_host), 403},
      {save("/api/data", "Host: evil.example\r\n" + good_token), 403},
      {save("/api/data", "Host: 127.0.0.1\r\n" + good_token), 403},
      {save("http://evil.example/api/data", good_host + good_token), 403},
      {save("/api//data", good_host + good_token), 301},
      {save("/api/data/", good_host + good_token), 404},
      {save("/API/data", good_host + good_token), 404},
      {"PUT /api/data HTTP/1.1\r\n" + good_host + good_token + "Content-Length: 2\r\nConnection: close\r\n\r\n{}", 405},
      {"POST /api/data HTTP/1.1\r\n" + good_host + good_token + "Content-Length: 5\r\nConnection: close\r\n\r\n{\"a\":",
       400},
  };
  for (const auto& c : cases) {
    RawSocket client(port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendAll(c.request, 2s));
    const std::string received = client.readToEnd(3s);
    const std::string first_line = c.request.substr(0, c.request.find('\r'));
    EXPECT_EQ(parseResponse(received).status, c.status) << first_line;
    EXPECT_EQ(received.find(secret), std::string::npos) << first_line;
  }
  EXPECT_EQ(testing::readFile(run.dir() / "Data" / "vorbelune.json"), saved);
  EXPECT_EQ(testing::request(port(), "GET", "/api/data", {{"X-Zarn-Token", token}}).body, saved);
}

// A redirect's Location repeats the path, and its body repeats it escaped: up
// to a sane length the reply carries it whole; beyond, the path is refused
// with 414 rather than echoed into a reply many times the header's size.
TEST_F(HostileRunTest, AnUncleanPathIsRedirectedUpToASaneLength) {
  const struct {
    std::size_t length;
    int status;
  } cases[] = {{8'192, 301}, {8'193, 414}, {100'000, 414}, {1'000'000, 414}};
  for (const auto& c : cases) {
    RawSocket client(port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendAll(
        "GET //" + std::string(c.length - 1, 'a') + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n",
        2s));
    const auto reply = parseResponse(client.readToEnd(3s));
    EXPECT_EQ(reply.status, c.status) << c.length;
    if (c.status == 301) {
      EXPECT_TRUE(reply.header("location") == "/" + std::string(c.length - 1, 'a')) << c.length;
    } else {
      EXPECT_EQ(reply.header("location"), "") << c.length;
      EXPECT_EQ(reply.body, "too long\n") << c.length;
    }
  }
  EXPECT_EQ(ping().body, "ok");
}

}  // namespace
}  // namespace vorbelune
