#include "server/http/http_server.h"

#include <boost/asio/post.hpp>
#include <algorithm>
#include <bit>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "server/http/connection.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/resource.h>
#endif

namespace vorbelune {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// How long accepting pauses when the system can't give a connection what it
// needs, or when every connection is in the middle of a request at the bound.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// The most connections held open at once, far beyond a page's few.
constexpr std::size_t kConnectionBound = 16'384;
// Descriptors kept for everything but connections (the loops' own, the page and
// save files, the backups folder), or half of a smaller limit.
constexpr std::size_t kReservedDescriptors = 64;
constexpr std::size_t kMostLoops = 4;

// One loop per CPU this process may run on: more would only take turns.
std::size_t loopCount() {
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  std::size_t cpus = 1;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    cpus = static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(process)));
  }
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  const std::size_t cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
#endif
  return std::clamp<std::size_t>(cpus, 1, kMostLoops);
}

// The bound, or the room the descriptor limit leaves if that is less.
std::size_t connectionBound() {
#ifndef _WIN32
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t room = descriptors - std::min(kReservedDescriptors, descriptors / 2);
    return std::clamp<std::size_t>(room, 1, kConnectionBound);
  }
#endif
  return kConnectionBound;
}

}  // namespace

Listener::Listener() : acceptor_(io_) {}

std::int64_t Listener::port() const {
  boost::system::error_code ignored;
  return acceptor_.local_endpoint(ignored).port();
}

MaybeError Listener::open(std::int64_t port, std::unique_ptr<Listener>* listener) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const auto failure = [&](const std::string& message) {
    return Error{Error::Kind::other, "listen tcp " + address + ": " + message};
  };
  if (port < 0 || port > 65535) return failure("invalid port");

  std::unique_ptr<Listener> opened(new Listener());
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  boost::system::error_code ec;
  // Opened by hand: the acceptor's endpoint constructor would set SO_REUSEADDR,
  // which on Windows lets a second program listen on a port already taken.
  if (opened->acceptor_.open(endpoint.protocol(), ec); ec) return failure("socket: " + ec.message());
  if (reuseAddressKeepsPortsExclusive()) opened->acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (MaybeError error = keepPortExclusive(opened->acceptor_.native_handle())) return failure(error->text);
  if (opened->acceptor_.bind(endpoint, ec); ec) return failure("bind: " + ec.message());
  if (opened->acceptor_.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return failure("listen: " + ec.message());
  }
  *listener = std::move(opened);
  return std::nullopt;
}

HttpServer::HttpServer(std::unique_ptr<Listener> listener, Handler handler, BlockingTest mayBlock)
    : listener_(std::move(listener)),
      retry_(listener_->io_),
      state_(std::make_shared<ServerState>(std::move(handler), std::move(mayBlock), loopCount())),
      bound_(connectionBound()) {}

HttpServer::~HttpServer() { close(); }

void HttpServer::serve() {
  std::vector<std::thread> threads;
  for (const auto& loop : state_->loops) {
    try {
      threads.emplace_back([loop = loop.get()] { loop->run(); });
    } catch (const std::system_error&) {
      close();  // no thread for a loop: nothing can be served
      break;
    }
  }
  accept();
  listener_->io_.run();
  for (std::thread& thread : threads) thread.join();
}

// Past the bound each new connection makes room for itself; while none can,
// because every connection is in the middle of a request, new ones wait in the
// listen queue.
void HttpServer::accept() {
  if (state_->open > bound_ && !longestIdle()) return acceptLater();
  EventLoop& loop = *state_->loops[nextLoop_++ % state_->loops.size()];
  listener_->acceptor_.async_accept(loop.io(), [this, &loop](boost::system::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || closed_) return;
    if (ec) {
      // Out of descriptors, say: the client waits in the queue, and trying
      // again at once would only spin until one is free.
      return acceptLater();
    }
    ++state_->open;
    auto connection = std::make_shared<Connection>(loop, *state_, std::move(socket));
    if (!loop.post([&loop, connection] { loop.adopt(connection); })) --state_->open;
    if (state_->open > bound_) {
      if (EventLoop* oldest = longestIdle()) oldest->post([oldest] { oldest->closeLongestIdle(); });
    }
    accept();
  });
}

// The loop of the connection idle the longest; none when every connection is
// in the middle of a request, which never makes room.
EventLoop* HttpServer::longestIdle() const {
  EventLoop* oldest = nullptr;
  for (const auto& loop : state_->loops) {
    if (loop->longestIdleSince() != EventLoop::kNoneIdle &&
        (!oldest || loop->longestIdleSince() < oldest->longestIdleSince())) {
      oldest = loop.get();
    }
  }
  return oldest;
}

void HttpServer::acceptLater() {
  retry_.expires_after(kAcceptRetry);
  retry_.async_wait([this](boost::system::error_code ec) {
    if (!ec && !closed_) accept();
  });
}

void HttpServer::close() {
  if (closed_.exchange(true)) return;
  asio::post(listener_->io_, [this] {
    boost::system::error_code ignored;
    listener_->acceptor_.close(ignored);
    retry_.cancel();
  });
  for (const auto& loop : state_->loops) loop->post([loop = loop.get()] { loop->closeAll(); });
}

}  // namespace vorbelune
