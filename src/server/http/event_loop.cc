#include "server/http/event_loop.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "server/http/connection.h"

namespace vorbelune {
namespace {

// A loop that has just worked may poll for a short while before it sleeps.
// The next request on a busy connection tends to come within tens of
// microseconds, and a loop still awake for it spares the wake-up, which costs
// a request on one connection more than serving it does. So the loop spins
// only after it has sent a reply: the bytes of clients that only send (a
// thousand trickling uploads, say) never make it spin. Even then the spin
// pays only where work does come that soon, so the loop keeps a running share of the
// times it did (a spin that found work, or a sleep shorter than a spin) and
// spins only while that share is at least half; and it spins only about
// twice as long as work has lately taken to come, so that the spin after the
// last reply of a burst costs little. The page's own requests, seconds apart,
// never make it spin. Nor does a loop
// that waits for a handler on a worker: the worker's post wakes it, and where
// the two share a CPU the spin would only hold the worker up.
constexpr auto longestSpin = std::chrono::microseconds(50);
constexpr auto shortestSpin = std::chrono::microseconds(5);

class SpinRecord {
 public:
  bool pays() const { return share_ >= 128; }
  std::chrono::nanoseconds length() const {
    return std::clamp<std::chrono::nanoseconds>(2 * wait_, shortestSpin, longestSpin);
  }
  // Whether work came within a spin's length, and if so after how long.
  void note(bool paid, std::chrono::nanoseconds after = {}) {
    share_ = share_ - share_ / 8 + (paid ? 32 : 0);  // in 256ths, an eighth of the way to each outcome
    if (paid) wait_ += (after - wait_) / 8;
  }

 private:
  unsigned share_ = 0;
  std::chrono::nanoseconds wait_ = longestSpin / 2;
};

// A loop whose wake-ups all go to clients that send a few bytes at a time
// (a thousand of them trickling a header, say) is woken for nearly every
// byte, and the wake-up costs more than the byte's read. So once its last
// few wake-ups brought nothing but such reads, it naps briefly before it
// waits again, and wakes for the bytes of many at once. The first wake-up
// with any other work ends the naps: no request of an ordinary client comes
// in pieces that small, so their loops never nap, and a request that comes
// to a napping loop waits at most one nap. (The trickle's bytes still cost a
// read each, and Asio's a second that finds nothing: the wake-up was the
// larger part.)
constexpr int trickleWakeUpsBeforeNaps = 4;
constexpr auto trickleNap = std::chrono::milliseconds(1);

class TrickleRecord {
 public:
  bool naps() const { return streak_ >= trickleWakeUpsBeforeNaps; }
  // A wake-up ran `handlers` steps and its connections told of `trickles`
  // small reads: it brought only trickles when there were as many reads as
  // steps and no reply went out.
  void note(std::size_t handlers, std::size_t trickles, bool replied) {
    streak_ = handlers > 0 && trickles >= handlers && !replied ? std::min(streak_ + 1, trickleWakeUpsBeforeNaps) : 0;
  }

 private:
  int streak_ = 0;
};

std::int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

EventLoop::EventLoop() : work_(io_.get_executor()) {}

void EventLoop::run() {
  using Clock = std::chrono::steady_clock;
  SpinRecord spins;
  TrickleRecord trickles;
  std::size_t handled = 0;  // in this wake-up
  while (!io_.stopped()) {
    // Each connection's steps catch a failed allocation and end that
    // connection; one that escapes elsewhere costs the step, not the process.
    try {
      if (const std::size_t ran = io_.poll(); ran > 0) {
        handled += ran;
        continue;
      }
      const bool replied = std::exchange(replied_, false);
      trickles.note(handled, std::exchange(trickled_, 0), replied);
      handled = 0;
      const bool spin = replied && handlersAway_ == 0 && spins.pays();
      if (spin) {
        const Clock::time_point start = Clock::now();
        const Clock::time_point until = start + spins.length();
        std::size_t found = 0;
        Clock::time_point now = start;
        while (found == 0 && now < until) {
          found = io_.poll();
          now = Clock::now();
        }
        spins.note(found > 0, now - start);
        if (found > 0) {
          handled = found;
          continue;
        }
      }
      const bool nap = !spin && trickles.naps();
      if (nap) std::this_thread::sleep_for(trickleNap);
      const Clock::time_point sleep_start = Clock::now();
      handled = io_.run_one();
      if (handled > 0 && !spin && !nap) {
        const auto slept = Clock::now() - sleep_start;
        spins.note(slept < longestSpin, slept);
      }
    } catch (const std::bad_alloc&) {
      handled = 0;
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
