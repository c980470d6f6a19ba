#include "server/launcher/idle_watchdog.h"

namespace vorbelune {

IdleWatchdog::IdleWatchdog(server& record, std::function<void()> end, std::chrono::nanoseconds period,
                           std::chrono::nanoseconds limit)
    : thread_([this, &record, end = std::move(end), period, limit] { watch(record, end, period, limit); }) {}

IdleWatchdog::~IdleWatchdog() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void IdleWatchdog::watch(server& record, const std::function<void()>& end, std::chrono::nanoseconds period,
                         std::chrono::nanoseconds limit) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (wake_.wait_for(lock, period, [this] { return stopped_; })) return;
    // Wall-clock time, as the page's activity is stamped: setting the clock
    // forward ends the launcher sooner, setting it back postpones the end.
    const std::int64_t silent = record.platform.nowNanos() - record.last.load();
    if (silent > limit.count()) {
      end();
      return;
    }
  }
}

}  // namespace vorbelune
