// Ends the launcher once the page has been silent for longer than the limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "server/api/server.h"

namespace vorbelune {

class IdleWatchdog {
 public:
  // Every `period`, compares the record's last activity with the clock and calls
  // `end` once the silence is longer than `limit`.
  IdleWatchdog(server& record, std::function<void()> end, std::chrono::nanoseconds period,
               std::chrono::nanoseconds limit);
  // Stops watching, early when serving ended for another reason.
  ~IdleWatchdog();

 private:
  void watch(server& record, const std::function<void()>& end, std::chrono::nanoseconds period,
             std::chrono::nanoseconds limit);

  std::mutex mu_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace vorbelune
