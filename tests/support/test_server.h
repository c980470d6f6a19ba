// An HttpServer on a free loopback port, served on a thread of its own.
#pragma once

#include <memory>
#include <thread>

#include "server/http/http_server.h"

namespace vorbelune::testing {

class TestServer {
 public:
  explicit TestServer(Planner planner) {
    std::unique_ptr<Listener> listener;
    if (Listener::open(0, &listener)) throw std::runtime_error("no free loopback port");
    port_ = static_cast<int>(listener->port());
    server_ = std::make_unique<HttpServer>(std::move(listener), std::move(planner));
    thread_ = std::thread([this] { server_->serve(); });
  }
  // Answers every request with `handler`, which takes bodies of up to
  // `bodyLimit` bytes and runs on a worker when `mayBlock`.
  explicit TestServer(Handler handler, std::size_t bodyLimit = 0, bool mayBlock = true)
      : TestServer(Planner([handler = std::move(handler), bodyLimit, mayBlock](Request&) {
          RequestPlan plan = RequestPlan::answering(handler, mayBlock);
          plan.bodyLimit = bodyLimit;
          return plan;
        })) {}
  ~TestServer() {
    server_->close();
    join();
  }
  int port() const { return port_; }
  HttpServer& http() { return *server_; }
  // Waits for serve() to return after close().
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  int port_ = 0;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

}  // namespace vorbelune::testing
