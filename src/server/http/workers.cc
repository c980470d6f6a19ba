#include "server/http/workers.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace vorbelune {
namespace {

// Long enough that a page load and the saves after it reuse one thread.
constexpr auto idleEnd = std::chrono::seconds(2);

}  // namespace

bool Workers::run(std::function<void()> task) {
  bool queued = false;
  {
    std::lock_guard lock(mu_);
    if (queue_.size() < idle_) {
      queue_.push_back(std::move(task));
      queued = true;
    }
  }
  // Woken after the lock is let go, an idle worker takes the task at once
  // instead of waiting for the lock: on one CPU, a switch less each time.
  if (queued) {
    wake_.notify_one();
    return true;
  }
  try {
    std::thread([self = shared_from_this(), task = std::move(task)]() mutable { self->work(std::move(task)); })
        .detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Workers::work(std::function<void()> task) {
  for (;;) {
    task();
    task = nullptr;
    std::unique_lock lock(mu_);
    ++idle_;
    wake_.wait_for(lock, idleEnd, [this] { return !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    task = std::move(queue_.front());
    queue_.pop_front();
  }
}

}  // namespace vorbelune
