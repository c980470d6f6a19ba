// Threads for the handler calls that may block: a save waiting for the save
// lock, which after a quit waits for ever. A call goes to an idle thread or,
// when none is idle, to a new one, so one that blocks holds up only itself and
// its own connection; a thread idle for a moment ends.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vorbelune {

class Workers : public std::enable_shared_from_this<Workers> {
 public:
  // Runs `task` on a worker thread; false when no thread could be had.
  bool run(std::function<void()> task);

 private:
  void work(std::function<void()> task);

  std::mutex mu_;  // guards queue_ and idle_
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
};

}  // namespace vorbelune
