// An HttpServer on a free loopback port, served on a thread of its own.
#pragma once

#include <memory>
#include <thread>

#include "server/http/http_server.h"

namespace vorbelune::testing {

class TestServer {
 public:
  // Every call runs on a worker unless `mayBlock` says it can't block.
  explicit TestServer(Handler handler, BlockingTest mayBlock = {}) {
    std::unique_ptr<Listener> listener;
    if (Listener::open(0, &listener)) throw std::runtime_error("no free loopback port");
    port_ = static_cast<int>(listener->port());
    server_ = std::make_unique<HttpServer>(std::move(listener), std::move(handler), std::move(mayBlock));
    thread_ = std::thread([this] { server_->serve(); });
  }
  ~TestServer() {
    server_->close();
    join();
  }
  int port() const { return port_; }
  HttpServer& http() { return *server_; }
  // Waits for serve() to return after close().
  void join() { if (thread_.joinable()) thread_.join(); }

 private:
  int port_ = 0;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

}  // namespace vorbelune::testing
