// The bytes of one connection in, the replies out. Each input is sent on a new
// loopback connection to the real HTTP server, which calls the launcher's own
// request handler (host gate, router, page, ping and save routes, real files in
// a temporary folder), through the plan each request's header gets. The
// client sends the input, half-closes, and reads until the server closes.
// Checked for every input:
//   - the server takes the connection and ends it within a few seconds of the
//     client's last byte (no hang, no connection left open);
//   - what comes back is a run of well-formed HTTP/1.1 replies with statuses
//     this server gives, and nothing after a reply that says "close";
//   - the process never holds more than 16 threads, and the workers that ran
//     blocking answers end once idle.
// The access token and the port the host gate wants are fixed and in the seeds
// and the dictionary, so that the API routes are reached. A quit would end the
// server for good: requests whose path names "quit" go to a second record whose
// token no input can carry.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "server/api/server.h"
#include "server/http/http_server.h"
#include "server/settings.h"

namespace vorbelune {
namespace {

using namespace std::chrono_literals;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

constexpr auto kEndWithin = 5s;
constexpr int kMostThreads = 16;
constexpr int kGatePort = 47322;
const std::set<unsigned> kStatuses = {100, 200, 301, 400, 403, 404, 405, 414, 417, 431, 501, 505};

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

class Harness {
 public:
  Harness() {
    std::string base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/vorbelune-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary folder", pattern);
    dir_ = pattern;
    std::filesystem::create_directory(dir_ / "Data");
    std::ofstream(dir_ / settings::pageFile) << "<!doctype html><title>t</title><!--ZARN_TOKEN--><p>page</p>";

    std::unique_ptr<Listener> listener;
    if (Listener::open(0, &listener)) fail("no loopback port", "");
    port_ = static_cast<int>(listener->port());
    // The records' port is what the host gate compares with: a fixed one, so
    // that the seeds' Host headers pass whatever port the system gave.
    open_ = new server{.platform = systemPlatform(),
                       .appDir = dir_.string(),
                       .dataDir = (dir_ / "Data").string(),
                       .token = "0123456789abcdef0123456789abcdef",
                       .port = kGatePort};
    // A secret token would not do: the fuzzer learns what the token check
    // compares with and sends it back. No header value holds a line end.
    sealed_ = new server{.platform = systemPlatform(),
                         .appDir = dir_.string(),
                         .dataDir = (dir_ / "Data").string(),
                         .token = "\r\n",
                         .port = kGatePort};
    Planner to_open = open_->handler();
    Planner to_sealed = sealed_->handler();
    http_ = new HttpServer(std::move(listener), [to_open, to_sealed](Request& request) {
      const bool quit =
          request.path().find("quit") != std::string::npos || request.rawPath().find("quit") != std::string::npos;
      return (quit ? to_sealed : to_open)(request);
    });
    open_->closeServer = sealed_->closeServer = [http = http_] { http->close(); };
    std::thread([http = http_] { http->serve(); }).detach();
    baseline_threads_ = threadCount();
    std::atexit([] { std::filesystem::remove_all(instance().dir_); });
  }

  static Harness& instance() {
    static Harness* harness = new Harness();  // lives to the process end, as the launcher's do
    return *harness;
  }

  int port() const { return port_; }

  // Every thousand inputs: the threads that served them must have ended. The
  // workers that ran blocking routes end after 2 s without work, so they are
  // given that and some slack.
  void checkThreads() {
    if (threadCount() > kMostThreads) fail("more threads than the server may hold", std::to_string(threadCount()));
    if (++inputs_ % 1000 != 0) return;
    const auto until = Clock::now() + 5s;
    while (threadCount() > baseline_threads_ + 4 && Clock::now() < until) std::this_thread::sleep_for(5ms);
    if (threadCount() > baseline_threads_ + 4) {
      fail("worker threads did not end", std::to_string(threadCount()) + " threads");
    }
  }

 private:
  static int threadCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.exists();
    return count;
  }

