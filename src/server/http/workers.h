// The threads for handler calls that may block: reading the page, a save
// waiting for the save lock. A fixed few, started as calls come, take the
// calls from one queue in turn, so that however many connections wait on such
// calls the process holds no more threads. Idle ones end after a moment. A call that blocks for good (a save
// after a quit, which holds the lock to the end) holds one thread; the server
// is closing by then.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vorbelune {

class Workers : public std::enable_shared_from_this<Workers> {
 public:
  // The number of threads for a machine that gives the process `cpus` CPUs.
  static std::size_t countFor(std::size_t cpus);

  explicit Workers(std::size_t count);

  // Queues `task`. False when no thread could be had for it, or after stop().
  bool run(std::function<void()> task);
  // Lets the threads end once the queue is empty; a call in progress finishes
  // first, and one blocked for good keeps its thread to the process end.
  void stop();

 private:
  void work();

  const std::size_t count_;
  std::mutex mu_;  // guards the rest
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vorbelune
