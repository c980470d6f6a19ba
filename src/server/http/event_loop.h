// One event loop of the HTTP server: a thread running an io_context that holds
// a share of the connections. Each connection's socket, timer and handlers
// belong to one loop and are only ever touched on its thread, so no socket has
// two owners; other threads reach a connection only by posting to its loop.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace vorbelune {

class Connection;

// A connection's places in its loop's lists; only the loop touches them.
struct LoopEntry {
  std::list<std::shared_ptr<Connection>>::iterator live;
  // The list of connections that may be ended to make room, oldest first,
  // linked through the connections themselves so that a request costs no
  // allocation for it.
  Connection* evictablePrevious = nullptr;
  Connection* evictableNext = nullptr;
  bool evictable = false;
  std::int64_t evictableSince = 0;  // steady clock, nanoseconds
};

class EventLoop {
 public:
  // When no connection of the loop may be ended to make room.
  static constexpr std::int64_t noneEvictable = std::numeric_limits<std::int64_t>::max();

  EventLoop();

  boost::asio::io_context& io() { return io_; }

  // Runs the loop on the calling thread until it is closed and its work is done.
  void run();

  // From any thread: runs `f` on the loop. False, and `f` dropped, once the
  // loop has ended for good.
  template <class F>
  bool post(F&& f) {
    std::lock_guard lock(mu_);
    if (ended_) return false;
    boost::asio::post(io_, std::forward<F>(f));
    return true;
  }

  // The time since which the loop's oldest evictable connection has been so,
  // or noneEvictable. Read from any thread.
  std::int64_t oldestEvictableSince() const { return oldestEvictableSince_.load(std::memory_order_relaxed); }

  // The rest runs on the loop's thread.
  bool closed() const { return closed_; }
  // Takes a new connection in and starts serving it.
  void adopt(const std::shared_ptr<Connection>& connection);
  // Lets go of a connection that has ended.
  void forget(Connection& connection);
  // A connection may be ended to make room (it waits for a request, reads a
  // header, drops input or waits for its client to read) / may not.
  void markEvictable(Connection& connection);
  void markBusy(Connection& connection);
  // A handler of one of the loop's connections runs on a worker / has handed
  // back to the loop: posted its reply, or waits for the loop to read its body.
  void handlerLeft() { ++handlersAway_; }
  // A reply went out: its client's next request may come soon.
  void replied() { replied_ = true; }
  // A read took only a few bytes: a header or a body may be trickling in
  // (a reply in the same turn of the loop says it was not).
  void trickled() { ++trickled_; }
  void handlerBack() { --handlersAway_; }
  // Ends the oldest evictable connection, if any.
  void closeOldestEvictable();
  // Ends every connection and lets run() return once their handlers are done.
  void closeAll();

 private:
  void publishOldestEvictable();

  boost::asio::io_context io_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::mutex mu_;  // guards ended_
  bool ended_ = false;
  bool closed_ = false;
  int handlersAway_ = 0;
  bool replied_ = false;
  std::size_t trickled_ = 0;  // such reads since the loop last ran out of work
  std::list<std::shared_ptr<Connection>> live_;
  Connection* evictableOldest_ = nullptr;
  Connection* evictableNewest_ = nullptr;
  std::atomic<std::int64_t> oldestEvictableSince_{noneEvictable};
};

}  // namespace vorbelune
