#include "server/http/http_server.h"

#include <algorithm>
#include <bit>
#include <boost/asio/post.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"
#include "server/http/connection.h"

namespace vorbelune {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// How long accepting pauses when the system can't give a connection what it
// needs, or when no connection may be ended to make room at the bound.
constexpr auto acceptRetry = std::chrono::milliseconds(100);
// The most connections held open at once, far beyond a page's few.
constexpr std::size_t mostConnections = 16'384;
// Descriptors kept for everything but connections (the loops' own, the page and
// save files, the backups folder), or half of a smaller limit.
constexpr std::size_t reservedDescriptors = 64;
constexpr std::size_t mostLoops = 4;
// How often the server looks whether a crowd of connections, or the request
// bytes they held, have gone; then the memory they took goes back to the system.
constexpr auto memoryWatchPeriod = std::chrono::seconds(1);
constexpr std::size_t crowd = 64;
constexpr std::size_t heldMuch = 4u << 20;

// One loop per CPU this process may run on: more would only take turns.
std::size_t loopCount() { return std::clamp<std::size_t>(usableCpuCount(), 1, mostLoops); }

// The bound, or the room the descriptor limit leaves if that is less.
std::size_t connectionBound() {
  const std::optional<std::size_t> descriptors = descriptorLimit();
  if (!descriptors) return mostConnections;
  const std::size_t room = *descriptors - std::min(reservedDescriptors, *descriptors / 2);
  return std::clamp<std::size_t>(room, 1, mostConnections);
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

HttpServer::HttpServer(std::unique_ptr<Listener> listener, Planner planner)
    : listener_(std::move(listener)),
      retry_(listener_->io_),
      memoryWatch_(listener_->io_),
      state_(std::make_shared<ServerState>(std::move(planner), loopCount(), Workers::countFor(usableCpuCount()))),
      bound_(connectionBound()) {}

HttpServer::~HttpServer() {
  close();
  state_->workers->stop();
}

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
  watchMemory();
  listener_->io_.run();
  for (std::thread& thread : threads) thread.join();
}

// Past the bound each new connection makes room for itself by ending the
// oldest connection that waits on its client (for a request, a header, to
// drop input or to read its reply); while none does, because every connection
// is being served, new ones wait in the listen queue. The page's own requests
// thus always get in, whatever holds the other connections.
void HttpServer::accept() {
  if (state_->open > bound_ && !oldestEvictable()) return acceptLater();
  EventLoop& loop = *state_->loops[nextLoop_++ % state_->loops.size()];
  listener_->acceptor_.async_accept(loop.io(), [this, &loop](boost::system::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || closed_) return;
    if (ec) {
      // Out of descriptors, say: the client waits in the queue, and trying
      // again at once would only spin until one is free.
      return acceptLater();
    }
    try {
      ++state_->open;
      peakOpen_ = std::max<std::size_t>(peakOpen_, state_->open);
      // Made on its loop's thread, so that connections come from that
      // thread's heap and not from the one the system's per-socket state is
      // taken from here: interleaved with that state, which the reactor keeps
      // for reuse, their freed memory could not go back to the system.
      auto accepted = std::make_shared<tcp::socket>(std::move(socket));
      const bool posted = loop.post([&loop, state = state_, accepted] {
        try {
          loop.adopt(std::make_shared<Connection>(loop, *state, std::move(*accepted)));
        } catch (const std::bad_alloc&) {
          --state->open;
        }
      });
      if (!posted) --state_->open;
    } catch (const std::bad_alloc&) {
      --state_->open;  // the socket closes with it: this client alone is dropped
    }
    if (state_->open > bound_) {
      if (EventLoop* oldest = oldestEvictable()) oldest->post([oldest] { oldest->closeOldestEvictable(); });
    }
    accept();
  });
}

// The loop of the oldest evictable connection; none when every connection is
// being served.
EventLoop* HttpServer::oldestEvictable() const {
  EventLoop* oldest = nullptr;
  for (const auto& loop : state_->loops) {
    if (loop->oldestEvictableSince() != EventLoop::noneEvictable &&
        (!oldest || loop->oldestEvictableSince() < oldest->oldestEvictableSince())) {
      oldest = loop.get();
    }
  }
  return oldest;
}

// Once a crowd of connections has gone, the heap they grew is handed back, so
// that an attack's peak does not stay resident for the life of the process.
// The last few of a crowd may still hold large replies when the count first
// falls back to few: what they free later is handed back at the next looks,
// for as long as connections keep leaving.
void HttpServer::watchMemory() {
  memoryWatch_.expires_after(memoryWatchPeriod);
  memoryWatch_.async_wait([this](boost::system::error_code ec) {
    if (ec || closed_) return;
    if (state_->open <= crowd) {
      if (peakOpen_ > crowd || state_->budget.takePeak() > heldMuch) {
        handingBack_ = true;
      } else if (state_->open >= peakOpen_) {
        handingBack_ = false;  // none left since the last look
      }
      // On a worker: trimming a large heap takes a while, and accepting waits
      // for nothing.
      if (handingBack_) state_->workers->run(returnFreeMemory);
      peakOpen_ = state_->open;
    }
    watchMemory();
  });
}

void HttpServer::acceptLater() {
  retry_.expires_after(acceptRetry);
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
    memoryWatch_.cancel();
  });
  for (const auto& loop : state_->loops) loop->post([loop = loop.get()] { loop->closeAll(); });
}

}  // namespace vorbelune
