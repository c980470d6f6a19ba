// A small HTTP/1.1 server on one loopback listening socket. Connections are
// served by event loops, one per CPU the process may use (four at most), so an
// idle connection costs a socket and a few hundred bytes but no thread. A
// plan's answer that may block runs on one of a few worker threads and holds
// up only its own connection; the process holds the same few threads however
// many connections there are.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"
#include "server/http/http.h"

namespace vorbelune {

class EventLoop;
struct ServerState;

// A listening socket on 127.0.0.1, bound without any address-reuse option so that
// the bind fails while another process holds the port.
class Listener {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port the system picks). The error text
  // reads "listen tcp 127.0.0.1:<port>: <system message>".
  static MaybeError open(std::int64_t port, std::unique_ptr<Listener>* listener);

  std::int64_t port() const;

 private:
  friend class HttpServer;
  Listener();
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

class HttpServer {
 public:
  // Every request's header goes to `planner`, on an event loop, which says how
  // its body is taken and which call answers it.
  HttpServer(std::unique_ptr<Listener> listener, Planner planner);
  ~HttpServer();

  // Accepts and serves connections until close(): accepting on the calling
  // thread, serving on the event loops' threads.
  void serve();

  // Closes the listening socket and every connection at once, without waiting for
  // requests in progress, and makes serve() return. Safe from any thread.
  void close();

 private:
  void accept();
  void acceptLater();
  EventLoop* oldestEvictable() const;
  void watchMemory();

  std::unique_ptr<Listener> listener_;
  boost::asio::steady_timer retry_;
  boost::asio::steady_timer memoryWatch_;
  // Shared with the workers, which may outlive this object by a little.
  std::shared_ptr<ServerState> state_;
  const std::size_t bound_;
  std::size_t nextLoop_ = 0;
  std::size_t peakOpen_ = 0;  // since the memory watch last looked
  // A crowd has gone, or is still going: memory is handed back at each look
  // until one finds that no connection left since the look before.
  bool handingBack_ = false;
  std::atomic<bool> closed_{false};
};

}  // namespace vorbelune
