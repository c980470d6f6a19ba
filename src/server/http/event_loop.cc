#include "server/http/event_loop.h"

#include <chrono>
#include <new>
#include <vector>

#include "server/http/connection.h"

namespace vorbelune {
namespace {

// While requests come in quick succession, a loop that has just worked polls
// for a short while before it sleeps. The next request on a busy connection
// tends to come within tens of microseconds, and a loop still awake for it
// spares the wake-up, which costs a request on one connection more than
// serving it does. Traffic counts as quick while the loop's last sleep was
// short; the page's own requests, seconds apart, never make it spin. Nor does
// a loop that waits for a handler on a worker: the worker's post wakes it, and
// where the two share a CPU the spin would only hold the worker up.
constexpr auto spinBeforeSleep = std::chrono::microseconds(50);
constexpr auto quickSuccession = std::chrono::milliseconds(1);

std::int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

EventLoop::EventLoop() : work_(io_.get_executor()) {}

void EventLoop::run() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point last_work = Clock::now();
  Clock::duration last_sleep = Clock::duration::max();
  while (!io_.stopped()) {
    // Each connection's steps catch a failed allocation and end that
    // connection; one that escapes elsewhere costs the step, not the process.
    try {
      if (io_.poll() > 0) {
        last_work = Clock::now();
        continue;
      }
      if (handlersAway_ == 0 && last_sleep < quickSuccession && Clock::now() - last_work < spinBeforeSleep) continue;
      const Clock::time_point sleep_start = Clock::now();
      if (io_.run_one() > 0) {
        last_work = Clock::now();
        last_sleep = last_work - sleep_start;
      }
    } catch (const std::bad_alloc&) {
    }
  }
  {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  // What was posted before the loop ended still runs: a worker waiting for a
  // body learns that the connection has gone.
  io_.restart();
  io_.poll();
}

void EventLoop::adopt(const std::shared_ptr<Connection>& connection) {
  connection->entry().live = live_.insert(live_.end(), connection);
  if (closed_) {
    connection->end();
    return;
  }
  connection->start();
}

void EventLoop::forget(Connection& connection) {
  markBusy(connection);
  live_.erase(connection.entry().live);
}

void EventLoop::markEvictable(Connection& connection) {
  LoopEntry& entry = connection.entry();
  if (entry.evictable) return;
  entry.evictable = true;
  entry.evictableSince = steadyNanos();
  entry.evictablePrevious = evictableNewest_;
  entry.evictableNext = nullptr;
  (evictableNewest_ ? evictableNewest_->entry().evictableNext : evictableOldest_) = &connection;
  evictableNewest_ = &connection;
  publishOldestEvictable();
}

void EventLoop::markBusy(Connection& connection) {
  LoopEntry& entry = connection.entry();
  if (!entry.evictable) return;
  entry.evictable = false;
  (entry.evictablePrevious ? entry.evictablePrevious->entry().evictableNext : evictableOldest_) = entry.evictableNext;
  (entry.evictableNext ? entry.evictableNext->entry().evictablePrevious : evictableNewest_) = entry.evictablePrevious;
  publishOldestEvictable();
}

void EventLoop::publishOldestEvictable() {
  oldestEvictableSince_.store(evictableOldest_ ? evictableOldest_->entry().evictableSince : noneEvictable,
                              std::memory_order_relaxed);
}

void EventLoop::closeOldestEvictable() {
  if (evictableOldest_) evictableOldest_->end();
}

void EventLoop::closeAll() {
  closed_ = true;
  const std::vector<std::shared_ptr<Connection>> connections(live_.begin(), live_.end());
  for (const auto& connection : connections) connection->end();
  work_.reset();
}

}  // namespace vorbelune