  std::filesystem::path dir_;
  int port_ = 0;
  server* open_ = nullptr;
  server* sealed_ = nullptr;
  HttpServer* http_ = nullptr;
  int baseline_threads_ = 0;
  long inputs_ = 0;
};

// Sends `input` on a new connection, half-closes, and reads until the server
// closes; fails if that takes longer than kEndWithin after the last byte sent.
std::string exchange(int port, std::string_view input) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0) fail("no socket", std::strerror(errno));
  // From 127.0.0.2: tens of thousands of connections would otherwise pass
  // through 127.0.0.1:47322 as an ephemeral port and keep launchers off it.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
  // Non-blocking from the start: libFuzzer's timers interrupt blocking calls.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) fail("the server no longer takes connections", std::strerror(errno));
    const auto until = Clock::now() + kEndWithin;
    pollfd ready{fd, POLLOUT, 0};
    while (::poll(&ready, 1, 100) <= 0 && Clock::now() < until) {
    }
    int error = ETIMEDOUT;
    socklen_t length = sizeof error;
    if (ready.revents != 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) fail("the server no longer takes connections", std::strerror(error));
  }
  std::string received;
  bool sending = true;
  if (input.empty()) {
    ::shutdown(fd, SHUT_WR);
    sending = false;
  }
  auto until = Clock::now() + kEndWithin;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) fail("the connection did not end", "received so far:\n" + received);
    pollfd ready{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    ::poll(&ready, 1, static_cast<int>(left));
    if (sending && (ready.revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t sent = ::send(fd, input.data(), input.size(), MSG_NOSIGNAL);
      if (sent > 0) input.remove_prefix(static_cast<std::size_t>(sent));
      // All sent, or the server stopped reading and closed: no more to send.
      if (input.empty() || (sent < 0 && errno != EAGAIN && errno != EINTR)) {
        ::shutdown(fd, SHUT_WR);
        sending = false;
        until = Clock::now() + kEndWithin;
      }
    }
    char buffer[16384];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;  // closed, or reset after the replies
    }
  }
  ::close(fd);
  return received;
}

// The replies must parse one after another: each with a length, or, for the
// server's own refusals, running to the close. A reply to HEAD announces a length
// but carries no body; no body of this server starts like a status line, so a
// reply whose body would begin with one, or with nothing left, is taken as such.
void checkReplies(const std::string& received) {
  std::string_view rest = received;
  while (!rest.empty()) {
    if (!rest.starts_with("HTTP/1.1 ")) fail("bytes that are not a reply", std::string(rest.substr(0, 200)));
    http::response_parser<http::string_body> parser;
    parser.eager(false);
    boost::beast::error_code ec;
    const std::size_t header = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    if (ec || !parser.is_header_done()) fail("a reply's header does not parse", ec.message() + "\n" + received);
    rest.remove_prefix(header);
    const auto& reply = parser.get();
    if (!kStatuses.count(reply.result_int())) fail("an unexpected status", received);
    if (reply.result_int() == 100) continue;
    const auto length = parser.content_length();
    if (!length) {
      // The server's own refusals run to the close.
      if (reply.keep_alive()) fail("a reply without a length that keeps the connection", received);
      return;
    }
    const std::size_t body = static_cast<std::size_t>(*length);
    const bool head_reply = body > 0 && (rest.empty() || rest.starts_with("HTTP/1.1 "));
    if (!head_reply) {
      if (rest.size() < body) fail("a reply cut short", received);
      rest.remove_prefix(body);
    }
    if (!reply.keep_alive() && !rest.empty()) {
      fail("bytes after a reply that closes the connection", received);
    }
  }
}

}  // namespace
}  // namespace vorbelune

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& harness = vorbelune::Harness::instance();
  const std::string received =
      vorbelune::exchange(harness.port(), std::string_view(reinterpret_cast<const char*>(data), size));
  vorbelune::checkReplies(received);
  harness.checkThreads();
  return 0;
}
