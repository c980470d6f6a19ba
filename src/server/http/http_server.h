// A small HTTP/1.1 server on one loopback listening socket. Each connection runs
// on a thread of its own, so a route that blocks (a slow save, a save waiting for
// the lock after a quit) holds up only its own connection.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"
#include "server/http/http.h"

namespace vorbelune {

class Connection;
struct ConnectionSet;
struct ConnectionSet;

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
  HttpServer(std::unique_ptr<Listener> listener, Handler handler);
  ~HttpServer();

  // Accepts and serves connections on the calling thread until close().
  void serve();

  // Closes the listening socket and every connection at once, without waiting for
  // requests in progress, and makes serve() return. Safe from any thread.
  void close();

 private:
  void accept();
  void acceptLater();

  std::unique_ptr<Listener> listener_;
  boost::asio::steady_timer retry_;
  // Shared with the connections, which may outlive this object by a little.
  std::shared_ptr<ConnectionSet> connections_;
};

}  // namespace vorbelune
