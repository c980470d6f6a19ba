#include "server/http/workers.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace vorbelune {
namespace {

// Two, so that a save waiting for the lock leaves a thread for the page; four
// at most, as no call here gains from more.
constexpr std::size_t fewestWorkers = 2;
constexpr std::size_t mostWorkers = 4;
// A worker without a call for this long ends; long enough that a page load and
// the saves after it reuse one thread.
constexpr auto idleEnd = std::chrono::seconds(2);

}  // namespace

std::size_t Workers::countFor(std::size_t cpus) { return std::clamp(cpus, fewestWorkers, mostWorkers); }

Workers::Workers(std::size_t count) : count_(count) {}

// Threads start as calls find none idle, up to the count, and end when idle,
// so a server not asked for blocking calls holds none.
bool Workers::run(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
    if (queue_.size() > idle_ && threads_ < count_) {
      try {
        std::thread([self = shared_from_this()] { self->work(); }).detach();
        ++threads_;
      } catch (const std::system_error&) {
        if (threads_ == 0) {
          queue_.pop_back();
          return false;
        }
      }
    }
  }
  // Woken after the lock is let go, an idle worker takes the task at once
  // instead of waiting for the lock.
  wake_.notify_one();
  return true;
}

void Workers::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
}

void Workers::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    wake_.wait_for(lock, idleEnd, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) break;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  --threads_;
}

}  // namespace vorbelune
